/*
 * Exercises thumbnail production and caching. ThumbnailMaker is checked on real files written into
 * temporary folders: the size it decodes to, files that have no picture, a PNG whose header claims
 * a huge size, and desktop thumbnails taken from the shared thumbnail folder only when their
 * stored URI, modification time and owner all match. ThumbnailCache is checked through a fixture
 * whose maker draws a solid image of the asked pixels and counts its calls. That makes shared
 * requests, key truncation, failures, vanished receivers and the least-recently-used pixel cap
 * visible without decoding. Every cache request is followed by waitForRequests before answers or
 * cache contents are checked.
 */
#include "NotchCore/Shelf/ThumbnailCache.h"
#include "NotchCore/Shelf/ThumbnailMaker.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/OwnFile.h"

#include "CategoryLog.h"
#include "QtPrinters.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <sys/stat.h>

using namespace quillmere;

namespace {

// A new file reader on the shelf log is built for each call, so no reader is shared between calls.
QImage made(const QString& path, QSize pixels) {
    OwnFileReader files(Log::shelf());
    return ThumbnailMaker::make(path, pixels, files);
}

// Writes a solid RGB32 picture of the given size and format and returns its path. A failed write
// is recorded as a test failure, but the path is still returned.
QString picture(const QDir& folder, const QString& name, QSize size, const char* format = "png") {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(200, 80, 40));
    const QString path = folder.filePath(name);
    QImageWriter writer(path, format);
    EXPECT_TRUE(writer.write(image));
    return path;
}

