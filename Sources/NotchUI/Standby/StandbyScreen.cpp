/*
 * Full-screen standby view: a backdrop tinted from the playing cover, a large clock with the date,
 * a card for the current track with a live progress row, and an optional hint. The backdrop, clock
 * and card are rendered to offscreen images when the size, track or time changes, and paintEvent
 * copies only the dirty part of each. A self-rescheduling tick, started on show and cancelled on
 * hide and on destruction, refreshes the clock text and progress figures each second and repaints
 * only the areas whose pixels change. Two animated values drive a cross-fade between backdrops and
 * the card's rise from the bottom edge.
 */
#include "NotchUI/Standby/StandbyScreen.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/Support/Clock.h"
#include "NotchCore/Support/Format.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Support/Log.h"
#include "NotchUI/Components/Artwork.h"
#include "NotchUI/Components/ArtworkCache.h"
#include "NotchUI/Components/ElidedText.h"
#include "NotchUI/Components/EqualizerView.h"
#include "NotchUI/Design/AnimatedValue.h"
#include "NotchUI/Design/Fonts.h"
#include "NotchUI/Design/Motion.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Design/Typo.h"
#include "NotchUI/Standby/ArtworkTint.h"

#include <QCloseEvent>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

constexpr double padding = 18;
constexpr double standbyArtworkSide = 64;
constexpr double standbyRowSpacing = 14;
constexpr double cardRadius = 18;
constexpr double elapsedWidth = 40;
constexpr double remainingWidth = 44;
constexpr double standbyBarSpacing = 12;
constexpr double standbyBarHeight = 4;
constexpr int standbyEqualizerBars = 4;
constexpr double standbyEqualizerHeight = 16;
// Room around the card for its shadow (radius 30, 14 down).
constexpr double standbyShadowMargin = 50;
// The Unicode minus sign put before the remaining time, so it reads as a countdown rather than
// with a hyphen.
const QString minus = QStringLiteral("\u2212");

QFont dateFont() {
    return Fonts::font(20, QFont::Medium);
}
QFont timeFont() {
    return Fonts::font(132, QFont::DemiBold);
}
QFont titleFont() {
    return Fonts::font(17, QFont::DemiBold);
}
QFont artistFont() {
    return Fonts::font(14, QFont::Normal);
}

// As tall as an 11-point medium line, rounded up, but never shorter than the 4-point bar.
double progressRowHeight() {
    return std::max(standbyBarHeight,
                    std::ceil(QFontMetricsF(Typo::scaled(11, QFont::Medium)).height()));
}

// Blends each edge separately: t 0 gives `from` and t 1 gives `to`. Used to move the date, time
// and hint while the card comes and goes.
QRectF lerp(const QRectF& from, const QRectF& to, double t) {
    return {from.x() + (to.x() - from.x()) * t, from.y() + (to.y() - from.y()) * t,
            from.width() + (to.width() - from.width()) * t,
            from.height() + (to.height() - from.height()) * t};
}

// A soft copy of `mask`'s shape: drawn small and scaled up, which spreads each edge over about
// `factor` pixels, as a blur of that radius would.
QImage softened(const QSize& size, qreal ratio, int factor,
                const std::function<void(QPainter&)>& draw) {
    // For example 600×200 pixels with factor 12 draws into 50×16; max(1, …) keeps a tiny size from
    // giving an empty image.
    const QSize small(std::max(1, size.width() / factor), std::max(1, size.height() / factor));
    QImage image(small, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // The callback draws in points: `ratio` turns points into full-size pixels, and the
        // small-to-full quotient shrinks them onto the small image.
        painter.scale(double(small.width()) / size.width() * ratio,
                      double(small.height()) / size.height() * ratio);
        draw(painter);
    }
    // Smooth scaling interpolates between the few small pixels, which is what spreads each edge.
    QImage soft = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    soft.setDevicePixelRatio(ratio);
    return soft;
}

