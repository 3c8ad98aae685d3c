/*
 * Helpers shared by the calendar and planner pages: flattening text to one line, mixing colours,
 * plain-text tooltips, pre-shaped text, a cached local day, capsules, a placeholder block and a
 * foot line, all painted from the current typography and palette tokens. The second half drives
 * planner lists. Each PlannerListItem owns two animated values, its top edge and its presence, and
 * emits settled once neither is animating; a leaving item instead hides and deletes itself when
 * its fade ends. PlannerListColumn stacks its items, places each at its y, records where each
 * ends, and sizes itself to the list or to the lowest item still fading out.
 */
#include "NotchUI/Pages/PlannerPageParts.h"

#include "NotchCore/CalendarKit/VdirFolder.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/Support/FormatLocale.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Support/LocalCalendar.h"
#include "NotchUI/Components/ElidedText.h"
#include "NotchUI/Design/AnimatedValue.h"
#include "NotchUI/Design/AppearanceRefresh.h"
#include "NotchUI/Design/Motion.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Design/SymbolIcon.h"
#include "NotchUI/Design/Typo.h"
#include "NotchUI/Pages/PlannerPage.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace quillmere::PlannerParts {

namespace {

// Capsule geometry in points: the side and top/bottom insets, the gap between dot, title and
// detail, and the dot's diameter. Capsule::size and Capsule::paint both use these values, so they
// stay in step.
constexpr double capsuleInsetH = 7;
constexpr double capsuleInsetV = 3;
constexpr double capsuleSpacing = 5;
constexpr double dot = 5;

} // namespace

// Replaces characters in place rather than removing them, so the length and every index stay the
// same. It covers LF, CR, tab, vertical tab, form feed, NEL and the Unicode line and paragraph
// separators.
QString oneLine(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\r' || u == u'\t' || u == 0x0B || u == 0x0C || u == 0x85 ||
            u == 0x2028 || u == 0x2029) {
            c = QLatin1Char(' ');
        }
    }
    return out;
}

QColor mix(const QColor& from, const QColor& to, double share) {
    // Written as !(share > 0) so that a NaN share also yields `from`.
    if (!(share > 0)) {
        return from;
    }
    if (share >= 1) {
        return to;
    }
    // Linear per channel, alpha included: for example, share 0.25 from alpha 0 to alpha 1 gives
    // 0.25.
    const auto blend = [share](float a, float b) {
        return a + (b - a) * static_cast<float>(share);
    };
    return QColor::fromRgbF(blend(from.redF(), to.redF()), blend(from.greenF(), to.greenF()),
                            blend(from.blueF(), to.blueF()), blend(from.alphaF(), to.alphaF()));
}

QString plainToolTip(const QString& text) {
    // An empty tooltip string means no tooltip, so no paragraph wrapper is added.
    if (text.isEmpty()) {
        return {};
    }
    // Marked as rich text on purpose, with the text escaped: a tooltip that merely looks like
    // HTML would otherwise be rendered as HTML (and could pull in local images).
    return QStringLiteral("<p style='white-space:pre'>") + oneLine(text).toHtmlEscaped() +
           QStringLiteral("</p>");
}

// Shaped once with an identity transform. The width is the natural advance and the height is the
// font's line height; draw centres on that height.
LaidText::LaidText(const QString& text, const QFont& font) : text_(text), font_(font) {
    laid_.setTextFormat(Qt::PlainText);
    laid_.setPerformanceHint(QStaticText::AggressiveCaching);
    laid_.setText(text);
    laid_.prepare(QTransform(), font);
    const QFontMetricsF metrics(font);
    width_ = metrics.horizontalAdvance(text);
    height_ = metrics.height();
}

void LaidText::draw(QPainter& painter, const QRectF& rect, Qt::Alignment horizontal) const {
    if (text_.isEmpty()) {
        return;
    }
    // Right alignment is checked before centre, and any other flag falls back to the left edge.
    // Example: a rect 100 wide starting at 0 and a text 40 wide, centred, give x = 30.
    double x = rect.left();
    if (horizontal & Qt::AlignRight) {
        x = rect.right() - width_;
    } else if (horizontal & Qt::AlignHCenter) {
        x = rect.left() + (rect.width() - width_) / 2;
    }
    painter.setFont(font_);
    painter.drawStaticText(QPointF(x, rect.top() + (rect.height() - height_) / 2), laid_);
}

