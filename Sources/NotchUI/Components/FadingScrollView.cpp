#include "NotchUI/Components/FadingScrollView.h"

#include "NotchUI/Design/Fonts.h"

#include <QEvent>
#include <QGraphicsEffect>
#include <QImage>
#include <QLinearGradient>
#include <QPaintEngine>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

// Masks what the viewport draws: opaque down to `fade` points above the bottom edge, then a
// linear ramp to fully transparent at the edge. Only the band goes through an image of its own
// (kept from frame to frame); the rest paints straight onto the target, so a frame costs no
// more than without the fade whatever the view's size.
class BottomFade final : public QGraphicsEffect {
public:
    BottomFade(double fade, QWidget* viewport)
        : QGraphicsEffect(viewport), viewport_(viewport), fade_(fade) {}
    void setFade(double fade) {
        fade_ = fade;
        update();
    }

protected:
    void draw(QPainter* painter) override {
        const int width = viewport_->width();
        const int height = viewport_->height();
        const int band = std::min(height, static_cast<int>(std::ceil(fade_)));
        const int bandTop = height - band;
        // Only what is to be repainted, so that a row that changed repaints alone.
        const QTransform device = painter->deviceTransform();
        QRegion dirty(0, 0, width, height);
        const QPaintEngine* engine = painter->paintEngine();
        if (engine && !engine->systemClip().isEmpty() && device.isInvertible()) {
            const QTransform back = device.inverted();
            QRegion clip;
            for (const QRect& rect : engine->systemClip()) {
                clip += back.mapRect(QRectF(rect)).toAlignedRect();
            }
            dirty &= clip;
        }
        const QRegion above = dirty & QRect(0, 0, width, bandTop);
        if (!above.isEmpty()) {
            viewport_->render(painter, above.boundingRect().topLeft(), above,
                              QWidget::DrawChildren);
        }
        if (band <= 0 || width <= 0 || !dirty.intersects(QRect(0, bandTop, width, band))) {
            return;
        }
        const qreal ratio = std::max<qreal>(1, std::hypot(device.m21(), device.m22()));
        const QSize pixels(static_cast<int>(std::ceil(width * ratio)),
                           static_cast<int>(std::ceil(band * ratio)));
        if (band_.size() != pixels) {
            band_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        }
        band_.setDevicePixelRatio(ratio);
        band_.fill(Qt::transparent);
        viewport_->render(&band_, QPoint(), QRegion(0, bandTop, width, band),
                          QWidget::DrawChildren);
        {
            QPainter mask(&band_);
            mask.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            const double top = std::max(0.0, band - fade_);
            QLinearGradient ramp(0, top, 0, band);
            ramp.setColorAt(0, Qt::black);
            ramp.setColorAt(1, Qt::transparent);
            mask.fillRect(QRectF(0, top, width, band - top), ramp);
        }
        painter->drawImage(QPointF(0, bandTop), band_);
    }

private:
    QWidget* viewport_;
    double fade_;
    QImage band_;
};

double fadingViewBand(double fade) {
    return std::isfinite(fade) ? std::max(0.0, fade) : 0;
}

} // namespace

FadingScrollView::FadingScrollView(double fade, QWidget* content, QWidget* parent,
                                   Scrolling scrolling)
    : QScrollArea(parent), fade_(fadingViewBand(fade)), scrolling_(scrolling), content_(content) {
    setFrameShape(QFrame::NoFrame);
    // The notch's typeface, inherited by content that sets none: the scroll area measures its
    // size hint with its own font, and the application's default would load a second typeface
    // for that alone.
    setFont(Fonts::font(13, QFont::Normal));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    viewport()->setAutoFillBackground(false);

    if (scrolling_ == Scrolling::byContent) {
        // No widget of the scroll area's own: it neither moves nor measures anything, and the
        // range is set here.
        if (content_) {
            content_->setParent(viewport());
            content_->setGeometry(viewport()->rect());
            content_->show();
        }
        verticalScrollBar()->setSingleStep(20);
        fitRange();
    } else {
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
    }

    if (fade_ > 0) {
        viewport()->setGraphicsEffect(new BottomFade(fade_, viewport()));
    }
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { restOnLine(value); });
    // A range that grew or shrank under a view at rest may leave it between two places.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this,
            [this] { restOnLine(verticalScrollBar()->value()); });
}

