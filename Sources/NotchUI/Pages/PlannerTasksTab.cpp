/*
 * Shows the planner's task list, or a placeholder when there is no access or nothing to list.
 * refresh() turns the model into a flat list of lines (section headers, open rows, done rows),
 * each with a key, and works out every line's top from fixed heights. place() then keeps widgets
 * only for lines in view or still moving, stored by key in items_: it re-binds them, resizes them
 * and moves them to their tops. Scrolling, a viewport resize, a column width change and an item's
 * settled signal all run place() again. Rows cache their due label against the tab's Epoch and
 * their text layout against their width; hover and failure state come from the page through its
 * signals.
 */
#include "NotchUI/Pages/PlannerTasksTab.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Support/LocalCalendar.h"
#include "NotchUI/Components/ElidedText.h"
#include "NotchUI/Components/FadingScrollView.h"
#include "NotchUI/Components/RowsInView.h"
#include "NotchUI/Design/AnimatedValue.h"
#include "NotchUI/Design/AppearanceRefresh.h"
#include "NotchUI/Design/Fonts.h"
#include "NotchUI/Design/Motion.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Design/SymbolIcon.h"
#include "NotchUI/Design/Typo.h"
#include "NotchUI/Pages/FollowAppearance.h"
#include "NotchUI/Pages/PlannerPage.h"
#include "NotchUI/Pages/PlannerPageParts.h"

#include <QBoxLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

// Row insets, the gap between a row's parts and the check button's side; rowHeight(), layout() and
// paintEvent all derive positions from these, so the button and the texts move together.
constexpr double taskRowInsetH = 5;
constexpr double taskRowInsetV = 2;
constexpr double taskRowSpacing = 6;
constexpr double checkSide = 22;

// Bold, at the appearance's size for 10, with 1.2 px letter spacing; heightFor() and paintEvent
// both use it, so the measured height and the painted title agree.
QFont headerFont() {
    QFont font = Fonts::font(Appearance::shared().fontSize(10), QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    return font;
}

// Shown in place of a row's title while the page reports that row's toggle as failed: repeating
// tasks get their own message, any other failure gets the generic one.
QString refusalText(const NotchTask& task) {
    if (task.isRepeating) {
        return L10n::text(QStringLiteral("planner.toggleRepeating"),
                          QStringLiteral("Повторяющуюся задачу здесь не отметить"));
    }
    return L10n::text(QStringLiteral("planner.toggleFailed"),
                      QStringLiteral("Отметка не сохранилась"));
}

// The round check button at the row's leading edge; the whole square takes the click.
class CheckButton final : public QAbstractButton {
public:
    // Takes no focus and has a fixed checkSide square, so the whole square is the click target
    // while the icon is painted smaller inside it.
    explicit CheckButton(QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(static_cast<int>(checkSide), static_cast<int>(checkSide));
    }
    // Rows call this on every bind; it repaints only when the state or the color changed.
    void set(bool done, const NotchColor& color) {
        if (done == done_ && color == color_) {
            return;
        }
        done_ = done;
        color_ = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The cast relies on the parent being a PlannerListItem, which holds here because only
        // PlannerTaskRow creates this button; a presence below 0 is clamped to fully transparent.
        const double presence = static_cast<PlannerListItem*>(parentWidget())->presence();
        if (presence < 1) {
            painter.setOpacity(std::max(0.0, presence));
        }
        painter.setRenderHint(QPainter::Antialiasing);
        // The icon is the appearance's size for 13, left-aligned and vertically centered in the
        // button.
        const double size = Appearance::shared().fontSize(13);
        SymbolIcon::paint(painter, QRectF(0, (height() - size) / 2, size, size),
                          done_ ? QStringLiteral("checkmark.circle.fill")
                                : QStringLiteral("circle"),
                          size, Palette::color(color_));
    }

private:
    bool done_ = false;
    NotchColor color_;
};

} // namespace

// ---- Header.

PlannerSectionHeader::PlannerSectionHeader(const PlannerPage& page, QWidget* parent)
    : PlannerListItem(page, parent) {
    // Headers let the mouse through, so hovering or clicking over them reaches what lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    refreshOnAppearanceChange(this);
    // A new appearance can change the font size, so the cached elided title is dropped.
    followAppearance(this, [this] { shown_.reset(); });
}

