/*
 * Draws today's plan as a capsule bar, with dots for timed tasks above it, a line at the present
 * moment and hour labels below. Every mark is placed by position(), which maps a moment to its
 * clamped share of the day's window, times the width. setPlan() stores the slots, the moment and
 * the dot row, and asks for new geometry only when something sizeHint() depends on changes.
 * window() and hourLabels() memoize in mutable fields, so const painting calls refill them.
 * paintEvent() draws dots, then clipped segments, then the now line, then labels.
 */
#include "NotchUI/Pages/DayStrip.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/Support/Format.h"
#include "NotchCore/Support/FormatLocale.h"
#include "NotchCore/Support/LocalCalendar.h"
#include "NotchUI/Design/AppearanceRefresh.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Design/Typo.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>

namespace quillmere {

namespace {

constexpr double dotSize = 5;
constexpr double minimumSegment = 2;
constexpr double nowWidth = 2;
constexpr double labelGap = 3;
constexpr std::array<int, 8> labelHours{8, 10, 12, 14, 16, 18, 20, 22};

double dayBarHeight() {
    return Appearance::shared().padding(12);
}

bool within(Date t, const DayPlan::Span& window) {
    return t >= window.start && t <= window.end;
}

} // namespace

DayStrip::DayStrip(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    refreshOnAppearanceChange(this);
}

void DayStrip::setPlan(const QList<DaySlot>& timeline, const QList<DaySlot>& free, Date now,
                       double dotRow) {
    // A NaN or infinite dot row becomes 0 and a negative one is raised to 0 (for example -3 gives
    // 0). The equality check below uses this cleaned value, so a repeated bad input does not
    // repaint.
    const double row = std::isfinite(dotRow) ? std::max(0.0, dotRow) : 0.0;
    if (timeline == slots_ && free == free_ && now == now_ && row == dotRow_) {
        return;
    }
    // Read before now_ changes, so the check below can tell whether the day's window appeared or
    // vanished, which switches sizeHint() between zero and a real height.
    const bool hadWindow = window().has_value();
    slots_ = timeline;
    free_ = free;
    now_ = now;
    const bool resized = row != dotRow_;
    dotRow_ = row;
    if (resized || window().has_value() != hadWindow) {
        updateGeometry();
    }
    update();
}

std::optional<DayPlan::Span> DayStrip::window() const {
    const PlannerParts::DayMemo::Day& day = days_.at(now_);
    // windowDay_ starts empty, so the first call always computes; after that the window is worked
    // out again only when days_ gives a different day for now_.
    if (day != windowDay_) {
        windowDay_ = day;
        window_ = DayPlan::window(now_, LocalCalendar::current());
    }
    return window_;
}

double DayStrip::position(Date t, const DayPlan::Span& window, double width) {
    const double total = window.end - window.start;
    // The negated comparisons also reject NaN, which fails every comparison. Example: in a 14-hour
    // window, a moment 7 hours after the start on a 280-point bar gives 0.5 × 280 = 140. A moment
    // before the start clamps to 0.
    if (!(total > 0) || !std::isfinite(t) || !(width > 0) || !std::isfinite(width)) {
        return 0;
    }
    return std::clamp((t - window.start) / total, 0.0, 1.0) * width;
}

QList<DayStrip::Segment> DayStrip::segments(const DayPlan::Span& window, double width) const {
    QList<Segment> out;
    const auto add = [&](const DaySlot& slot, const QColor& color) {
        const double x0 = position(slot.start, window, width);
        const double x1 = position(slot.end, window, width);
        // A slot wholly outside the window clamps both ends to the same edge and is dropped. A
        // visible sliver is widened to the 2-point minimum, so x0 100 and x1 100.5 give width 2.
        if (x0 < x1) {
            out.append({slot.id, x0, std::max(x1 - x0, minimumSegment), color});
        }
    };
    // Free time, then focus blocks, then events; later segments paint over earlier ones where they
    // overlap.
    for (const DaySlot& slot : free_) {
        add(slot, Palette::color(slot.color, 0.28));
    }
    for (const DaySlot& slot : slots_) {
        if (slot.kind == DaySlot::Kind::focus) {
            add(slot, Palette::color(slot.color, 0.55));
        }
    }
    for (const DaySlot& slot : slots_) {
        if (slot.kind == DaySlot::Kind::event) {
            add(slot, Palette::color(slot.color));
        }
    }
    return out;
}

QList<DayStrip::Dot> DayStrip::taskDots(const DayPlan::Span& window, double width) const {
    QList<Dot> out;
    for (const DaySlot& slot : slots_) {
        // Ends of the window count as inside. Subtracting half the dot centres it on the moment,
        // so position 140 gives a left edge of 137.5.
        if (slot.kind == DaySlot::Kind::task && within(slot.start, window)) {
            out.append(
                {position(slot.start, window, width) - dotSize / 2, Palette::color(slot.color)});
        }
    }
    return out;
}

std::optional<double> DayStrip::nowLine(const DayPlan::Span& window, double width) const {
    if (!within(now_, window)) {
        return std::nullopt;
    }
    return position(now_, window, width) - nowWidth / 2;
}

QList<DayStrip::Label> DayStrip::hourLabels(double width) const {
    const std::optional<DayPlan::Span> span = window();
    if (!span) {
        return {};
    }
    const QString locale = formatLocaleName();
    const double fontSize = Typo::tiny().pixelSize();
    // The labels are reused while the window, width, locale and font size all match the cache; the
    // default width of -1 forces the first build.
    if (labels_.window && labels_.window->start == span->start &&
        labels_.window->end == span->end && labels_.width == width && labels_.locale == locale &&
        labels_.fontSize == fontSize) {
        return labels_.labels;
    }
    const LocalCalendar calendar = LocalCalendar::current();
    const QFont font = Typo::tiny();
    const QFontMetricsF metrics(font);
    const double height = labelHeight();
    QList<Label> out;
    for (const int hour : labelHours) {
        const std::optional<Date> moment = calendar.atTime(now_, hour);
        // An hour the calendar cannot place on this day gets no label.
        if (!moment) {
            continue;
        }
        const QString text = Format::hour(*moment);
        const double w = std::ceil(metrics.horizontalAdvance(text));
        const double h = std::ceil(metrics.height());
        double x = position(*moment, *span, width) - w / 2;
        // The 8:00 and 22:00 labels are pinned to the two edges so neither hangs half outside. The
        // rest are centred on their hour: a 20-point label at position 140 starts at 130.
        if (hour == labelHours.front()) {
            x = 0;
        } else if (hour == labelHours.back()) {
            x = width - w;
        }
        out.append({text, QRectF(x, (height - h) / 2, w, h)});
    }
    // Laid texts are kept in the same order as the labels, and paintEvent() reads them by index.
    QList<PlannerParts::LaidText> laid;
    for (const Label& label : out) {
        laid.append(PlannerParts::LaidText(label.text, font));
    }
    labels_ = {span, width, locale, fontSize, out, laid};
    return out;
}

double DayStrip::stripHeight() const {
    return dotRow_ + dayBarHeight();
}

double DayStrip::labelHeight() const {
    return Appearance::shared().fontSize(12);
}

QSize DayStrip::sizeHint() const {
    // With no window the strip asks for no room. Otherwise its height is the dot row, the bar, the
    // 3-point gap and the label row; the width of 100 matters little under the expanding policy.
    if (!window()) {
        return {0, 0};
    }
    return {100, static_cast<int>(std::ceil(stripHeight() + labelGap + labelHeight()))};
}

void DayStrip::paintEvent(QPaintEvent*) {
    const std::optional<DayPlan::Span> span = window();
    if (!span) {
        return;
    }
    const double w = width();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    painter.setPen(Qt::NoPen);
    for (const Dot& dot : taskDots(*span, w)) {
        painter.setBrush(dot.color);
        painter.drawEllipse(QRectF(dot.x, (dotRow_ - dotSize) / 2, dotSize, dotSize));
    }

    const double bar = dayBarHeight();
    const QRectF barRect(0, dotRow_, w, bar);
    QPainterPath capsule;
    // The clip with a radius of half the bar's height rounds the ends of segments that touch
    // either edge.
    capsule.addRoundedRect(barRect, bar / 2, bar / 2);
    painter.save();
    painter.setClipPath(capsule);
    painter.fillRect(barRect, Palette::track());
    for (const Segment& segment : segments(*span, w)) {
        painter.fillRect(QRectF(segment.x, dotRow_, segment.width, bar), segment.color);
    }
    painter.restore();

    if (const std::optional<double> x = nowLine(*span, w)) {
        QPainterPath line;
        // The line spans the dot row and the bar together.
        const QRectF rect(*x, 0, nowWidth, stripHeight());
        line.addRoundedRect(rect, nowWidth / 2, nowWidth / 2);
        painter.fillPath(line, Palette::danger());
    }

    painter.setPen(Palette::textTertiary());
    const double top = stripHeight() + labelGap;
    // This call refreshes labels_ when needed, so it must come before labels_.laid is read.
    // value(i) yields a default text if the two lists ever differ in length. Each rectangle is
    // widened by 1 point on both sides.
    const QList<Label> labels = hourLabels(w);
    for (qsizetype i = 0; i < labels.size(); ++i) {
        labels_.laid.value(i).draw(painter, labels[i].rect.translated(0, top).adjusted(-1, 0, 1, 0),
                                   Qt::AlignHCenter);
    }
}

} // namespace quillmere
