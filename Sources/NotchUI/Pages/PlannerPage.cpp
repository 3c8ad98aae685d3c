#include "NotchUI/Pages/PlannerPage.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/NotchState.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Support/Scheduler.h"
#include "NotchUI/Components/PillButton.h"
#include "NotchUI/Design/Fonts.h"
#include "NotchUI/Design/Metric.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Pages/FollowAppearance.h"
#include "NotchUI/Pages/PlannerDayTab.h"
#include "NotchUI/Pages/PlannerPageParts.h"
#include "NotchUI/Pages/PlannerTasksTab.h"
#include "NotchUI/Pages/ToolsChip.h"

#include <QBoxLayout>
#include <QLabel>

#include <cmath>

namespace quillmere {

namespace {

const Appearance& look() {
    return Appearance::shared();
}

int rounded(double value) {
    return static_cast<int>(std::lround(value));
}

} // namespace

PlannerPage::PlannerPage(AppModel& model, Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), model_(model), scheduler_(scheduler), weakModel_(&model) {
    auto* page = new QVBoxLayout(this);

    toolbar_ = new QWidget(this);
    auto* bar = new QHBoxLayout(toolbar_);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(8);
    bar->addStretch(1);
    bar->addSpacing(8);
    count_ = new QLabel(toolbar_);
    count_->setTextFormat(Qt::PlainText);
    bar->addWidget(count_, 0, Qt::AlignVCenter);
    findHour_ = new PillButton([this] { findHour(); }, toolbar_);
    findHour_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    findHour_->setInsets(9, 5);
    findHour_->setToolTip(PlannerParts::plainToolTip(
        L10n::text(QStringLiteral("planner.findHour.help"),
                   QStringLiteral("Поставить час фокуса в ближайшее свободное окно"))));
    bar->addWidget(findHour_, 0, Qt::AlignVCenter);
    page->addWidget(toolbar_);

    tasks_ = new PlannerTasksTab(*this, this);
    page->addWidget(tasks_, 1);
    day_ = new PlannerDayTab(*this, this);
    page->addWidget(day_, 1);

    const auto refreshTab = [this] {
        if (model_.plannerTab() == AppModel::PlannerTab::day) {
            day_->refresh();
        } else {
            tasks_->refresh();
        }
    };
    const auto refreshAll = [this, refreshTab] {
        refreshTab();
        refreshToolbar();
    };
    for (auto signal :
         {&AppModel::tickChanged, &AppModel::tasksChanged, &AppModel::completedTasksChanged,
          &AppModel::reminderAccessChanged, &AppModel::eventsChanged, &AppModel::focusBlocksChanged,
          &AppModel::calendarAccessChanged}) {
        connect(&model_, signal, this, refreshAll);
    }
    connect(&model_, &AppModel::plannerTabChanged, this, [this, refreshAll] {
        refreshChips();
        refreshAll();
    });
    connect(&model_, &AppModel::enabledTabsChanged, this, [this] {
        refreshChips();
        refreshToolbar();
    });
    // The page leaves the panel when it collapses: the done group starts empty next time.
    connect(&model_.state(), &NotchState::modeChanged, this, [this] {
        if (model_.state().mode() != NotchMode::expanded) {
            model_.forgetCompletedTasks();
        }
    });
    followAppearance(this, [this] { restyle(); });
    restyle();
}

PlannerPage::~PlannerPage() {
    // Leaving the panel (switched off, or dropped after a collapse).
    if (weakModel_) {
        weakModel_->forgetCompletedTasks();
    }
}

void PlannerPage::restyle() {
    const int pad = rounded(Metric::hPad());
    layout()->setContentsMargins(pad, 0, pad, 0);
    static_cast<QBoxLayout*>(layout())->setSpacing(rounded(look().padding(8)));
    toolbar_->setFixedHeight(rounded(Metric::toolbarHeight()));
    count_->setFont(Fonts::font(look().fontSize(11), QFont::Normal));
    QPalette colors = count_->palette();
    colors.setColor(QPalette::WindowText, Palette::textTertiary());
    count_->setPalette(colors);
    findHour_->setFill(Palette::surface());
    refreshChips();
    refreshToolbar();
    tasks_->refresh();
    day_->refresh();
}

void PlannerPage::refreshChips() {
    const QList<AppModel::PlannerTab> tabs = model_.plannerTabs();
    auto* bar = static_cast<QHBoxLayout*>(toolbar_->layout());
    if (tabs != chipTabs_) {
        qDeleteAll(chips_);
        chips_.clear();
        for (qsizetype i = 0; i < tabs.size(); ++i) {
            const AppModel::PlannerTab tab = tabs[i];
            auto* chip = new ToolsChip(symbol(tab), title(tab), toolbar_);
            connect(chip, &QAbstractButton::clicked, this,
                    [this, tab] { model_.setPlannerTab(tab); });
            bar->insertWidget(static_cast<int>(i), chip, 0, Qt::AlignVCenter);
            chips_ << chip;
        }
        chipTabs_ = tabs;
    }
    for (qsizetype i = 0; i < chips_.size(); ++i) {
        const bool selected = chipTabs_[i] == model_.plannerTab();
        if (selected != chips_[i]->isSelected()) {
            chips_[i]->setSelected(selected, isVisible());
        }
    }
}

void PlannerPage::refreshToolbar() {
    const bool onDay = model_.plannerTab() == AppModel::PlannerTab::day;
    tasks_->setVisible(!onDay);
    day_->setVisible(onDay);

    // The sections hold every open task once.
    const qsizetype open = !onDay && model_.reminderAccess() == ReminderAccess::granted
                               ? model_.openTasks().size()
                               : 0;
    count_->setText(QString::number(open));
    count_->setVisible(open > 0);

    findHour_->setVisible(onDay);
    if (onDay) {
        const QFont text = Fonts::font(look().fontSize(11), QFont::DemiBold);
        if (noRoom_) {
            findHour_->setParts(
                {{{},
                  L10n::text(QStringLiteral("planner.noRoom"), QStringLiteral("Часа сегодня нет")),
                  text,
                  Palette::textSecondary()}},
                4);
        } else {
            findHour_->setParts(
                {{QStringLiteral("plus"),
                  {},
                  Fonts::font(look().fontSize(9), QFont::Bold),
                  Palette::textPrimary()},
                 {{},
                  L10n::text(QStringLiteral("planner.findHour"), QStringLiteral("Найти час")),
                  text,
                  Palette::textPrimary()}},
                4);
        }
    }
}

QString PlannerPage::countText() const {
    return count_->isHidden() ? QString() : count_->text();
}

void PlannerPage::hover(const QString& key, bool inside) {
    if (inside) {
        if (hovered_ != key) {
            hovered_ = key;
            emit hoveredChanged();
        }
    } else if (hovered_ == key) {
        hovered_.reset();
        emit hoveredChanged();
    }
}

void PlannerPage::findHour() {
    if (model_.proposeFocusBlock(3600)) {
        if (noRoom_) {
            noRoom_.reset();
            refreshToolbar();
        }
        return;
    }
    const QUuid token = QUuid::createUuid();
    noRoom_ = token;
    refreshToolbar();
    // The wait may outlive the page.
    const QPointer<PlannerPage> page(this);
    scheduler_.after(flashSeconds, [page, token] {
        if (page && page->noRoom_ == token) {
            page->noRoom_.reset();
            page->refreshToolbar();
        }
    });
}

void PlannerPage::setFailed(std::optional<Flash> flash) {
    if (flash != failed_) {
        failed_ = std::move(flash);
        emit failedChanged();
    }
}

void PlannerPage::toggle(const NotchTask& task) {
    if (model_.toggleTask(task.id)) {
        if (failed_ && failed_->id == task.id) {
            setFailed(std::nullopt);
        }
        return;
    }
    const Flash flash{task.id, QUuid::createUuid()};
    setFailed(flash);
    const QPointer<PlannerPage> page(this);
    scheduler_.after(flashSeconds, [page, flash] {
        if (page && page->failed_ == flash) {
            page->setFailed(std::nullopt);
        }
    });
}

} // namespace quillmere
