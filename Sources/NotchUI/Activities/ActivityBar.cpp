#include "NotchUI/Activities/ActivityBar.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/Support/SystemClock.h"
#include "NotchUI/Activities/ActivityContent.h"
#include "NotchUI/Activities/AppIcon.h"
#include "NotchUI/Activities/BatteryRing.h"
#include "NotchUI/Activities/TimerRing.h"
#include "NotchUI/Activities/VoiceTicks.h"
#include "NotchUI/Activities/VolumeTicks.h"
#include "NotchUI/Components/Artwork.h"
#include "NotchUI/Components/ArtworkCache.h"
#include "NotchUI/Components/ElidedText.h"
#include "NotchUI/Components/EqualizerView.h"
#include "NotchUI/Design/AnimatedValue.h"
#include "NotchUI/Design/Motion.h"
#include "NotchUI/Design/SymbolIcon.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

using SideKind = ActivitySide::Kind;

constexpr double cutOutGap = 10;
// An indicator keeps this far from the notch's outer edge: one too wide for that narrows
// where it can (the volume ticks), else moves into the gap at the cut-out.
constexpr double outerEdgeGap = 3;
constexpr double barArtworkSide = 20;
constexpr double artworkRadius = 5;
constexpr double barIconSide = 18;
constexpr int barEqualizerBars = 4;
constexpr double barEqualizerHeight = 12;
constexpr int barFrameMilliseconds = 33;

// How far content `width` wide moves from its place beside the cut-out towards it, so that an
// indicator keeps its distance from the outer edge; a text fits itself to its room instead.
double indicatorShift(const ActivitySide& side, double available, double width) {
    if (side.kind == SideKind::text) {
        return 0;
    }
    return std::clamp(width - (available - outerEdgeGap), 0.0, cutOutGap);
}

} // namespace

ActivityBar::ActivityBar(QWidget* parent, const Clock* clock, const Clock* beat)
    : QWidget(parent), clock_(clock ? *clock : SystemClock::shared()),
      beat_(beat ? *beat : SystemClock::shared()), presence_(new AnimatedValue(0, this, &clock_)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    for (auto& lit : voiceLit_) {
        lit = new AnimatedValue(0, this, &clock_);
        connect(lit, &AnimatedValue::valueChanged, this, qOverload<>(&QWidget::update));
    }
    connect(presence_, &AnimatedValue::valueChanged, this, [this] {
        if (presence_->value() <= 0 && !activity_) {
            shown_.reset(); // faded out: forget what was shown
            rebuild();
        }
        update();
    });
    frames_.setInterval(barFrameMilliseconds);
    // A frame is painted and sent at once: posting it for later would cost the event loop one
    // more pass, and three more system calls, every 33 ms.
    connect(&frames_, &QTimer::timeout, this,
            [this] { repaint(trailingContentRect().toAlignedRect()); });

    Appearance& appearance = Appearance::shared();
    for (const auto signal : {&Appearance::closedStyleChanged, &Appearance::tintChanged,
                              &Appearance::scaleChanged, &Appearance::speedChanged}) {
        connect(&appearance, signal, this, &ActivityBar::rebuild);
    }
}

void ActivityBar::setActivity(const std::optional<NotchActivity>& activity) {
    if (activity == activity_) {
        return;
    }
    activity_ = activity;
    if (activity) {
        shown_ = activity; // another activity while shown: redrawn, no transition
    }
    rebuild();
    presence_->animateTo(activity ? 1.0 : 0.0, Motion::chip());
}

void ActivityBar::setNotchWidth(double width) {
    const double w = std::isfinite(width) ? std::max(0.0, width) : 0.0;
    if (w != notchWidth_) {
        notchWidth_ = w;
        update();
    }
}

double ActivityBar::presence() const {
    return presence_->value();
}