// Reuses the cached day while the zone is unchanged and `now` lies in [start, next). Because the
// zone is compared too, a zone change recomputes the day.
const DayMemo::Day& DayMemo::at(Date now) {
    const LocalCalendar calendar = LocalCalendar::current();
    const QString zone = calendar.zoneId();
    if (zone == day_.zone && now >= day_.start && now < day_.next) {
        return day_;
    }
    const std::optional<Date> start = calendar.startOfDay(now);
    const std::optional<Date> next = start ? calendar.startOfNextDay(*start) : std::nullopt;
    // If the calendar finds no start or no next day, the range collapses to [now, now). No moment
    // falls inside an empty range, so every later call asks the calendar again.
    day_ = start && next ? Day{zone, *start, *next} : Day{zone, now, now};
    return day_;
}

// Width is dot + gap + title advance, plus gap + detail advance when there is a detail, plus 7 on
// each side, with each advance capped at widestLine. Example: a title of 40 and no detail gives 5
// + 5 + 40 + 14 = 64. Height is the larger of the dot and the line height, plus 3 above and below;
// both sizes are rounded up.
QSizeF Capsule::size() const {
    const QFontMetricsF metrics(Typo::caption());
    // No capsule shows wider than a layout holds: a long title is measured only that far.
    const double widest = ElidedText::widestLine;
    double w = dot + capsuleSpacing + ElidedText::advanceUpTo(oneLine(title), metrics, widest);
    if (detail) {
        w += capsuleSpacing + ElidedText::advanceUpTo(oneLine(*detail), metrics, widest);
    }
    const double h = std::max(dot, metrics.height());
    return {std::ceil(w + 2 * capsuleInsetH), std::ceil(h + 2 * capsuleInsetV)};
}

void Capsule::paint(QPainter& painter, QPointF origin, double maxWidth) const {
    const QFont font = Typo::caption();
    const QFontMetricsF metrics(font);
    const QString detailText = detail ? oneLine(*detail) : QString();
    // The detail's width is reserved first, including its leading gap; the title gets whatever
    // room is left.
    const double detailWidth =
        detail
            ? capsuleSpacing + ElidedText::advanceUpTo(detailText, metrics, ElidedText::widestLine)
            : 0.0;
    const QSizeF natural = size();
    // The frame never exceeds maxWidth and never goes negative; its height is always the natural
    // one.
    const double width = std::max(0.0, std::min(natural.width(), maxWidth));
    const QRectF frame(origin, QSizeF(width, natural.height()));

    // save and restore keep the caller's pen, brush, font and antialiasing unchanged.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(frame, frame.height() / 2, frame.height() / 2);
    painter.fillPath(shape, Palette::color(color, 0.22));

    const double midY = frame.center().y();
    double x = frame.left() + capsuleInsetH;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::color(color));
    painter.drawEllipse(QRectF(x, midY - dot / 2, dot, dot));
    x += dot + capsuleSpacing;

    // The room for the title runs from after the dot to the start of the reserved detail area, and
    // is never below 0.
    const double titleRoom = std::max(0.0, frame.right() - capsuleInsetH - detailWidth - x);
    painter.setFont(font);
    painter.setPen(Palette::textPrimary());
    // The half-point margin on the elide width and the one-point wider rect let a title whose
    // measured width equals the room pass unelided.
    const QString shown = ElidedText::elide(oneLine(title), metrics, titleRoom + 0.5);
    painter.drawText(QRectF(x, frame.top(), titleRoom + 1, frame.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    if (detail) {
        // Adding capsuleSpacing back skips the gap that detailWidth includes, so the detail text
        // starts just after that gap.
        const double dx = frame.right() - capsuleInsetH - detailWidth + capsuleSpacing;
        painter.setPen(Palette::textSecondary());
        painter.drawText(QRectF(dx, frame.top(), detailWidth + 1, frame.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, detailText);
    }
    painter.restore();
}

FootLine::FootLine(QWidget* parent) : QWidget(parent) {
    // Starts hidden and lets clicks pass through to what is below it; set shows it once it has
    // text.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    refreshOnAppearanceChange(this);
    hide();
}

void FootLine::set(const QString& text) {
    // Visibility follows the text on every call, even when the text is unchanged and no repaint is
    // needed.
    setVisible(!text.isEmpty());
    if (text == text_) {
        return;
    }
    text_ = text;
    update();
}

QSize FootLine::sizeHint() const {
    // The width of 100 is nominal; the height is one caption line, rounded up.
    return {100, static_cast<int>(std::ceil(QFontMetricsF(Typo::caption()).height()))};
}

void FootLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QFont font = Typo::caption();
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(Palette::textTertiary());
    painter.drawText(QRectF(rect()), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine,
                     ElidedText::elide(text_, metrics, width()));
}

QString leftOutText(bool events) {
    // The limit is formatted with the app's format locale, so digit grouping matches the rest of
    // the UI.
    const QString limit = QLocale(formatLocaleName()).toString(VdirFolder::maxItems);
    return events ? L10n::text(QStringLiteral("calendar.leftOut"),
                               QStringLiteral("Показаны не все события: в календаре больше %1 "
                                              "файлов"))
                        .arg(limit)
                  : L10n::text(QStringLiteral("planner.leftOut"),
                               QStringLiteral("Показаны не все задачи: в списке больше %1 файлов"))
                        .arg(limit);
}

Placeholder::Placeholder(QString symbol, QString title, QString hint, double spacing,
                         QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), title_(std::move(title)), hint_(std::move(hint)),
      spacing_(spacing) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    refreshOnAppearanceChange(this);
}

