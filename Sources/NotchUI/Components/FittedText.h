#pragma once

#include <QFont>
#include <QString>

namespace quillmere {

// One line of text made to fit a width: the font shrinks in whole pixel sizes down to a share of
// its size, and only a text that still does not fit is elided (at the end by a word, see
// ElidedText). A line is never wrapped, and a long one costs what the width holds.
struct FittedText {
    QFont font;
    QString text;

    // `text` in `font` within `width` points; `minimumScale` (0...1) is the smallest share of
    // the font's pixel size allowed.
    static FittedText fit(const QString& text, const QFont& font, double width, double minimumScale,
                          Qt::TextElideMode elide = Qt::ElideRight);
    // `font` at the smallest size `fit` may shrink it to.
    static QFont smallest(const QFont& font, double minimumScale);
};

} // namespace quillmere
