/*
 * Builds the planner's day tab and the rows of its focus-block list. The tab stacks an all-day
 * capsule row, the day strip, a now-and-next line and a fading scroll list. `refresh` reads the
 * model in full, while `tick` only re-runs `follow` unless the day has changed. `follow` rebuilds
 * the list by reusing rows keyed by block id, lets rows whose block is gone leave, and hands the
 * column its items in a fixed order: warning, rows, hint. Block rows share hover through the page:
 * enter and leave report a key, the page emits `hoveredChanged`, and each row animates its own
 * hover value, which also drives its remove button.
 */
#include "NotchUI/Pages/PlannerDayTab.h"

#include "NotchCore/PlannerKit/DayPlan.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/Support/Format.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Support/LocalCalendar.h"
#include "NotchUI/Components/ElidedText.h"
#include "NotchUI/Components/FadingScrollView.h"
#include "NotchUI/Design/AnimatedValue.h"
#include "NotchUI/Design/AppearanceRefresh.h"
#include "NotchUI/Design/Motion.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Design/SymbolIcon.h"
#include "NotchUI/Design/Typo.h"
#include "NotchUI/Pages/DayStrip.h"
#include "NotchUI/Pages/FollowAppearance.h"
#include "NotchUI/Pages/PlannerPage.h"
#include "NotchUI/Pages/PlannerPageParts.h"

#include <QBoxLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

// At most this many all-day events become capsules; any further ones are neither drawn nor listed
// in `allDay_`.
constexpr int allDayLimit = 3;
constexpr double capsuleGap = 6;
constexpr double dayLineGap = 8;
constexpr double nextGap = 4;
constexpr double dayRowInsetH = 7;
constexpr double dayRowInsetV = 5;
constexpr double dayRowSpacing = 8;
// Side of the square remove button. It is also kept free at the right of a block row's texts and
// counted in the row's height.
constexpr double removeSide = 16;
constexpr double hintGap = 6;

// Capsules side by side from the left; the last one that does not fit is shortened.
class CapsuleRow final : public QWidget {
public:
    explicit CapsuleRow(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        refreshOnAppearanceChange(this);
    }
    // Skips the relayout when the new list matches the old one by title, colour and detail, so a
    // refresh with unchanged events costs nothing.
    void set(const QList<PlannerParts::Capsule>& capsules) {
        const auto same = [](const PlannerParts::Capsule& a, const PlannerParts::Capsule& b) {
            return a.title == b.title && a.color == b.color && a.detail == b.detail;
        };
        // The three-iterator `std::equal` reads as many items from `capsules_` as `capsules`
        // holds, so the size check must come first.
        if (capsules.size() == capsules_.size() &&
            std::equal(capsules.cbegin(), capsules.cend(), capsules_.cbegin(), same)) {
            return;
        }
        capsules_ = capsules;
        updateGeometry();
        update();
    }
    // Height is the tallest capsule's height. The width of 100 is only nominal, since the
    // expanding policy gives the row its real width.
    QSize sizeHint() const override {
        double h = 0;
        for (const PlannerParts::Capsule& capsule : capsules_) {
            h = std::max(h, capsule.size().height());
        }
        return {100, static_cast<int>(std::ceil(h))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        double x = 0;
        for (const PlannerParts::Capsule& capsule : capsules_) {
            // `room` is what is left of the width from `x`, and the capsule is shortened to it.
            // Example: width 200 with capsules 120 and 100 wide: the first gets room 200 at x 0;
            // the second starts at 126 with room 74 and is shortened; a third would start at 232,
            // get room −32 and end the loop.
            const double room = width() - x;
            if (room <= 0) {
                break;
            }
            capsule.paint(painter, QPointF(x, (height() - capsule.size().height()) / 2), room);
            x += capsule.size().width() + capsuleGap;
        }
    }

private:
    QList<PlannerParts::Capsule> capsules_;
};

// What is on now (a capsule) and what comes next, or that nothing does.
class NowNextLine final : public QWidget {
public:
    explicit NowNextLine(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        refreshOnAppearanceChange(this);
        // The laid-out texts depend on fonts, so a change of look drops them.
        followAppearance(this, [this] { laid_.reset(); });
    }
    // Equal slots return early, so a tick that changes neither slot keeps the cached layout.
    void set(const std::optional<DaySlot>& current, const std::optional<DaySlot>& next) {
        if (current == current_ && next == next_) {
            return;
        }
        current_ = current;
        next_ = next;
        // Formatted once per change, not on every paint.
        until_ = current_ ? L10n::text(QStringLiteral("planner.until"), QStringLiteral("до %1"))
                                .arg(Format::hm(current_->end))
                          : QString();
        nextTime_ = next_ ? Format::hm(next_->start) : QString();
        // The cached layout holds the old texts, so it must be dropped here.
        laid_.reset();
        update();
    }
    std::optional<PlannerParts::Capsule> capsule() const {
        if (!current_) {
            return std::nullopt;
        }
        return PlannerParts::Capsule{current_->title, current_->color, until_};
    }
    QStringList texts() const {
        QStringList out;
        if (current_) {
            // `capsule()` cannot be empty here because `current_` is set, and its detail is always
            // `until_`.
            out << PlannerParts::oneLine(current_->title) << *capsule()->detail;
        }
        if (next_) {
            out << nextLabel() << nextTime_ << PlannerParts::oneLine(next_->title);
        }
        if (!current_ && !next_) {
            out << clearText();
        }
        return out;
    }
    QSize sizeHint() const override {
        // A one-letter capsule stands for the height of any capsule. The line is as tall as a
        // capsule or a strong caption line, whichever is taller.
        const double capsule =
            PlannerParts::Capsule{QStringLiteral("X"), {}, std::nullopt}.size().height();
        return {100, static_cast<int>(std::ceil(
                         std::max(capsule, QFontMetricsF(Typo::captionStrong()).height())))};
    }

