#pragma once

#include "NotchCore/Input/ScrollPhaseInference.h"

#include <QScrollArea>

#include <optional>
#include <vector>

class QSpacerItem;

namespace quillmere {

class Scheduler;

// A vertical scroll view without scroll bars whose bottom edge fades out: a band `fade` points
// high along the bottom is masked from opaque to transparent, whatever the scroll position.
// The same height of empty space follows the content, so its end can scroll clear of the band.
// Only the bottom edge fades.
class FadingScrollView : public QScrollArea {
    Q_OBJECT

public:
    // How the content scrolls: moved as a whole by the view, as tall as it is; or by itself, kept
    // as big as the viewport and showing what the vertical scroll bar's value points at, its
    // whole height given with setContentHeight. The second keeps a long list from ever being
    // one tall widget.
    enum class Scrolling { moved, byContent };

    // Takes ownership of `content`. `scheduler` (the main thread's when none is given) tells
    // when scrolling has stopped; it must outlive the view.
    FadingScrollView(double fade, QWidget* content, QWidget* parent = nullptr,
                     Scrolling scrolling = Scrolling::moved, Scheduler* scheduler = nullptr);

    double fade() const { return fade_; }
    void setFade(double fade);
    QWidget* content() const { return content_; }

    // Scrolling comes to rest on whole lines: the view rests where a line starts at the top
    // edge, and its visible height is cut to the end of the last line that fits whole below it,
    // unless all the rest fits. So no line is cut at either edge at rest, and the fade ends on
    // the blank after a line. A mouse wheel's notch moves the view at once to the resting place
    // nearest to where Qt's step would take it (never back to where it was), never past it. A
    // touchpad's scroll moves the content point by point, and once it stops (a gesture's end,
    // or a quiet spell after the last step) the view moves to the nearest resting place. The
    // lines are the ones given below; without them, a moved content's visible children make
    // them, those whose tops are level sharing a line (a grid's row).

    // Content made of rows `pitch` points apart (a row and the gap after it), the first at the
    // top. 0 (the default) leaves the lines to the others.
    double rowPitch() const { return rowPitch_; }
    void setRowPitch(double pitch);

    // Content made of lines of differing heights, the first at the top, each ending `ends`
    // points down (ascending), the blank below a line included. A line may hold several items
    // that must not part (a heading and what follows it): give only the end of the whole.
    // Given, it takes the place of the row pitch; empty (the default) leaves it to that.
    const std::vector<int>& lineEnds() const { return lineEnds_; }
    void setLineEnds(std::vector<int> ends);

    // The line ends in use now, whichever way they are given.
    std::vector<int> restingLineEnds() const;
    // Whether the view is between a touchpad's scroll and its rest.
    bool isScrolling() const { return scrolling_; }

    // With Scrolling::byContent, the content's whole height: the scroll range follows it.
    void setContentHeight(int height);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Where a line starts at the top edge, from the top of the list to the first place that
    // shows the last line whole.
    std::vector<int> stops(const std::vector<int>& ends) const;
    // Sizes the blank after the content and the range for the lines now, then rests.
    void refit();
    void fitTail(const std::vector<int>& ends);
    void fitRange();
    // Moves the view on to the resting place nearest its position and cuts its visible height
    // to the whole lines there. Does nothing while scrolling.
    void rest();
    // The scroll ended: rest.
    void stop();
    // A mouse wheel's turn: on to the resting place it aims at.
    void stepWheel(QWheelEvent* event);
    // Points of a notch, by which a notch always leaves the place it starts from.
    int wheelStep() const;
    void cutViewport(const std::vector<int>& ends);
    void refitLater();

    double fade_;
    double rowPitch_ = 0;
    std::vector<int> lineEnds_;
    Scrolling mode_;
    int contentHeight_ = 0;
    int tailExtra_ = 0; // blank beyond the fade that lets the top reach the last resting place
    QWidget* content_;
    QSpacerItem* tail_ = nullptr;
    ScrollPhaseInference quiet_;
    int rested_ = 0; // where the view last came to rest
    // Of the notches that follow close on each other: where Qt's steps would have taken the view
    // (none between turns), where they left it, whether they moved it, and the angle turned
    // since the view last moved.
    std::optional<int> wheelAim_;
    int wheelShown_ = 0;
    bool wheelMoved_ = false;
    int wheelAngle_ = 0;
    bool scrolling_ = false;
    bool resting_ = false;
    bool refitQueued_ = false;
};

} // namespace quillmere