TEST(ThumbnailMaker, ImagesAreDecodedToCoverTheRequestedPixels) {
    QTemporaryDir temporary;
    const QDir folder(temporary.path());
    // The source is 3000 × 2000 and 320 × 192 pixels are asked for. The checks accept any result
    // at least that big in both directions and no more than twice the asked width, so an exact fit
    // is not required.
    const QImage image = made(picture(folder, "big.jpg", {3000, 2000}, "jpeg"), QSize(320, 192));
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(image.width(), 320);
    EXPECT_GE(image.height(), 192);
    EXPECT_LE(image.width(), 640);

    // Text, a folder, a missing file and a FIFO have no picture of their own.
    QFile text(folder.filePath("notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("hello");
    text.close();
    // The FIFO carries a picture extension, so its name alone would pass it as a picture.
    ASSERT_EQ(mkfifo(QFile::encodeName(folder.filePath("pipe.png")).constData(), 0600), 0);
    // The empty name makes filePath return the folder itself, which covers the folder case.
    for (const char* name : {"notes.txt", "", "missing.png", "pipe.png"}) {
        EXPECT_TRUE(made(folder.filePath(name), QSize(320, 192)).isNull()) << name;
    }
}

TEST(ThumbnailMaker, StoredSizeIsCheckedBeforeDecoding) {
    QTemporaryDir temporary;
    // A PNG header claiming 40000 × 40000 pixels, with no pixel data behind it.
    const QString path = picture(QDir(temporary.path()), "huge.png", {1, 1});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // In a PNG the header chunk's width and height are the big-endian 32-bit words at offsets 16
    // and 20: 8 signature bytes, then 4 length bytes and 4 type bytes. These two replacements
    // therefore change only the claimed size.
    const quint32 side = qToBigEndian<quint32>(40000);
    bytes.replace(16, 4, reinterpret_cast<const char*>(&side), 4);
    bytes.replace(20, 4, reinterpret_cast<const char*>(&side), 4);
    file.seek(0);
    file.write(bytes);
    file.close();
    // decode is called directly, without a file reader. It has to refuse on the claimed size,
    // because the data behind that size holds only one pixel.
    EXPECT_TRUE(ThumbnailMaker::decode(path, QSize(320, 192)).isNull());
}

TEST(ThumbnailMaker, DesktopThumbnailsOnlyWhenTheyMatchTheFile) {
    QTemporaryDir temporary;
    const QString path = temporary.filePath(QStringLiteral("paper.pdf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4");
    file.close();
    struct stat info {};
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &info), 0);

    // Thumbnails are named as the freedesktop thumbnail specification names them: the hex MD5 of
    // the file's encoded URI, plus .png, in the large folder.
    const QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
    const QString folder = ThumbnailMaker::thumbnailFolder() + QStringLiteral("/large");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString thumb =
        folder + '/' +
        QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex()) +
        QStringLiteral(".png");
    // The text chunks go in by hand: Qt's writer splits keys at their colons.
    const auto store = [&](const QByteArray& storedUri, qint64 mtime) {
        // Writes a 256 × 180 PNG to the thumbnail path, with one Thumb::URI and one Thumb::MTime
        // text chunk holding the given values. Opening it write-only replaces the earlier
        // thumbnail.
        QImage image(256, 180, QImage::Format_RGB32);
        image.fill(Qt::green);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(image.save(&buffer, "PNG"));
        QByteArray chunks;
        for (const auto& [key, value] :
             {std::pair<QByteArray, QByteArray>{"Thumb::URI", storedUri},
              std::pair<QByteArray, QByteArray>{"Thumb::MTime", QByteArray::number(mtime)}}) {
            // The body is the chunk type followed by its data, with key and value split by a NUL.
            // It holds both because the PNG checksum covers the type and the data together.
            const QByteArray body = "tEXt" + key + '\0' + value;
            // This is bitwise CRC-32 as PNG uses it: start from all ones, fold in each byte with
            // the reflected polynomial, and invert at the end. The mask 0u - (crc & 1u) is all
            // ones only when the low bit is set.
            quint32 crc = 0xffffffff;
            for (char byte : body) {
                crc ^= static_cast<quint8>(byte);
                for (int bit = 0; bit < 8; ++bit) {
                    crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
                }
            }
            crc ^= 0xffffffff;
            // The length field counts data only, so the four type bytes are subtracted from the
            // body's size.
            const quint32 length = qToBigEndian<quint32>(static_cast<quint32>(body.size() - 4));
            const quint32 check = qToBigEndian<quint32>(crc);
            chunks += QByteArray(reinterpret_cast<const char*>(&length), 4) + body +
                      QByteArray(reinterpret_cast<const char*>(&check), 4);
        }
        // Offset 33 is the 8 signature bytes plus the header chunk's 4 length, 4 type, 13 data and
        // 4 check bytes.
        png.insert(33, chunks); // after the signature and the header chunk
        QFile out(thumb);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(png);
    };
    // The stored time is the file's own st_mtime in whole seconds, so this thumbnail matches and
    // is used.
    store(uri, info.st_mtime);
    EXPECT_FALSE(made(path, QSize(320, 192)).isNull());
    // A stored time one second older than the file counts as stale.
    store(uri, info.st_mtime - 1);
    EXPECT_TRUE(made(path, QSize(320, 192)).isNull()) << "stale";
    store("file:///elsewhere.pdf", info.st_mtime);
    EXPECT_TRUE(made(path, QSize(320, 192)).isNull()) << "another file's";
    // A matching picture that another user put in the cache is not the user's thumbnail.
    store(uri, info.st_mtime);
    // The thumbnail gets a different owner id while its URI and time still match, so only
    // ownership can explain the refusal.
    ASSERT_EQ(::chown(QFile::encodeName(thumb).constData(), 65534, 65534), 0);
    EXPECT_TRUE(made(path, QSize(320, 192)).isNull()) << "another user's";

    // The shelf looks again at every view; hers is named once however often it is looked at.
    test::CategoryLog log("com.orvak.notch.shelf");
    ThumbnailCache cache;
    QObject receiver;
    // Calling forget between looks means nothing is kept from one look to the next. The refusal
    // therefore happens three times, yet the log must hold its line only once.
    for (int look = 0; look < 3; ++look) {
        bool none = false;
        cache.image(QUrl::fromLocalFile(path), QSizeF(160, 96), 2, &receiver,
                    [&none](const QImage& image) { none = image.isNull(); });
        cache.waitForRequests();
        EXPECT_TRUE(none) << look;
        cache.forget(QUrl::fromLocalFile(path));
    }
    // The expected message is the shelf's rejection line followed by the thumbnail path. On a
    // mismatch every logged message is printed.
    EXPECT_EQ(log.count(QStringLiteral("Файл не принят как свой: ") + thumb), 1)
        << log.messages().join('\n').toStdString();
    QFile::remove(thumb);
}

