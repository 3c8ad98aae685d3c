#include "NotchUI/Components/FadingScrollView.h"

#include "NotchCore/Support/QtScheduler.h"
#include "NotchUI/Design/Fonts.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsEffect>
#include <QImage>
#include <QLinearGradient>
#include <QPaintEngine>
#include <QPainter>
#include <QPointingDevice>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QWheelEvent>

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

// The lines of a content laid out by itself: its visible children top to bottom, those whose
// tops are level sharing a line; a line ends where the next one starts, the last at its bottom.
std::vector<int> fadingViewChildLines(const QWidget& content) {
    std::vector<std::pair<int, int>> spans;
    for (const QWidget* child : content.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisibleTo(&content) && child->height() > 0) {
            spans.emplace_back(child->y(), child->y() + child->height());
        }
    }
    std::sort(spans.begin(), spans.end());
    std::vector<int> ends;
    int bottom = 0;
    for (size_t i = 0; i < spans.size(); ++i) {
        if (i > 0 && spans[i].first != spans[i - 1].first &&
            (ends.empty() || spans[i].first > ends.back())) {
            ends.push_back(spans[i].first);
        }
        bottom = std::max(bottom, spans[i].second);
    }
    if (!spans.empty() && (ends.empty() || bottom > ends.back())) {
        ends.push_back(bottom);
    }
    return ends;
}

// The resting place for a view at `value` whose scroll began at `from`: the nearest of `places`
// (ascending, not empty), a tie going the way it moved. A scroll of `step` or more never comes
// back to where it began, however tall the line it is in.
int fadingViewRestingPlace(const std::vector<int>& places, int value, int from, int step) {
    const auto above = std::lower_bound(places.cbegin(), places.cend(), value);
    if (above == places.cend()) {
        return places.back();
    }
    if (*above == value || above == places.cbegin()) {
        return *above;
    }
    const int up = *(above - 1);
    const int down = *above;
    int place = 0;
    if (value - up != down - value) {
        place = value - up < down - value ? up : down;
    } else {
        place = value > from ? down : up;
    }
    if (place == from && std::abs(value - from) >= step) {
        place = value > from ? down : up;
    }
    return place;
}

// A turn of a mouse wheel (whole notches, or parts of one from a fine wheel), which moves the
// view from resting place to resting place, rather than a touchpad's scroll, which the content
// follows point by point.
bool fadingViewIsNotch(const QWheelEvent& event) {
    const QPointingDevice* device = event.pointingDevice();
    return event.phase() == Qt::NoScrollPhase && event.pixelDelta().isNull() &&
           !(device && device->type() == QInputDevice::DeviceType::TouchPad);
}

} // namespace

FadingScrollView::FadingScrollView(double fade, QWidget* content, QWidget* parent,
                                   Scrolling scrolling, Scheduler* scheduler)
    : QScrollArea(parent), fade_(fadingViewBand(fade)), mode_(scrolling), content_(content),
      quiet_(scheduler ? *scheduler : static_cast<Scheduler&>(QtScheduler::shared()),
             [this] { stop(); }) {
    setFrameShape(QFrame::NoFrame);
    // The notch's typeface, inherited by content that sets none: the scroll area measures its
    // size hint with its own font, and the application's default would load a second typeface
    // for that alone.
    setFont(Fonts::font(13, QFont::Normal));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    viewport()->setAutoFillBackground(false);

    if (mode_ == Scrolling::byContent) {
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
            // Rows that come, go or move change where the lines are.
            content_->installEventFilter(this);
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
    // A position set while no scroll is under way (by the program, or a range that grew or
    // shrank under a view at rest) comes to rest at once.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { rest(); });
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { rest(); });
}

void FadingScrollView::setFade(double fade) {
    fade = fadingViewBand(fade);
    if (fade == fade_) {
        return;
    }
    fade_ = fade;
    if (tail_) {
        tail_->changeSize(0, static_cast<int>(std::lround(fade_)) + tailExtra_,
                          QSizePolicy::Minimum, QSizePolicy::Fixed);
        widget()->layout()->invalidate();
    }
    if (auto* effect = dynamic_cast<BottomFade*>(viewport()->graphicsEffect())) {
        effect->setFade(fade_);
    } else if (fade_ > 0) {
        viewport()->setGraphicsEffect(new BottomFade(fade_, viewport()));
    }
    refit();
}

