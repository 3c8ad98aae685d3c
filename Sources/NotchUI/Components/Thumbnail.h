#pragma once

#include "NotchCore/Shelf/ShelfItem.h"

#include <QImage>
#include <QSizeF>
#include <QWidget>

namespace quillmere {

class ThumbnailCache;

// The picture of one shelf item: its thumbnail filling the frame (cut to a rounded rectangle,
// aspect kept), or the symbol of its kind until and unless there is one. A thumbnail made before
// shows at once; otherwise the shared cache is asked at the requested size in points.
class Thumbnail : public QWidget {
    Q_OBJECT

public:
    Thumbnail(const ShelfItem& item, QSizeF size, ThumbnailCache& cache, QWidget* parent = nullptr);

    bool hasImage() const { return !image_.isNull(); }
    // The backing scale the request uses: the screen's, 2 without a screen.
    static double requestScale();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ShelfItem item_;
    QImage image_;
};

} // namespace quillmere
