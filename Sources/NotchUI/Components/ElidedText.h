#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QString>

#include <functional>

namespace quillmere {

// One line of text shortened to a width: whole while it fits, else cut after the last whole word
// that fits, followed by "…"; a first word too long for the width is cut within the word.
// Directional controls cut from their closing marks are closed before the "…". Widths
// are the advances of the font the line is drawn in, so a text is never elided while it fits. A
// long line costs what the width holds, not its length.
class ElidedText {
public:
    static QString elide(const QString& text, const QFont& font, double width);
    static QString elide(const QString& text, const QFontMetricsF& metrics, double width);

    // `text` cut at a character where `mode` says (Qt's elision), the directional controls on
    // each side of the "…" balanced (`BidiBalance`).
    static QString elideByCharacter(const QString& text, const QFontMetricsF& metrics, double width,
                                    Qt::TextElideMode mode);

    // Whether `text` fits `width` in the font of `metrics` without shortening.
    static bool fits(const QString& text, const QFontMetricsF& metrics, double width);

    // The advance of `text` rounded up to whole points: the width a box needs to hold it.
    static int boxWidth(const QString& text, const QFont& font);

    // The advance of `text` in the font of `metrics`, or `limit` when it is wider: a long line is
    // measured only that far.
    static double advanceUpTo(const QString& text, const QFontMetricsF& metrics, double limit);

    // All of a long line that can show: the first of its heads of 64, 128, 256... characters
    // (never ending within a surrogate pair) that is `tooWide`, or the whole line when none is.
    // `tooWide` must hold for every longer head once it holds for one.
    static QString shownHead(const QString& text,
                             const std::function<bool(const QString& head)>& tooWide);

    static constexpr QChar ellipsis = QChar(0x2026);
    // No layout is wider, in points: a line that asks for its width is measured only that far.
    static constexpr double widestLine = 8192;

private:
    // The length of the first head of a long line that is tried alone.
    static constexpr qsizetype firstHead = 64;
    // `text` elided, known not to fit `width` whole.
    static QString elideTooWide(const QString& text, const QFontMetricsF& metrics, double width);
};

} // namespace quillmere
