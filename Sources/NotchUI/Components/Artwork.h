#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QWidget>

#include <optional>

class QPainter;

namespace quillmere {

// The cover of the playing track from its encoded bytes, filling a rounded square, or a neutral
// tile with a symbol while there is no decoded image. The bytes come from other programs: only
// raster formats are decoded, under a size and allocation limit, off the GUI thread through the
// shared ArtworkCache; anything too large, broken or of another kind shows the tile.
class Artwork : public QWidget {
    Q_OBJECT

public:
    // Encoded data larger than this is not decoded.
    static constexpr qsizetype maxDataBytes = 16 * 1024 * 1024;
    // Images whose stored size is larger than this on either side are not decoded.
    static constexpr int maxImageSide = 8192;
    // Megabytes the decoder may allocate for one image.
    static constexpr int allocationLimitMB = 64;

    Artwork(std::optional<QByteArray> data, const QString& fallbackSymbol, double size,
            double cornerRadius, QWidget* parent = nullptr);

    // Shows the tile until the cover of `data` is decoded, then the cover.
    void setData(std::optional<QByteArray> data);
    bool hasImage() const { return !image_.isNull(); }
    QImage image() const { return image_; }
    double side() const { return size_; }

    QSize sizeHint() const override;

    // The image in `data`, decoded no larger than needed to cover `side` pixels on its shorter
    // edge; a null image for empty, oversized or undecodable data and for anything but PNG, JPEG,
    // GIF, BMP and WebP (where the build reads it). The stored size is checked against the
    // allocation limit before any pixel is decoded. Safe on any thread.
    static QImage decode(const QByteArray& data, int side);

    // Draws the cover (or, for a null image, the tile) into the square of `rect`, clipped to a
    // rounded square of `cornerRadius` with a hairline inside its edge. `dark` picks the tile's
    // and the hairline's colours.
    static void paint(QPainter& painter, const QRectF& rect, const QImage& image,
                      const QString& fallbackSymbol, double cornerRadius, bool dark);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    // Counts the covers asked for, so a late answer for an earlier one is dropped.
    quint64 request_ = 0;
    QString fallbackSymbol_;
    double size_;
    double cornerRadius_;
};

} // namespace quillmere
