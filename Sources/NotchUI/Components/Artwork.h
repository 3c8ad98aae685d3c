#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QWidget>

#include <optional>

class QPainter;

namespace quillmere {

// The cover of the playing track from its encoded bytes, filling a rounded square, or a neutral
// tile with a symbol when there are no bytes or they do not decode. The bytes come from other
// programs: they are decoded under a size and allocation limit, and anything too large or broken
// shows the tile.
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

    void setData(std::optional<QByteArray> data);
    bool hasImage() const { return !image_.isNull(); }
    double side() const { return size_; }

    QSize sizeHint() const override;

    // The image in `data`, decoded no larger than needed to cover `side` pixels on its shorter
    // edge; a null image for absent, empty, oversized or undecodable data.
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
    QString fallbackSymbol_;
    double size_;
    double cornerRadius_;
};

} // namespace quillmere