// Rounded up so the image covers a last partial pixel, and never below 1×1.
QSize pixels(const QSizeF& points, qreal ratio) {
    return {std::max(1, int(std::ceil(points.width() * ratio))),
            std::max(1, int(std::ceil(points.height() * ratio)))};
}

// The bar's filled length in pixels at a pixel ratio, so repaints follow what the eye can see.
int filledPixels(double width, double fraction, qreal ratio) {
    // For example, width 200, fraction 0.5 and ratio 2 give 200 pixels; the 2-point floor matches
    // filledWidth(), so an empty bar still shows a dot.
    return int(std::lround(std::max(2.0, width * fraction) * ratio));
}

// The card's width less both paddings, the two time labels and a gap on each side of the bar.
double standbyBarWidth() {
    return StandbyScreen::cardWidth - 2 * padding - elapsedWidth - remainingWidth -
           2 * standbyBarSpacing;
}

} // namespace

QString StandbyScreen::defaultHint() {
    return L10n::text(QStringLiteral("standby.hint"),
                      QStringLiteral("Двиньте мышью или нажмите клавишу"));
}

// While playing, elapsed time is extrapolated from the snapshot: 30 s captured 5 s ago gives 35,
// capped at the duration when one is known. A paused track keeps the captured value.
StandbyScreen::Progress StandbyScreen::progress(const NowPlayingInfo& info, Date now) {
    Progress out;
    double elapsed = info.elapsed;
    if (info.isPlaying) {
        elapsed = info.elapsed + (now - info.capturedAt);
        if (info.duration > 0) {
            elapsed = std::min(elapsed, info.duration);
        }
    }
    // With no positive duration the fraction stays as Progress sets it, and the remaining time
    // comes out as 0.
    if (info.duration > 0) {
        const double fraction = elapsed / info.duration;
        // A NaN quotient becomes 0; anything else is held to 0...1.
        out.fraction = std::isnan(fraction) ? 0 : std::clamp(fraction, 0.0, 1.0);
    }
    const double remaining = info.duration - elapsed;
    out.elapsed = elapsed;
    out.remaining = remaining > 0 ? remaining : 0; // NaN too
    out.elapsedText = Format::clock(elapsed);
    out.remainingText = minus + Format::clock(out.remaining);
    return out;
}

// Two paddings around the artwork row, the gap and the progress row.
double StandbyScreen::cardHeight() {
    return padding + standbyArtworkSide + standbyRowSpacing + progressRowHeight() + padding;
}

StandbyScreen::Layout StandbyScreen::layout(const QSizeF& size, bool withCard, bool withHint) {
    const double dateHeight = std::ceil(QFontMetricsF(dateFont()).height());
    // 4 points above the digits, matching the offset at which renderClock draws the text.
    const double timeHeight = 4 + std::ceil(QFontMetricsF(timeFont()).height());
    const double hintLine = std::ceil(QFontMetricsF(Typo::scaled(11, QFont::Normal)).height());
    const double card = withCard ? cardHeight() : 0;
    const double hint = withHint ? 26 + hintLine : 0;
    // Three spacers share what the parts leave: the first at most 150, the middle at least 40.
    const double free = std::max(0.0, size.height() - 120 - dateHeight - timeHeight - card - hint);
    const double rest = std::max(0.0, free - 40);
    const double first = std::min(150.0, rest / 3);
    // For example, free 500 gives rest 460, first min(150, 153.3) = 150, and middle 40 + (460 −
    // 150) / 2 = 195; the other 155 lies below the card and hint.
    const double middle = std::min(free, 40.0) + (rest - first) / 2;

    Layout out;
    // A 60-point top margin; with 60 below it makes up the 120 taken before sharing.
    double y = 60 + first;
    out.date = QRectF(0, y, size.width(), dateHeight);
    y += dateHeight;
    out.time = QRectF(0, y, size.width(), timeHeight);
    y += timeHeight + middle;
    // The card rectangle is placed even without a card, at the spot it would take; only `y` skips
    // its height.
    out.card = QRectF((size.width() - cardWidth) / 2, y, cardWidth, cardHeight());
    y += card;
    // The hint sits 26 points below the card, or below the middle spacer without one.
    out.hint = QRectF(0, y + 26, size.width(), hintLine);
    return out;
}