// Only `first` changes the height (see heightFor), so only that change calls updateGeometry; any
// change drops the elided title and repaints.
void PlannerSectionHeader::set(const QString& title, bool danger, bool first) {
    if (title == title_ && danger == danger_ && first == first_) {
        return;
    }
    const bool resized = first != first_;
    title_ = title;
    danger_ = danger;
    first_ = first;
    shown_.reset();
    if (resized) {
        updateGeometry();
    }
    update();
}

void PlannerSectionHeader::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The elided title depends only on the width, so a change in height alone keeps it.
    if (event->size().width() != event->oldSize().width()) {
        shown_.reset();
    }
}

QColor PlannerSectionHeader::tint() const {
    return danger_ ? Palette::danger() : Palette::textTertiary();
}

double PlannerSectionHeader::topMargin() const {
    // Must match the margin in heightFor, or the title would be drawn outside the height that was
    // reserved for it.
    return first_ ? 0 : Appearance::shared().padding(6);
}

QSize PlannerSectionHeader::sizeHint() const {
    return {100, heightFor(first_)};
}

// Static so the tab can work out tops without a widget: margin plus the header font's line height
// plus 2, rounded up; for example 6 + 13.4 + 2 = 21.4 gives 22.
int PlannerSectionHeader::heightFor(bool first) {
    const double margin = first ? 0 : Appearance::shared().padding(6);
    return static_cast<int>(std::ceil(margin + QFontMetricsF(headerFont()).height() + 2));
}

void PlannerSectionHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    applyPresence(painter);
    const QFont font = headerFont();
    const QFontMetricsF metrics(font);
    // The title gets the width minus both insets, never less than 0; it is elided once and then
    // reused until the title, the width or the appearance changes.
    const double room = std::max(0.0, width() - 2 * taskRowInsetH);
    if (!shown_) {
        shown_ = ElidedText::elide(title_, metrics, room);
    }
    painter.setFont(font);
    painter.setPen(tint());
    painter.drawText(QRectF(taskRowInsetH, topMargin(), room + 1, metrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, *shown_);
}

// ---- Row.

PlannerTaskRow::PlannerTaskRow(PlannerPage& page, QWidget* parent)
    : PlannerListItem(page, parent), page_(page), hover_(new AnimatedValue(0, this, &page.clock())),
      check_(new CheckButton(this)) {
    // Hover is enabled, and enterEvent and leaveEvent report to the page, which answers with
    // hoveredChanged.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(check_, &QAbstractButton::clicked, this, [this] {
        // The press may move the row; the page works on a copy.
        const NotchTask task = task_;
        page_.toggle(task);
    });
    // Only the rows whose look changes repaint.
    connect(&page_, &PlannerPage::hoveredChanged, this, &PlannerTaskRow::followHover);
    // Every row hears every hover and failure change; followHover and followFlash act only when
    // this row's own state flips.
    connect(&page_, &PlannerPage::failedChanged, this, &PlannerTaskRow::followFlash);
    // Each step of the hover animation repaints the row.
    connect(hover_, &AnimatedValue::valueChanged, this, qOverload<>(&QWidget::update));
    refreshOnAppearanceChange(this);
    // The fonts may change with the appearance, so the cached layout is dropped.
    followAppearance(this, [this] { invalidate(); });
}

