/*
 * Checks how ShelfItem sorts a URL into a Kind, the round trip between kinds, raw strings and
 * symbol names, the size label shown for an item, and how ShelfDrag values compare. Classification
 * runs against real folders in a temporary directory, because a folder on disk decides the kind
 * before any extension does.
 */
#include "NotchCore/Shelf/ShelfDrag.h"
#include "NotchCore/Shelf/ShelfItem.h"
#include "QtPrinters.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillmere;

using Kind = ShelfItem::Kind;

TEST(ShelfItem, KindByFolderThenExtensionThenMimeType) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A folder named like a PNG file must still come out as a folder, which proves the on-disk
    // check runs first.
    ASSERT_TRUE(QDir(folder.path()).mkdir("Photos.png"));
    ASSERT_TRUE(QDir(folder.path()).mkdir("Plain"));
    const auto local = [&](const char* name) {
        return QUrl::fromLocalFile(folder.filePath(QString::fromUtf8(name)));
    };
    // Extensions match regardless of case and only the last one counts; office, OpenDocument and
    // e-book files are documents although they are zip inside, and the cases marked by MIME type
    // are decided by the type, with an unknown one giving other.
    const struct {
        QUrl url;
        Kind kind;
        const char* why;
    } cases[] = {
        {local("Plain"), Kind::folder, "a folder"},
        {local("Photos.png"), Kind::folder, "a folder named like a file"},
        {local("gone.png"), Kind::image, "a missing file goes by its name"},
        {local("SHOT.JPG"), Kind::image, "capital extension"},
        {local("README"), Kind::other, "no extension"},
        {local(".bashrc"), Kind::other, "a dot file has no extension"},
        {local("notes.txt"), Kind::document, "plain text"},
        {local("page.html"), Kind::document, "HTML"},
        {local("bundle.zip"), Kind::archive, "zip"},
        {local("backup.tar.gz"), Kind::archive, "compressed tar"},
        {local("clip.mov"), Kind::video, "QuickTime movie"},
        {local("clip.mp4"), Kind::video, "MPEG-4 movie"},
        {local("song.mp3"), Kind::audio, "MP3"},
        {local("paper.pdf"), Kind::pdf, "PDF"},
        {local("letter.docx"), Kind::document, "office format, zip inside"},
        {local("sheet.ods"), Kind::document, "open document, zip inside"},
        {local("book.epub"), Kind::document, "e-book, zip inside"},
        {local("layers.ora"), Kind::image, "by MIME type: an image that is zip inside"},
        {local("meeting.ics"), Kind::document, "by MIME type: a text type"},
        {local("data.qwertyuiop"), Kind::other, "an unknown extension"},
        {QUrl(QStringLiteral("https://example.com/picture.png")), Kind::image, "a remote URL"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShelfItem::kindFor(c.url), c.kind) << c.why;
    }
}

TEST(ShelfItem, KindSymbolsAndRawValues) {
    const struct {
        Kind kind;
        const char* raw;
        const char* symbol;
    } cases[] = {
        {Kind::image, "image", "photo"},          {Kind::video, "video", "film"},
        {Kind::audio, "audio", "waveform"},       {Kind::pdf, "pdf", "doc.richtext"},
        {Kind::document, "document", "doc.text"}, {Kind::archive, "archive", "shippingbox"},
        {Kind::folder, "folder", "folder"},       {Kind::other, "other", "doc"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShelfItem::rawValue(c.kind), QString::fromLatin1(c.raw));
        EXPECT_EQ(ShelfItem::kindFromRawValue(QString::fromLatin1(c.raw)), c.kind);
        EXPECT_EQ(ShelfItem::symbol(c.kind), QString::fromLatin1(c.symbol));
    }
    // Parsing raw values is case-sensitive: "Image" yields no kind.
    EXPECT_FALSE(ShelfItem::kindFromRawValue(QStringLiteral("Image")));
}

// Sizes use powers of 1000, Russian units and a decimal comma: 1500 bytes round to 2 кБ, 999 600
// bytes round to 1000 кБ and so move up to 1 МБ, 1 250 000 shows one decimal and 3 456 000 000
// two; a folder shows its label whatever its byte count.
TEST(ShelfItem, FormattedSize) {
    const struct {
        Kind kind;
        qint64 bytes;
        const char* text;
    } cases[] = {
        {Kind::folder, 123456789, "Папка"}, {Kind::other, 0, "0 байт"},
        {Kind::document, 512, "512 байт"},  {Kind::image, 1500, "2 кБ"},
        {Kind::image, 999'499, "999 кБ"},   {Kind::video, 999'600, "1 МБ"},
        {Kind::video, 1'250'000, "1,2 МБ"}, {Kind::archive, 3'456'000'000, "3,46 ГБ"},
    };
    for (const auto& c : cases) {
        ShelfItem item;
        item.kind = c.kind;
        item.byteSize = c.bytes;
        // The formatter puts a no-break space between number and unit; it is turned into a plain
        // space before comparing.
        EXPECT_EQ(item.formattedSize().replace(QChar(0x00A0), u' '), QString::fromUtf8(c.text))
            << c.bytes;
    }
}

// Two items differing only in id make archives unequal when swapped, so order counts, and a
// one-file drag differs from an archive of that same single item.
TEST(ShelfDrag, ComparesCaseAndItemsInOrder) {
    ShelfItem a;
    a.id = QUuid::createUuid();
    a.name = QStringLiteral("a.png");
    ShelfItem b = a;
    b.id = QUuid::createUuid();
    EXPECT_EQ(ShelfDrag::archive({a, b}), ShelfDrag::archive({a, b}));
    EXPECT_NE(ShelfDrag::archive({a, b}), ShelfDrag::archive({b, a}));
    EXPECT_NE(ShelfDrag::file(a), ShelfDrag::archive({a}));
}
