#pragma once

#include <QAccessibleWidget>

namespace quillmere {

class PageDots;

// Tells assistive technology about each dot of the page row: one pressable child per dot, named
// after its page, so a screen reader can list and choose the pages although the dots are
// painted, not widgets.
class PageDotsAccessible final : public QAccessibleWidget {
public:
    explicit PageDotsAccessible(PageDots* dots);
    ~PageDotsAccessible() override;

    // Installed once for the process; the factory answers for every PageDots.
    static void installFactory();

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;

    PageDots* dots() const;

private:
    QList<QAccessible::Id> children_;
};

} // namespace quillmere