void PlannerTaskRow::set(const NotchTask& task, bool done, bool lists, Date now,
                         const LocalCalendar& calendar, const PlannerTasksTab::Epoch& epoch) {
    // Done rows get no due label. For an open row, the label and the overdue flag are reused when
    // the row was already open with the same task and the same epoch; otherwise they are
    // recomputed for now. For example, a tick later in the same day with no timed due crossed
    // keeps them.
    std::optional<QString> due;
    bool overdue = false;
    if (!done) {
        if (!done_ && epoch_ == epoch && task == task_) {
            due = due_;
            overdue = overdue_;
        } else {
            due = task.dueLabel(now, calendar);
            overdue = task.isOverdue(now, calendar);
        }
    }
    // The epoch is stored even when the early return below is taken, so the next comparison uses
    // the latest one.
    epoch_ = epoch;
    if (task == task_ && done == done_ && lists == lists_ && due == due_ && overdue == overdue_) {
        return;
    }
    // The row tooltip shows the list name; it is reset when the lists flag or the list title
    // changed.
    const bool tipChanged = lists != lists_ || task.listTitle != task_.listTitle;
    // True when the id differs, as on the first bind of a new widget.
    const bool fresh = task.id != task_.id;
    task_ = task;
    done_ = done;
    lists_ = lists;
    due_ = due;
    overdue_ = overdue;
    static_cast<CheckButton*>(check_)->set(done_, task_.color);
    check_->setToolTip(
        done_ ? L10n::text(QStringLiteral("planner.reopen.help"), QStringLiteral("Вернуть задачу"))
              : L10n::text(QStringLiteral("planner.check.help"),
                           QStringLiteral("Отметить выполненной")));
    // Also catches a tooltip that disagrees with lists_: empty while list names should show, or
    // set while they should not.
    if (tipChanged || toolTip().isEmpty() == lists_) {
        // List names come from other programs' files: shown literally.
        setToolTip(lists_ ? PlannerParts::plainToolTip(task_.listTitle) : QString());
    }
    if (fresh) {
        // A new row takes the page's state as it is.
        hovered_ = isHovered();
        hover_->setValue(hovered_ ? 1 : 0);
        flashing_ = isFlashing();
    }
    // Any of the texts may have changed, so the layout is rebuilt on the next paint.
    invalidate();
    update();
}

// Called for every row on each hoveredChanged; only a row whose own state flips animates its
// background.
void PlannerTaskRow::followHover() {
    const bool hovered = isHovered();
    if (hovered != hovered_) {
        hovered_ = hovered;
        hover_->animateTo(hovered ? 1 : 0, Motion::subtle());
    }
}

void PlannerTaskRow::followFlash() {
    const bool flashing = isFlashing();
    if (flashing != flashing_) {
        flashing_ = flashing;
        // The title text, its color and the strike all depend on flashing, so the layout is
        // dropped.
        invalidate();
        update();
    }
}

void PlannerTaskRow::invalidate() {
    layout_.valid = false;
}

QString PlannerTaskRow::key() const {
    // This hover key uses "task:" and the id, unlike the tab's "open:" and "done:" line keys, so
    // an open row and a done row of the same task compare equal here.
    return QStringLiteral("task:") + task_.id;
}

bool PlannerTaskRow::isHovered() const {
    return page_.hovered() == key();
}

bool PlannerTaskRow::isFlashing() const {
    // Flashing while the page's failed task has this row's id.
    return page_.failed() && page_.failed()->id == task_.id;
}

double PlannerTaskRow::hoverShare() const {
    return hover_->value();
}

QString PlannerTaskRow::titleShown() const {
    // The title is flattened to one line through oneLine.
    return isFlashing() ? refusalText(task_) : PlannerParts::oneLine(task_.title);
}

QColor PlannerTaskRow::titleColor() const {
    if (isFlashing()) {
        return Palette::textSecondary();
    }
    return done_ ? Palette::textTertiary() : Palette::textPrimary();
}

bool PlannerTaskRow::isStruck() const {
    // The refusal text is never struck through, even on a done row.
    return done_ && !isFlashing();
}

std::optional<QString> PlannerTaskRow::markShown() const {
    // Done rows show no priority mark.
    return done_ ? std::nullopt : task_.priorityMark();
}

QColor PlannerTaskRow::dueColor() const {
    return overdue_ ? Palette::danger() : Palette::textTertiary();
}

QSize PlannerTaskRow::sizeHint() const {
    return {200, rowHeight()};
}

double PlannerTaskRow::footGap() {
    // The blank under a row's content is its vertical inset; the tab uses it as the fade height of
    // the list.
    return taskRowInsetV;
}

int PlannerTaskRow::rowHeight() {
    // The taller of the check button and one body line, plus the inset above and below; for
    // example a body height of 17 gives max(22, 17) + 4 = 26.
    const double h = std::max(checkSide, QFontMetricsF(Typo::body()).height()) + 2 * taskRowInsetV;
    return static_cast<int>(std::ceil(h));
}

void PlannerTaskRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The check button is re-centered vertically at the left inset on every resize; the layout is
    // dropped only when the width changes.
    check_->move(static_cast<int>(taskRowInsetH), (height() - check_->height()) / 2);
    if (event->size().width() != event->oldSize().width()) {
        invalidate();
    }
}

void PlannerTaskRow::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    // The page keeps the one hovered key; leaving with this key lets it clear the hover.
    page_.hover(key(), true);
}

void PlannerTaskRow::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    page_.hover(key(), false);
}

// Built lazily into the mutable layout_ and kept until invalidate(). The due label takes its width
// from the right end, the mark pushes the title start to the right, and the title is elided to
// what is left. For example, width 300 and a due label 40.3 wide (rounded to 41) with no mark: x =
// 5 + 22 + 6 = 33, right = 295 − 47 = 248, titleRoom = 215.
const PlannerTaskRow::Layout& PlannerTaskRow::layout() const {
    if (layout_.valid) {
        return layout_;
    }
    Layout out;
    out.valid = true;
    double x = taskRowInsetH + checkSide + taskRowSpacing;
    double right = width() - taskRowInsetH;
    if (const std::optional<QString> due = dueShown()) {
        const QFont font = Typo::scaled(11, QFont::Normal);
        out.due = PlannerParts::LaidText(*due, font);
        // Widths are rounded up, so the reserved space is never narrower than the text.
        const double w = std::ceil(out.due.width());
        out.dueWidth = w;
        right -= w + taskRowSpacing;
    }
    if (const std::optional<QString> mark = markShown()) {
        out.mark = PlannerParts::LaidText(*mark, Typo::scaled(11, QFont::DemiBold));
        const double w = std::ceil(out.mark.width());
        out.markWidth = w;
        x += w + taskRowSpacing;
    }
    const QFont font = Typo::body();
    const QFontMetricsF metrics(font);
    out.titleX = x;
    // Clamped at 0, so on a very narrow row the title is elided to nothing rather than given a
    // negative room.
    out.titleRoom = std::max(0.0, right - x);
    out.title =
        PlannerParts::LaidText(ElidedText::elide(titleShown(), metrics, out.titleRoom), font);
    out.titleWidth = out.title.width();
    layout_ = out;
    return layout_;
}

void PlannerTaskRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    applyPresence(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    const double hover = hover_->value();
    // The hover fill is the surface color with its alpha scaled by the animation; for example an
    // alpha of 0.8 at hover 0.5 paints at 0.4.
    if (hover > 0) {
        QPainterPath shape;
        const double radius = Appearance::shared().innerRadius(8);
        shape.addRoundedRect(QRectF(rect()), radius, radius);
        QColor fill = Palette::surface();
        if (hover < 1) {
            fill.setAlphaF(static_cast<float>(fill.alphaF() * hover));
        }
        painter.fillPath(shape, fill);
    }
    const Layout& texts = layout();
    const double mid = height() / 2.0;
    // The due label is right-aligned against the right inset, in the width that layout() reserved
    // for it.
    if (!texts.due.isEmpty()) {
        const double w = texts.dueWidth;
        const double right = width() - taskRowInsetH;
        painter.setPen(dueColor());
        texts.due.draw(painter, QRectF(right - w, 0, w + 1, height()), Qt::AlignRight);
    }
    if (!texts.mark.isEmpty()) {
        // The mark starts where the title started before layout() moved it, in the task's color.
        const double x = taskRowInsetH + checkSide + taskRowSpacing;
        painter.setPen(Palette::color(task_.color));
        texts.mark.draw(painter, QRectF(x, 0, texts.markWidth + 1, height()));
    }
    painter.setPen(titleColor());
    texts.title.draw(painter, QRectF(texts.titleX, 0, texts.titleRoom + 1, height()));
    // The baseline assumes a single body line centered in the row; the line rises from it by
    // strikeOutPos and runs over the laid title width, so an elided title is struck through to its
    // ellipsis.
    if (isStruck()) {
        const QFontMetricsF metrics(Typo::body());
        const double baseline = mid - metrics.height() / 2 + metrics.ascent();
        const double y = baseline - metrics.strikeOutPos();
        painter.setPen(QPen(Palette::textTertiary(), 1));
        painter.drawLine(QPointF(texts.titleX, y), QPointF(texts.titleX + texts.titleWidth, y));
    }
}