// The tint is taken from the current cover before the first paint, and the card starts fully in or
// fully out with no animation, by whether there is a title.
StandbyScreen::StandbyScreen(AppModel& model, std::optional<QString> hint, const Clock& clock,
                             Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), model_(&model), hint_(std::move(hint)), clock_(clock), scheduler_(scheduler),
      track_(model.nowPlaying()), tint_(ArtworkTint::color(track_.artworkData)),
      backdropFade_(new AnimatedValue(1, this)),
      cardPresence_(new AnimatedValue(track_.title.isEmpty() ? 0 : 1, this)),
      equalizer_(new EqualizerView(this, &clock_)) {
    // paintEvent covers every dirty pixel with the backdrop or black, so Qt need not clear first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    equalizer_->configure(standbyEqualizerBars, standbyEqualizerHeight, Palette::white(0.85),
                          track_.isPlaying);
    equalizer_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Once the fade has ended the old backdrop is dropped, so later paints draw one image.
    connect(backdropFade_, &AnimatedValue::valueChanged, this, [this] {
        if (!backdropFade_->isAnimating()) {
            previousBackdrop_ = QImage();
        }
        update();
    });
    // The card's presence moves it, so the equalizer is moved with each step.
    connect(cardPresence_, &AnimatedValue::valueChanged, this, [this] {
        placeEqualizer();
        update();
    });
    connect(&model, &AppModel::nowPlayingChanged, this, &StandbyScreen::trackChanged);
    if (track_.artworkData) {
        // The cover arrives later; until then artwork_ is null and the card is rendered without
        // it, then rendered again on arrival.
        ArtworkCache::shared().request(*track_.artworkData, this, [this](const QImage& image) {
            artwork_ = image;
            renderCard();
            update();
        });
    }
    const Date now = clock_.now();
    timeText_ = Format::hm(now);
    dateText_ = Format::fullDate(now);
    // Seeds the shown figures so the first tick compares against current values.
    shown_ = progress(track_, now);
}

StandbyScreen::~StandbyScreen() {
    // Drops a pending tick; the scheduled callback also checks its QPointer before touching the
    // view.
    ticker_.cancel();
}

QString StandbyScreen::sourceText() const {
    // With no application name the card's top line reads "now playing" in the current language.
    return track_.appName.isEmpty()
               ? L10n::text(QStringLiteral("media.nowPlaying"), QStringLiteral("Сейчас играет"))
               : track_.appName;
}

// At least 2 points, the same floor as filledPixels, so the two agree on what is drawn.
double StandbyScreen::filledWidth() const {
    return std::max(2.0, standbyBarWidth() * shown_.fraction);
}

StandbyScreen::Layout StandbyScreen::currentLayout() const {
    const bool withHint = hint_.has_value();
    // Held to 0...1 so the blended rectangles stay between the two layouts.
    const double shown = std::clamp(cardPresence_->value(), 0.0, 1.0);
    const Layout without = layout(size(), false, withHint);
    const Layout with = layout(size(), true, withHint);
    Layout out;
    out.date = lerp(without.date, with.date, shown);
    out.time = lerp(without.time, with.time, shown);
    out.hint = lerp(without.hint, with.hint, shown);
    // The card comes up from the bottom edge.
    out.card = with.card.translated(0, (1 - shown) * (height() - with.card.top()));
    return out;
}

QPointF StandbyScreen::cardOrigin(const Layout& layout) const {
    return layout.card.topLeft();
}

