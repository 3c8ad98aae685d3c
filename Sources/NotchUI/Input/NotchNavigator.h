#pragma once

#include "NotchCore/Input/NavigationAction.h"
#include "NotchCore/Input/NavigationInput.h"
#include "NotchCore/System/HoverKeyHold.h"

#include <QChar>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QAction;

namespace quillmere {

class Appearance;
class HapticFeedback;
class HotKeyCenter;
class NotchState;
class Scheduler;

// Turns input on the open panel into page turns, page selections, calculator input and
// collapse: keys while the notch window has focus, wheel steps and swipe steps from the window,
// page requests from the model.
//
// The notch window rarely has keyboard focus, so while the pointer rests on the open panel, or
// for 12 s after it was opened from the keyboard or the menu, the navigator also holds temporary
// global keys, the hover keys: Escape always; Left, Right and Up by the settings; the digits of
// the enabled pages, or the calculator's keys while the calculator shows. They are given back
// when the pointer leaves, when the panel closes or when the hold runs out. While the standby
// screen shows they are let go (grabbed on the root, they would win over the screen's own) and
// the panel takes no key; they come back as it ends when they are still wanted. Main thread only.
class NotchNavigator final : public QObject {
    Q_OBJECT

public:
    // `state` and the services must outlive the navigator.
    NotchNavigator(NotchState& state, const Appearance& appearance, HotKeyCenter& hotKeys,
                   Scheduler& scheduler, HapticFeedback& haptics, QObject* parent = nullptr);
    // Over the process's settings, hot-key registry, scheduler and haptics.
    explicit NotchNavigator(NotchState& state, QObject* parent = nullptr);
    ~NotchNavigator() override;

    NotchState& state() const { return state_; }

    // Closes the panel; set by the window controller.
    std::function<void()> onCollapse;
    // The Menu key while the open panel has the keys; unset: the key is not taken.
    std::function<void()> onMenuKey;
    // Items of the program's menu whose keys (Ctrl+Q) work while the open panel has the keys
    // too; each is triggered by its key. Taken at the next arming.
    void setMenuItems(const QList<QAction*>& items);
    // Hands a typed character to the calculator; true when it took it.
    std::function<bool(QChar)> calculatorInput;
    // Whether the tools page shows the calculator now.
    std::function<bool()> isCalculating = [] { return false; };
    // Whether the open panel shows its pages (not the device panel or the empty hint).
    std::function<bool()> showsPages = [] { return true; };
    // Turns the page (or the screen, when tabs are paged too); true when something moved.
    std::function<bool(int)> advance;

    const QList<quint32>& hoverKeys() const { return hoverKeys_; }
    bool hoverKeysArmed() const { return hoverKeysArmed_; }
    bool hoverKeysForCalculator() const { return hoverKeysForCalculator_; }
    // Keys the registry refused at the last arming.
    int hoverKeysRejected() const { return hoverKeysRejected_; }
    bool isHolding() const { return hold_.isRunning(); }

    // The panel is expanded, shows its pages, and swipes are on.
    bool acceptsSwipe() const;

    // A key (virtual key code, Carbon modifier bits); whether it was used.
    bool handleKey(quint16 keyCode, quint32 modifiers);
    // A classic wheel step; whether it was used.
    bool handleWheel(double deltaX, double deltaY, double timestamp);

    // Steps the page (or screen) by `step`, or shows the enabled page at `index`; only while
    // the panel is open on its pages.
    void pageBy(int step);
    void pageTo(int index);
    void collapse();

    // Registers the hover keys (while expanded) and stops a running hold.
    void enableHoverKeys();
    // Gives the hover keys back.
    void disableHoverKeys();
    // Registers the hover keys and gives them back in 12 s unless a key is used.
    void holdHoverKeys();
    // Registers the other set when the calculator appeared or went.
    void refreshHoverKeys();
    // Registers again under changed settings.
    void rebuildHoverKeys();

    // While the standby screen shows: lets the hover keys go, takes none and acts on no key until
    // it ends; then registers them again if the panel is open and they are still wanted (the
    // pointer did not leave, the hold has not run out).
    void setSuspended(bool suspended);

private:
    bool perform(const NavigationAction& action);
    void move(const std::function<bool()>& step);
    void add(std::optional<quint32> id);
    void releaseHeldKeys();
    // Registers the set for what the panel shows now.
    void arm();
    void rearm();
    bool isExpanded() const;

    NotchState& state_;
    const Appearance& appearance_;
    HotKeyCenter& hotKeys_;
    HapticFeedback& haptics_;
    NavigationInput input_;
    HoverKeyHold hold_;
    QList<quint32> hoverKeys_;
    QList<QPointer<QAction>> menuItems_;
    bool hoverKeysArmed_ = false;
    bool hoverKeysForCalculator_ = false;
    int hoverKeysRejected_ = 0;
    bool suspended_ = false;
    // To be armed again as the suspension ends: armed as it began, or asked for since.
    bool wantedBack_ = false;
};

} // namespace quillmere