void ActivityBar::rebuild() {
    const ClosedStyle style = Appearance::shared().closedStyle();
    const auto previousLeading = leading_;
    const auto previousTrailing = trailing_;
    leading_ = shown_ ? ActivityContent::leading(*shown_, style) : std::nullopt;
    trailing_ = shown_ ? ActivityContent::trailing(*shown_, style) : std::nullopt;

    // Decode only when the bytes change, never while painting, and off the GUI thread.
    const std::optional<QByteArray> data =
        leading_ && leading_->kind == SideKind::artwork ? leading_->artwork : std::nullopt;
    if (data != artworkData_) {
        artworkData_ = data;
        artwork_ = QImage();
        if (data) {
            ArtworkCache::shared().request(*data, this, [this, data](const QImage& image) {
                if (artworkData_ == data) {
                    artwork_ = image;
                    update();
                }
            });
        }
    }
    const QString bundleID =
        leading_ && leading_->kind == SideKind::appIcon ? leading_->bundleID : QString();
    if (bundleID != iconBundleID_) {
        iconBundleID_ = bundleID;
        icon_ = AppIcon::icon(bundleID);
    }

    // The microphone ticks fade between lit and dim.
    const double level =
        trailing_ && trailing_->kind == SideKind::voiceTicks ? trailing_->level : 0.0;
    for (int i = 0; i < VoiceTicks::count; ++i) {
        voiceLit_[static_cast<size_t>(i)]->animateTo(
            VoiceTicks::isLit(i, level) ? 1.0 : 0.0,
            Motion::curve(Animation::timing(Animation::Curve::linear, 0.08)));
    }

    const bool wasBouncing =
        previousTrailing && previousTrailing->kind == SideKind::equalizer && previousTrailing->flag;
    const bool bounces = trailing_ && trailing_->kind == SideKind::equalizer && trailing_->flag;
    if (bounces && !wasBouncing) {
        bounceStart_ = beat_.monotonic();
    }
    updateFrames();
    // A new reading of the same track (its position moves on) draws nothing new.
    if (leading_ != previousLeading || trailing_ != previousTrailing) {
        update();
    }
}

void ActivityBar::updateFrames() {
    const bool bounces = trailing_ && trailing_->kind == SideKind::equalizer && trailing_->flag;
    if (bounces && isVisible()) {
        frames_.start();
    } else {
        frames_.stop();
    }
}

void ActivityBar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    bounceStart_ = beat_.monotonic();
    updateFrames();
}

void ActivityBar::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateFrames();
}

double ActivityBar::sideWidth(double total) const {
    return std::max(0.0, (total - notchWidth_) / 2);
}

QSizeF ActivityBar::contentSize(const ActivitySide& side, double available) const {
    switch (side.kind) {
    case SideKind::glyph: {
        const double s = side.symbol.isEmpty() ? 0 : side.font.pixelSize();
        return {s, s};
    }
    case SideKind::artwork:
        return {barArtworkSide, barArtworkSide};
    case SideKind::appIcon:
        return {barIconSide, barIconSide};
    case SideKind::timerRing:
        return {TimerRing::side, TimerRing::side};
    case SideKind::batteryRing:
        return {BatteryRing::side, BatteryRing::side};
    case SideKind::volumeTicks:
        return VolumeTicks::size(available - outerEdgeGap);
    case SideKind::voiceTicks:
        return VoiceTicks::size();
    case SideKind::equalizer:
        return EqualizerView::intrinsicSize(barEqualizerBars, barEqualizerHeight);
    case SideKind::text:
        // The whole room: the line is fitted to it when drawn, left-aligned.
        return {std::max(0.0, available), QFontMetricsF(side.font).height()};
    }
    return {};
}

QRectF ActivityBar::leadingContentRect() const {
    return leadingContentRect(size());
}

QRectF ActivityBar::trailingContentRect() const {
    return trailingContentRect(size());
}

QRectF ActivityBar::leadingContentRect(const QSizeF& frame) const {
    if (!leading_) {
        return {};
    }
    const double side = sideWidth(frame.width());
    // Against the cut-out: right-aligned, 10 points from its edge at the rich style.
    const double available = side - cutOutGap;
    const QSizeF size = contentSize(*leading_, available);
    const double shift = indicatorShift(*leading_, available, size.width());
    return {available - size.width() + shift, (frame.height() - size.height()) / 2, size.width(),
            size.height()};
}

QRectF ActivityBar::trailingContentRect(const QSizeF& frame) const {
    if (!trailing_) {
        return {};
    }
    const double side = sideWidth(frame.width());
    const double available = side - cutOutGap;
    const QSizeF size = contentSize(*trailing_, available);
    const double left =
        side + notchWidth_ + cutOutGap - indicatorShift(*trailing_, available, size.width());
    return {left, (frame.height() - size.height()) / 2, size.width(), size.height()};
}