QRectF StandbyScreen::progressRect(const Layout& layout) const {
    const QPointF origin = cardOrigin(layout);
    // Grown one point each way so the antialiased bar ends and text edges fall inside the repaint.
    return QRectF(origin.x() + padding,
                  origin.y() + padding + standbyArtworkSide + standbyRowSpacing,
                  cardWidth - 2 * padding, progressRowHeight())
        .adjusted(-1, -1, 1, 1);
}

void StandbyScreen::placeEqualizer() {
    const Layout now = currentLayout();
    const QSizeF size = EqualizerView::intrinsicSize(standbyEqualizerBars, standbyEqualizerHeight);
    const QPointF origin = cardOrigin(now);
    equalizer_->setGeometry(QRectF(origin.x() + cardWidth - padding - size.width(),
                                   origin.y() + padding + (standbyArtworkSide - size.height()) / 2,
                                   size.width(), size.height())
                                .toAlignedRect());
    // A child widget is not drawn with the painter's opacity, so it appears only once the card is
    // fully in and vanishes as soon as it starts to leave.
    equalizer_->setVisible(showsCard() && cardPresence_->value() >= 0.999);
}

void StandbyScreen::trackChanged() {
    // The model is held by QPointer; once it is gone, changes are ignored.
    if (!model_) {
        return;
    }
    const NowPlayingInfo next = model_->nowPlaying();
    // track_ is replaced first, since renderCard, sourceText and progress read it.
    const NowPlayingInfo was = std::exchange(track_, next);
    if (next.artworkData != was.artworkData) {
        const QColor tint = ArtworkTint::color(next.artworkData);
        // A cross-fade starts only when the colour really changes: the current image becomes the
        // old one, the new one is rendered, and the fade runs from 0 to 1.
        if (tint != tint_) {
            tint_ = tint;
            previousBackdrop_ = backdrop_;
            renderBackdrop();
            backdropFade_->setValue(0);
            backdropFade_->animateTo(1, Motion::calm());
        }
        // The old cover is cleared at once, so a card rendered before the new image arrives does
        // not show it.
        artwork_ = QImage();
        if (next.artworkData) {
            ArtworkCache::shared().request(*next.artworkData, this, [this](const QImage& image) {
                artwork_ = image;
                renderCard();
                update();
            });
        }
    }
    // The card is rendered again only when its text or cover changed and there is a title; with no
    // title renderCard keeps the leaving card's look.
    if (!next.title.isEmpty() &&
        (next.title != was.title || next.artist != was.artist || next.appName != was.appName ||
         next.artworkData != was.artworkData)) {
        renderCard();
    }
    // The card animates only when it turns from present to absent or back.
    if (next.title.isEmpty() != was.title.isEmpty()) {
        cardPresence_->animateTo(next.title.isEmpty() ? 0 : 1, Motion::calm());
    }
    equalizer_->configure(standbyEqualizerBars, standbyEqualizerHeight, Palette::white(0.85),
                          next.isPlaying);
    shown_ = progress(track_, clock_.now());
    placeEqualizer();
    update();
}

// Repaints only what changed: the clock and date when their formatted text differs, the progress
// row when a label or the bar's filled pixel count moves.
void StandbyScreen::tick() {
    const Date now = clock_.now();
    const Layout current = currentLayout();
    QRect area;
    const QString time = Format::hm(now);
    const QString date = Format::fullDate(now);
    if (time != timeText_ || date != dateText_) {
        timeText_ = time;
        dateText_ = date;
        renderClock();
        // Areas are unioned, so one update covers both the clock and the progress row.
        area |= current.date.united(current.time).toAlignedRect();
    }
    if (showsCard()) {
        const Progress next = progress(track_, now);
        const qreal ratio = devicePixelRatioF();
        if (next.elapsedText != shown_.elapsedText || next.remainingText != shown_.remainingText ||
            filledPixels(standbyBarWidth(), next.fraction, ratio) !=
                filledPixels(standbyBarWidth(), shown_.fraction, ratio)) {
            area |= progressRect(current).toAlignedRect();
        }
        shown_ = next;
    }
    lastTickArea_ = area;
    if (!area.isEmpty()) {
        update(area);
    }
}

