/*
 * Lays out the tools page: a toolbar of one ToolsChip per enabled tab with a status item at its
 * right end, and below it the pane of the selected tab. The model drives it through signals. A tab
 * change reselects the chips and swaps the pane, and a change of enabled tabs rebuilds the chips.
 * Calculator memory, completed rounds and load snapshots refresh the status. onScreen_ records
 * whether the page is visible while the notch is expanded on the tools page; reportVisibility
 * passes each change to the model and to the animation of the timer and load panes.
 */
#include "NotchUI/Pages/ToolsPage.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/NotchState.h"
#include "NotchCore/Support/Format.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/System/LoadMonitor.h"
#include "NotchCore/Tools/CalculatorModel.h"
#include "NotchCore/Tools/TimerService.h"
#include "NotchUI/Design/Fonts.h"
#include "NotchUI/Design/OpaqueLayer.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Design/SymbolIcon.h"
#include "NotchUI/Pages/CalculatorPane.h"
#include "NotchUI/Pages/FollowAppearance.h"
#include "NotchUI/Pages/LoadPane.h"
#include "NotchUI/Pages/TimerPane.h"
#include "NotchUI/Pages/ToolsChip.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

constexpr double toolsStackSpacing = 8;
constexpr double chipSpacing = 8;

// The status at the right end of the chips.
class StatusItem final : public QWidget {
public:
    // none draws nothing and measures zero, which collapses the status to no width in
    // layoutChildren.
    enum class Kind { none, memoryBadge, rounds, memorySize };

    explicit StatusItem(QWidget* parent) : QWidget(parent) {}

    // An unchanged kind and text return early, so a repeated signal repaints nothing.
    void display(Kind kind, const QString& text) {
        if (kind == kind_ && text == text_) {
            return;
        }
        kind_ = kind;
        text_ = text;
        setAccessibleName(text);
        update();
    }
    Kind kind() const { return kind_; }
    const QString& text() const { return text_; }
    QString symbol() const {
        return kind_ == Kind::rounds ? QStringLiteral("checkmark.seal") : QString();
    }

    // Badge: text plus 12 across and 4 down for the capsule. Rounds: symbol, a 4 gap and text, as
    // tall as the taller of them. Memory size: just the text.
    QSizeF contentSize() const {
        switch (kind_) {
        case Kind::none:
            return {};
        case Kind::memoryBadge: {
            const QFontMetricsF metrics(badgeFont());
            return {metrics.horizontalAdvance(text_) + 12, metrics.height() + 4};
        }
        case Kind::rounds: {
            const QFontMetricsF metrics(labelFont());
            return {symbolSize() + symbolGap + metrics.horizontalAdvance(text_),
                    std::max(metrics.height(), symbolSize())};
        }
        case Kind::memorySize: {
            const QFontMetricsF metrics(labelFont());
            return {metrics.horizontalAdvance(text_), metrics.height()};
        }
        }
        return {};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (kind_ == Kind::none) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QSizeF size = contentSize();
        // The content is right-aligned in the widget and centred vertically, matching the width
        // that layoutChildren gave it from contentSize.
        const QRectF box(width() - size.width(), (height() - size.height()) / 2, size.width(),
                         size.height());
        switch (kind_) {
        case Kind::memoryBadge:
            OpaqueLayer::fillRoundedRect(painter, box, box.height() / 2, Palette::accent());
            painter.setFont(badgeFont());
            painter.setPen(Palette::onAccentText());
            painter.drawText(box, Qt::AlignCenter, text_);
            break;
        case Kind::rounds: {
            const double side = symbolSize();
            SymbolIcon::paint(painter, QRectF(box.left(), box.top(), side, box.height()), symbol(),
                              side, Palette::textSecondary());
            painter.setFont(labelFont());
            painter.setPen(Palette::textSecondary());
            painter.drawText(box.adjusted(side + symbolGap, 0, 0, 0),
                             Qt::AlignLeft | Qt::AlignVCenter, text_);
            break;
        }
        case Kind::memorySize:
            painter.setFont(labelFont());
            painter.setPen(Palette::textTertiary());
            painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, text_);
            break;
        case Kind::none:
            break;
        }
    }

private:
    static constexpr double symbolGap = 4;
    static QFont badgeFont() { return Fonts::font(Appearance::shared().fontSize(10), QFont::Bold); }
    static QFont labelFont() {
        return Fonts::font(Appearance::shared().fontSize(11), QFont::Normal);
    }
    static double symbolSize() { return Appearance::shared().fontSize(11); }

    Kind kind_ = Kind::none;
    QString text_;
};