    static QString nextLabel() {
        return L10n::text(QStringLiteral("planner.next"), QStringLiteral("Следом"));
    }
    static QString clearText() {
        return L10n::text(QStringLiteral("planner.clear"),
                          QStringLiteral("Дальше сегодня ничего нет"));
    }

protected:
    // The capsule, if any, is painted first at full width, and the texts start `dayLineGap` after
    // it. The layout is built lazily from that starting `x`.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double h = height();
        double x = 0;
        if (const std::optional<PlannerParts::Capsule> now = capsule()) {
            const QSizeF size = now->size();
            now->paint(painter, QPointF(0, (h - size.height()) / 2), width());
            x += size.width() + dayLineGap;
        }
        // The cache is valid because `x` only depends on the current capsule, which changes only
        // through `set` or a change of look, and both reset `laid_`.
        if (!laid_) {
            laid_ = layOut(x);
        }
        if (next_) {
            painter.setPen(Palette::textTertiary());
            laid_->label.draw(painter, QRectF(x, 0, laid_->label.width() + 1, h));
            x += laid_->label.width() + nextGap;
            painter.setPen(Palette::textPrimary());
            laid_->time.draw(painter, QRectF(x, 0, laid_->time.width() + 1, h));
            x += laid_->time.width() + nextGap;
            // The title gets whatever width is left. `layOut` elided it to this same room by
            // advancing `x` the same way.
            const double room = std::max(0.0, width() - x);
            painter.setPen(Palette::textSecondary());
            laid_->title.draw(painter, QRectF(x, 0, room + 1, h));
        } else if (!current_) {
            painter.setPen(Palette::textTertiary());
            laid_->title.draw(painter, QRectF(0, 0, width(), h));
        }
    }

    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // A new width changes where the title must be elided.
        laid_.reset();
    }

private:
    // The texts after the capsule, which starts them at `x`, laid out for the width.
    struct Laid {
        PlannerParts::LaidText label;
        PlannerParts::LaidText time;
        PlannerParts::LaidText title; // or the clear text
    };
    // Mirrors the advance of `x` in `paintEvent`. Example: width 300, capsule ending at x 120,
    // label 40, time 35: x becomes 120 + 40 + 4 + 35 + 4 = 203, so the title is elided to 97.
    Laid layOut(double x) const {
        const QFont caption = Typo::caption();
        const QFontMetricsF captionMetrics(caption);
        Laid out;
        if (next_) {
            out.label = PlannerParts::LaidText(nextLabel(), caption);
            out.time = PlannerParts::LaidText(nextTime_, Typo::captionStrong());
            x += out.label.width() + nextGap + out.time.width() + nextGap;
            const double room = std::max(0.0, width() - x);
            out.title = PlannerParts::LaidText(
                ElidedText::elide(PlannerParts::oneLine(next_->title), captionMetrics, room),
                caption);
        } else if (!current_) {
            out.title = PlannerParts::LaidText(
                ElidedText::elide(clearText(), captionMetrics, width()), caption);
        }
        return out;
    }

    std::optional<DaySlot> current_;
    std::optional<DaySlot> next_;
    QString until_;
    QString nextTime_;
    std::optional<Laid> laid_;
};

