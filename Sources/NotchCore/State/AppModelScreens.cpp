// Tabs, screens and page turning of the central model.
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/State/NotchState.h"
#include "NotchCore/System/LoadMonitor.h"
#include "NotchCore/Tools/TimerService.h"

namespace quillmere {

namespace {

// The page's tabs whose module tab is enabled, in tab order; every tab when none is, so that a
// page never offers nothing.
template <typename Tab> QList<Tab> enabledOf(const TabSet& enabled) {
    QList<Tab> kept;
    for (Tab tab : allCases<Tab>()) {
        // A tab whose raw value maps to no ModuleTab cannot be switched off, so it is always kept.
        const std::optional<ModuleTab> module = fromRawValue<ModuleTab>(rawValue(tab));
        if (!module || enabled.count(*module) > 0) {
            kept.append(tab);
        }
    }
    // The fallback keeps every case, so the result is empty only for a tab type with no cases.
    if (kept.isEmpty()) {
        for (Tab tab : allCases<Tab>()) {
            kept.append(tab);
        }
    }
    return kept;
}

template <typename Tab> int positionOf(Tab tab, const QList<Tab>& tabs) {
    const auto index = tabs.indexOf(tab);
    // A tab missing from the list counts as position 0.
    return index < 0 ? 0 : static_cast<int>(index);
}

} // namespace

QList<AppModel::ShelfTab> AppModel::shelfTabs() const {
    return enabledOf<ShelfTab>(enabledTabs_);
}

QList<AppModel::ToolsTab> AppModel::toolsTabs() const {
    return enabledOf<ToolsTab>(enabledTabs_);
}

QList<AppModel::PlannerTab> AppModel::plannerTabs() const {
    return enabledOf<PlannerTab>(enabledTabs_);
}

// Any other page counts as a single screen.
int AppModel::tabCount(NotchPage page) const {
    switch (page) {
    case NotchPage::planner:
        return static_cast<int>(plannerTabs().size());
    case NotchPage::shelf:
        return static_cast<int>(shelfTabs().size());
    case NotchPage::tools:
        return static_cast<int>(toolsTabs().size());
    default:
        return 1;
    }
}

int AppModel::tabIndex(NotchPage page) const {
    switch (page) {
    case NotchPage::planner:
        return positionOf(plannerTab_, plannerTabs());
    case NotchPage::shelf:
        return positionOf(shelfTab_, shelfTabs());
    case NotchPage::tools:
        return positionOf(toolsTab_, toolsTabs());
    default:
        return 0;
    }
}

// Flattens pages and their tabs in order. For example, planner with 2 tabs and shelf with 3 give 5
// screens: (planner,0), (planner,1), (shelf,0), (shelf,1), (shelf,2).
QList<AppModel::Screen> AppModel::screens() const {
    QList<Screen> out;
    for (NotchPage page : state_.pages()) {
        const int count = tabCount(page);
        for (int tab = 0; tab < count; ++tab) {
            out.append({page, tab});
        }
    }
    return out;
}

AppModel::Screen AppModel::screen() const {
    return {state_.page(), tabIndex(state_.page())};
}

bool AppModel::advanceScreen(int step) {
    // With tab paging off, a step moves between whole pages.
    if (!appearance_.tabPaging()) {
        return state_.advancePage(step);
    }
    const QList<Screen> all = screens();
    // A zero step, or fewer than two screens, cannot move anywhere.
    if (step == 0 || all.size() < 2) {
        return false;
    }
    const auto current = all.indexOf(screen());
    // The current screen can be absent, for example when its page is not in state_.pages().
    if (current < 0) {
        return false;
    }
    const int from = static_cast<int>(current);
    // The step is taken over the flat screen index, with wrapping as set in the appearance.
    const int target =
        NotchState::step(from, step, static_cast<int>(all.size()), appearance_.wrapsPages());
    // An unchanged index reports no move.
    if (target == from) {
        return false;
    }
    showScreen(all[target]);
    return true;
}

void AppModel::showScreen(const Screen& screen) {
    // The tab first, so that the page is drawn with it already chosen.
    switch (screen.page) {
    case NotchPage::planner:
        // An out-of-range index keeps the current tab.
        setPlannerTab(plannerTabs().value(screen.tab, plannerTab_));
        break;
    case NotchPage::shelf:
        setShelfTab(shelfTabs().value(screen.tab, shelfTab_));
        break;
    case NotchPage::tools:
        setToolsTab(toolsTabs().value(screen.tab, toolsTab_));
        break;
    default:
        break;
    }
    // The page is selected after its tab, as the comment above requires.
    state_.select(screen.page);
}

void AppModel::turnPage(int step) {
    // An installed handler takes over page turning entirely; without one, the model steps itself
    // and the result is dropped.
    if (pageTurnHandler) {
        call(pageTurnHandler, step);
    } else {
        advanceScreen(step);
    }
}

void AppModel::showPage(int index) {
    if (pageSelectHandler) {
        call(pageSelectHandler, index);
    } else {
        state_.selectPage(index);
    }
}

void AppModel::showPage(NotchPage page) {
    const auto index = state_.pages().indexOf(page);
    // A page that is not currently shown is ignored.
    if (index < 0) {
        return;
    }
    showPage(static_cast<int>(index));
}

void AppModel::collapsePanel() {
    if (collapseHandler) {
        call(collapseHandler);
    } else {
        state_.collapse();
    }
}

void AppModel::setToolsVisible(bool visible) {
    // The load monitor runs only while visible and on the load tab. Every other case stops it.
    if (visible && toolsTab_ == ToolsTab::load) {
        load_->start();
    } else {
        load_->stop();
    }
}

bool AppModel::isCalculating() const {
    return state_.page() == NotchPage::tools && toolsTab_ == ToolsTab::calculator;
}

AppModel::ExpandedContent AppModel::expandedContent() const {
    const std::optional<NotchActivity>& shown = activity();
    if (shown) {
        // A Bluetooth device activity takes over the expanded view, whatever the pages are.
        if (const BluetoothDeviceInfo* device = shown->bluetoothDeviceInfo()) {
            return ExpandedContent::device(*device);
        }
    }
    return state_.pages().isEmpty() ? ExpandedContent::empty() : ExpandedContent::pages();
}

void AppModel::settleTabs() {
    const QList<ShelfTab> shelf = shelfTabs();
    if (!shelf.contains(shelfTab_)) {
        // first() relies on enabledOf never returning an empty list, which holds whenever the tab
        // type has cases.
        setShelfTab(shelf.first());
    }
    const QList<ToolsTab> tools = toolsTabs();
    if (!tools.contains(toolsTab_)) {
        setToolsTab(tools.first());
        // The tools tab changed, so the load monitor is switched to match the new tab and the
        // panel's state.
        setToolsVisible(state_.mode() == NotchMode::expanded && state_.page() == NotchPage::tools);
    }
    const QList<PlannerTab> planner = plannerTabs();
    if (!planner.contains(plannerTab_)) {
        setPlannerTab(planner.first());
    }
    // Disabling the timer tab stops a running timer.
    if (!tools.contains(ToolsTab::timer) && timers_->isActive()) {
        // Stopping reports no timer, which ends the timer activity.
        timers_->stop();
    }
}

} // namespace quillmere