// status_ is only ever assigned a StatusItem, in the constructor, so the downcast holds.
StatusItem* statusItem(QWidget* widget) {
    return static_cast<StatusItem*>(widget);
}

} // namespace

ToolsPage::ToolsPage(AppModel& model, QWidget* parent) : QWidget(parent), model_(&model) {
    // Made before buildChips, whose layoutChildren reads the status size.
    status_ = new StatusItem(this);
    buildChips();
    showTab();

    connect(&model, &AppModel::toolsTabChanged, this, &ToolsPage::showTab);
    connect(&model, &AppModel::enabledTabsChanged, this, [this] {
        buildChips();
        showTab();
    });
    connect(&model.calculator(), &CalculatorModel::memoryChanged, this, &ToolsPage::showStatus);
    connect(&model.timers(), &TimerService::completedRoundsChanged, this, &ToolsPage::showStatus);
    connect(&model.load(), &LoadMonitor::snapshotChanged, this, &ToolsPage::showStatus);
    // Being on screen depends on mode and page as well as isVisible, so a change of either is
    // checked again.
    const auto follow = [this] { reportVisibility(isVisible()); };
    connect(&model.state(), &NotchState::modeChanged, this, follow);
    connect(&model.state(), &NotchState::pageChanged, this, follow);
    followAppearance(this, [this] {
        showStatus();
        layoutChildren();
    });
}

ToolsPage::~ToolsPage() {
    // Made anew at each opening: a page that goes while on screen ends the sampling it began.
    reportVisibility(false);
}

// Old chips are hidden at once and deleted later; new ones take their selection without animation.
// Each click lambda holds a QPointer copy of the model, so a click after the model is gone does
// nothing.
void ToolsPage::buildChips() {
    for (ToolsChip* chip : chips_) {
        chip->hide();
        chip->deleteLater();
    }
    chips_.clear();
    chipTabs_ = model_->toolsTabs();
    const QPointer<AppModel> model = model_;
    for (AppModel::ToolsTab tab : chipTabs_) {
        auto* chip = new ToolsChip(symbol(tab), title(tab), this);
        chip->setSelected(tab == model_->toolsTab(), false);
        connect(chip, &QAbstractButton::clicked, this, [model, tab] {
            if (model) {
                model->setToolsTab(tab);
            }
        });
        chip->show();
        chips_ << chip;
    }
    layoutChildren();
}

ToolsChip* ToolsPage::chip(AppModel::ToolsTab tab) const {
    // A tab missing from the enabled list gives index −1 and so nullptr; value() also returns
    // nullptr for an index past the list.
    const auto index = chipTabs_.indexOf(tab);
    return index >= 0 ? chips_.value(index) : nullptr;
}

bool ToolsPage::shouldAnimate() const {
    return onScreen_;
}

void ToolsPage::showTab() {
    if (!model_) {
        return;
    }
    const AppModel::ToolsTab tab = model_->toolsTab();
    for (qsizetype i = 0; i < chips_.size(); ++i) {
        // Chips animate only while the page is on screen.
        chips_[i]->setSelected(chipTabs_[i] == tab, shouldAnimate());
    }
    // The pane is made again only when none exists or the tab differs; staying on the same tab
    // keeps the pane and its state.
    if (!pane_ || paneTab_ != tab) {
        if (pane_) {
            // Later: the change may come from a click inside the old pane.
            pane_->hide();
            pane_->deleteLater();
        }
        paneTab_ = tab;
        switch (tab) {
        case AppModel::ToolsTab::calculator:
            pane_ = new CalculatorPane(model_->calculator(), this);
            break;
        case AppModel::ToolsTab::timer: {
            auto* pane = new TimerPane(model_->timers(), this);
            // Timer and load panes start with the page's current on-screen state; the calculator
            // pane is not given one here.
            pane->setAnimated(shouldAnimate());
            pane_ = pane;
            break;
        }
        case AppModel::ToolsTab::load: {
            auto* pane = new LoadPane(model_->load(), this);
            pane->setAnimated(shouldAnimate());
            pane_ = pane;
            break;
        }
        }
        pane_->show();
    }
    showStatus();
    layoutChildren();
}