// Real decoding is replaced by a maker that draws a red image of exactly the asked pixels, or
// returns a null image while failing is set. It counts each call in made.
class ThumbnailCacheTest : public testing::Test {
protected:
    ThumbnailCache cache{nullptr, [this](const QString&, QSize pixels) {
                             ++made;
                             QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
                             image.fill(Qt::red);
                             return failing.load() ? QImage() : image;
                         }};
    // These are atomic because the maker writes them from inside cache requests while the test
    // reads and sets them between requests.
    std::atomic<int> made = 0;
    std::atomic<bool> failing = false;
    QObject receiver;
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/tmp/a.png"));
};

TEST_F(ThumbnailCacheTest, TwoViewsShareOneRequestAndKeysTruncate) {
    int answers = 0;
    const auto count = [&answers](const QImage& image) { answers += image.isNull() ? 0 : 1; };
    cache.image(url, QSizeF(160, 96), 2, &receiver, count);
    // 160.7 × 96.9 truncates to the same 160 × 96 key as the first view, so both callbacks are
    // answered from one maker call.
    cache.image(url, QSizeF(160.7, 96.9), 2, &receiver, count);
    cache.waitForRequests();
    EXPECT_EQ(answers, 2);
    EXPECT_EQ(made.load(), 1);
    // Lookups truncate too: 160.9 × 96.2 finds the 160 × 96 entry. That entry is 160 × 96 points
    // at scale 2, which is 320 × 192 pixels.
    ASSERT_TRUE(cache.cached(url, QSizeF(160.9, 96.2)));
    EXPECT_EQ(cache.cached(url, QSizeF(160, 96))->size(), QSize(320, 192));
    // A smaller size is a separate key, not a scaled hit.
    EXPECT_FALSE(cache.cached(url, QSizeF(80, 48)));

    cache.forget(url);
    EXPECT_FALSE(cache.cached(url, QSizeF(160, 96)));
}

TEST_F(ThumbnailCacheTest, FailuresAreNotKeptAndGoneReceiversAreNotCalled) {
    // With failing set the maker returns a null image. The callback still runs with that image,
    // but nothing is stored.
    failing = true;
    bool called = false;
    cache.image(url, QSizeF(160, 96), 2, &receiver, [&called](const QImage&) { called = true; });
    cache.waitForRequests();
    EXPECT_TRUE(called);
    EXPECT_FALSE(cache.cached(url, QSizeF(160, 96)));

    failing = false;
    auto gone = std::make_unique<QObject>();
    called = false;
    cache.image(url, QSizeF(160, 96), 2, gone.get(), [&called](const QImage&) { called = true; });
    // The receiver is destroyed while its request is still pending, so its callback must be
    // dropped even though the result is cached.
    gone.reset();
    cache.waitForRequests();
    EXPECT_FALSE(called);
    EXPECT_TRUE(cache.cached(url, QSizeF(160, 96))) << "the request still finishes";
}

TEST_F(ThumbnailCacheTest, PixelsAreCappedLeastRecentlyUsedFirst) {
    // 1000 × 1000 points at scale 2 are 16 MB of pixels each: four fit, the fifth pushes out
    // the least recently used.
    QList<QUrl> urls;
    for (int i = 0; i < 5; ++i) {
        urls.append(QUrl::fromLocalFile(QStringLiteral("/tmp/%1.png").arg(i)));
    }
    // Each image is 2000 × 2000 pixels at 4 bytes each, which is 16,000,000 bytes, so four images
    // take 64,000,000 bytes.
    const QSizeF size(1000, 1000);
    for (int i = 0; i < 4; ++i) {
        cache.image(urls[i], size, 2, &receiver, [](const QImage&) {});
        cache.waitForRequests();
    }
    // The lookup counts as a use and moves the first URL to the front. The second URL is then the
    // oldest, so the fifth request pushes it out.
    ASSERT_TRUE(cache.cached(urls[0], size)); // now the most recently used
    cache.image(urls[4], size, 2, &receiver, [](const QImage&) {});
    cache.waitForRequests();
    EXPECT_LE(cache.pixelBytes(), ThumbnailCache::maxPixelBytes);
    EXPECT_TRUE(cache.cached(urls[0], size));
    EXPECT_FALSE(cache.cached(urls[1], size));
    EXPECT_TRUE(cache.cached(urls[4], size));
}

} // namespace