// ---- Tab.

PlannerTasksTab::PlannerTasksTab(PlannerPage& page, QWidget* parent)
    : QWidget(parent), page_(page) {
    // The placeholder, the list and the left-out foot line are stacked; refresh() shows either the
    // placeholder or the list, never both.
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    placeholder_ = new PlannerParts::Placeholder({}, {}, {}, 5, this);
    stack->addWidget(placeholder_, 1);
    column_ = new PlannerTasksColumn;
    // The list shows whole lines only (cut to them at every refresh), and its fade is no taller
    // than the blank below a line's content: at rest it lies over that, never over a half line.
    list_ = new FadingScrollView(PlannerTaskRow::footGap(), column_, this,
                                 FadingScrollView::Scrolling::moved, &page_.scheduler());
    stack->addWidget(list_, 1);
    leftOut_ = new PlannerParts::FootLine(this);
    stack->addWidget(leftOut_);
    // A viewport resize changes which lines are in view, so it runs place().
    list_->viewport()->installEventFilter(this);
    // Scrolling moves the band in view, and a new column width changes every item's width, so both
    // run place().
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { place(); });
    connect(column_, &PlannerTasksColumn::widthChanged, this, [this] { place(); });
}

bool PlannerTasksTab::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport() && event->type() == QEvent::Resize) {
        place();
    }
    return QWidget::eventFilter(watched, event);
}

PlannerTasksTab::Epoch PlannerTasksTab::epochAt(Date now) {
    // The day comes from days_, and pastDue counts the timed dues strictly before now, because
    // lower_bound finds the first one not less than now. With dues {10, 20, 30}, now = 20 gives 1
    // and now = 21 gives 2.
    const auto pastDue = std::lower_bound(timedDues_.cbegin(), timedDues_.cend(), now);
    return {days_.at(now), pastDue - timedDues_.cbegin()};
}

void PlannerTasksTab::tick() {
    // Only the list follows the clock; the placeholders do not.
    if (shown_ == Shown::list && epochAt(page_.model().tick()) != epoch_) {
        refresh();
    }
}