void StandbyScreen::scheduleTick() {
    ticker_.cancel();
    // On the second's edge, so the clock turns with the minute.
    const double now = clock_.now();
    // For example, now 100.7 waits 0.302 s and fires at 101.002; the 2 ms margin makes sure the
    // second has already turned when the time is formatted.
    const double wait = 1.0 - (now - std::floor(now)) + 0.002;
    const QPointer<StandbyScreen> self(this);
    // Each tick schedules the next; a callback that fires after the view is gone does nothing.
    ticker_ = scheduler_.after(wait, [self] {
        if (self) {
            self->tick();
            self->scheduleTick();
        }
    });
}

void StandbyScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Ticks at once so the clock is current as soon as the view shows, then starts the chain.
    tick();
    scheduleTick();
}

void StandbyScreen::closeEvent(QCloseEvent* event) {
    // A window closed under the controller would leave it showing nothing while it still takes
    // the input that ends the screen; the controller closes its windows itself, as it ends.
    if (event->spontaneous()) {
        event->ignore();
        qCInfo(Log::window()).noquote()
            << QStringLiteral("Экран ожидания остался: запрос закрыть его окно пропущен");
        return;
    }
    QWidget::closeEvent(event);
}

void StandbyScreen::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A hidden screen stops ticking; the next show restarts the chain.
    ticker_.cancel();
}

void StandbyScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Every image depends on the size and pixel ratio; the old backdrop no longer matches and is
    // dropped.
    renderBackdrop();
    previousBackdrop_ = QImage();
    renderClock();
    renderCard();
    placeEqualizer();
}

void StandbyScreen::renderBackdrop() {
    const qreal ratio = devicePixelRatioF();
    const QSizeF points = size();
    // An opaque black base under a downward fall from 55% tint to black, then a 700-point halo
    // centred at 16% of the height.
    QImage image(pixels(points, ratio), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::black);
    QPainter painter(&image);
    QColor top = tint_;
    top.setAlphaF(0.55f);
    QLinearGradient fall(0, 0, 0, points.height());
    fall.setColorAt(0, top);
    fall.setColorAt(1, Qt::black);
    painter.fillRect(QRectF(QPointF(), points), fall);
    QColor glow = tint_;
    glow.setAlphaF(0.8f);
    QColor clear = tint_;
    clear.setAlphaF(0);
    QRadialGradient halo(QPointF(points.width() * 0.5, points.height() * 0.16), 700);
    halo.setColorAt(0, glow);
    halo.setColorAt(1, clear);
    painter.fillRect(QRectF(QPointF(), points), halo);
    painter.end();
    backdrop_ = std::move(image);
}

