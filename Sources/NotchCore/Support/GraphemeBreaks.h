#pragma once

#include <QStringView>

#include <memory>

struct UBreakIterator;

namespace quillmere {

// Where the user-perceived characters (grapheme clusters) of a text begin and end, by Unicode's
// rules. Qt's own finder hands a run of Thai, Khmer, Myanmar, Tibetan or an Indic script,
// together with the neutral characters before and after it, to that script's own breaker, which
// breaks wherever it meets a code unit it does not know: after Thai text a flag, an emoji sequence
// and even a surrogate pair came apart. This one reads the text through ICU, the same for every
// script.
class GraphemeBreaks {
public:
    // Over `text`, which must stay as it is while this object lives; the position starts at 0.
    // A text of more than 2^31 - 1 code units is read as its first 2^31 - 1.
    explicit GraphemeBreaks(QStringView text);
    ~GraphemeBreaks();
    GraphemeBreaks(const GraphemeBreaks&) = delete;
    GraphemeBreaks& operator=(const GraphemeBreaks&) = delete;

    // Moves to the next boundary after the position and returns it; -1 at the end.
    qsizetype toNext();
    // Moves to the boundary before the position and returns it; -1 at the start.
    qsizetype toPrevious();
    // Moves to the end of the text.
    void toEnd();
    // Whether a character begins or ends at `at` (0 and the text's size included); moves there.
    bool isBoundary(qsizetype at);
    // The last boundary at or before `at`, and the first at or after it (`at` taken into the
    // text); each moves there.
    qsizetype atOrBefore(qsizetype at);
    qsizetype atOrAfter(qsizetype at);

private:
    struct Close {
        void operator()(UBreakIterator* iterator) const;
    };

    // Should ICU fail, every code point is a character of its own.
    bool pairAt(qsizetype at) const;

    std::unique_ptr<UBreakIterator, Close> iterator_;
    QStringView text_;
    qsizetype size_ = 0;
    qsizetype position_ = 0;
};

} // namespace quillmere
