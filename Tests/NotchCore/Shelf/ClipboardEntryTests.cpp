/*
 * Checks ClipboardEntry's derived views and equality with table-driven cases: the preview text,
 * whether a text payload reads as one link, and how Payload values and whole entries compare when
 * the history deduplicates. All entries come from one helper, so only the payload varies unless a
 * test sets a field itself.
 */
#include "NotchCore/Shelf/ClipboardEntry.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace quillmere;

using Payload = ClipboardEntry::Payload;

namespace {

// Each call draws a new random id, so two entries built from the same payload differ as entries;
// the last test relies on that.
ClipboardEntry entry(const Payload& payload) {
    return ClipboardEntry{QUuid::createUuid(), payload, 100, std::nullopt};
}

} // namespace

TEST(ClipboardEntry, Preview) {
    // A family emoji is several code points joined into one character; 250 repeats giving 200
    // shows the limit counts whole characters and does not split a sequence.
    const QString family = QString::fromUtf8("👩‍👩‍👧‍👦");
    const struct {
        Payload payload;
        QString preview;
        const char* why;
    } cases[] = {
        {Payload::text(" \n\t word \n "), "word", "trimmed"},
        {Payload::text("line one\nline two"), "line one\nline two", "inner breaks stay"},
        {Payload::text(QString(10000, u'x')), QString(200, u'x'), "200 characters"},
        {Payload::text(QString(800, u' ') + "tail"), "", "only the first 800 characters count"},
        {Payload::text(QString(700, u' ') + QString(300, u'y')), QString(100, u'y'),
         "cut to 800 before trimming"},
        {Payload::text(family.repeated(250)), family.repeated(200), "whole characters"},
        {Payload::image(QByteArray("png")), "Изображение", "an image"},
        {Payload::fileURL(QUrl::fromLocalFile("/home/user/Отчёт 2024.pdf")), "Отчёт 2024.pdf",
         "a file"},
        {Payload::fileURL(QUrl::fromLocalFile("/home/user/Folder/")), "Folder", "a folder"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(entry(c.payload).preview(), c.preview) << c.why;
    }
    // Trimming comes before the limit: "  abcdef" with limit 3 becomes "abcdef", then "abc". The
    // fixed 800 cut in the cases above comes before trimming: 700 spaces plus 300 y keep 100 y.
    EXPECT_EQ(ClipboardEntry::preview(QStringLiteral("  abcdef"), 3), QStringLiteral("abc"));
    EXPECT_EQ(ClipboardEntry::preview(QStringLiteral("abc"), 0), QString());
}

// The fixed 20-character prefix plus padding sets the total length, so 2048 characters pass and
// 2049 fail.
TEST(ClipboardEntry, IsLink) {
    const struct {
        QString text;
        bool link;
        const char* why;
    } cases[] = {
        {"  https://example.com/path?q=1  ", true, "blanks around"},
        {"https://exa mple.com", false, "a blank inside"},
        {"http://", false, "no host"},
        {"https:///path", false, "empty host"},
        {"mailto:someone@example.com", true, "mail with an address"},
        {"mailto:", false, "mail without an address"},
        {"ftp://files.example.com/a.zip", true, "ftp with a host"},
        {"HTTPS://EXAMPLE.COM", true, "scheme in capitals"},
        {"example.com", false, "no scheme"},
        {"file:///etc/hosts", false, "file scheme"},
        {"javascript:alert(1)", false, "other scheme"},
        {"https://example.com/\nhttps://example.org/", false, "two lines"},
        {"", false, "empty"},
        {"https://example.com/" + QString(2048 - 20, u'a'), true, "2048 characters"},
        {"https://example.com/" + QString(2049 - 20, u'a'), false, "2049 characters"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(entry(Payload::text(c.text)).isLink(), c.link) << c.why;
    }
    // Only text payloads are checked: the same string as a file URL or as image bytes is not a
    // link.
    EXPECT_FALSE(entry(Payload::fileURL(QUrl("https://example.com"))).isLink());
    EXPECT_FALSE(entry(Payload::image(QByteArray("https://example.com"))).isLink());
}

TEST(ClipboardEntry, PayloadEqualityDeduplicatesTheHistory) {
    // Canonically equivalent texts (precomposed é versus e plus a combining accent) are equal, yet
    // case still counts; images compare by bytes, and a text and a URL spelled alike differ by
    // payload kind.
    EXPECT_EQ(Payload::text(QString::fromUtf8("caf\u00e9")),
              Payload::text(QString::fromUtf8("cafe\u0301")))
        << "canonically equal texts";
    EXPECT_NE(Payload::text("Cafe"), Payload::text("cafe"));
    EXPECT_EQ(Payload::image(QByteArray()), Payload::image(QByteArray()));
    EXPECT_EQ(Payload::image(QByteArray("\x00\x01", 2)), Payload::image(QByteArray("\x00\x01", 2)));
    EXPECT_NE(Payload::image(QByteArray("\x00\x01", 2)), Payload::image(QByteArray("\x00", 1)));
    EXPECT_NE(Payload::text("https://example.com"), Payload::fileURL(QUrl("https://example.com")));
    EXPECT_EQ(Payload::fileURL(QUrl::fromLocalFile("/tmp/a")),
              Payload::fileURL(QUrl::fromLocalFile("/tmp/a")));

    const ClipboardEntry first = entry(Payload::text("same"));
    const ClipboardEntry second = entry(Payload::text("same"));
    EXPECT_NE(first, second) << "different ids";
    EXPECT_EQ(first.payload, second.payload);
    // Setting only the name, even to an empty string, makes the copy unequal, so the name takes
    // part in equality.
    ClipboardEntry named = first;
    named.sourceAppName = QString();
    EXPECT_NE(first, named);
}
