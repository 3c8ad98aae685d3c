#pragma once

#include "NotchCore/State/NotchActivity.h"
#include "NotchUI/Activities/ActivitySide.h"
#include "NotchUI/Components/CapsulePainter.h"
#include "NotchUI/Components/FittedText.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <array>
#include <optional>

namespace quillmere {

class AnimatedValue;
class Clock;

// The content of the collapsed notch beside the camera cut-out while a live activity shows: an
// icon left of the cut-out and a reading right of it, each 10 points from the cut-out's edges
// (an indicator too wide to keep 3 points from the notch's outer edge comes closer).
// The bar fills the collapsed notch's frame; the cut-out (`notchWidth`, centred) stays empty and
// each side gets half of the remaining width. It is a pure view of the activity, the closed
// style and the tokens; it keeps only what it decoded (artwork, application icon).
class ActivityBar : public QWidget {
    Q_OBJECT

public:
    // `clock` (monotonic time) runs the bar's fades and `beat` the equalizer's bounce (the
    // model's clock, like every other equalizer); both must outlive the bar; the system clock
    // for either when none is given.
    explicit ActivityBar(QWidget* parent = nullptr, const Clock* clock = nullptr,
                         const Clock* beat = nullptr);

    std::optional<NotchActivity> activity() const { return activity_; }
    // A bar that appears fades in while growing from 0.9 of its size, and fades out the same
    // way when the activity goes; a change from one activity to another redraws at once.
    void setActivity(const std::optional<NotchActivity>& activity);

    double notchWidth() const { return notchWidth_; }
    void setNotchWidth(double width);

    // What each side shows now (nothing for a side the closed style hides).
    const std::optional<ActivitySide>& leading() const { return leading_; }
    const std::optional<ActivitySide>& trailing() const { return trailing_; }
    // Where each side's content sits, in the bar's coordinates; empty when it shows nothing.
    QRectF leadingContentRect() const;
    QRectF trailingContentRect() const;
    // The line a text side shows within `width`, and its font: whole, whole in a font shrunk
    // as far as the side allows, or elided at a word in its own font.
    static FittedText shownText(const ActivitySide& side, double width);
    // 0 (gone) to 1 (fully shown): the insertion and removal transition.
    double presence() const;

    // Draws the bar's content into `rect` with `painter`, as paintEvent does.
    void paintContent(QPainter& painter, const QRectF& rect) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    void updateFrames();
    double sideWidth(double total) const;
    QRectF leadingContentRect(const QSizeF& frame) const;
    QRectF trailingContentRect(const QSizeF& frame) const;
    QSizeF contentSize(const ActivitySide& side, double available) const;
    void paintSide(QPainter& painter, const ActivitySide& side, const QRectF& box) const;
    // Draws only the sides that reach into `exposed` (in `rect`'s coordinates); all with none.
    void paintContent(QPainter& painter, const QRectF& rect, const QRegion* exposed) const;

    const Clock& clock_;
    const Clock& beat_;
    // The equalizer's drawn bar ends: a cache, so painting stays const.
    mutable CapsulePainter capsules_;
    std::optional<NotchActivity> activity_;
    std::optional<NotchActivity> shown_; // what is drawn, kept while the bar fades out
    std::optional<ActivitySide> leading_;
    std::optional<ActivitySide> trailing_;
    double notchWidth_ = 0;
    AnimatedValue* presence_;
    std::array<AnimatedValue*, 5> voiceLit_{};
    std::optional<QByteArray> artworkData_;
    QImage artwork_;
    QString iconBundleID_;
    std::optional<QImage> icon_;
    QTimer frames_; // repaints the equalizer while it bounces
    double bounceStart_ = 0;
};

} // namespace quillmere
