#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace quillmere {

class AnimatedValue;

// One labelled bar of the load pane: symbol, title and caption above a 6-point capsule whose
// filled part follows a share. It repaints only when its share or caption changes.
class LoadGauge : public QWidget {
    Q_OBJECT

public:
    LoadGauge(const QString& symbol, const QString& title, QWidget* parent = nullptr);

    void display(double value, const QString& caption, bool animated);

    double value() const { return value_; }
    QString caption() const { return caption_; }
    // The bar's filled width now, at the gauge's width.
    double barWidth() const;
    bool isAnimating() const;
    QColor barColor() const { return barColorFor(value_); }
    int preferredHeight() const;

    // A share that is not a number counts as 0; the bar is clamped to 0...1 and never
    // narrower than 3 points.
    static double barWidthFor(double value, double fullWidth);
    // Accent up to 0.85, warning above.
    static QColor barColorFor(double value);

    static constexpr double barHeight = 6;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    QString title_;
    double value_ = 0;
    QString caption_;
    AnimatedValue* share_;
};

} // namespace quillmere