void PlannerTasksTab::refresh() {
    AppModel& model = page_.model();
    const QList<TaskSection> sections = model.taskSections();
    const QList<NotchTask>& done = model.completedTasks();
    auto* placeholder = static_cast<PlannerParts::Placeholder*>(placeholder_);
    // Taken before shown_ changes, so that only a list that was already showing animates.
    const bool wasList = shown_ == Shown::list;

    switch (model.reminderAccess()) {
    case ReminderAccess::unknown:
        shown_ = Shown::unknown;
        placeholder->set(
            QStringLiteral("checklist"),
            L10n::text(QStringLiteral("planner.unknown"), QStringLiteral("Папки задач пока нет")),
            L10n::text(QStringLiteral("planner.unknown.hint"),
                       QStringLiteral("Задачи появятся здесь, когда программа задач "
                                      "заведёт свою папку")));
        break;
    case ReminderAccess::denied:
        // The desktop has no privacy settings to open: the text alone.
        shown_ = Shown::noAccess;
        placeholder->set({},
                         L10n::text(QStringLiteral("planner.noAccess"),
                                    QStringLiteral("Нет доступа к папке задач")),
                         {});
        break;
    case ReminderAccess::granted:
        // The empty placeholder shows only when there are neither open sections nor done tasks.
        if (sections.isEmpty() && done.isEmpty()) {
            shown_ = Shown::empty;
            placeholder->set(
                QStringLiteral("checkmark.circle"),
                L10n::text(QStringLiteral("planner.empty"), QStringLiteral("Открытых дел нет")),
                L10n::text(QStringLiteral("planner.empty.hint"),
                           QStringLiteral("Задачи из ваших списков появятся здесь "
                                          "сами")));
        } else {
            shown_ = Shown::list;
        }
        break;
    }
    // Rows move with the subtle motion only for a change the page makes in a list on screen.
    const bool animated =
        page_.animatesChanges() && wasList && shown_ == Shown::list && list_->isVisible();
    placeholder_->setVisible(shown_ != Shown::list);
    list_->setVisible(shown_ == Shown::list);
    // The left-out line gets its text only with granted access and a positive count, and an empty
    // text otherwise.
    leftOut_->set(model.reminderAccess() == ReminderAccess::granted && model.tasksLeftOut() > 0
                      ? PlannerParts::leftOutText(false)
                      : QString());

    const Date now = model.tick();
    // Rebuilt on every refresh, whatever is shown, from the tasks that have a time and a finite
    // due, then sorted for the lower_bound in epochAt.
    timedDues_.clear();
    for (const NotchTask& task : model.tasks()) {
        // A due moment that is not a finite number never changes sides.
        if (task.hasTime && task.due && std::isfinite(*task.due)) {
            timedDues_.push_back(*task.due);
        }
    }
    std::sort(timedDues_.begin(), timedDues_.end());
    epoch_ = epochAt(now);

    std::vector<Line> lines;
    QHash<QString, qsizetype> index;
    bool lists = false;
    if (shown_ == Shown::list) {
        QSet<QString> listTitles;
        for (const NotchTask& task : model.tasks()) {
            listTitles.insert(task.listTitle);
        }
        for (const NotchTask& task : done) {
            listTitles.insert(task.listTitle);
        }
        // List names are shown in tooltips only when the open and done tasks together span at
        // least two list titles.
        lists = listTitles.size() >= 2;
        lines.reserve(static_cast<size_t>(model.tasks().size() + done.size() + sections.size()) +
                      1);
        // The first line with a key wins and later duplicates are skipped, so index maps each key
        // to exactly one line.
        const auto add = [&](Line line) {
            if (!index.contains(line.key)) {
                index.insert(line.key, static_cast<qsizetype>(lines.size()));
                lines.push_back(std::move(line));
            }
        };
        const auto header = [&](const QString& key, const QString& title, bool danger, bool first) {
            add({key, true, title, danger, first, {}, false});
        };
        const auto row = [&](const QString& key, const NotchTask& task, bool isDone) {
            add({key, false, {}, false, false, task, isDone});
        };
        // Only the first section's header sits flush at the top, and the overdue section's header
        // gets the danger tint; the done header is first only when there are no sections.
        for (qsizetype i = 0; i < sections.size(); ++i) {
            const TaskSection& section = sections[i];
            header(QStringLiteral("header:") + section.id(), title(section.bucket),
                   section.bucket == TaskBucket::overdue, i == 0);
            for (const NotchTask& task : section.tasks) {
                row(QStringLiteral("open:") + task.id, task, false);
            }
        }
        if (!done.isEmpty()) {
            header(QStringLiteral("header:done"),
                   L10n::text(QStringLiteral("planner.done"), QStringLiteral("Выполнено")), false,
                   sections.isEmpty());
            for (const NotchTask& task : done) {
                row(QStringLiteral("done:") + task.id, task, true);
            }
        }
    }

    // Where the lines were, for those that come into view while the list moves.
    QHash<QString, int> oldTops;
    // The previous tops are read before lines_ and tops_ are replaced below.
    if (animated) {
        for (size_t i = 0; i < lines_.size(); ++i) {
            oldTops.insert(lines_[i].key, tops_[i]);
        }
    }
    PlannerTasksColumn* column = column_;
    for (auto it = items_.begin(); it != items_.end();) {
        if (index.contains(it.key())) {
            ++it;
            continue;
        }
        // A widget whose key left the list fades out (when animated) and leaves items_ at once;
        // when it is done, the column refits to release the height it still held.
        it.value()->leave(animated, [column] { column->fit(); });
        it = items_.erase(it);
    }

    // tops is a running sum of the line heights plus a final entry for the list end; with a first
    // header of 18 and rows of 26 it reads 0, 18, 44, 70, and so on.
    const int rowHeight = PlannerTaskRow::rowHeight();
    const int headerHeights[] = {PlannerSectionHeader::heightFor(false),
                                 PlannerSectionHeader::heightFor(true)};
    std::vector<int> tops;
    tops.reserve(lines.size() + 1);
    int y = 0;
    for (const Line& line : lines) {
        tops.push_back(y);
        y += line.isHeader ? headerHeights[line.first ? 1 : 0] : rowHeight;
    }
    tops.push_back(y);

    lines_ = std::move(lines);
    tops_ = std::move(tops);
    index_ = std::move(index);
    lists_ = lists;
    now_ = now;
    calendar_ = LocalCalendar::current();
    // The column is made as tall as the whole list, whether or not its widgets exist.
    column_->setListHeight(tops_.back());
    {
        // The viewport's new height is placed below, with the motion of this refresh.
        const QScopedValueRollback<bool> placing(placing_, true);
        // A section's heading and its first row make one line: the view never ends on a heading.
        std::vector<int> ends;
        ends.reserve(lines_.size());
        for (size_t i = 0; i < lines_.size(); ++i) {
            if (!lines_[i].isHeader) {
                // Every line has a following entry in tops_ because of the final list-end entry,
                // so i + 1 stays in range.
                ends.push_back(tops_[i + 1]);
            }
        }
        list_->setLineEnds(std::move(ends));
    }
    place(animated, oldTops);
}