void FadingScrollView::setFade(double fade) {
    fade = fadingViewBand(fade);
    if (fade == fade_) {
        return;
    }
    fade_ = fade;
    if (tail_) {
        tail_->changeSize(0, static_cast<int>(std::lround(fade_)), QSizePolicy::Minimum,
                          QSizePolicy::Fixed);
        widget()->layout()->invalidate();
    } else {
        fitRange();
    }
    if (auto* effect = dynamic_cast<BottomFade*>(viewport()->graphicsEffect())) {
        effect->setFade(fade_);
    } else if (fade_ > 0) {
        viewport()->setGraphicsEffect(new BottomFade(fade_, viewport()));
    }
}

void FadingScrollView::setContentHeight(int height) {
    height = std::max(0, height);
    if (height != contentHeight_) {
        contentHeight_ = height;
        fitRange();
    }
}

bool FadingScrollView::viewportEvent(QEvent* event) {
    if (scrolling_ == Scrolling::byContent && event->type() == QEvent::Resize) {
        if (content_) {
            content_->setGeometry(viewport()->rect());
        }
        fitRange();
    }
    return QScrollArea::viewportEvent(event);
}

void FadingScrollView::fitRange() {
    if (scrolling_ != Scrolling::byContent) {
        return;
    }
    // The same height of empty space follows the content as in a moved column.
    const int shown = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(std::max(1, shown));
    bar->setRange(0, std::max(0, contentHeight_ + static_cast<int>(std::lround(fade_)) - shown));
}

void FadingScrollView::setRowPitch(double pitch) {
    pitch = std::isfinite(pitch) ? std::max(0.0, pitch) : 0;
    if (pitch == rowPitch_) {
        return;
    }
    rowPitch_ = pitch;
    fitViewport();
}

void FadingScrollView::setLineEnds(std::vector<int> ends) {
    if (ends == lineEnds_) {
        return;
    }
    lineEnds_ = std::move(ends);
    fitViewport();
    restOnLine(verticalScrollBar()->value());
}

void FadingScrollView::restOnLine(int value) {
    if (resting_) {
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    if (lineEnds_.empty()) {
        rested_ = value;
        return;
    }
    // Where a line ends at the bottom edge, and the two ends of the range: at the last one the
    // last line ends above the blank that follows the content.
    const int shown = viewport()->height();
    std::vector<int> stops{bar->minimum(), bar->maximum()};
    for (const int end : lineEnds_) {
        if (end - shown > bar->minimum() && end - shown < bar->maximum()) {
            stops.push_back(end - shown);
        }
    }
    std::sort(stops.begin(), stops.end());
    const int target = value >= rested_
                           ? *std::lower_bound(stops.cbegin(), stops.cend(), value)
                           : *(std::upper_bound(stops.cbegin(), stops.cend(), value) - 1);
    rested_ = target;
    if (target != value) {
        const QScopedValueRollback<bool> resting(resting_, true);
        bar->setValue(target);
    }
}

void FadingScrollView::resizeEvent(QResizeEvent* event) {
    fitViewport();
    QScrollArea::resizeEvent(event);
    // The resting places move with the visible height.
    rested_ = std::min(rested_, verticalScrollBar()->value());
    restOnLine(verticalScrollBar()->value());
}

void FadingScrollView::fitViewport() {
    int cut = 0;
    if (!lineEnds_.empty()) {
        // The first line that does not fit whole; the view is cut just above it.
        const auto over = std::upper_bound(lineEnds_.cbegin(), lineEnds_.cend(), height());
        if (over != lineEnds_.cend() && over != lineEnds_.cbegin() && *(over - 1) > 0) {
            cut = height() - *(over - 1);
        }
    } else if (rowPitch_ > 0) {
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