FittedText ActivityBar::shownText(const ActivitySide& side, double width) {
    // Runs of spaces and breaks show as one space; of a long line only a head can show.
    const QFontMetricsF least(FittedText::smallest(side.font, side.minimumScale));
    const QString line = ElidedText::shownHead(side.text, [&](const QString& head) {
                             return !ElidedText::fits(head.simplified(), least, width);
                         }).simplified();
    const FittedText fitted = FittedText::fit(line, side.font, width, side.minimumScale);
    if (fitted.text == line) {
        return fitted;
    }
    // Shrinking did not save it: elided at the full size, not smaller as well.
    return {side.font, ElidedText::elide(line, side.font, width)};
}

void ActivityBar::paintSide(QPainter& painter, const ActivitySide& side, const QRectF& box) const {
    switch (side.kind) {
    case SideKind::glyph:
        if (!side.symbol.isEmpty()) {
            SymbolIcon::paint(painter, box, side.symbol, side.font.pixelSize(), side.color);
        }
        return;
    case SideKind::artwork:
        Artwork::paint(painter, box, artwork_, QStringLiteral("music.note"), artworkRadius, true);
        return;
    case SideKind::appIcon:
        AppIcon::paint(painter, box, icon_, barIconSide);
        return;
    case SideKind::timerRing:
        TimerRing{side.level, side.symbol, side.flag}.paint(painter, box);
        return;
    case SideKind::batteryRing:
        BatteryRing{side.percent}.paint(painter, box);
        return;
    case SideKind::volumeTicks:
        VolumeTicks::paint(painter, box, side.level);
        return;
    case SideKind::voiceTicks: {
        std::array<double, VoiceTicks::count> lit{};
        for (size_t i = 0; i < lit.size(); ++i) {
            lit[i] = voiceLit_[i]->value();
        }
        VoiceTicks::paint(painter, box, lit);
        return;
    }
    case SideKind::equalizer: {
        const bool bouncing = side.flag && isVisible();
        EqualizerView::paint(painter, capsules_, box.topLeft(), barEqualizerBars,
                             barEqualizerHeight, side.color, bouncing,
                             beat_.monotonic() - bounceStart_);
        return;
    }
    case SideKind::text: {
        const FittedText shown = shownText(side, box.width());
        painter.save();
        painter.setFont(shown.font);
        painter.setPen(side.color);
        // Not clipped by the box: glyphs that come out a hair wider on the device than they
        // measure would lose their last letter to it. The strip still bounds them.
        painter.drawText(box,
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip,
                         shown.text);
        painter.restore();
        return;
    }
    }
}

void ActivityBar::paintContent(QPainter& painter, const QRectF& rect) const {
    paintContent(painter, rect, nullptr);
}

void ActivityBar::paintContent(QPainter& painter, const QRectF& rect,
                               const QRegion* exposed) const {
    const double shown = std::min(presence(), 1.0); // the spring may overshoot
    if (shown <= 0 || (!leading_ && !trailing_)) {
        return;
    }
    painter.save();
    painter.translate(rect.topLeft());
    if (shown < 1) {
        // Fade in and grow from 0.9 about the centre.
        const double scale = 0.9 + 0.1 * shown;
        const QPointF center(rect.width() / 2, rect.height() / 2);
        painter.setOpacity(painter.opacity() * shown);
        painter.translate(center);
        painter.scale(scale, scale);
        painter.translate(-center);
    }
    // Each side stays within its strip of the notch, whatever its content measures. A frame of
    // the equalizer exposes only its own side; while the bar grows or shrinks, both move.
    const double side = sideWidth(rect.width());
    const auto reaches = [&](const QRectF& strip) {
        return !exposed || shown < 1 ||
               exposed->intersects(strip.translated(rect.topLeft()).toAlignedRect());
    };
    const QRectF leadingStrip(0, 0, side, rect.height());
    const QRectF trailingStrip(side + notchWidth_, 0, side, rect.height());
    if (leading_ && reaches(leadingStrip)) {
        painter.save();
        painter.setClipRect(leadingStrip, Qt::IntersectClip);
        paintSide(painter, *leading_, leadingContentRect(rect.size()));
        painter.restore();
    }
    if (trailing_ && reaches(trailingStrip)) {
        painter.save();
        painter.setClipRect(trailingStrip, Qt::IntersectClip);
        paintSide(painter, *trailing_, trailingContentRect(rect.size()));
        painter.restore();
    }
    painter.restore();
}

void ActivityBar::paintEvent(QPaintEvent* event) {
    // The open panel's frames pass over an empty bar: no painter for nothing.
    if (presence() <= 0 || (!leading_ && !trailing_)) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintContent(painter, rect(), &event->region());
}

} // namespace quillmere
