#include "NotchUI/Components/PanelFade.h"

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quillmere {

PanelFade::PanelFade(QObject* parent) : QGraphicsEffect(parent) {}

void PanelFade::setOpacity(double opacity) {
    const double value = std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 1.0;
    if (value != opacity_) {
        opacity_ = value;
        update();
    }
}

void PanelFade::setHeld(bool held) {
    if (held == held_) {
        return;
    }
    held_ = held;
    picture_ = QPixmap();
    update();
}

void PanelFade::retake() {
    if (!picture_.isNull()) {
        picture_ = QPixmap();
        update();
    }
}

void PanelFade::sourceChanged(ChangeFlags flags) {
    // Held, a repaint inside the content (an equalizer's bars, say) waits for the motion's end;
    // only another content or another size is taken again at once.
    if (!held_ || flags != SourceInvalidated) {
        picture_ = QPixmap();
    }
}

void PanelFade::draw(QPainter* painter) {
    if (opacity_ <= 0) {
        return;
    }
    const QTransform& transform = painter->worldTransform();
    // A picture in the content's own coordinates moves with the painter, and only a move or
    // nothing keeps its pixels on whole device pixels.
    const bool movesOnly = transform.type() <= QTransform::TxTranslate &&
                           transform.dx() == std::round(transform.dx()) &&
                           transform.dy() == std::round(transform.dy());
    if (!held_ || !movesOnly) {
        picture_ = QPixmap();
        if (opacity_ >= 1) {
            drawSource(painter);
            return;
        }
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::DeviceCoordinates, &offset, NoPad);
        painter->save();
        painter->setWorldTransform(QTransform());
        painter->setOpacity(opacity_);
        painter->drawPixmap(offset, pixmap);
        painter->restore();
        return;
    }
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    if (picture_.isNull() || picture_.devicePixelRatioF() != ratio) {
        picture_ = sourcePixmap(Qt::LogicalCoordinates, &offset_, NoPad);
    }
    const double opacity = painter->opacity();
    painter->setOpacity(opacity * opacity_);
    painter->drawPixmap(offset_, picture_);
    painter->setOpacity(opacity);
}

} // namespace quillmere
