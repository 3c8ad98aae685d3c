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
    void setFade(double fade) {
        fade_ = fade;
        update();
    }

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

double fadingViewBand(double fade) {
    return std::isfinite(fade) ? std::max(0.0, fade) : 0;
}

} // namespace

FadingScrollView::FadingScrollView(double fade, QWidget* content, QWidget* parent)
    : QScrollArea(parent), fade_(fadingViewBand(fade)), content_(content) {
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
    tail_ = new QSpacerItem(0, static_cast<int>(std::lround(fade_)), QSizePolicy::Minimum,
                            QSizePolicy::Fixed);
    layout->addItem(tail_);
    layout->addStretch(1);
    setWidget(column);
    column->setAutoFillBackground(false); // setWidget turns it on; the panel shows through

    if (fade_ > 0) {
        viewport()->setGraphicsEffect(new BottomFade(fade_, viewport()));
    }
}

void FadingScrollView::setFade(double fade) {
    fade = fadingViewBand(fade);
    if (fade == fade_) {
        return;
    }
    fade_ = fade;
    tail_->changeSize(0, static_cast<int>(std::lround(fade_)), QSizePolicy::Minimum,
                      QSizePolicy::Fixed);
    widget()->layout()->invalidate();
    if (auto* effect = dynamic_cast<BottomFade*>(viewport()->graphicsEffect())) {
        effect->setFade(fade_);
    } else if (fade_ > 0) {
        viewport()->setGraphicsEffect(new BottomFade(fade_, viewport()));
    }
}

void FadingScrollView::setRowPitch(double pitch) {
    pitch = std::isfinite(pitch) ? std::max(0.0, pitch) : 0;
    if (pitch == rowPitch_) {
        return;
    }
    rowPitch_ = pitch;
    fitViewport();
}

void FadingScrollView::resizeEvent(QResizeEvent* event) {
    fitViewport();
    QScrollArea::resizeEvent(event);
}

void FadingScrollView::fitViewport() {
    int cut = 0;
    if (rowPitch_ > 0) {
        const double rows = std::floor(height() / rowPitch_);
        if (rows >= 1) {
            cut = std::max(0, height() - static_cast<int>(std::lround(rows * rowPitch_)));
        }
    }
    // The strip below the viewport stays empty, so the panel shows through it.
    if (viewportMargins().bottom() != cut) {
        setViewportMargins(0, 0, 0, cut);
    }
}

} // namespace quillmere
