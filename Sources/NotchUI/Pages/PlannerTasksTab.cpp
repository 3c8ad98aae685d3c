#include "NotchUI/Pages/PlannerTasksTab.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Support/LocalCalendar.h"
#include "NotchUI/Components/FadingScrollView.h"
#include "NotchUI/Design/AppearanceRefresh.h"
#include "NotchUI/Design/Fonts.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Design/SymbolIcon.h"
#include "NotchUI/Design/Typo.h"
#include "NotchUI/Pages/PlannerPage.h"
#include "NotchUI/Pages/PlannerPageParts.h"

#include <QBoxLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

constexpr double rowInsetH = 5;
constexpr double rowInsetV = 2;
constexpr double rowSpacing = 6;
constexpr double checkSide = 22;

const Appearance& look() {
    return Appearance::shared();
}

QFont headerFont() {
    QFont font = Fonts::font(look().fontSize(10), QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    return font;
}

QFont titleFont() {
    return Fonts::font(look().fontSize(13), QFont::Normal);
}

QFont smallFont(QFont::Weight weight) {
    return Fonts::font(look().fontSize(11), weight);
}

QString refusalText() {
    return L10n::text(QStringLiteral("planner.toggleFailed"),
                      QStringLiteral("Напоминания не приняли отметку"));
}

// The round check button at the row's leading edge; the whole square takes the click.
class CheckButton final : public QAbstractButton {
public:
    explicit CheckButton(QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(static_cast<int>(checkSide), static_cast<int>(checkSide));
    }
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
        painter.setRenderHint(QPainter::Antialiasing);
        const double size = look().fontSize(13);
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

PlannerSectionHeader::PlannerSectionHeader(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    refreshOnAppearanceChange(this);
}

void PlannerSectionHeader::set(const QString& title, bool danger, bool first) {
    if (title == title_ && danger == danger_ && first == first_) {
        return;
    }
    const bool resized = first != first_;
    title_ = title;
    danger_ = danger;
    first_ = first;
    if (resized) {
        updateGeometry();
    }
    update();
}

QColor PlannerSectionHeader::tint() const {
    return danger_ ? Palette::danger() : Palette::textTertiary();
}

double PlannerSectionHeader::topMargin() const {
    return first_ ? 0 : look().padding(6);
}

QSize PlannerSectionHeader::sizeHint() const {
    const double h = topMargin() + QFontMetricsF(headerFont()).height() + 2;
    return {100, static_cast<int>(std::ceil(h))};
}

void PlannerSectionHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QFont font = headerFont();
    const QFontMetricsF metrics(font);
    const double room = std::max(0.0, width() - 2 * rowInsetH);
    painter.setFont(font);
    painter.setPen(tint());
    painter.drawText(QRectF(rowInsetH, topMargin(), room + 1, metrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(title_, Qt::ElideRight, room));
}

// ---- Row.

PlannerTaskRow::PlannerTaskRow(PlannerPage& page, QWidget* parent)
    : QWidget(parent), page_(page), check_(new CheckButton(this)) {
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(check_, &QAbstractButton::clicked, this, [this] {
        // The press may move the row; the page works on a copy.
        const NotchTask task = task_;
        page_.toggle(task);
    });
    connect(&page_, &PlannerPage::hoveredChanged, this, qOverload<>(&QWidget::update));
    connect(&page_, &PlannerPage::failedChanged, this, qOverload<>(&QWidget::update));
    refreshOnAppearanceChange(this);
}

void PlannerTaskRow::set(const NotchTask& task, bool done, bool lists, Date now,
                         const LocalCalendar& calendar) {
    std::optional<QString> due;
    bool overdue = false;
    if (!done) {
        due = task.dueLabel(now, calendar);
        overdue = task.isOverdue(now, calendar);
    }
    if (task == task_ && done == done_ && lists == lists_ && due == due_ && overdue == overdue_) {
        return;
    }
    const bool tipChanged = lists != lists_ || task.listTitle != task_.listTitle;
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
    if (tipChanged || toolTip().isEmpty() == lists_) {
        // List names come from other programs' files: shown literally.
        setToolTip(lists_ ? PlannerParts::plainToolTip(task_.listTitle) : QString());
    }
    update();
}

QString PlannerTaskRow::key() const {
    return QStringLiteral("task:") + task_.id;
}

bool PlannerTaskRow::isHovered() const {
    return page_.hovered() == key();
}

bool PlannerTaskRow::isFlashing() const {
    return page_.failed() && page_.failed()->id == task_.id;
}

QString PlannerTaskRow::titleShown() const {
    return isFlashing() ? refusalText() : PlannerParts::oneLine(task_.title);
}

QColor PlannerTaskRow::titleColor() const {
    if (isFlashing()) {
        return Palette::textSecondary();
    }
    return done_ ? Palette::textTertiary() : Palette::textPrimary();
}

bool PlannerTaskRow::isStruck() const {
    return done_ && !isFlashing();
}

std::optional<QString> PlannerTaskRow::markShown() const {
    return done_ ? std::nullopt : task_.priorityMark();
}

QColor PlannerTaskRow::dueColor() const {
    return overdue_ ? Palette::danger() : Palette::textTertiary();
}

QSize PlannerTaskRow::sizeHint() const {
    const double h = std::max(checkSide, QFontMetricsF(titleFont()).height()) + 2 * rowInsetV;
    return {200, static_cast<int>(std::ceil(h))};
}

void PlannerTaskRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    check_->move(static_cast<int>(rowInsetH), (height() - check_->height()) / 2);
}

void PlannerTaskRow::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    page_.hover(key(), true);
}

