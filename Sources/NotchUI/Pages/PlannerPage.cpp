/*
 * Builds the planner page: a toolbar with tab chips, an open-task count and the find-hour button,
 * above a host holding the tasks tab and the day tab. Model signals refresh the shown tab and the
 * toolbar, and ticks go to the shown tab's `tick`. A tab change cross-fades, through pictures of
 * both tabs, only when a chip was pressed. The page keeps the one hovered key its rows share. It
 * sets `animatesChanges_` only around its own model edits, so tabs animate only those. Its brief
 * flashes (no room, a failed toggle) are cleared after `flashSeconds` only if they are still the
 * same flash, matched by a fresh token.
 */
#include "NotchUI/Pages/PlannerPage.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/NotchState.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Support/Scheduler.h"
#include "NotchCore/Support/SystemClock.h"
#include "NotchUI/Components/PartsRow.h"
#include "NotchUI/Components/PillButton.h"
#include "NotchUI/Design/AnimatedValue.h"
#include "NotchUI/Design/Fonts.h"
#include "NotchUI/Design/Metric.h"
#include "NotchUI/Design/Motion.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Pages/FollowAppearance.h"
#include "NotchUI/Pages/FollowTicks.h"
#include "NotchUI/Pages/PlannerDayTab.h"
#include "NotchUI/Pages/PlannerPageParts.h"
#include "NotchUI/Pages/PlannerTasksTab.h"
#include "NotchUI/Pages/ToolsChip.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

int rounded(double value) {
    return static_cast<int>(std::lround(value));
}

// Both tabs in one place, one over the other, so that one can fade out over the other fading
// in. The shown tab decides the size the area asks for.
class TabHost final : public QWidget {
public:
    explicit TabHost(QWidget* parent) : QWidget(parent) {}

    void setShown(QWidget* tab) {
        if (tab != shown_) {
            shown_ = tab;
            updateGeometry();
        }
    }
    // Only the shown tab's hints count, so the hidden tab's size never sets the area's size.
    QSize sizeHint() const override { return shown_ ? shown_->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return shown_ ? shown_->minimumSizeHint() : QSize(); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // Every direct child fills the host, so both tabs and the picture overlay lie exactly over
        // one another.
        for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            child->setGeometry(rect());
        }
    }

private:
    QWidget* shown_ = nullptr;
};

// The tabs' cross-fade: a picture of each tab, taken once, laid over both tabs while they are
// hidden. Live tabs under opacity effects would nest those effects over their lists' bottom fade,
// which Qt cannot paint ("A paint device can only be painted by one painter at a time").
class TabPictures final : public QWidget {
public:
    TabPictures(QPixmap from, QPixmap to, QWidget* parent)
        : QWidget(parent), from_(std::move(from)), to_(std::move(to)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Takes the host's rectangle at creation. The host's resize then keeps it filling the
        // host, since it is a direct child.
        setGeometry(parent->rect());
    }

    void setShare(double share) {
        if (share != share_) {
            share_ = share;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Old picture at 1 − share, new picture at share: at 0.25 the old one shows at 0.75 and
        // the new one at 0.25.
        painter.setOpacity(1 - share_);
        painter.drawPixmap(0, 0, from_);
        painter.setOpacity(share_);
        painter.drawPixmap(0, 0, to_);
    }

private:
    QPixmap from_;
    QPixmap to_;
    double share_ = 0;
};

// What `tab` shows now, over nothing: the panel shows through as it does around the live tab.
QPixmap picture(QWidget* tab) {
    const qreal ratio = tab->devicePixelRatioF();
    // Sized in device pixels: a 300×200 tab at ratio 2 gives a 600×400 pixmap.
    QPixmap out(tab->size() * ratio);
    out.setDevicePixelRatio(ratio);
    out.fill(Qt::transparent);
    // Renders without the window background, so the transparent fill stays wherever the tab paints
    // nothing.
    tab->render(&out, QPoint(), QRegion(), QWidget::DrawChildren);
    return out;
}

// The find-an-hour button, whose label can change with a cross-fade: the old label fades out
// while the new one fades in, and the capsule takes the new label's width along the way.
class FadingPillButton final : public PillButton {
public:
    FadingPillButton(std::function<void()> action, double horizontal, double vertical,
                     const Clock& clock, QWidget* parent)
        : PillButton(std::move(action), parent), fade_(new AnimatedValue(1, this, &clock)) {
        setInsets(horizontal, vertical);
        connect(fade_, &AnimatedValue::valueChanged, this, [this] {
            if (!fade_->isAnimating() && fade_->value() >= 1) {
                // At rest it paints as a plain pill button.
                from_.clear();
            }
            updateGeometry();
            update();
        });
    }

