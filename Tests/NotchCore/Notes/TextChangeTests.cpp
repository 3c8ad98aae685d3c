#include "NotchCore/Notes/TextChange.h"

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

// "a", the character `code` and "b".
QString aroundOne(char32_t code) {
    return QStringLiteral("a") + QString::fromUcs4(&code, 1) + QStringLiteral("b");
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