void FadingScrollView::setContentHeight(int height) {
    height = std::max(0, height);
    if (height != contentHeight_) {
        contentHeight_ = height;
        refit();
    }
}

bool FadingScrollView::viewportEvent(QEvent* event) {
    if (mode_ == Scrolling::byContent && event->type() == QEvent::Resize) {
        if (content_) {
            content_->setGeometry(viewport()->rect());
        }
        fitRange();
    }
    return QScrollArea::viewportEvent(event);
}

void FadingScrollView::wheelEvent(QWheelEvent* event) {
    if (!scrolling_ && fadingViewIsNotch(*event)) {
        stepWheel(event);
        return;
    }
    // The content follows every step; the view rests once the gesture ends, or once no step
    // came for a moment (a touchpad that tells no phases).
    const bool ends = event->phase() == Qt::ScrollEnd;
    if (!ends) {
        scrolling_ = true;
        quiet_.next();
    }
    QScrollArea::wheelEvent(event);
    if (ends) {
        stop();
    }
}

void FadingScrollView::stepWheel(QWheelEvent* event) {
    QScrollBar* bar = verticalScrollBar();
    const std::vector<int> places = stops(restingLineEnds());
    if (places.empty()) {
        QScrollArea::wheelEvent(event);
        return;
    }
    const int at = bar->value();
    if (!wheelAim_ || at != wheelShown_) {
        wheelAim_ = at;
        wheelShown_ = at;
        wheelAngle_ = 0;
        wheelMoved_ = false;
    }
    {
        // How far Qt's own step would take the view (its lines per notch, a page with a
        // modifier, a part of a notch from a fine wheel), without the view going there.
        const QSignalBlocker still(bar);
        QScrollArea::wheelEvent(event);
        *wheelAim_ += bar->value() - at;
        bar->setValue(at);
    }
    // Notches that follow close on each other aim on from where the first one aimed, so that a
    // quick turn goes as far as its notches together; a fine wheel's parts of a notch wait for
    // a whole one, as far as a notch of any wheel goes.
    constexpr int notch = 120;
    const QPoint angle = event->angleDelta();
    wheelAngle_ += std::abs(angle.y()) >= std::abs(angle.x()) ? angle.y() : angle.x();
    quiet_.next();
    if (std::abs(wheelAngle_) < notch) {
        return;
    }
    wheelAngle_ %= notch;
    const int aim = *wheelAim_;
    if (aim == at) {
        return; // at an end
    }
    int place = fadingViewRestingPlace(places, aim, at, wheelStep());
    if (place == at) {
        // A whole notch always leaves the place it starts from, however tall the line.
        if (aim > at) {
            const auto next = std::upper_bound(places.cbegin(), places.cend(), at);
            place = next == places.cend() ? at : *next;
        } else {
            const auto next = std::lower_bound(places.cbegin(), places.cend(), at);
            place = next == places.cbegin() ? at : *(next - 1);
        }
    }
    // The notches after it aim on from the place, where that is beyond the aim.
    if ((place - aim) * (aim - at) > 0) {
        wheelAim_ = place;
    }
    bar->setValue(place);
    wheelShown_ = bar->value();
    wheelMoved_ = wheelMoved_ || wheelShown_ != at;
}

int FadingScrollView::wheelStep() const {
    return verticalScrollBar()->singleStep() * std::max(1, QApplication::wheelScrollLines());
}

bool FadingScrollView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == content_ &&
        (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize)) {
        // After the content's layout has placed its rows.
        refitLater();
    }
    return QScrollArea::eventFilter(watched, event);
}

void FadingScrollView::refitLater() {
    if (refitQueued_) {
        return;
    }
    refitQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            refitQueued_ = false;
            refit();
        },
        Qt::QueuedConnection);
}

void FadingScrollView::fitRange() {
    if (mode_ != Scrolling::byContent) {
        return;
    }
    // The same height of empty space follows the content as in a moved column, and more if the
    // last resting place needs it.
    const int shown = viewport()->height();
    const std::vector<int> places = stops(restingLineEnds());
    int total = contentHeight_ + static_cast<int>(std::lround(fade_));
    if (!places.empty()) {
        total = std::max(total, places.back() + height());
    }
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(std::max(1, shown));
    bar->setRange(0, std::max(0, total - shown));
}