void StandbyScreen::renderClock() {
    const qreal ratio = devicePixelRatioF();
    // Laid out as with a card; only the time row's height is used here.
    const Layout place = layout(size(), true, hint_.has_value());
    // 40 points taller than the time row, to hold the shadow drawn 8 points lower and spread by
    // blurring.
    const QSizeF points(width(), place.time.height() + 40);
    QImage image(pixels(points, ratio), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    const QRectF text(0, 4, points.width(), place.time.height() - 4);
    const QString time = timeText_;
    const QImage shadow = softened(image.size(), ratio, 12, [&](QPainter& p) {
        p.setFont(timeFont());
        p.setPen(QColor::fromRgbF(0, 0, 0, 0.35f));
        p.drawText(text.translated(0, 8), Qt::AlignHCenter | Qt::AlignTop, time);
    });
    QPainter painter(&image);
    painter.drawImage(QPointF(), shadow);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(timeFont());
    painter.setPen(Palette::white(0.94));
    painter.drawText(text, Qt::AlignHCenter | Qt::AlignTop, time);
    painter.end();
    clockImage_ = std::move(image);
}

void StandbyScreen::renderCard() {
    if (track_.title.isEmpty() && !card_.isNull()) {
        return; // the leaving card keeps its last look
    }
    const qreal ratio = devicePixelRatioF();
    const double height = cardHeight();
    // Room of 50 points on each side holds the shadow, moved 14 down and spread by about 10
    // pixels.
    const QSizeF points(cardWidth + 2 * standbyShadowMargin, height + 2 * standbyShadowMargin);
    QImage image(pixels(points, ratio), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    const QRectF card(standbyShadowMargin, standbyShadowMargin, cardWidth, height);
    QPainterPath shape;
    shape.addRoundedRect(card, cardRadius, cardRadius);

    const QImage shadow = softened(image.size(), ratio, 10, [&](QPainter& p) {
        p.fillPath(shape.translated(0, 14), QColor::fromRgbF(0, 0, 0, 0.4f));
    });
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(QPointF(), shadow);
    // The thin material: the backdrop shows through, lightened.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillPath(shape, Palette::white(0.1));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    QPainterPath inner;
    // Inset by half the 0.7 pen, so the hairline lies wholly inside the card's edge.
    inner.addRoundedRect(card.adjusted(0.35, 0.35, -0.35, -0.35), cardRadius - 0.35,
                         cardRadius - 0.35);
    painter.setPen(QPen(Palette::white(0.1), 0.7));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(inner);

    const QRectF art(card.left() + padding, card.top() + padding, standbyArtworkSide,
                     standbyArtworkSide);
    Artwork::paint(painter, art, artwork_, QStringLiteral("music.note"), 12, true);

    const double textLeft = art.right() + standbyRowSpacing;
    // The text column runs from the artwork to the equalizer, less a gap on each side.
    const double textWidth =
        cardWidth - 2 * padding - standbyArtworkSide - 2 * standbyRowSpacing -
        EqualizerView::intrinsicSize(standbyEqualizerBars, standbyEqualizerHeight).width();
    const QFont source = Typo::scaled(11, QFont::Normal);
    const QFont title = titleFont();
    const QFont artist = artistFont();
    const double lines[3] = {QFontMetricsF(source).height(), QFontMetricsF(title).height(),
                             QFontMetricsF(artist).height()};
    // The three lines and two 2-point gaps are centred on the artwork's middle.
    double y = art.center().y() - (lines[0] + lines[1] + lines[2] + 4) / 2;
    const auto line = [&](const QFont& font, const QColor& color, const QString& text,
                          double lineHeight) {
        painter.setFont(font);
        painter.setPen(color);
        const QString elided = ElidedText::elide(text, QFontMetricsF(font), textWidth);
        painter.drawText(QRectF(textLeft, y, textWidth, lineHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, elided);
        y += lineHeight + 2;
    };
    line(source, Palette::OnDark::secondary(), sourceText(), lines[0]);
    line(title, Palette::OnDark::primary(), track_.title, lines[1]);
    line(artist, Palette::white(0.66), track_.artist, lines[2]);
    painter.end();
    card_ = std::move(image);
}

// The progress row is drawn live on each paint rather than baked into card_, since its figures
// change each second.
void StandbyScreen::paintProgress(QPainter& painter, const QPointF& cardTopLeft) const {
    const double rowHeight = progressRowHeight();
    const double left = cardTopLeft.x() + padding;
    const double top = cardTopLeft.y() + padding + standbyArtworkSide + standbyRowSpacing;
    const QFont font = Typo::scaled(11, QFont::Medium);
    painter.setFont(font);
    painter.setPen(Palette::OnDark::secondary());
    painter.drawText(QRectF(left, top, elapsedWidth, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     shown_.elapsedText);
    painter.drawText(
        QRectF(left + cardWidth - 2 * padding - remainingWidth, top, remainingWidth, rowHeight),
        Qt::AlignRight | Qt::AlignVCenter, shown_.remainingText);
    const QRectF bar(left + elapsedWidth + standbyBarSpacing,
                     top + (rowHeight - standbyBarHeight) / 2, standbyBarWidth(), standbyBarHeight);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::OnDark::track());
    painter.drawRoundedRect(bar, standbyBarHeight / 2, standbyBarHeight / 2);
    painter.setBrush(Palette::white(0.9));
    painter.drawRoundedRect(QRectF(bar.topLeft(), QSizeF(filledWidth(), standbyBarHeight)),
                            standbyBarHeight / 2, standbyBarHeight / 2);
}

void StandbyScreen::paintEvent(QPaintEvent* event) {
    // A view rendered before it was ever shown has had no resize event.
    const QSize wanted = pixels(size(), devicePixelRatioF());
    if (backdrop_.size() != wanted) {
        renderBackdrop();
        previousBackdrop_ = QImage();
        renderClock();
        renderCard();
        placeEqualizer();
    }
    QPainter painter(this);
    const QRect dirty = event->rect();
    const qreal ratio = devicePixelRatioF();
    // The dirty rectangle in points, mapped to the backdrop's pixels.
    const QRectF source(dirty.x() * ratio, dirty.y() * ratio, dirty.width() * ratio,
                        dirty.height() * ratio);
    const double fade = std::clamp(backdropFade_->value(), 0.0, 1.0);
    if (backdrop_.isNull()) {
        painter.fillRect(dirty, Qt::black);
    } else if (fade < 1 && !previousBackdrop_.isNull()) {
        painter.drawImage(QRectF(dirty), previousBackdrop_, source);
        painter.setOpacity(fade);
        painter.drawImage(QRectF(dirty), backdrop_, source);
        painter.setOpacity(1);
    } else {
        painter.drawImage(QRectF(dirty), backdrop_, source);
    }

    const Layout place = currentLayout();
    if (place.date.intersects(dirty)) {
        painter.setFont(dateFont());
        painter.setPen(Palette::white(0.72));
        painter.drawText(place.date, Qt::AlignHCenter | Qt::AlignVCenter, dateText_);
    }
    // The clock image is taller than the time row, so its own size decides whether it is hit.
    const QRectF clockArea(place.time.topLeft(), clockImage_.deviceIndependentSize());
    if (clockArea.intersects(dirty) && !clockImage_.isNull()) {
        painter.drawImage(place.time.topLeft(), clockImage_);
    }
    const double shown = std::clamp(cardPresence_->value(), 0.0, 1.0);
    // card_ includes the shadow margins, so the hit area is grown by them.
    const QRectF cardArea = place.card.adjusted(-standbyShadowMargin, -standbyShadowMargin,
                                                standbyShadowMargin, standbyShadowMargin);
    if (shown > 0 && !card_.isNull() && cardArea.intersects(dirty)) {
        painter.setOpacity(shown);
        // Only the dirty part: a second's repaint copies the progress row's pixels alone.
        const QRectF part = cardArea.intersected(QRectF(dirty));
        // The part's offset inside the card image, in pixels.
        const QRectF from((part.x() - cardArea.x()) * ratio, (part.y() - cardArea.y()) * ratio,
                          part.width() * ratio, part.height() * ratio);
        painter.drawImage(part, card_, from);
        // The progress row is drawn over the copied card pixels at the same opacity.
        if (progressRect(place).intersects(dirty)) {
            paintProgress(painter, place.card.topLeft());
        }
        painter.setOpacity(1);
    }
    if (hint_ && place.hint.intersects(dirty)) {
        painter.setFont(Typo::scaled(11, QFont::Normal));
        painter.setPen(Palette::white(0.28));
        painter.drawText(place.hint, Qt::AlignHCenter | Qt::AlignVCenter, *hint_);
    }
}

} // namespace quillmere