void Placeholder::set(QString symbol, QString title, QString hint) {
    // An unchanged content schedules no repaint.
    if (symbol == symbol_ && title == title_ && hint == hint_) {
        return;
    }
    symbol_ = std::move(symbol);
    title_ = std::move(title);
    hint_ = std::move(hint);
    update();
}

QStringList Placeholder::texts() const {
    // The title is always listed; the hint only when it is non-empty.
    QStringList out{title_};
    if (!hint_.isEmpty()) {
        out << hint_;
    }
    return out;
}

void Placeholder::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    // With no symbol, its height and the gap below it drop out of the stack.
    const double symbol = symbol_.isEmpty() ? 0 : Appearance::shared().fontSize(20);
    const QFont titleFont = Typo::body();
    const QFontMetricsF titleMetrics(titleFont);
    const QFont hintFont = Typo::caption();
    const QFontMetricsF hintMetrics(hintFont);
    // The hint is measured wrapped at the full width inside a very tall box, so its height is not
    // capped.
    const QRectF hintBox =
        hint_.isEmpty() ? QRectF()
                        : hintMetrics.boundingRect(QRectF(0, 0, w, 1e6),
                                                   Qt::AlignHCenter | Qt::TextWordWrap, hint_);
    double total = titleMetrics.height();
    if (symbol > 0) {
        total += symbol + spacing_;
    }
    if (!hint_.isEmpty()) {
        total += spacing_ + hintBox.height();
    }
    // Centres the stack vertically. Example: a symbol of 20, spacing 6, a title of 16 and a hint
    // of 14 total 20 + 6 + 16 + 6 + 14 = 62, so in a widget 100 high drawing starts at y = 19.
    double y = (height() - total) / 2;
    if (symbol > 0) {
        SymbolIcon::paint(painter, QRectF((w - symbol) / 2, y, symbol, symbol), symbol_, symbol,
                          Palette::textTertiary());
        y += symbol + spacing_;
    }
    painter.setFont(titleFont);
    painter.setPen(Palette::textSecondary());
    painter.drawText(QRectF(0, y, w, titleMetrics.height()),
                     Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine,
                     ElidedText::elide(title_, titleMetrics, w));
    y += titleMetrics.height() + spacing_;
    if (!hint_.isEmpty()) {
        painter.setFont(hintFont);
        painter.setPen(Palette::textTertiary());
        painter.drawText(QRectF(0, y, w, hintBox.height() + 1), Qt::AlignHCenter | Qt::TextWordWrap,
                         hint_);
    }
}

} // namespace quillmere::PlannerParts