void PlannerTaskRow::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    page_.hover(key(), false);
}

void PlannerTaskRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isHovered()) {
        QPainterPath shape;
        const double radius = look().innerRadius(8);
        shape.addRoundedRect(QRectF(rect()), radius, radius);
        painter.fillPath(shape, Palette::surface());
    }
    const double mid = height() / 2.0;
    double x = rowInsetH + checkSide + rowSpacing;
    double right = width() - rowInsetH;

    if (const std::optional<QString> due = dueShown()) {
        const QFont font = smallFont(QFont::Normal);
        const QFontMetricsF metrics(font);
        const double w = std::ceil(metrics.horizontalAdvance(*due));
        painter.setFont(font);
        painter.setPen(dueColor());
        painter.drawText(QRectF(right - w, 0, w + 1, height()),
                         Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, *due);
        right -= w + rowSpacing;
    }
    if (const std::optional<QString> mark = markShown()) {
        const QFont font = smallFont(QFont::DemiBold);
        const double w = std::ceil(QFontMetricsF(font).horizontalAdvance(*mark));
        painter.setFont(font);
        painter.setPen(Palette::color(task_.color));
        painter.drawText(QRectF(x, 0, w + 1, height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, *mark);
        x += w + rowSpacing;
    }
    const QFont font = titleFont();
    const QFontMetricsF metrics(font);
    const double room = std::max(0.0, right - x);
    const QString shown = metrics.elidedText(titleShown(), Qt::ElideRight, room);
    painter.setFont(font);
    painter.setPen(titleColor());
    painter.drawText(QRectF(x, 0, room + 1, height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    if (isStruck()) {
        const double w = metrics.horizontalAdvance(shown);
        const double baseline = mid - metrics.height() / 2 + metrics.ascent();
        const double y = baseline - metrics.strikeOutPos();
        painter.setPen(QPen(Palette::textTertiary(), 1));
        painter.drawLine(QPointF(x, y), QPointF(x + w, y));
    }
}

// ---- Tab.

PlannerTasksTab::PlannerTasksTab(PlannerPage& page, QWidget* parent)
    : QWidget(parent), page_(page) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    placeholder_ = new PlannerParts::Placeholder({}, {}, {}, 5, this);
    stack->addWidget(placeholder_, 1);
    column_ = new QWidget;
    auto* column = new QVBoxLayout(column_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    list_ = new FadingScrollView(18, column_, this);
    stack->addWidget(list_, 1);
}

void PlannerTasksTab::refresh() {
    AppModel& model = page_.model();
    const QList<TaskSection> sections = model.taskSections();
    const QList<NotchTask>& done = model.completedTasks();
    auto* placeholder = static_cast<PlannerParts::Placeholder*>(placeholder_);

    switch (model.reminderAccess()) {
    case ReminderAccess::unknown:
        shown_ = Shown::unknown;
        placeholder->set(QStringLiteral("checklist"),
                         L10n::text(QStringLiteral("planner.unknown"),
                                    QStringLiteral("Напоминания ещё не подключены")),
                         L10n::text(QStringLiteral("planner.unknown.hint"),
                                    QStringLiteral("Разрешите доступ к Напоминаниям — задачи "
                                                   "появятся здесь")));
        break;
    case ReminderAccess::denied:
        // The desktop has no privacy settings to open: the text alone.
        shown_ = Shown::noAccess;
        placeholder->set({},
                         L10n::text(QStringLiteral("planner.noAccess"),
                                    QStringLiteral("Нет доступа к Напоминаниям")),
                         {});
        break;
    case ReminderAccess::granted:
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
    placeholder_->setVisible(shown_ != Shown::list);
    list_->setVisible(shown_ == Shown::list);

    QHash<QString, QWidget*> kept;
    QList<QWidget*> order;
    if (shown_ == Shown::list) {
        QSet<QString> listTitles;
        for (const NotchTask& task : model.tasks()) {
            listTitles.insert(task.listTitle);
        }
        for (const NotchTask& task : done) {
            listTitles.insert(task.listTitle);
        }
        const bool lists = listTitles.size() >= 2;
        const Date now = model.tick();
        const LocalCalendar calendar = LocalCalendar::current();

        const auto header = [&](const QString& key, const QString& title, bool danger, bool first) {
            auto* item = static_cast<PlannerSectionHeader*>(items_.take(key));
            if (!item) {
                item = new PlannerSectionHeader(column_);
            }
            item->set(title, danger, first);
            kept.insert(key, item);
            order << item;
        };
        const auto row = [&](const QString& key, const NotchTask& task, bool isDone) {
            if (kept.contains(key)) {
                return;
            }
            auto* item = static_cast<PlannerTaskRow*>(items_.take(key));
            if (!item) {
                item = new PlannerTaskRow(page_, column_);
            }
            item->set(task, isDone, lists, now, calendar);
            kept.insert(key, item);
            order << item;
        };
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
    for (QWidget* gone : std::as_const(items_)) {
        // It may be the row whose button is being handled.
        gone->hide();
        gone->deleteLater();
    }
    items_ = kept;
    if (order != order_) {
        auto* column = static_cast<QVBoxLayout*>(column_->layout());
        while (column->count() > 0) {
            delete column->takeAt(0);
        }
        for (QWidget* item : std::as_const(order)) {
            column->addWidget(item);
            item->show();
        }
        order_ = order;
    }
}

QStringList PlannerTasksTab::placeholderTexts() const {
    return static_cast<PlannerParts::Placeholder*>(placeholder_)->texts();
}

QList<PlannerTaskRow*> PlannerTasksTab::rows() const {
    QList<PlannerTaskRow*> out;
    for (QWidget* item : order_) {
        if (auto* row = qobject_cast<PlannerTaskRow*>(item)) {
            out << row;
        }
    }
    return out;
}

QList<PlannerSectionHeader*> PlannerTasksTab::headers() const {
    QList<PlannerSectionHeader*> out;
    for (QWidget* item : order_) {
        if (auto* header = qobject_cast<PlannerSectionHeader*>(item)) {
            out << header;
        }
    }
    return out;
}

PlannerTaskRow* PlannerTasksTab::row(const QString& taskID, bool done) const {
    return qobject_cast<PlannerTaskRow*>(
        items_.value((done ? QStringLiteral("done:") : QStringLiteral("open:")) + taskID));
}

} // namespace quillmere
