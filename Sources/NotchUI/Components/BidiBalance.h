#pragma once

#include <QString>
#include <Qt>

namespace quillmere {

// The two sides of a cut text made whole again around the "…" put in the cut. Directional
// controls (embeddings, overrides and isolates, U+202A–U+202E and U+2066–U+2069) reach as far as
// their closing mark, which the cut may have taken away: the ellipsis would then be drawn inside
// an override, or the text after it turned round. A side ends with its own controls closed, a
// part after the cut opens again the controls that were open there, and a side never ends in a
// format character of its own (a stray control or joiner by the ellipsis).
class BidiBalance {
public:
    // The first `end` code units of `text`, with the controls still open there closed.
    static QString head(const QString& text, qsizetype end);
    // `text` from `start` on, inside the controls open at `start`, all closed at its end.
    static QString tail(const QString& text, qsizetype start);

    // `elided`, which Qt's elision made of `text` at `mode` (the kept start, "…", the kept end,
    // the controls of the part cut away moved beside the "…"), made of balanced sides. Qt's cut is
    // its "…" with the direction mark it may put after it, kept as Qt gave it, found where `mode`
    // cuts: the text's own ellipses stay text. Qt's text balanced at that "…" when it is not of
    // that shape.
    static QString rejoined(const QString& text, const QString& elided, Qt::TextElideMode mode);

    // Whether `c` opens or closes a directional embedding, override or isolate.
    static bool isControl(QChar c);

    BidiBalance() = delete;
};

} // namespace quillmere