// A symbol and a text that wraps beside it.
class HintRow final : public PlannerListItem {
public:
    // `symbolColor` is a function, called at each paint so the symbol's colour follows the current
    // look.
    HintRow(const PlannerPage& page, QString symbol, QColor (*symbolColor)(), QString text,
            QWidget* parent)
        : PlannerListItem(page, parent), symbol_(std::move(symbol)), symbolColor_(symbolColor),
          text_(std::move(text)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        refreshOnAppearanceChange(this);
    }
    QString text() const { return text_; }
    bool hasHeightForWidth() const override { return true; }
    // The row is as tall as the symbol or the wrapped text, whichever is taller.
    int heightForWidth(int width) const override {
        return static_cast<int>(std::ceil(std::max(symbolSize(), textRect(width).height())));
    }
    // Uses a width of at least 200, so a row that has not been laid out yet does not report the
    // height of a very narrow wrap.
    QSize sizeHint() const override { return {200, heightForWidth(std::max(width(), 200))}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        applyPresence(painter);
        painter.setRenderHint(QPainter::Antialiasing);
        const double s = symbolSize();
        const double lineHeight = QFontMetricsF(Typo::caption()).height();
        // The symbol is centred on the first text line, not on the whole wrapped block.
        SymbolIcon::paint(painter, QRectF(0, (lineHeight - s) / 2, s, s), symbol_, s,
                          symbolColor_());
        painter.setFont(Typo::caption());
        painter.setPen(Palette::textSecondary());
        const QRectF box = textRect(width());
        painter.drawText(QRectF(s + hintGap, 0, box.width() + 1, box.height() + 1),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text_);
    }

private:
    static double symbolSize() { return Appearance::shared().fontSize(11); }
    QRectF textRect(int width) const {
        // The floor of 1 keeps the measuring rectangle valid when the width is smaller than the
        // symbol plus the gap.
        const double room = std::max(1.0, width - symbolSize() - hintGap);
        // The near-unbounded height lets the bounding rectangle report the full wrapped height.
        return QFontMetricsF(Typo::caption())
            .boundingRect(QRectF(0, 0, room, 1e6), Qt::AlignLeft | Qt::TextWordWrap, text_);
    }

    QString symbol_;
    QColor (*symbolColor_)();
    QString text_;
};

// The remove button: a small cross, as opaque as the row's hovered look has come (and the row
// itself, while it comes or goes).
class RemoveButton final : public QAbstractButton {
public:
    // Keeps a reference to the row's hover value, so that value must outlive the button. In the
    // block row both are children of the row.
    explicit RemoveButton(const AnimatedValue& shown, QWidget* parent)
        : QAbstractButton(parent), shown_(shown) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(static_cast<int>(removeSide), static_cast<int>(removeSide));
        setToolTip(PlannerParts::plainToolTip(
            L10n::text(QStringLiteral("planner.removeBlock"), QStringLiteral("Убрать блок"))));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Assumes the parent is a `PlannerListItem`. Opacity is hover share times the row's
        // presence: for example, hover 0.5 and presence 0.8 give 0.4.
        const double shown =
            shown_.value() * static_cast<PlannerListItem*>(parentWidget())->presence();
        // At full share no opacity is set, so the cross paints plainly.
        if (shown < 1) {
            painter.setOpacity(std::max(0.0, shown));
        }
        painter.setRenderHint(QPainter::Antialiasing);
        SymbolIcon::paint(painter, QRectF(rect()), QStringLiteral("xmark"),
                          Appearance::shared().fontSize(9), Palette::textTertiary());
    }

private:
    const AnimatedValue& shown_;
};

} // namespace

// ---- Block row.

