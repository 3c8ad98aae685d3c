#include "NotchCore/Support/GraphemeBreaks.h"
#include "NotchCore/Support/Graphemes.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

// Where each character of the whole text ends, found over the whole text at once.
QList<qsizetype> wholeTextGraphemeEnds(const QString& text) {
    QList<qsizetype> ends;
    GraphemeBreaks breaks(text);
    for (qsizetype next = breaks.toNext(); next != -1; next = breaks.toNext()) {
        ends.append(next);
    }
    return ends;
}

QString graphemeText(const char* utf8) {
    return QString::fromUtf8(utf8);
}

} // namespace

// Counting and cutting read only a head of the text; the answers must be those of the whole text,
// whatever falls across the end of the first head read and of each larger one after it.
TEST(Graphemes, CountAndPrefixAgreeWithTheWholeText) {
    const QString acute = graphemeText("e\u0301");
    const QString stacked = QStringLiteral("e") + QString(90, QChar(0x0301));
    const QString family = graphemeText("👩‍👩‍👧‍👦");
    const QString waving = graphemeText("👋🏽");
    const QString flag = graphemeText("🇫🇷");
    const QString regional = graphemeText("🇫");
    const QString hangul = graphemeText("\u1100\u1161\u11A8"); // one syllable from three jamo
    const QString emoji = graphemeText("😀");
    const struct {
        QString text;
        const char* why;
    } cases[] = {
        {QString(), "empty"},
        {QStringLiteral("plain ascii text that goes on for a while ").repeated(8), "ascii"},
        {acute.repeated(120), "combining marks"},
        {stacked.repeated(6), "a cluster longer than the first head"},
        {QStringLiteral("ab") + stacked + QStringLiteral("cd"), "a long cluster after the start"},
        {family.repeated(40), "joined emoji sequences"},
        {QStringLiteral("x") + family.repeated(40), "joined emoji shifted by one"},
        {waving.repeated(60), "skin tone modifiers"},
        {flag.repeated(50), "flags"},
        {regional + flag.repeated(50), "flags after an odd regional indicator"},
        {hangul.repeated(60), "conjoining jamo"},
        {QStringLiteral("a\r\n").repeated(60), "carriage return and line feed"},
        {QStringLiteral("abc") + emoji.repeated(80), "surrogate pairs at odd offsets"},
        {QStringLiteral("ab") + emoji.repeated(80), "surrogate pairs at even offsets"},
        {QString(QChar(0xD83D)) + QStringLiteral("a") + QString(QChar(0xDE00)) + emoji.repeated(30),
         "lone surrogates"},
        {QString(17, u'x') + emoji + QStringLiteral("tail"), "a pair across the first head's end"},
        {QString(17, u'x') + family + QStringLiteral("tail"), "a sequence across the head's end"},
        // Qt's finder broke the neutral characters around a Thai run code unit by code unit, so
        // a head that reached the Thai letters was cut otherwise than one that did not.
        {QString(9, u'x') + graphemeText("สวัสดี") + flag.repeated(20), "flags after Thai"},
        {emoji.repeated(12) + graphemeText("ไทย"), "emoji before Thai"},
        {graphemeText("หิ") + family.repeated(10), "joined emoji after Thai"},
    };
    for (const auto& c : cases) {
        const QList<qsizetype> ends = wholeTextGraphemeEnds(c.text);
        const qsizetype total = ends.size();
        EXPECT_EQ(Graphemes::count(c.text), total) << c.why;
        for (qsizetype limit = 0; limit <= total + 2; ++limit) {
            EXPECT_EQ(Graphemes::count(c.text, limit), std::min(limit, total))
                << c.why << ", limit " << limit;
            const QString expected =
                limit == 0 ? QString() : (limit >= total ? c.text : c.text.left(ends[limit - 1]));
            EXPECT_EQ(Graphemes::prefix(c.text, limit), expected) << c.why << ", count " << limit;
        }
    }
}

// Every script is cut by the same rules: a run of Thai, Khmer, Myanmar, Tibetan or an Indic
// script does not change what the characters around it are.
TEST(Graphemes, ScriptsWithBreakersOfTheirOwnKeepTheCharactersAroundThem) {
    const struct {
        const char* why;
        QStringList characters;
    } cases[] = {
        {"a flag after Thai", {"ส", "วั", "ส", "ดี", "🇷🇺"}},
        {"an emoji before Thai", {"😀", "ไ", "ท", "ย"}},
        {"a joined emoji after Thai", {"ก", "👩‍👧"}},
        {"a skin tone after Myanmar", {"က", "👋🏽"}},
        {"a flag after Tibetan", {"ཀ", "🇧🇹"}},
        {"a flag after Devanagari", {"हिं", "दी", "🇮🇳"}},
        {"an emoji with its variation selector after Devanagari", {"क", "❤️"}},
        {"a flag after Khmer", {"ក", "🇰🇭"}},
    };
    for (const auto& c : cases) {
        const QString text = c.characters.join(QString());
        EXPECT_EQ(Graphemes::count(text), c.characters.size()) << c.why;
        QString expected;
        for (qsizetype n = 1; n <= c.characters.size(); ++n) {
            expected += c.characters[n - 1];
            EXPECT_EQ(Graphemes::prefix(text, n), expected) << c.why << ", count " << n;
        }
    }
}

TEST(Graphemes, AVeryLongTextGivesTheSameHead) {
    const QString text =
        graphemeText("Ünïcödé 👩‍👩‍👧‍👦 🇫🇷 ").repeated(200000);
    const QList<qsizetype> ends = wholeTextGraphemeEnds(text);
    EXPECT_EQ(Graphemes::count(text, 2049), 2049);
    EXPECT_EQ(Graphemes::prefix(text, 800), text.left(ends[799]));
    EXPECT_EQ(Graphemes::count(text), ends.size());
}
