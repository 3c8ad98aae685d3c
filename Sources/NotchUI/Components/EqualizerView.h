#pragma once

#include "NotchUI/Components/CapsulePainter.h"

#include <QColor>
#include <QSizeF>
#include <QTimer>
#include <QWidget>

class QPainter;

namespace quillmere {

class Clock;

// A row of thin bars that bounce while the track plays and rest as 3-point stubs while it is
// paused or the view is not shown. Each bar swings between its own low and full height with its
// own period and phase, so the bars stay out of step. At most five bars; the count and the height
// are clamped (to 0...5 and to a finite height of at least 0), so no input can index past the
// bar table or divide by zero.
class EqualizerView : public QWidget {
    Q_OBJECT

public:
    static constexpr int maxBars = 5;
    static constexpr double barWidth = 2.5;
    static constexpr double barPitch = 5;
    static constexpr double restHeight = 3;

    // `clock` (monotonic time) must outlive the view; the system clock when none is given.
    explicit EqualizerView(QWidget* parent = nullptr, const Clock* clock = nullptr);

    // The only way to change the view. Rebuilds nothing but the animation; a colour change alone
    // never restarts a running bounce.
    void configure(int barCount, double height, const QColor& color, bool isActive);

    int barCount() const { return barCount_; }
    double barHeight() const { return height_; }
    QColor color() const { return color_; }
    bool isActive() const { return isActive_; }
    // Active and shown: the bars bounce.
    bool isBouncing() const;
    // When the bounce last (re)started, on the clock's monotonic time.
    double bounceStart() const { return bounceStart_; }

    QSize sizeHint() const override;

    static int clampedBarCount(int count);
    static double clampedHeight(double height);
    // Width: 2.5 per bar and 2.5 between bars, counting at least one bar; height as given.
    static QSizeF intrinsicSize(int barCount, double height);
    // The full height of bar `index` for a view of `height`, and the low end of its swing.
    static double fullHeight(int index, double height);
    static double lowHeight(int index, double height);
    // Seconds for one swing of bar `index` (up or down), and its phase offset.
    static double swingDuration(int index);
    static double phaseOffset(int index);
    // The height of bar `index` `seconds` after the bounce started.
    static double bouncingHeight(int index, double height, double seconds);

    // Draws `barCount` bars with their top-left corner at `origin`, vertically centred in
    // `height`: bouncing at `seconds` into the bounce, or resting. `capsules` keeps what the
    // bars' ends need from frame to frame.
    static void paint(QPainter& painter, CapsulePainter& capsules, const QPointF& origin,
                      int barCount, double height, const QColor& color, bool bouncing,
                      double seconds);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void restart();

    const Clock& clock_;
    QTimer frames_;
    CapsulePainter capsules_;
    int barCount_ = 0;
    double height_ = 16;
    QColor color_;
    bool isActive_ = false;
    double bounceStart_ = 0;
};

} // namespace quillmere
