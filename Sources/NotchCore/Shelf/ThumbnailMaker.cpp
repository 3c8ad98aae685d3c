#include "NotchCore/Shelf/ThumbnailMaker.h"

#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/OwnFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <sys/stat.h>

namespace quillmere {

namespace {

// The raster format the leading bytes announce, if this build reads it; vector and document
// formats never qualify.
QByteArray rasterFormat(const QByteArray& head) {
    QByteArray format;
    if (head.startsWith("\x89PNG\r\n\x1a\n")) {
        format = "png";
    } else if (head.startsWith("\xff\xd8\xff")) {
        format = "jpeg";
    } else if (head.startsWith("GIF87a") || head.startsWith("GIF89a")) {
        format = "gif";
    } else if (head.startsWith("BM")) {
        format = "bmp";
    } else if (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP") {
        format = "webp";
    } else if (head.startsWith(QByteArray("II*\0", 4)) || head.startsWith(QByteArray("MM\0*", 4))) {
        format = "tiff";
    }
    static const QList<QByteArray> readable = QImageReader::supportedImageFormats();
    return readable.contains(format) ? format : QByteArray();
}

bool storedSizeFits(const QSize& stored) {
    return stored.isValid() && !stored.isEmpty() && stored.width() <= ThumbnailMaker::maxSide &&
           stored.height() <= ThumbnailMaker::maxSide &&
           qint64(stored.width()) * stored.height() <= ThumbnailMaker::maxPixels;
}

// Reads with `reader` scaled to cover `pixels`, within the bounds.
QImage readCovering(QImageReader& reader, QSize pixels) {
    reader.setAutoTransform(true);
    reader.setAllocationLimit(static_cast<int>(ThumbnailMaker::maxPixels * 4 / (1024 * 1024)));
    const QSize stored = reader.size();
    if (!storedSizeFits(stored)) {
        return {};
    }
    const double scale = std::max(double(pixels.width()) / stored.width(),
                                  double(pixels.height()) / stored.height());
    if (scale < 1 && reader.supportsOption(QImageIOHandler::ScaledSize)) {
        reader.setScaledSize(QSize(std::max(1, int(std::ceil(stored.width() * scale))),
                                   std::max(1, int(std::ceil(stored.height() * scale)))));
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return {};
    }
    // Formats that cannot decode scaled are brought down here, so the cache keeps little.
    if (image.width() > pixels.width() * 2 && image.height() > pixels.height() * 2) {
        QImage smaller =
            image.scaled(pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        for (const QString& key : image.textKeys()) {
            smaller.setText(key, image.text(key));
        }
        image = smaller;
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

QImage ThumbnailMaker::make(const QString& path, QSize pixels, OwnFileReader& files) {
    if (pixels.isEmpty()) {
        return {};
    }
    QImage image = decode(path, pixels);
    if (image.isNull()) {
        image = cached(path, pixels, files);
    }
    return image;
}

QImage ThumbnailMaker::decode(const QString& path, QSize pixels) {
    struct stat info {};
    // Regular files only: a FIFO or a device would block or never end.
    if (stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size > maxFileBytes || pixels.isEmpty()) {
        return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray format = rasterFormat(file.peek(16));
    if (format.isEmpty()) {
        return {};
    }
    QImageReader reader(&file, format);
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    return readCovering(reader, pixels);
}

QImage ThumbnailMaker::cached(const QString& path, QSize pixels, OwnFileReader& files) {
    struct stat info {};
    if (stat(QFile::encodeName(path).constData(), &info) != 0 || pixels.isEmpty()) {
        return {};
    }
    const QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
    const QString name = QString::fromLatin1(
        QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex() + ".png");
    const int longer = std::max(pixels.width(), pixels.height());
    // The smallest size that covers the request first, then larger, then the small one.
    QStringList sizes{QStringLiteral("normal"), QStringLiteral("large"), QStringLiteral("x-large"),
                      QStringLiteral("xx-large")};
    const qsizetype first = longer <= 128 ? 0 : longer <= 256 ? 1 : longer <= 512 ? 2 : 3;
    QStringList order = sizes.mid(first) + sizes.mid(0, first);
    for (const QString& size : order) {
        const QString candidate =
            thumbnailFolder() + QLatin1Char('/') + size + QLatin1Char('/') + name;
        // The cache is the user's own: another user's picture there is no thumbnail of his file.
        const OwnFile own = files.open(candidate);
        QFile file;
        if (!own.isOpen() || own.info().st_size > 16 * 1024 * 1024 ||
            !file.open(own.descriptor(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
            continue;
        }
        QImageReader reader(&file, "png");
        reader.setAutoDetectImageFormat(false);
        reader.setDecideFormatFromContent(false);
        // The reader's own text lookup splits keys at their first colon, so the keys are read
        // from the decoded image (small: desktop thumbnails are at most 1024 pixels a side).
        if (reader.size().width() > 2048 || reader.size().height() > 2048) {
            continue;
        }
        const QImage image = readCovering(reader, pixels);
        if (image.isNull() || image.text(QStringLiteral("Thumb::URI")).toUtf8() != uri ||
            image.text(QStringLiteral("Thumb::MTime")) != QString::number(info.st_mtime)) {
            continue;
        }
        return image;
    }
    return {};
}

QString ThumbnailMaker::thumbnailFolder() {
    const QByteArray cacheHome = qgetenv("XDG_CACHE_HOME");
    const QString base = (!cacheHome.isEmpty() && cacheHome.startsWith('/'))
                             ? QString::fromLocal8Bit(cacheHome)
                             : QDir::homePath() + QStringLiteral("/.cache");
    return base + QStringLiteral("/thumbnails");
}

} // namespace quillmere