PlannerBlockRow::PlannerBlockRow(PlannerPage& page, QWidget* parent)
    : PlannerListItem(page, parent), page_(page), hover_(new AnimatedValue(0, this, &page.clock())),
      remove_(new RemoveButton(*hover_, this)) {
    // `WA_Hover` asks Qt to treat the row as a hover target, and its enter and leave events feed
    // the page's single hovered key.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    remove_->hide();
    connect(hover_, &AnimatedValue::valueChanged, this, [this] {
        // Shown while any of it shows; it takes clicks only on the hovered row.
        remove_->setVisible(hover_->value() > 0);
        remove_->update();
        update();
    });
    // Passes a copy of the id, because the removal can re-enter the tab's `follow` while the call
    // runs.
    connect(remove_, &QAbstractButton::clicked, this, [this] {
        const QString id = block_.id;
        page_.removeBlock(id);
    });
    // Every row hears every hover change, and `followHover` keeps only the ones that concern this
    // row.
    connect(&page_, &PlannerPage::hoveredChanged, this, &PlannerBlockRow::followHover);
    refreshOnAppearanceChange(this);
    followAppearance(this, [this] { laid_.reset(); });
}

void PlannerBlockRow::set(const FocusBlock& block) {
    if (block == block_) {
        return;
    }
    // A row is fresh when the id changes, which includes the first `set` after construction. An
    // update to the same block keeps any hover animation in flight.
    const bool fresh = block.id != block_.id;
    block_ = block;
    // Built once per block change, so painting and `rangeText` reuse it.
    range_ = Format::hm(block_.start) + QStringLiteral(" – ") + Format::hm(block_.end());
    laid_.reset();
    // A new row snaps to the page's hover without animating, and its button takes clicks only if
    // it is hovered.
    if (fresh) {
        // A new row takes the page's hover as it is.
        hovered_ = isHovered();
        hover_->setValue(hovered_ ? 1 : 0);
        remove_->setVisible(hovered_);
        remove_->setAttribute(Qt::WA_TransparentForMouseEvents, !hovered_);
    }
    update();
}

// Block keys carry a prefix, because the page keeps one hovered key for all its items.
QString PlannerBlockRow::key() const {
    return QStringLiteral("focus:") + block_.id;
}

bool PlannerBlockRow::isHovered() const {
    return page_.hovered() == key();
}

double PlannerBlockRow::hoverShare() const {
    return hover_->value();
}

// Only a change in this row's own hovered state starts an animation.
void PlannerBlockRow::followHover() {
    const bool hovered = isHovered();
    if (hovered == hovered_) {
        return;
    }
    hovered_ = hovered;
    // Only the hovered row's button is there to click, and none on a row on its way out.
    remove_->setAttribute(Qt::WA_TransparentForMouseEvents, !hovered || isLeaving());
    // The value animates between 0 and 1. Its `valueChanged` handler shows or hides the button and
    // repaints both.
    hover_->animateTo(hovered ? 1 : 0, Motion::subtle());
}

QSize PlannerBlockRow::sizeHint() const {
    // The texts are a strong caption line, a 2-pixel gap and a caption line. The row takes the
    // tallest of the bar, the texts or the button, plus top and bottom insets: for example, a bar
    // of 30, texts of 32 and a button of 16 give 32 + 10 = 42.
    const double texts =
        QFontMetricsF(Typo::captionStrong()).height() + 2 + QFontMetricsF(Typo::caption()).height();
    const double h =
        std::max({Appearance::shared().contentHeight(30), texts, removeSide}) + 2 * dayRowInsetV;
    return {200, static_cast<int>(std::ceil(h))};
}

void PlannerBlockRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Keeps the button at the right inset and centred vertically, whatever the height.
    remove_->move(static_cast<int>(width() - dayRowInsetH - removeSide),
                  (height() - remove_->height()) / 2);
    laid_.reset();
}

void PlannerBlockRow::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    // The page records this row's key. A later leave clears it only if the key is still this one.
    page_.hover(key(), true);
}

void PlannerBlockRow::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    page_.hover(key(), false);
}

void PlannerBlockRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    applyPresence(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = Appearance::shared().innerRadius(8);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius, radius);
    // The background blends from surface to strong surface by the hover value.
    painter.fillPath(
        shape, PlannerParts::mix(Palette::surface(), Palette::surfaceStrong(), hover_->value()));

    const double barHeight = Appearance::shared().contentHeight(30);
    QPainterPath bar;
    // A 3-pixel bar with radius 1.5, so its ends are fully rounded.
    bar.addRoundedRect(QRectF(dayRowInsetH, (height() - barHeight) / 2, 3, barHeight), 1.5, 1.5);
    painter.fillPath(bar, Palette::color(DayPlan::focusColor, 0.55));

    const QFont titleFont = Typo::captionStrong();
    const QFontMetricsF titleMetrics(titleFont);
    const QFont rangeFont = Typo::caption();
    const QFontMetricsF rangeMetrics(rangeFont);
    // The texts start after the left inset, the 3-pixel bar and the spacing.
    const double x = dayRowInsetH + 3 + dayRowSpacing;
    // Leaves room for the right inset, the button and a 6-pixel gap, never below 0. Example: width
    // 200 gives 200 − 18 − 7 − 16 − 6 = 153.
    const double room = std::max(0.0, width() - x - dayRowInsetH - removeSide - 6);
    const double texts = titleMetrics.height() + 2 + rangeMetrics.height();
    const double top = (height() - texts) / 2;
    // Title and range are both elided to the same room, once per block, width or look.
    if (!laid_) {
        laid_.emplace(
            PlannerParts::LaidText(
                ElidedText::elide(PlannerParts::oneLine(block_.title), titleMetrics, room),
                titleFont),
            PlannerParts::LaidText(ElidedText::elide(range_, rangeMetrics, room), rangeFont));
    }
    painter.setPen(Palette::textPrimary());
    laid_->first.draw(painter, QRectF(x, top, room + 1, titleMetrics.height()));
    painter.setPen(Palette::textSecondary());
    laid_->second.draw(painter,
                       QRectF(x, top + titleMetrics.height() + 2, room + 1, rangeMetrics.height()));
}

// ---- Tab.

PlannerDayTab::PlannerDayTab(PlannerPage& page, QWidget* parent) : QWidget(parent), page_(page) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    allDayRow_ = new CapsuleRow(this);
    stack->addWidget(allDayRow_);
    strip_ = new DayStrip(this);
    stack->addWidget(strip_);
    nowNext_ = new NowNextLine(this);
    stack->addWidget(nowNext_);

    column_ = new PlannerListColumn;
    // The desktop has no privacy settings to open: the warning has no button.
    warning_ = new HintRow(page_, QStringLiteral("exclamationmark.triangle"), &Palette::warning,
                           L10n::text(QStringLiteral("planner.calendarDenied"),
                                      QStringLiteral("Нет доступа к календарю — встречи на "
                                                     "полосе не видны")),
                           column_);
    // Hidden until a refresh finds calendar access denied. `follow` includes it in the list only
    // while it is not hidden.
    warning_->hide();
    // As on the calendar page: the list shows whole rows, and its fade is no taller than the gap
    // below a row, so at rest it lies over that gap.
    list_ = new FadingScrollView(Appearance::shared().padding(6), column_, this,
                                 FadingScrollView::Scrolling::moved, &page_.scheduler());
    stack->addWidget(list_, 1);
    // Each arrangement passes the column's row ends on to the scroll view.
    column_->onArranged = [this] { list_->setLineEnds(column_->lineEnds()); };
}

void PlannerDayTab::refresh() {
    AppModel& model = page_.model();
    const Date now = model.tick();
    const LocalCalendar calendar = LocalCalendar::current();
    // Spacing is read again here because the page calls `refresh` on every change of look.
    const int spacing = static_cast<int>(std::lround(Appearance::shared().padding(8)));
    static_cast<QBoxLayout*>(layout())->setSpacing(spacing);

    QList<PlannerParts::Capsule> capsules;
    allDay_.clear();
    for (const NotchEvent& event : DayPlan::allDay(model.events(), now, calendar)) {
        // Stops at the limit, so `allDay_` lists only the titles that got capsules.
        if (capsules.size() == allDayLimit) {
            break;
        }
        capsules.append({event.title, event.color, std::nullopt});
        allDay_ << event.title;
    }
    static_cast<CapsuleRow*>(allDayRow_)->set(capsules);
    // An empty row is hidden, so the layout leaves no gap for it.
    allDayRow_->setVisible(!capsules.isEmpty());

    // The timeline and the all-day events change with the day, not within it.
    timeline_ = model.daySlots();
    // The day key is kept so that `tick` can tell when the day has changed.
    day_ = days_.at(now);
    warning_->setVisible(model.calendarAccess() == CalendarAccess::denied);
    // Blocks come and go with the subtle motion only for a change the page makes on screen.
    follow(now, page_.animatesChanges() && list_->isVisible());
}

