#pragma once

#include "NotchCore/State/AppModel.h"

#include <QList>
#include <QPointer>
#include <QWidget>

namespace quillmere {

class CalculatorPane;
class LoadPane;
class TimerPane;
class ToolsChip;

// The tools page of the open panel: a chip for each enabled tool with a small status at the
// right end (the memory badge, finished work stages, the memory size), and below it the pane of
// the selected tool. It keeps nothing of its own: the tab, the enabled tabs and the tools belong
// to the model. It tells the model when it is on screen (visible, the panel open on this page),
// so the load monitor samples exactly while the load pane can be seen.
class ToolsPage : public QWidget {
    Q_OBJECT

public:
    explicit ToolsPage(AppModel& model, QWidget* parent = nullptr);
    ~ToolsPage() override;

    bool isOnScreen() const { return onScreen_; }

    QList<ToolsChip*> chips() const { return chips_; }
    QList<AppModel::ToolsTab> chipTabs() const { return chipTabs_; }
    ToolsChip* chip(AppModel::ToolsTab tab) const;
    QWidget* pane() const { return pane_; }
    CalculatorPane* calculatorPane() const;
    TimerPane* timerPane() const;
    LoadPane* loadPane() const;

    // The status item at the right of the chips: empty while it shows nothing.
    QString statusText() const;
    QString statusSymbol() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildChips();
    void showTab();
    void showStatus();
    void layoutChildren();
    void reportVisibility(bool visible);
    bool shouldAnimate() const;

    QPointer<AppModel> model_;
    bool onScreen_ = false;
    QList<ToolsChip*> chips_;
    QList<AppModel::ToolsTab> chipTabs_;
    QWidget* status_ = nullptr;
    QWidget* pane_ = nullptr;
    AppModel::ToolsTab paneTab_ = AppModel::ToolsTab::calculator;
};

} // namespace quillmere
