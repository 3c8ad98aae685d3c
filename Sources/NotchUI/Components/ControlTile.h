#pragma once

#include <QColor>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace quillmere {

class AnimatedValue;

// A rounded tile of the control page: a symbol over a short title, for a switch or a one-shot
// action. On, it is filled with its tint (the accent without one) and drawn in white; off, it
// sits on the faint surface and fades a little under the pointer. A press shrinks it; a release
// within 24 points of where the press began is a click, anything farther cancels it.
class ControlTile : public QWidget {
    Q_OBJECT

public:
    // A release this far (or farther) from the press on either axis is no click.
    static constexpr double clickLimit = 24;
    static constexpr double pressedScale = 0.95;
    static constexpr double hoveredOffOpacity = 0.75;

    ControlTile(const QString& symbol, const QString& title, bool isOn, std::optional<QColor> tint,
                std::function<void()> action, QWidget* parent = nullptr);

    QString symbol() const { return symbol_; }
    QString title() const { return title_; }
    bool isOn() const { return isOn_; }
    std::optional<QColor> tint() const { return tint_; }
    // The page builds its tiles anew from the model; these take the new state in.
    void setState(const QString& symbol, const QString& title, bool isOn,
                  std::optional<QColor> tint);
    void setAction(std::function<void()> action) { action_ = std::move(action); }

    bool isPressed() const { return isPressed_; }
    bool isHovered() const { return isHovered_; }
    // Drawn now: the scale around the centre, how far the on look is blended in (0...1) and the
    // fill's opacity.
    double scale() const;
    double onBlend() const;
    double fillOpacity() const;
    // The fill colour while on, while off.
    QColor onFill() const;
    static QColor offFill();
    // The title as drawn: its font after shrinking and its text after eliding.
    QFont titleFont() const;
    QString shownTitle() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setPressed(bool pressed);
    void setHovered(bool hovered);
    QRectF tileRect() const;

    QString symbol_;
    QString title_;
    bool isOn_;
    std::optional<QColor> tint_;
    std::function<void()> action_;
    bool isPressed_ = false;
    bool isHovered_ = false;
    QPointF pressedAt_;
    AnimatedValue* scale_;
    AnimatedValue* on_;
    AnimatedValue* opacity_;
};

} // namespace quillmere