void PlannerDayTab::tick() {
    const Date now = page_.model().tick();
    // A new day needs a new timeline and all-day row, so it takes the full refresh. Otherwise only
    // the moving parts follow, without animation.
    if (day_ != days_.at(now)) {
        refresh();
    } else {
        follow(now, false);
    }
}

void PlannerDayTab::follow(Date now, bool animated) {
    AppModel& model = page_.model();
    const LocalCalendar calendar = LocalCalendar::current();
    // The strip gets the timeline, the free windows no shorter than `DayPlan::minimumFree`, and
    // the current time.
    strip_->setPlan(timeline_, DayPlan::free(timeline_, now, calendar, DayPlan::minimumFree), now,
                    8);
    current_ = DayPlan::current(timeline_, now);
    next_ = DayPlan::next(timeline_, now);
    static_cast<NowNextLine*>(nowNext_)->set(current_, next_);

    QList<FocusBlock> blocks;
    for (const FocusBlock& block : model.focusBlocks()) {
        // A block whose end is exactly `now` counts as ended and is dropped.
        if (block.end() > now) {
            blocks.append(block);
        }
    }
    // The stable sort keeps the model's order for blocks that start at the same time.
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const FocusBlock& a, const FocusBlock& b) { return a.start < b.start; });

    QHash<QString, PlannerBlockRow*> kept;
    QList<PlannerBlockRow*> order;
    for (const FocusBlock& block : blocks) {
        // If two blocks share an id, only the earlier one gets a row.
        if (kept.contains(block.id)) {
            continue;
        }
        // `take` removes the row from `rows_`, so the rows left in it afterwards are those with no
        // block anymore.
        PlannerBlockRow* row = rows_.take(block.id);
        if (!row) {
            row = new PlannerBlockRow(page_, column_);
            row->appear(animated);
            row->show();
        }
        row->set(block);
        kept.insert(block.id, row);
        order << row;
    }
    PlannerListColumn* column = column_;
    const auto fit = [column] { column->fit(); };
    // Rows that lost their block fade out, or vanish when not animated. The column fits itself
    // again once each one has gone.
    for (PlannerBlockRow* gone : std::as_const(rows_)) {
        // It may be the row whose button is being handled: it goes once it has faded out.
        gone->leave(animated, fit);
    }
    rows_ = kept;
    order_ = order;

    // The hint takes the place of the last block, and gives it up to the first.
    if (order.isEmpty() && !hint_) {
        hint_ = new HintRow(page_, QStringLiteral("sparkles"), &Palette::textTertiary,
                            L10n::text(QStringLiteral("planner.focus.hint"),
                                       QStringLiteral("«Найти час» поставит блок фокуса в "
                                                      "ближайшее свободное окно")),
                            column_);
        hint_->appear(animated);
        hint_->show();
    } else if (!order.isEmpty() && hint_) {
        // `hint_` is cleared at once, so `showsHint` turns false while the old hint still fades
        // among the leaving items.
        hint_->leave(animated, fit);
        hint_ = nullptr;
    }

    QList<QWidget*> items;
    if (!warning_->isHidden()) {
        items << warning_;
    }
    for (PlannerBlockRow* row : std::as_const(order)) {
        items << row;
    }
    if (hint_) {
        items << hint_;
    }
    const int gap = static_cast<int>(std::lround(Appearance::shared().padding(6)));
    // The fade is as tall as the gap between rows.
    list_->setFade(gap);
    column_->arrange(items, gap, animated);
}

QStringList PlannerDayTab::nowAndNextTexts() const {
    return static_cast<NowNextLine*>(nowNext_)->texts();
}

bool PlannerDayTab::showsWarning() const {
    return !warning_->isHidden();
}

bool PlannerDayTab::showsHint() const {
    return hint_ != nullptr;
}

QList<QWidget*> PlannerDayTab::leavingItems() const {
    return column_->leavingItems();
}

} // namespace quillmere
