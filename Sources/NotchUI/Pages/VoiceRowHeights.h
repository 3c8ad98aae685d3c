#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QString>

namespace quillmere {

// How many lines (one or two) a dictation row's text takes at a width, told without laying the
// text out: the advances of its characters, each measured once per font, are added until they
// pass the width. Kerning and shaping may make that a line off for a text about as wide as the
// row, so it serves the entries out of view; a row in view lays its text out and answers for
// its own height.
class VoiceRowHeights {
public:
    VoiceRowHeights(const QFont& body, const QFont& caption);

    // 1 or 2.
    int lines(const QString& text, double width);
    // The width of an age as the caption font draws it, whole points up.
    double ageWidth(const QString& age);

private:
    static double advance(QHash<char16_t, double>& advances, const QFontMetricsF& metrics, QChar c);

    QFont bodyFont_;
    QFontMetricsF body_;
    QFontMetricsF caption_;
    QHash<char16_t, double> bodyAdvances_;
    QHash<char16_t, double> captionAdvances_;
};

} // namespace quillmere
