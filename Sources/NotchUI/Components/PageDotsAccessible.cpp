/*
 * Gives every PageDots an accessible interface whose children are small per-dot interfaces. A dot
 * interface holds only a guarded pointer to the widget and its index, and reads title, frame,
 * checked state and press through the widget at each query. Children are made on first request and
 * registered with Qt's accessibility registry, which then owns them; the row's interface deletes
 * them by id when it is destroyed.
 */
#include "NotchUI/Components/PageDotsAccessible.h"

#include "NotchUI/Components/PageDots.h"

#include <QAccessibleActionInterface>

namespace quillmere {

namespace {

// One dot: its page's title, its frame on screen, and a press that selects the page.
class DotAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    DotAccessible(PageDots* dots, int index) : dots_(dots), index_(index) {}

    // A dot becomes invalid when its widget is gone (the QPointer is then null) or the pages
    // shrank below its index.
    bool isValid() const override { return dots_ && index_ < dots_->pages().size(); }
    // No QObject of its own: the dots are painted, not widgets.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return parent() ? parent()->window() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return dots_ ? QAccessible::queryAccessibleInterface(dots_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    // Only the Name text is answered, with the page's title.
    QString text(QAccessible::Text type) const override {
        if (!isValid() || type != QAccessible::Name) {
            return {};
        }
        return title(dots_->pages().at(index_));
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) {
            return {};
        }
        // The dot's frame in widget coordinates is aligned to whole pixels and mapped to screen
        // coordinates.
        const QRect local = dots_->dotRect(index_).toAlignedRect();
        return QRect(dots_->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.invisible = !dots_ || !dots_->isVisible();
        // Every dot is checkable and only the current page's dot is checked, so a screen reader
        // can tell which page is shown.
        state.checkable = true;
        state.checked = isValid() && dots_->pages().at(index_) == dots_->current();
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // Only the action interface is offered; any other interface type gets nullptr.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (isValid() && name == pressAction()) {
            // A press goes through the same select a click uses.
            dots_->select(dots_->pages().at(index_));
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<PageDots> dots_;
    int index_;
};

QAccessibleInterface* makePageDotsInterface(const QString& className, QObject* object) {
    // Any other class name or object gets nullptr.
    if (className == QLatin1String("quillmere::PageDots")) {
        if (auto* dots = qobject_cast<PageDots*>(object)) {
            return new PageDotsAccessible(dots);
        }
    }
    return nullptr;
}

} // namespace

PageDotsAccessible::PageDotsAccessible(PageDots* dots) : QAccessibleWidget(dots) {}

void PageDotsAccessible::installFactory() {
    // A function-local static runs its initialiser once, so constructing many PageDots installs
    // the factory only once.
    static const bool installed = [] {
        QAccessible::installFactory(makePageDotsInterface);
        return true;
    }();
    (void)installed;
}

PageDots* PageDotsAccessible::dots() const {
    return static_cast<PageDots*>(widget());
}

int PageDotsAccessible::childCount() const {
    return static_cast<int>(dots()->pages().size());
}

QAccessibleInterface* PageDotsAccessible::child(int index) const {
    if (index < 0 || index >= childCount()) {
        return nullptr;
    }
    // The registry owns the children; one per dot and row, dropped with the row.
    auto& children = const_cast<PageDotsAccessible*>(this)->children_;
    // Children are made up to `index`, each given its position when made, and kept afterwards;
    // entries past a shrunken row then report invalid.
    while (children.size() <= index) {
        auto* dot = new DotAccessible(dots(), static_cast<int>(children.size()));
        // The registry takes ownership and hands back the id kept in children_.
        children.append(QAccessible::registerAccessibleInterface(dot));
    }
    return QAccessible::accessibleInterface(children.at(index));
}

// Only children already made are searched; one never requested gives -1.
int PageDotsAccessible::indexOfChild(const QAccessibleInterface* child) const {
    for (int i = 0; i < children_.size(); ++i) {
        if (QAccessible::accessibleInterface(children_.at(i)) == child) {
            return i;
        }
    }
    return -1;
}

PageDotsAccessible::~PageDotsAccessible() {
    // Deletes every dot interface registered in child.
    for (const QAccessible::Id id : std::as_const(children_)) {
        QAccessible::deleteAccessibleInterface(id);
    }
}

} // namespace quillmere
