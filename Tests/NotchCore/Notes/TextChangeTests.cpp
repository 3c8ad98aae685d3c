#include "NotchCore/Notes/TextChange.h"

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

// "a", the character `code` and "b".
QString aroundOne(char32_t code) {
    return QStringLiteral("a") + QString::fromUcs4(&code, 1) + QStringLiteral("b");
}

// `count` flags of regional indicators, D E, the last one's second letter `last` instead.
QString flags(int count, char32_t last) {
    QString out;
    for (int i = 0; i < count; ++i) {
        const char32_t pair[] = {0x1F1E9, i + 1 == count ? last : char32_t(0x1F1EA)};
        out += QString::fromUcs4(pair, 2);
    }
    return out;
}

// An emoji, `marks` combining acute accents on it and a zero width joiner: a cluster that the
// emoji `next`, placed after it, joins.
QString joinedAfterMarks(qsizetype marks, const QString& next = QString()) {
    return QString::fromUcs4(U"\U0001F600") + QString(marks, QChar(0x0301)) + QChar(0x200D) + next;
}

// A single regional indicator D, which pairs with the one after it.
QString regionalD() {
    return QString::fromUcs4(U"\U0001F1E9");
}

} // namespace

// The stretch that differs never splits a character of two UTF-16 units: a caret mapped into it
// would sit between the halves of an emoji.
TEST(TextChange, NeverSplitsASurrogatePair) {
    const struct {
        const char* name;
        QString before;
        QString after;
        qsizetype start;
        qsizetype removed;
        qsizetype inserted;
    } cases[] = {
        // U+1F600 and U+1F601 share their high surrogate, U+1F600 and U+1FA00 their low one.
        {"the low halves differ", aroundOne(0x1F600), aroundOne(0x1F601), 1, 2, 2},
        {"the high halves differ", aroundOne(0x1F600), aroundOne(0x1FA00), 1, 2, 2},
        {"a pair added", QStringLiteral("ab"), aroundOne(0x1F600), 1, 0, 2},
        {"equal", QStringLiteral("ab"), QStringLiteral("ab"), 2, 0, 0},
        // The texts part inside the middle pair: the boundary before it is shared.
        {"a pair cut, a mark after its high half", QString::fromUcs4(U"\U0001F600").repeated(3),
         QString::fromUcs4(U"\U0001F600").repeated(3).left(3) + QChar(0xFE0F) + QChar(0xDE00), 2, 4,
         3},
        {"repeated text added at the end", QStringLiteral("a a "), QStringLiteral("a a a "), 4, 0,
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TextChange change = TextChange::between(c.before, c.after);
        EXPECT_EQ(change.start, c.start);
        EXPECT_EQ(change.removed, c.removed);
        EXPECT_EQ(change.inserted, c.inserted);
        EXPECT_EQ(c.before.left(change.start) + c.after.mid(change.start, change.inserted) +
                      c.before.mid(change.start + change.removed),
                  c.after);
    }
}

// Nor does it split a character as the user sees it (a letter and its combining marks, an emoji
// sequence, a flag): a caret mapped to the end of what was inserted would land between a letter
// and its mark, and the next key would go between them.
TEST(TextChange, EndsBetweenCharactersAsTheUserSeesThem) {
    const struct {
        const char* name;
        QString before;
        QString after;
        qsizetype start;
        qsizetype removed;
        qsizetype inserted;
    } cases[] = {
        {"the letter under a mark replaced", QStringLiteral("wore\u0308 x"),
         QStringLiteral("word\u0308 x"), 3, 2, 2},
        {"the mark of a letter replaced", QStringLiteral("cafe\u0301"),
         QStringLiteral("cafe\u0300"), 3, 2, 2},
        {"a mark added to a letter", QStringLiteral("ab"), QStringLiteral("a\u0308b"), 0, 1, 2},
        {"a mark added to the last letter", QStringLiteral("word"), QStringLiteral("word\u0308"), 3,
         1, 2},
        {"a letter dropped from under its mark", QStringLiteral("word\u0308"),
         QStringLiteral("wor\u0308"), 2, 3, 2},
        // U+1F469 and U+1F469 U+200D U+1F4BB: a person, and the same person at a computer.
        {"an emoji sequence grown", QString::fromUtf8("a\xF0\x9F\x91\xA9"),
         QString::fromUtf8("a\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"), 1, 2, 5},
        // Two flags of regional indicators: D E and D K.
        {"a flag's second letter changed", QString::fromUtf8("x\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"),
         QString::fromUtf8("x\xF0\x9F\x87\xA9\xF0\x9F\x87\xB0"), 1, 4, 4},
        {"plain letters", QStringLiteral("one two"), QStringLiteral("one 2"), 4, 3, 1},
        // Qt's finder takes every position after a Thai letter for a boundary, the middle of the
        // emoji that follows included.
        {"an emoji after a Thai letter and its vowel",
         QStringLiteral("\u0e01\u0e34") + QString::fromUcs4(U"\U0001F600"),
         QStringLiteral("\u0e01\u0e34") + QString::fromUcs4(U"\U0001F601"), 2, 2, 2},
        {"a flag's second letter changed after a Thai letter",
         QStringLiteral("\u0e01") + flags(1, 0x1F1EA), QStringLiteral("\u0e01") + flags(1, 0x1F1F0),
         1, 4, 4},
        // A run of flags longer than the text the finder is shown around a position pairs from
        // the run's start: the last flag changed is replaced whole.
        {"the last of 130 flags changed", flags(130, 0x1F1EA), flags(130, 0x1F1F0), 516, 4, 4},
        // Whether an emoji joins the one before it hangs on that emoji, however many marks stand
        // between them: the cluster is replaced whole, from either end of the stretch.
        {"an emoji joined after 300 marks", QStringLiteral("a") + joinedAfterMarks(300) + u'b',
         QStringLiteral("a") + joinedAfterMarks(300, QString::fromUcs4(U"\U0001F4BB")) + u'b', 1,
         303, 305},
        {"the joined emoji after 300 marks changed in its low half",
         QStringLiteral("a") + joinedAfterMarks(300, QString::fromUcs4(U"\U0001F4BB")) + u'b',
         QStringLiteral("a") + joinedAfterMarks(300, QString::fromUcs4(U"\U0001F4BC")) + u'b', 1,
         305, 305},
        {"the emoji 300 marks before a joined one replaced by a letter",
         QStringLiteral("a") + joinedAfterMarks(300, QString::fromUcs4(U"\U0001F4BB")),
         QStringLiteral("ax") + joinedAfterMarks(300, QString::fromUcs4(U"\U0001F4BB")).mid(2), 1,
         305, 304},
        {"an emoji joined after a million marks",
         QStringLiteral("a") + joinedAfterMarks(1 << 20) + u'b',
         QStringLiteral("a") + joinedAfterMarks(1 << 20, QString::fromUcs4(U"\U0001F4BB")) + u'b',
         1, (1 << 20) + 3, (1 << 20) + 5},
        // Every flag of the run they share pairs otherwise: the stretch runs to the end.
        {"a regional indicator more before 150 flags", QStringLiteral("x") + flags(150, 0x1F1EA),
         QStringLiteral("y") + regionalD() + flags(150, 0x1F1EA), 0, 601, 603},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TextChange change = TextChange::between(c.before, c.after);
        EXPECT_EQ(change.start, c.start);
        EXPECT_EQ(change.removed, c.removed);
        EXPECT_EQ(change.inserted, c.inserted);
        EXPECT_EQ(c.before.left(change.start) + c.after.mid(change.start, change.inserted) +
                      c.before.mid(change.start + change.removed),
                  c.after);
    }
}
