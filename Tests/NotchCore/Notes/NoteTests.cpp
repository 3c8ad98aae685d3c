/*
 * Tests the Note value type: that its title and preview are its first two non-blank lines,
 * agreeing with NoteLines::leading; that leading lines are cut to a length without splitting a
 * surrogate pair; that a missing updated date takes the created one and counts for equality; and
 * that JSON encoding writes an upper-case id while decoding rejects any stored object with a
 * missing or mistyped member. Each test runs a table of cases, labelled so a failure names its
 * case.
 */
#include "NotchCore/Notes/Note.h"
#include "NotchCore/Notes/NoteLines.h"
#include "QtPrinters.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

// Each call makes a fresh random id with created 100 and no updated date, so only the text matters
// to the title checks.
Note withText(const QString& text) {
    return Note(QUuid::createUuid(), text, 100, std::nullopt);
}

const char* const uuid = "0F8E5A2C-1B3D-4E5F-9A8B-7C6D5E4F3A2B";

// A complete stored note that decodes; the decoding cases change or drop one member of it, so each
// failing case fails for that member alone.
QJsonObject stored() {
    return QJsonObject{{"id", uuid}, {"text", "Hello"}, {"created", 100.5}, {"updated", 200.25}};
}

} // namespace

TEST(Note, TitleAndPreviewAreTheFirstTwoNonBlankLines) {
    const struct {
        QString text;
        QString title;
        QString preview;
        const char* why;
    } cases[] = {
        {"One\n\n  Two  \nThree", "One", "Two", "blank line skipped, spaces trimmed"},
        {"\n\n   \n\tWord", "Word", "", "leading blank lines and a tab"},
        {" \t \n\n \t", "", "", "only blanks"},
        {"First\r\nSecond", "First", "Second", "CR LF is one break"},
        {QString::fromUtf8("First\u2028Second"), "First", "Second", "line separator"},
        {QString::fromUtf8("First\u0085Second\u000BThird"), "First", "Second", "other breaks"},
        {" \t Two  spaces \t", "Two  spaces", "", "inner spaces stay"},
        {QString::fromUtf8("\u00A0Title\u3000"), "Title", "", "space separators are blanks"},
        {QString::fromUtf8("\u200B\nNext"), QString::fromUtf8("\u200B"), "Next",
         "a zero-width space is not blank"},
        {"", "", "", "empty"},
    };
    for (const auto& c : cases) {
        const Note note = withText(c.text);
        EXPECT_EQ(note.title(), c.title) << c.why;
        EXPECT_EQ(note.preview(), c.preview) << c.why;
        // The expected leading lines are the title and preview with empty ones dropped: for " \t
        // \n\n \t" both are empty, so leading must return an empty list. A limit of 1000 cuts none
        // of these lines.
        QStringList lines{c.title, c.preview};
        lines.removeAll(QString());
        EXPECT_EQ(NoteLines::leading(c.text, 2, 1000), lines) << c.why;
    }
}

// A row draws a head of a long line: it is cut after trimming, never within a surrogate pair.
TEST(Note, LeadingLinesAreCutToTheirHeads) {
    // A cut that would fall inside a surrogate pair keeps the whole pair. With "ab\U0001F600cd"
    // and a limit of 3, the head is "ab" plus both halves of the emoji, 4 UTF-16 units.
    const struct {
        QString text;
        qsizetype longest;
        QStringList lines;
    } cases[] = {
        {"Grocery list\nmilk, bread", 7, {"Grocery", "milk, b"}},
        {"  \t Indented title\n\n\nshort", 8, {"Indented", "short"}},
        {QString::fromUtf8("ab\U0001F600cd\nx"), 3, {QString::fromUtf8("ab\U0001F600"), "x"}},
        {QString::fromUtf8("\U0001F600\U0001F600"), 1, {QString::fromUtf8("\U0001F600")}},
        {QString(100000, QLatin1Char('a')), 4096, {QString(4096, QLatin1Char('a'))}},
    };
    // At most two lines are asked for, as a row shows a title and a preview.
    for (const auto& c : cases) {
        EXPECT_EQ(NoteLines::leading(c.text, 2, c.longest), c.lines)
            << c.text.left(20).toStdString();
    }
}

TEST(Note, UpdatedDefaultsToCreatedAndCountsForEquality) {
    const QUuid id = QUuid::createUuid();
    // No updated date is given, so it takes the created value 100.
    const Note note(id, QStringLiteral("x"), 100, std::nullopt);
    EXPECT_EQ(note.updated, 100);
    Note changed = note;
    changed.updated = 101;
    EXPECT_NE(note, changed);
    EXPECT_EQ(note, Note(id, QStringLiteral("x"), 100, 100));
}

TEST(Note, EncodesWithAnUpperCaseId) {
    // The id is parsed from its lower-case form; the encoded id must still come out in upper case.
    const Note note(QUuid::fromString(QString::fromLatin1(uuid).toLower()),
                    QStringLiteral("Line\n/path"), 100.5, 200.25);
    const QJsonObject json = note.toJson();
    EXPECT_EQ(json.value("id").toString(), QString::fromLatin1(uuid));
    EXPECT_EQ(json.value("created").toDouble(), 100.5);
    EXPECT_EQ(Note::fromJson(json), note);
}

TEST(Note, DecodingTreatsStoredDataAsUntrusted) {
    // Builds the complete object with one member set to another value.
    const auto with = [](const char* key, const QJsonValue& value) {
        QJsonObject out = stored();
        out.insert(QString::fromLatin1(key), value);
        return out;
    };
    const auto without = [](const char* key) {
        QJsonObject out = stored();
        out.remove(QString::fromLatin1(key));
        return out;
    };
    const struct {
        QJsonValue value;
        bool decodes;
        const char* why;
    } cases[] = {
        {stored(), true, "complete"},
        {with("extra", "ignored"), true, "an extra member"},
        {with("id", QString::fromLatin1(uuid).toLower()), true, "a lower-case id"},
        {without("updated"), false, "no updated"},
        {without("id"), false, "no id"},
        {with("text", 5), false, "text not a string"},
        {with("created", "100"), false, "created not a number"},
        {with("updated", QJsonValue::Null), false, "updated null"},
        {with("id", "not-a-uuid"), false, "an id that is no UUID"},
        {with("id", QStringLiteral("{%1}").arg(QString::fromLatin1(uuid))), false, "braces"},
        {with("id", QString::fromLatin1(uuid) + QLatin1Char('\n')), false, "a trailing line feed"},
        {QJsonValue(QJsonArray{stored()}), false, "not an object"},
        {QJsonValue("text"), false, "a string"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Note::fromJson(c.value).has_value(), c.decodes) << c.why;
    }
    // A decoded note keeps no unknown member: the extra key is gone when it is encoded again.
    const auto decoded = Note::fromJson(with("extra", "ignored"));
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->toJson().contains("extra"));
}
