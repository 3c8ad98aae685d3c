#pragma once

#include <QScrollArea>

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
    QWidget* content() const { return content_; }

private:
    double fade_;
    QWidget* content_;
};

} // namespace quillmere