void ToolsPage::showStatus() {
    if (!model_) {
        return;
    }
    StatusItem* item = statusItem(status_);
    switch (model_->toolsTab()) {
    case AppModel::ToolsTab::calculator:
        // The badge shows while memory() tests true, and rounds appear from 1. The load tab always
        // shows the formatted total memory.
        if (model_->calculator().memory()) {
            item->display(StatusItem::Kind::memoryBadge,
                          L10n::text(QStringLiteral("calc.memory"), QStringLiteral("M")));
        } else {
            item->display(StatusItem::Kind::none, {});
        }
        break;
    case AppModel::ToolsTab::timer:
        if (const int rounds = model_->timers().completedRounds(); rounds >= 1) {
            item->display(StatusItem::Kind::rounds, QString::number(rounds));
        } else {
            item->display(StatusItem::Kind::none, {});
        }
        break;
    case AppModel::ToolsTab::load:
        item->display(StatusItem::Kind::memorySize,
                      Format::bytes(model_->load().snapshot().memoryTotal));
        break;
    }
    // Laid out again because the status width follows its text.
    layoutChildren();
}

QString ToolsPage::statusText() const {
    return statusItem(status_)->text();
}

QString ToolsPage::statusSymbol() const {
    return statusItem(status_)->symbol();
}

CalculatorPane* ToolsPage::calculatorPane() const {
    // paneTab_ names the pane's kind, so each accessor casts only for its own tab and returns
    // nullptr otherwise.
    return paneTab_ == AppModel::ToolsTab::calculator ? static_cast<CalculatorPane*>(pane_)
                                                      : nullptr;
}

TimerPane* ToolsPage::timerPane() const {
    return paneTab_ == AppModel::ToolsTab::timer ? static_cast<TimerPane*>(pane_) : nullptr;
}

LoadPane* ToolsPage::loadPane() const {
    return paneTab_ == AppModel::ToolsTab::load ? static_cast<LoadPane*>(pane_) : nullptr;
}

void ToolsPage::layoutChildren() {
    // Example: padding 20 and width 400 give inner 360, so the right edge is 380. If the chips end
    // at x = 250 (8 past the last chip) and the status wants 40, it spans 340 to 380; with only 30
    // free it gets 30.
    const int pad = static_cast<int>(std::lround(Appearance::shared().padding(20)));
    const int toolbar = static_cast<int>(std::lround(Appearance::shared().contentHeight(26)));
    const int inner = std::max(width() - 2 * pad, 0);

    int x = pad;
    for (ToolsChip* chip : chips_) {
        const QSize size = chip->sizeHint();
        chip->setGeometry(x, (toolbar - size.height()) / 2, size.width(), size.height());
        x += size.width() + static_cast<int>(chipSpacing);
    }
    // The status takes what the chips leave, after a gap of at least 8.
    const int statusLeft = x;
    const QSizeF wanted = statusItem(status_)->contentSize();
    const int statusWidth = std::min(static_cast<int>(std::ceil(wanted.width())),
                                     std::max(pad + inner - statusLeft, 0));
    status_->setGeometry(pad + inner - statusWidth, 0, statusWidth, toolbar);

    if (pane_) {
        const int top = toolbar + static_cast<int>(toolsStackSpacing);
        // The pane fills the rest below the toolbar and an 8 gap, and its height is never
        // negative.
        pane_->setGeometry(pad, top, inner, std::max(height() - top, 0));
    }
}

void ToolsPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    reportVisibility(true);
}

void ToolsPage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    reportVisibility(false);
}

void ToolsPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutChildren();
}

// On screen only when shown, expanded and on the tools page. An unchanged result returns early, so
// the model and the panes hear only of transitions.
void ToolsPage::reportVisibility(bool visible) {
    if (!model_) {
        return;
    }
    const NotchState& state = model_->state();
    const bool onScreen =
        visible && state.mode() == NotchMode::expanded && state.page() == NotchPage::tools;
    if (onScreen == onScreen_) {
        return;
    }
    onScreen_ = onScreen;
    model_->setToolsVisible(onScreen);
    // Only the current pane follows, if it is a timer or load pane; a pane made later takes
    // onScreen_ in showTab.
    if (TimerPane* pane = timerPane()) {
        pane->setAnimated(onScreen);
    }
    if (LoadPane* pane = loadPane()) {
        pane->setAnimated(onScreen);
    }
}

} // namespace quillmere
