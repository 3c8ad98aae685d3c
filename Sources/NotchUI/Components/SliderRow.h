#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace quillmere {

class MiniSlider;

// One line of the control page: a clickable symbol, a drag slider and the level in percent. The
// row keeps no copy of the level: its label shows the value it is given, so it follows a drag
// only when the owner feeds the dragged fraction back.
class SliderRow : public QWidget {
    Q_OBJECT

public:
    // Fixed: the gap between the three parts and the slider's thickness.
    static constexpr double spacing = 10;
    static constexpr double barHeight = 4;
    // A disabled row is drawn this faint and takes no pointer.
    static constexpr double dimmedOpacity = 0.4;

    SliderRow(const QString& symbol, double value, std::optional<QColor> tint,
              std::function<void()> symbolAction, std::function<void(double)> onChange,
              std::function<void(double)> onCommit, QWidget* parent = nullptr);

    QString symbol() const { return symbol_; }
    double value() const { return value_; }
    // Takes the page's current state in.
    void setSymbol(const QString& symbol);
    void setValue(double value);
    void setSymbolAction(std::function<void()> action) { symbolAction_ = std::move(action); }

    MiniSlider* slider() const { return slider_; }
    // The label's text: the value in whole percent, halves away from zero.
    QString percentText() const { return percentText(value_); }
    static QString percentText(double value);
    // Where the symbol takes clicks.
    QRectF symbolRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QRectF labelRect() const;
    void layoutSlider();

    QString symbol_;
    double value_;
    std::function<void()> symbolAction_;
    MiniSlider* slider_;
};

} // namespace quillmere