void FadingScrollView::fitTail(const std::vector<int>& ends) {
    if (!tail_) {
        fitRange();
        return;
    }
    // Enough blank after the content for the top to reach the last resting place.
    const std::vector<int> places = stops(ends);
    int extra = 0;
    if (!places.empty()) {
        // The content's own end: a row pitch counts a gap after the last row that a grid of
        // rows need not have.
        const int contentEnd = content_ ? content_->height() : ends.back();
        extra = std::max(0, places.back() + height() - contentEnd -
                                static_cast<int>(std::lround(fade_)));
    }
    if (extra != tailExtra_) {
        tailExtra_ = extra;
        tail_->changeSize(0, static_cast<int>(std::lround(fade_)) + tailExtra_,
                          QSizePolicy::Minimum, QSizePolicy::Fixed);
        widget()->layout()->invalidate();
    }
}

void FadingScrollView::setRowPitch(double pitch) {
    pitch = std::isfinite(pitch) ? std::max(0.0, pitch) : 0;
    if (pitch == rowPitch_) {
        return;
    }
    rowPitch_ = pitch;
    refit();
}

void FadingScrollView::setLineEnds(std::vector<int> ends) {
    if (ends == lineEnds_) {
        return;
    }
    lineEnds_ = std::move(ends);
    refit();
}

std::vector<int> FadingScrollView::restingLineEnds() const {
    if (!lineEnds_.empty()) {
        return lineEnds_;
    }
    if (rowPitch_ > 0) {
        const int length = mode_ == Scrolling::byContent ? contentHeight_
                           : content_                    ? content_->height()
                                                         : 0;
        std::vector<int> ends;
        for (int row = 1; (row - 1) * rowPitch_ < length; ++row) {
            ends.push_back(static_cast<int>(std::lround(row * rowPitch_)));
        }
        return ends;
    }
    if (mode_ == Scrolling::moved && content_) {
        return fadingViewChildLines(*content_);
    }
    return {};
}

std::vector<int> FadingScrollView::stops(const std::vector<int>& ends) const {
    if (ends.empty()) {
        return {};
    }
    // From the top, each line's start in turn until the last line shows whole.
    const int shown = height();
    std::vector<int> places{0};
    for (size_t i = 0; i + 1 < ends.size() && places.back() + shown < ends.back(); ++i) {
        if (ends[i] > places.back()) {
            places.push_back(ends[i]);
        }
    }
    return places;
}

void FadingScrollView::refit() {
    fitTail(restingLineEnds());
    rest();
}

void FadingScrollView::stop() {
    // A turn of the wheel that moved the view has ended; the next one starts from there. A part
    // of a notch that moved nothing waits for the rest of the notch.
    if (wheelMoved_) {
        wheelAim_.reset();
        wheelMoved_ = false;
    }
    if (!scrolling_) {
        return;
    }
    scrolling_ = false;
    rest();
}

void FadingScrollView::rest() {
    if (scrolling_ || resting_) {
        return;
    }
    const QScopedValueRollback<bool> resting(resting_, true);
    QScrollBar* bar = verticalScrollBar();
    const std::vector<int> ends = restingLineEnds();
    const std::vector<int> places = stops(ends);
    if (!places.empty()) {
        bar->setValue(fadingViewRestingPlace(places, bar->value(), rested_, wheelStep()));
    }
    rested_ = bar->value();
    cutViewport(ends);
}

void FadingScrollView::cutViewport(const std::vector<int>& ends) {
    // The visible height ends with the last line that fits whole below the top, unless all the
    // rest fits; the strip below the viewport stays empty, so the panel shows through it.
    const int top = verticalScrollBar()->value();
    const int shown = height();
    int cut = 0;
    if (!ends.empty() && ends.back() > top + shown) {
        const auto over = std::upper_bound(ends.cbegin(), ends.cend(), top + shown);
        if (over != ends.cbegin() && *(over - 1) > top) {
            cut = shown - (*(over - 1) - top);
        }
    }
    if (viewportMargins().bottom() != cut) {
        setViewportMargins(0, 0, 0, cut);
    }
}

void FadingScrollView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // The resting places and the cut follow the height.
    refit();
}

} // namespace quillmere
