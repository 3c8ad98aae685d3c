#pragma once

#include "NotchCore/Standby/IdleWatcher.h"
#include "NotchCore/Support/Scheduler.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <optional>

class QWidget;

namespace quillmere {

class AppModel;
class Clock;
class InputMonitor;
class ScreenProvider;

// Puts the standby screen on the displays: one borderless, black window per screen above every
// other window (the notch's included), each holding a standby screen view, faded in on `show`
// and out on `hide`. While up it watches the mouse everywhere and the keys that reach the
// application, takes the windows down at the first input and tells its owner through
// `onDismiss`. The keys that end it are the screen's: they reach no window of the program, nor
// do keys pressed while they are held (Alt+F4 ends the screen and closes nothing). Shown at the
// user's request, its window also takes the keyboard focus until it goes, since the keys that end
// it reach no window of the program otherwise. Without a compositor there is no fade to show: the
// windows then go at once. Over the locked screen its windows take no input at all and grab
// nothing, so the locker keeps its keyboard and pointer. It follows changes of the displays while
// shown. Main thread only.
class StandbyWindowController final : public QObject {
    Q_OBJECT

public:
    static constexpr double fadeInDuration = 0.25;
    static constexpr double fadeOutDuration = 0.35;

    // What the controller runs on; every member must outlive it.
    struct Environment {
        Scheduler& scheduler;
        const Clock& clock;
        const ScreenProvider& screens;
        // Input anywhere on the desktop.
        InputMonitor& input;
        // Whether a compositor shows the windows' opacity; none: asks the X server.
        std::function<bool()> composited = {};
        // The keys held down now, by native scan code; none: asks the X server.
        std::function<QSet<quint32>()> heldKeys = {};

        // The main thread's scheduler, the system clock, the application's displays and the X
        // server's raw input.
        static Environment live();
    };

    StandbyWindowController(AppModel& model, Environment environment, QObject* parent = nullptr);
    explicit StandbyWindowController(AppModel& model, QObject* parent = nullptr);
    ~StandbyWindowController() override;

    // Covers every display for `reason`; does nothing while shown, whatever the reason.
    void show(IdleWatcher::Reason reason);
    // Covers every display as for idleness, at the user's request (the menu, the settings): the
    // user is at the keyboard, and a key must end it as a move does. The window takes the
    // keyboard focus from whoever has it (a window manager hands it only to the windows it
    // manages) and gives it back when the screen goes. It takes the focus rather than grabbing
    // the keyboard: a grab held while the user is away would keep a screen locker from locking.
    void showOnRequest();
    // Fades the windows out; does nothing while hidden.
    void hide();

    bool isVisible() const { return isVisible_; }
    IdleWatcher::Reason currentReason() const { return currentReason_; }
    // The current windows, one per display in the displays' order.
    const QList<QPointer<QWidget>>& windows() const { return windows_; }
    // Windows of earlier hides still fading out.
    int fadingCount() const;
    bool hasGlobalMonitor() const { return globalMonitor_; }
    bool hasLocalMonitor() const { return localMonitor_; }
    // Whether the windows are meant to hold the keyboard focus (shown on request, not yet gone).
    bool takesKeys() const { return takesKeys_; }

    // The user took the screen down by input; the windows are already going.
    std::function<void()> onDismiss;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build(IdleWatcher::Reason reason);
    void startMonitors();
    void stopMonitors();
    // Whether a key event belongs to the keys that ended the screen; learns them while it is up.
    bool ownsKey(QEvent* event);
    void forgetKeys();
    void fitScreens();
    void rebuild();
    void dismiss();
    void observeScreens();
    void forgetScreens();
    void fade(const QList<QPointer<QWidget>>& windows, double from, double to, double seconds);
    // Gives the keyboard focus to the first window, trying again for a while until it is on
    // screen; and back to where it was.
    void takeFocus(int attemptsLeft);
    void giveFocusBack();

    QPointer<AppModel> model_;
    Environment env_;
    QList<QPointer<QWidget>> windows_;
    QList<QPointer<QWidget>> fading_;
    IdleWatcher::Reason currentReason_ = IdleWatcher::Reason::idle;
    QMetaObject::Connection screenObserver_;
    bool isVisible_ = false;
    bool globalMonitor_ = false;
    bool localMonitor_ = false;
    bool takesKeys_ = false;
    // Who had the keyboard focus before the windows took it.
    std::optional<quint32> focusBefore_;
    ScheduledTask focusWork_;
    // The keys pressed while the screen was up, and their modifiers: until they are let go,
    // keys pressed with them are the screen's too.
    QSet<int> heldKeys_;
    Qt::KeyboardModifiers heldModifiers_;
    bool filtersKeys_ = false;
};

} // namespace quillmere
