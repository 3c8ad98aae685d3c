#pragma once

#include <QScrollArea>

#include <vector>

class QSpacerItem;

namespace quillmere {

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

    // Takes ownership of `content`.
    FadingScrollView(double fade, QWidget* content, QWidget* parent = nullptr,
                     Scrolling scrolling = Scrolling::moved);

    double fade() const { return fade_; }
    void setFade(double fade);
    QWidget* content() const { return content_; }

    // Content made of rows `pitch` points apart (a row and the gap after it), the first at the
    // top: the visible height is cut down to whole rows, so that at rest the view ends just
    // below a row's gap and the next row starts below it. 0 (the default) leaves it whole.
    double rowPitch() const { return rowPitch_; }
    void setRowPitch(double pitch);

    // Content made of lines of differing heights, the first at the top, each ending `ends`
    // points down (ascending): the visible height is cut down to the end of the last line that
    // fits whole, unless all of them fit, and scrolling comes to rest only where a line ends at
    // the bottom edge (or at either end of the range), so no line is ever cut under the fade. A
    // line may hold several items that must not part (a heading and what follows it): give
    // only the end of the whole. Given, it takes the place of the row pitch; empty (the default)
    // leaves it to that.
    const std::vector<int>& lineEnds() const { return lineEnds_; }
    void setLineEnds(std::vector<int> ends);

    // With Scrolling::byContent, the content's whole height: the scroll range follows it.
    void setContentHeight(int height);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void fitViewport();
    void fitRange();
    // Moves a scroll position that lies between two resting places on to the next one in the
    // direction it came from.
    void restOnLine(int value);

    double fade_;
    double rowPitch_ = 0;
    std::vector<int> lineEnds_;
    Scrolling scrolling_;
    int contentHeight_ = 0;
    QWidget* content_;
    QSpacerItem* tail_ = nullptr;
    int rested_ = 0;
    bool resting_ = false;
};

} // namespace quillmere
