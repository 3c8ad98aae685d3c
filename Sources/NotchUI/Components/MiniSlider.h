#pragma once

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

namespace quillmere {

class AnimatedValue;

// A thin capsule bar that the user drags (or clicks) to pick a fraction between 0 and 1. It
// never changes `value` itself: the owner stores what `onCommit` (or `onChange`) reports and
// sets it back. While a drag runs the bar follows the pointer and is 2 points thicker.
class MiniSlider : public QWidget {
    Q_OBJECT

public:
    MiniSlider(double value, std::optional<QColor> tint, double height,
               std::function<void(double)> onChange, std::function<void(double)> onCommit,
               QWidget* parent = nullptr);

    double value() const { return value_; }
    // Shown at once while idle; not animated.
    void setValue(double value);
    std::optional<QColor> tint() const { return tint_; }
    void setTint(std::optional<QColor> tint);
    void setOnChange(std::function<void(double)> onChange) { onChange_ = std::move(onChange); }
    void setOnCommit(std::function<void(double)> onCommit) { onCommit_ = std::move(onCommit); }

    // The fraction under the pointer while a drag runs.
    std::optional<double> dragValue() const { return dragValue_; }
    // The fraction the fill shows now, 0...1.
    double shownFraction() const;
    // The bar's thickness now.
    double barThickness() const;
    // The filled part's width now.
    double fillWidth() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    double fractionAt(double x) const;
    double trackWidth() const;
    void dragTo(double x);

    double value_;
    std::optional<QColor> tint_;
    double height_;
    std::function<void(double)> onChange_;
    std::function<void(double)> onCommit_;
    std::optional<double> dragValue_;
    bool isCommitting_ = false;
    AnimatedValue* fill_;      // the fraction shown
    AnimatedValue* thickness_; // the bar's thickness
};

} // namespace quillmere