namespace quillmere {

// Presence starts at 1 (fully shown) and top at 0; appear and place change them.
PlannerListItem::PlannerListItem(const PlannerPage& page, QWidget* parent)
    : QWidget(parent), presence_(new AnimatedValue(1, this, &page.clock())),
      top_(new AnimatedValue(0, this, &page.clock())) {
    // When a leaving item's fade has ended, the item is finished instead of repainted. Otherwise
    // it reports settled once neither value animates.
    connect(presence_, &AnimatedValue::valueChanged, this, [this] {
        if (leaving_ && !presence_->isAnimating()) {
            finishLeaving();
            return;
        }
        update();
        if (!leaving_ && !isMoving()) {
            emit settled();
        }
    });
    connect(top_, &AnimatedValue::valueChanged, this, [this] {
        // Follows the animated top with the widget's position, rounded to whole pixels.
        move(0, static_cast<int>(std::lround(top_->value())));
        if (!leaving_ && !isMoving()) {
            emit settled();
        }
    });
}

double PlannerListItem::presence() const {
    return presence_->value();
}

double PlannerListItem::top() const {
    return top_->value();
}

bool PlannerListItem::isMoving() const {
    return top_->isAnimating() || presence_->isAnimating();
}

void PlannerListItem::place(int y, bool animated) {
    // The first placement, or any unanimated one, jumps straight to `y`; later animated placements
    // glide there.
    if (!placed_ || !animated) {
        placed_ = true;
        top_->setValue(y);
        move(0, y);
        return;
    }
    top_->animateTo(y, Motion::subtle());
}

void PlannerListItem::appear(bool animated) {
    const Animation motion = animated ? Motion::subtle() : Animation::instant();
    if (motion.isInstant()) {
        presence_->setValue(1);
        return;
    }
    // An animated appearance always restarts from fully transparent.
    presence_->setValue(0);
    presence_->animateTo(1, motion);
}

void PlannerListItem::leave(bool animated, std::function<void()> gone) {
    // A second call is ignored, and the first `gone` callback is kept.
    if (leaving_) {
        return;
    }
    leaving_ = true;
    gone_ = std::move(gone);
    // It may hold the button being handled: no more clicks, deleted later.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    for (QWidget* child : findChildren<QWidget*>()) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // A move in progress jumps to where it was heading, so the item fades out at its final place.
    top_->setValue(top_->target());
    const Animation motion = animated ? Motion::subtle() : Animation::instant();
    // An item that is already invisible finishes at once.
    if (motion.isInstant() || presence_->value() <= 0) {
        finishLeaving();
        return;
    }
    presence_->animateTo(0, motion);
}

void PlannerListItem::finishLeaving() {
    // The hidden check makes finishing run only once. Hiding before calling `gone` means
    // leavingItems no longer counts the item when the callback runs fit.
    if (isHidden()) {
        return;
    }
    hide();
    // deleteLater rather than delete, because the item may be handling one of its own buttons'
    // signals.
    deleteLater();
    if (gone_) {
        gone_();
    }
}

void PlannerListItem::applyPresence(QPainter& painter) const {
    const double presence = presence_->value();
    // Opacity is only lowered below 1, and a negative presence clamps to 0.
    if (presence < 1) {
        painter.setOpacity(std::max(0.0, presence));
    }
}

PlannerListColumn::PlannerListColumn() {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Example: items 20 and 30 high with spacing 4 are placed at 0 and 24. The ends are [24, 58] and
// the list height is 54.
void PlannerListColumn::arrange(const QList<QWidget*>& order, int spacing, bool animated) {
    order_ = order;
    spacing_ = spacing;
    ends_.clear();
    int y = 0;
    for (QWidget* widget : order) {
        if (widget != order.first()) {
            y += spacing;
        }
        // Items that support height-for-width are sized at the column's width, so wrapped text
        // gets the height it needs.
        const int h = widget->hasHeightForWidth() ? widget->heightForWidth(width())
                                                  : widget->sizeHint().height();
        if (widget->width() != width() || widget->height() != h) {
            widget->resize(width(), h);
        }
        // This cast relies on the precondition that every widget in `order` is a PlannerListItem.
        static_cast<PlannerListItem*>(widget)->place(y, animated);
        y += h;
        ends_.push_back(y + spacing);
    }
    listHeight_ = y;
    fit();
    if (onArranged) {
        onArranged();
    }
}

void PlannerListColumn::fit() {
    // The column is as high as the list or the lowest still-visible leaving item, whichever is
    // lower. bottom() + 1 is needed because QRect's bottom is inclusive. updateGeometry runs only
    // when the height changes.
    int h = listHeight_;
    for (QWidget* item : leavingItems()) {
        h = std::max(h, item->geometry().bottom() + 1);
    }
    if (h != height_) {
        height_ = h;
        updateGeometry();
    }
}

QList<QWidget*> PlannerListColumn::leavingItems() const {
    QList<QWidget*> out;
    for (PlannerListItem* item : findChildren<PlannerListItem*>(Qt::FindDirectChildrenOnly)) {
        if (item->isLeaving() && !item->isHidden()) {
            out << item;
        }
    }
    return out;
}

void PlannerListColumn::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only a width change alters item heights, so a height-only resize is ignored.
    if (event->size().width() == event->oldSize().width()) {
        return;
    }
    // Wrapped texts take other heights at another width.
    for (QWidget* item : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        item->resize(width(), item->height());
    }
    // The last arrangement is repeated without animation, so items jump to their new places.
    arrange(order_, spacing_, false);
}

} // namespace quillmere
