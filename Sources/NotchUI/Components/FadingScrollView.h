#pragma once

#include <QScrollArea>

class QSpacerItem;

namespace quillmere {

// A vertical scroll view without scroll bars whose bottom edge fades out: a band `fade` points
// high along the bottom is masked from opaque to transparent, whatever the scroll position.
// The same height of empty space follows the content, so its end can scroll clear of the band.
// Only the bottom edge fades.
class FadingScrollView : public QScrollArea {
    Q_OBJECT

public:
    // Takes ownership of `content`.
    FadingScrollView(double fade, QWidget* content, QWidget* parent = nullptr);

    double fade() const { return fade_; }
    void setFade(double fade);
    QWidget* content() const { return content_; }

    // Content made of rows `pitch` points apart (a row and the gap after it), the first at the
    // top: the visible height is cut down to whole rows, so that at rest the view ends just
    // below a row's gap and the next row starts below it. 0 (the default) leaves it whole.
    double rowPitch() const { return rowPitch_; }
    void setRowPitch(double pitch);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitViewport();

    double fade_;
    double rowPitch_ = 0;
    QWidget* content_;
    QSpacerItem* tail_ = nullptr;
};

} // namespace quillmere
