#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace quillmere {

class OwnFileReader;

// Makes the picture of one shelf file. Regular image files of a raster format are decoded
// straight to about the requested size (never more pixels than needed to cover it); any other
// file gets the desktop's cached thumbnail when the thumbnail cache holds one made from this very
// file (its recorded URI and modification time match). Everything read is untrusted: sizes are
// checked before a pixel is decoded. Safe on any thread.
class ThumbnailMaker {
public:
    ThumbnailMaker() = delete;

    // Image files larger than this are not decoded.
    static constexpr qint64 maxFileBytes = 256LL * 1024 * 1024;
    // Stored images with more pixels than this, or a longer side, are not decoded.
    static constexpr qint64 maxPixels = 64LL * 1024 * 1024;
    static constexpr int maxSide = 32768;

    // A null image when there is no picture to be had. The desktop's thumbnails are opened
    // through `files`, which names a thumbnail not taken once however often it is looked at.
    static QImage make(const QString& path, QSize pixels, OwnFileReader& files);

    // The decoded picture of an image file, scaled to cover `pixels`; null when it is not one.
    static QImage decode(const QString& path, QSize pixels);
    // The desktop's cached thumbnail of the file, when one is current; null otherwise.
    static QImage cached(const QString& path, QSize pixels, OwnFileReader& files);
    // Where the desktop keeps thumbnails: $XDG_CACHE_HOME/thumbnails.
    static QString thumbnailFolder();
};

} // namespace quillmere