    double fade() const { return fade_->value(); }

    void showLabel(const QList<Part>& parts, double spacing, const Animation& motion) {
        if (parts == this->parts() && spacing == spacing_) {
            return;
        }
        // A fade in flight ends where it is going before the next one starts.
        fade_->setValue(1);
        // The old label is kept for a fade only when the motion is not instant, the button is
        // visible and it had a label; otherwise the label changes at once.
        if (!motion.isInstant() && isVisible() && !this->parts().isEmpty()) {
            from_ = this->parts();
            fromSpacing_ = spacing_;
            fromWidth_ = width();
        }
        spacing_ = spacing;
        setParts(parts, spacing);
        if (!from_.isEmpty()) {
            fade_->setValue(0);
            fade_->animateTo(1, motion);
        }
    }

    QSize sizeHint() const override {
        QSize size = PillButton::sizeHint();
        if (!from_.isEmpty()) {
            const double share = std::clamp(fade_->value(), 0.0, 1.0);
            // Width moves from the old width to the new one: old 80, new 120 and share 0.5 give
            // 100.
            size.setWidth(rounded(fromWidth_ + (size.width() - fromWidth_) * share));
        }
        return size;
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        if (from_.isEmpty()) {
            PillButton::paintEvent(event);
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF frame(rect());
        const double radius = frame.height() / 2;
        painter.setPen(Qt::NoPen);
        // During a fade the capsule is drawn here instead of by the base class, so that both
        // labels can go over one background.
        painter.setBrush(fill());
        painter.drawRoundedRect(frame, radius, radius);
        const double share = std::clamp(fade_->value(), 0.0, 1.0);
        paintLabel(painter, from_, fromSpacing_, 1 - share);
        paintLabel(painter, parts(), spacing_, share);
    }

private:
    // One label centred in the capsule, as the pill button draws it, at `opacity`.
    void paintLabel(QPainter& painter, const QList<Part>& parts, double spacing,
                    double opacity) const {
        if (opacity <= 0) {
            return;
        }
        painter.save();
        painter.setOpacity(opacity);
        PartsRow::paint(painter, QRectF(rect()), parts, spacing);
        painter.restore();
    }

    AnimatedValue* fade_;
    double spacing_ = 0;
    QList<Part> from_;
    double fromSpacing_ = 0;
    int fromWidth_ = 0;
};

} // namespace

PlannerPage::PlannerPage(AppModel& model, Scheduler& scheduler, const Clock* clock, QWidget* parent)
    : QWidget(parent), model_(model), scheduler_(scheduler),
      clock_(clock ? *clock : SystemClock::shared()), weakModel_(&model) {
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
    findHour_ = new FadingPillButton([this] { findHour(); }, 9, 5, clock_, toolbar_);
    findHour_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    findHour_->setToolTip(PlannerParts::plainToolTip(
        L10n::text(QStringLiteral("planner.findHour.help"),
                   QStringLiteral("Поставить час фокуса в ближайшее свободное окно"))));
    bar->addWidget(findHour_, 0, Qt::AlignVCenter);
    page->addWidget(toolbar_);

    content_ = new TabHost(this);
    tasks_ = new PlannerTasksTab(*this, content_);
    day_ = new PlannerDayTab(*this, content_);
    page->addWidget(content_, 1);
    tabFade_ = new AnimatedValue(1, this, &clock_);
    connect(tabFade_, &AnimatedValue::valueChanged, this, &PlannerPage::followTabFade);
    // The first tab shows at once, without a fade.
    showTab(false);

    const auto onDay = [this] { return model_.plannerTab() == AppModel::PlannerTab::day; };
    const auto refreshAll = [this, onDay] {
        if (onDay()) {
            day_->refresh();
        } else {
            tasks_->refresh();
        }
        refreshToolbar();
    };
    for (auto signal : {&AppModel::tasksChanged, &AppModel::completedTasksChanged,
                        &AppModel::reminderAccessChanged, &AppModel::tasksLeftOutChanged,
                        &AppModel::eventsChanged, &AppModel::focusBlocksChanged,
                        &AppModel::calendarAccessChanged}) {
        // Each of these model changes refreshes only the shown tab, plus the toolbar.
        connect(&model_, signal, this, refreshAll);
    }
    // A tick changes neither the toolbar nor, mostly, the tab: the tab works out what moved.
    followTicks(this, model_, NotchPage::planner, [this, onDay] {
        if (onDay()) {
            day_->tick();
        } else {
            tasks_->tick();
        }
    });
    connect(&model_, &AppModel::plannerTabChanged, this, [this, refreshAll] {
        refreshChips();
        // `chipPressed_` is true only while a chip's click handler runs, so only a chip press
        // animates the tab change.
        showTab(chipPressed_);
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
    static_cast<QBoxLayout*>(layout())->setSpacing(rounded(Appearance::shared().padding(8)));
    toolbar_->setFixedHeight(rounded(Metric::toolbarHeight()));
    count_->setFont(Fonts::font(Appearance::shared().fontSize(11), QFont::Normal));
    QPalette colors = count_->palette();
    colors.setColor(QPalette::WindowText, Palette::textTertiary());
    count_->setPalette(colors);
    findHour_->setFill(Palette::surface());
    refreshChips();
    refreshToolbar();
    // Both tabs are refreshed, not only the shown one, so the hidden tab already has the new look
    // when it shows.
    tasks_->refresh();
    day_->refresh();
}

void PlannerPage::refreshChips() {
    const QList<AppModel::PlannerTab> tabs = model_.plannerTabs();
    auto* bar = static_cast<QHBoxLayout*>(toolbar_->layout());
    // Chips are rebuilt only when the list of tabs changes. They go in at the front of the bar,
    // before the stretch.
    if (tabs != chipTabs_) {
        qDeleteAll(chips_);
        chips_.clear();
        for (qsizetype i = 0; i < tabs.size(); ++i) {
            const AppModel::PlannerTab tab = tabs[i];
            auto* chip = new ToolsChip(symbol(tab), title(tab), toolbar_);
            connect(chip, &QAbstractButton::clicked, this, [this, tab] {
                // Only a press fades the content; a tab set from elsewhere simply shows.
                chipPressed_ = true;
                model_.setPlannerTab(tab);
                chipPressed_ = false;
            });
            bar->insertWidget(static_cast<int>(i), chip, 0, Qt::AlignVCenter);
            chips_ << chip;
        }
        chipTabs_ = tabs;
    }
    for (qsizetype i = 0; i < chips_.size(); ++i) {
        const bool selected = chipTabs_[i] == model_.plannerTab();
        if (selected != chips_[i]->isSelected()) {
            // The selection animates only while the page is visible.
            chips_[i]->setSelected(selected, isVisible());
        }
    }
}

void PlannerPage::showTab(bool animated) {
    const bool onDay = model_.plannerTab() == AppModel::PlannerTab::day;
    QWidget* shown = onDay ? static_cast<QWidget*>(day_) : tasks_;
    QWidget* other = onDay ? static_cast<QWidget*>(tasks_) : day_;
    static_cast<TabHost*>(content_)->setShown(shown);
    // A fade in flight ends where it is going before the next one starts.
    tabFade_->setValue(1);
    followTabFade();
    const Animation motion = Motion::subtle();
    // Without animation, with an instant motion, while the page is hidden, or when the other tab
    // is not showing anyway, the tabs simply swap.
    if (!animated || motion.isInstant() || !isVisible() || other->isHidden()) {
        shown->show();
        other->hide();
        return;
    }
    leavingTab_ = other;
    // Taken while the leaving tab still shows.
    const QPixmap from = picture(other);
    // The entering tab is laid out by showing it and letting its layouts run.
    shown->show();
    // Posted layout requests are delivered now, so the entering tab is laid out before its picture
    // is taken.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QPixmap to = picture(shown);
    // Both live tabs stay hidden while the overlay cross-fades their pictures.
    shown->hide();
    other->hide();
    tabPictures_ = new TabPictures(from, to, content_);
    tabPictures_->show();
    tabPictures_->raise();
    tabFade_->setValue(0);
    tabFade_->animateTo(1, motion);
}

void PlannerPage::followTabFade() {
    if (!leavingTab_) {
        return;
    }
    const double shown = std::clamp(tabFade_->value(), 0.0, 1.0);
    // While the fade runs only the overlay changes. Once it has settled, the entering tab shows
    // live and the overlay is deleted; the leaving tab stays hidden.
    if (shown < 1 || tabFade_->isAnimating()) {
        static_cast<TabPictures*>(tabPictures_)->setShare(shown);
        return;
    }
    // Done: the entering tab shows itself again, live.
    QWidget* entering = leavingTab_ == tasks_ ? static_cast<QWidget*>(day_) : tasks_;
    entering->show();
    delete tabPictures_;
    tabPictures_ = nullptr;
    leavingTab_ = nullptr;
}

double PlannerPage::tabFade() const {
    return tabFade_->value();
}

void PlannerPage::refreshToolbar(bool animated) {
    const bool onDay = model_.plannerTab() == AppModel::PlannerTab::day;

    // The sections hold every open task once.
    const qsizetype open = !onDay && model_.reminderAccess() == ReminderAccess::granted
                               ? model_.openTasks().size()
                               : 0;
    count_->setText(QString::number(open));
    count_->setVisible(open > 0);

    findHour_->setVisible(onDay);
    if (onDay) {
        const QFont text = Fonts::font(Appearance::shared().fontSize(11), QFont::DemiBold);
        const Animation motion = animated ? Motion::subtle() : Animation::instant();
        auto* button = static_cast<FadingPillButton*>(findHour_);
        // While the no-room flash is set, the button shows only the no-room text; otherwise it
        // shows a plus symbol and the find-hour text.
        if (noRoom_) {
            button->showLabel(
                {{{},
                  L10n::text(QStringLiteral("planner.noRoom"), QStringLiteral("Часа сегодня нет")),
                  text,
                  Palette::textSecondary()}},
                4, motion);
        } else {
            button->showLabel(
                {{QStringLiteral("plus"),
                  {},
                  Fonts::font(Appearance::shared().fontSize(9), QFont::Bold),
                  Palette::textPrimary()},
                 {{},
                  L10n::text(QStringLiteral("planner.findHour"), QStringLiteral("Найти час")),
                  text,
                  Palette::textPrimary()}},
                4, motion);
        }
    }
}

double PlannerPage::findHourFade() const {
    return static_cast<FadingPillButton*>(findHour_)->fade();
}

QString PlannerPage::countText() const {
    return count_->isHidden() ? QString() : count_->text();
}

void PlannerPage::hover(const QString& key, bool inside) {
    // Only one key is kept. A leave from a row that is no longer the hovered key is ignored, so
    // entering a new row before the old row's leave arrives keeps the new key.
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
    // The flag is true only during the call, so refreshes that happen inside it animate the new
    // block.
    animatesChanges_ = true;
    const bool booked = model_.proposeFocusBlock(3600).has_value();
    animatesChanges_ = false;
    if (booked) {
        // A booking clears any no-room flash at once.
        if (noRoom_) {
            noRoom_.reset();
            refreshToolbar(true);
        }
        return;
    }
    const QUuid token = QUuid::createUuid();
    // A fresh token marks this flash, so a wait started by an earlier flash does not clear a later
    // one.
    noRoom_ = token;
    refreshToolbar(true);
    // The wait may outlive the page.
    const QPointer<PlannerPage> page(this);
    scheduler_.after(flashSeconds, [page, token] {
        // Acts only if the page still exists and this flash is still the one showing.
        if (page && page->noRoom_ == token) {
            page->noRoom_.reset();
            page->refreshToolbar(true);
        }
    });
}

void PlannerPage::removeBlock(const QString& id) {
    animatesChanges_ = true;
    model_.removeFocusBlock(id);
    animatesChanges_ = false;
}

void PlannerPage::setFailed(std::optional<Flash> flash) {
    if (flash != failed_) {
        failed_ = std::move(flash);
        emit failedChanged();
    }
}

void PlannerPage::toggle(const NotchTask& task) {
    animatesChanges_ = true;
    const bool moved = model_.toggleTask(task.id);
    animatesChanges_ = false;
    if (moved) {
        // A successful toggle clears a failure flash, but only if the flash is for this same task.
        if (failed_ && failed_->id == task.id) {
            setFailed(std::nullopt);
        }
        return;
    }
    // Each failure gets a new flash value, so only its own wait can clear it.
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