PlannerListItem* PlannerTasksTab::make(const Line& line) {
    // Items are children of the column.
    PlannerListItem* item = nullptr;
    if (line.isHeader) {
        item = new PlannerSectionHeader(page_, column_);
    } else {
        item = new PlannerTaskRow(page_, column_);
    }
    // A widget that came to rest out of view goes.
    connect(item, &PlannerListItem::settled, this, [this] { place(); });
    return item;
}

void PlannerTasksTab::bind(PlannerListItem* item, const Line& line) {
    if (line.isHeader) {
        static_cast<PlannerSectionHeader*>(item)->set(line.title, line.danger, line.first);
    } else {
        // calendar_ is filled by refresh() before lines_ can hold any line, and lists_, now_ and
        // epoch_ are also the values from the last refresh.
        static_cast<PlannerTaskRow*>(item)->set(line.task, line.done, lists_, now_, *calendar_,
                                                epoch_);
    }
}

void PlannerTasksTab::place(bool animated, const QHash<QString, int>& oldTops) {
    // Resizing, moving or showing widgets can trigger scroll, resize or settled signals that call
    // back here, so a nested call returns at once.
    if (placing_) {
        return;
    }
    const QScopedValueRollback<bool> placing(placing_, true);
    // The part of the list the view shows; one not laid out yet shows its top.
    const int top = -column_->mapTo(list_->viewport(), QPoint()).y();
    // The band in view is at least 1 px high, even for a viewport of height 0.
    const int bottom = top + std::max(1, list_->viewport()->height());
    // Plain locals, not a structured binding: lambdas capture them in every compiler.
    const RowsInView band = RowsInView::inBand(tops_, top, bottom);
    const qsizetype first = band.first;
    const qsizetype end = band.end;
    // Lines first up to but not including end are in view.
    const auto inView = [&](qsizetype at) { return at >= first && at < end; };
    const auto drop = [](PlannerListItem* item) {
        // Later: the click that moved the list may still be on its way to the widget.
        item->hide();
        item->deleteLater();
    };

    // Widgets at rest out of view go before any widget moves, so one that slides under a
    // pointer that did not move is not taken for hovered.
    for (auto it = items_.begin(); it != items_.end();) {
        // Skipped when animated, so that moving widgets keep their places and the final pass below
        // drops them once their moves are set.
        if (!animated && !inView(index_.value(it.key())) && !it.value()->isMoving()) {
            drop(it.value());
            it = items_.erase(it);
        } else {
            ++it;
        }
    }
    // Every kept widget is re-bound (which repaints only on a change), resized to its line's
    // height and placed at its top, sliding there when animated.
    const int width = column_->width();
    const auto fitSize = [width](PlannerListItem* item, int height) {
        if (item->width() != width || item->height() != height) {
            item->resize(width, height);
        }
    };
    for (auto it = items_.cbegin(); it != items_.cend(); ++it) {
        const auto at = static_cast<size_t>(index_.value(it.key()));
        bind(it.value(), lines_[at]);
        fitSize(it.value(), tops_[at + 1] - tops_[at]);
        it.value()->place(tops_[at], animated);
    }
    // Lines in view that have no widget yet get a new one.
    for (qsizetype i = first; i < end; ++i) {
        const Line& line = lines_[static_cast<size_t>(i)];
        if (items_.contains(line.key)) {
            continue;
        }
        const auto at = static_cast<size_t>(i);
        PlannerListItem* item = make(line);
        bind(item, line);
        fitSize(item, tops_[at + 1] - tops_[at]);
        const auto was = oldTops.constFind(line.key);
        if (was != oldTops.cend()) {
            // It was in the list already, out of view: it slides in from there.
            item->appear(false);
            item->place(*was, false);
            item->place(tops_[at], animated);
        } else {
            // A line new to the list appears in place, faded in when animated.
            item->appear(animated);
            item->place(tops_[at], false);
        }
        item->show();
        items_.insert(line.key, item);
    }
    // What has come to rest out of view, or did not have to move at all, goes too.
    for (auto it = items_.begin(); it != items_.end();) {
        if (!inView(index_.value(it.key())) && !it.value()->isMoving()) {
            drop(it.value());
            it = items_.erase(it);
        } else {
            ++it;
        }
    }
}

