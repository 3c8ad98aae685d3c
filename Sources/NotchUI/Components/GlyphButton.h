#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QString>

#include <functional>
#include <optional>

namespace quillmere {

class AnimatedValue;

// The round symbol button of the pages' toolbars and rows. A prominent button is larger and
// always shows its circular backdrop; a plain one shows it only while the pointer is over it.
// Only the circle takes clicks. A disabled button is drawn faded and ignores clicks.
class GlyphButton : public QAbstractButton {
    Q_OBJECT

public:
    GlyphButton(const QString& symbol, double size, QFont::Weight weight,
                std::optional<QColor> tint, bool isProminent, std::function<void()> action,
                QWidget* parent = nullptr);

    QString symbol() const { return symbol_; }
    void setSymbol(const QString& symbol);
    std::optional<QColor> tint() const { return tint_; }
    void setTint(std::optional<QColor> tint);
    bool isProminent() const { return isProminent_; }
    void setAction(std::function<void()> action) { action_ = std::move(action); }

    bool isHovering() const { return hovering_; }
    // Side of the square frame, in points, by the panel scale.
    double side() const;
    // Opacity of the backdrop circle now (animated for plain buttons).
    double backdropOpacity() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateBackdrop();

    QString symbol_;
    double size_;
    QFont::Weight weight_;
    std::optional<QColor> tint_;
    bool isProminent_;
    std::function<void()> action_;
    bool hovering_ = false;
    AnimatedValue* backdrop_;
};

} // namespace quillmere
