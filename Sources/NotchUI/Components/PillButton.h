#pragma once

#include "NotchUI/Components/PartsRow.h"

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QString>

#include <functional>

namespace quillmere {

// A plain button on a capsule: a row of symbols and texts, centred, with fixed insets. The
// owner sets what it shows; the button repaints only when that changes.
class PillButton : public QAbstractButton {
    Q_OBJECT

public:
    using Part = PartsRow::Part;

    explicit PillButton(std::function<void()> action, QWidget* parent = nullptr);

    void setParts(const QList<Part>& parts, double spacing);
    const QList<Part>& parts() const { return parts_; }
    // The texts of the parts, joined by spaces, for tests and accessibility.
    QString label() const;
    void setInsets(double horizontal, double vertical);
    void setFill(const QColor& fill);
    QColor fill() const { return fill_; }

    // Width and height of the content without the insets.
    QSizeF contentSize() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void()> action_;
    QList<Part> parts_;
    double spacing_ = 0;
    double horizontal_ = 0;
    double vertical_ = 0;
    QColor fill_;
};

} // namespace quillmere