QStringList PlannerTasksTab::placeholderTexts() const {
    return static_cast<PlannerParts::Placeholder*>(placeholder_)->texts();
}

QString PlannerTasksTab::leftOutText() const {
    // Empty while the foot line is hidden within the tab.
    return leftOut_->isVisibleTo(this) ? leftOut_->text() : QString();
}

QList<QWidget*> PlannerTasksTab::items() const {
    // items_ is a hash with no order, so the widgets are sorted by their line index to give list
    // order.
    std::vector<std::pair<qsizetype, QWidget*>> byLine;
    byLine.reserve(static_cast<size_t>(items_.size()));
    for (auto it = items_.cbegin(); it != items_.cend(); ++it) {
        byLine.emplace_back(index_.value(it.key()), it.value());
    }
    std::sort(byLine.begin(), byLine.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<QWidget*> out;
    for (const auto& [at, item] : byLine) {
        out << item;
    }
    return out;
}

QList<PlannerTaskRow*> PlannerTasksTab::rows() const {
    QList<PlannerTaskRow*> out;
    for (QWidget* item : items()) {
        if (auto* row = qobject_cast<PlannerTaskRow*>(item)) {
            out << row;
        }
    }
    return out;
}

QList<PlannerSectionHeader*> PlannerTasksTab::headers() const {
    QList<PlannerSectionHeader*> out;
    for (QWidget* item : items()) {
        if (auto* header = qobject_cast<PlannerSectionHeader*>(item)) {
            out << header;
        }
    }
    return out;
}

QList<QWidget*> PlannerTasksTab::leavingItems() const {
    QList<QWidget*> out;
    // Leaving widgets are no longer in items_, but they stay children of the column until they go,
    // so they are found there.
    for (PlannerListItem* item :
         column_->findChildren<PlannerListItem*>(Qt::FindDirectChildrenOnly)) {
        if (item->isLeaving() && !item->isHidden()) {
            out << item;
        }
    }
    return out;
}

PlannerTaskRow* PlannerTasksTab::row(const QString& taskID, bool done) const {
    // The key has the same form that refresh() uses for row lines.
    return qobject_cast<PlannerTaskRow*>(
        items_.value((done ? QStringLiteral("done:") : QStringLiteral("open:")) + taskID));
}

// ---- Column.

PlannerTasksColumn::PlannerTasksColumn() {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void PlannerTasksColumn::setListHeight(int height) {
    // Refits at once, because a leaving item may still keep the column taller than the new list.
    listHeight_ = height;
    fit();
}

// The height is the larger of the list end and the bottom of any visible leaving item;
// geometry().bottom() + 1 is the item's exclusive bottom, so for a list of 200 and an item at 190
// that is 26 high, the height becomes 216. Layouts are told only when the height really changes.
void PlannerTasksColumn::fit() {
    int h = listHeight_;
    for (PlannerListItem* item : findChildren<PlannerListItem*>(Qt::FindDirectChildrenOnly)) {
        if (item->isLeaving() && !item->isHidden()) {
            h = std::max(h, item->geometry().bottom() + 1);
        }
    }
    if (h != height_) {
        height_ = h;
        updateGeometry();
    }
}

void PlannerTasksColumn::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only a width change is signalled, since the tab resizes every item to the column's width.
    if (event->size().width() != event->oldSize().width()) {
        emit widthChanged();
    }
}

} // namespace quillmere
