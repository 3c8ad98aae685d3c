#include "NotchUI/Components/FadingScrollView.h"

#include "NotchUI/Design/Fonts.h"

#include <QGraphicsEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

// Masks what it draws: opaque down to `fade` points above the bottom edge, then a linear ramp to
// fully transparent at the edge.
class BottomFade final : public QGraphicsEffect {
public:
    BottomFade(double fade, QObject* parent) : QGraphicsEffect(parent), fade_(fade) {}

protected:
    void draw(QPainter* painter) override {
        QPoint offset;
        const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &offset, NoPad);
        if (source.isNull()) {
            return;
        }
        const qreal ratio = source.devicePixelRatio();
        QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        {
            QPainter mask(&image);
            mask.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            const double bottom = image.height() / ratio;
            const double top = std::max(0.0, bottom - fade_);
            QLinearGradient ramp(0, top, 0, bottom);
            ramp.setColorAt(0, Qt::black);
            ramp.setColorAt(1, Qt::transparent);
            mask.fillRect(QRectF(0, top, image.width() / ratio, bottom - top), ramp);
        }
        const QTransform saved = painter->worldTransform();
        painter->setWorldTransform(QTransform());
        painter->drawImage(offset, image);
        painter->setWorldTransform(saved);
    }

private:
    double fade_;
};

} // namespace

FadingScrollView::FadingScrollView(double fade, QWidget* content, QWidget* parent)
    : QScrollArea(parent), fade_(std::isfinite(fade) ? std::max(0.0, fade) : 0), content_(content) {
    setFrameShape(QFrame::NoFrame);
    // The notch's typeface, inherited by content that sets none: the scroll area measures its
    // size hint with its own font, and the application's default would load a second typeface
    // for that alone.
    setFont(Fonts::font(13, QFont::Normal));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    viewport()->setAutoFillBackground(false);

    auto* column = new QWidget;
    column->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (content_) {
        layout->addWidget(content_);
    }
    if (fade_ > 0) {
        layout->addSpacing(static_cast<int>(std::lround(fade_)));
    }
    layout->addStretch(1);
    setWidget(column);
    column->setAutoFillBackground(false); // setWidget turns it on; the panel shows through

    if (fade_ > 0) {
        viewport()->setGraphicsEffect(new BottomFade(fade_, viewport()));
    }
}

} // namespace quillmere
