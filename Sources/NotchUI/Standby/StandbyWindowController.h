#pragma once

#include "NotchCore/Standby/IdleWatcher.h"
#include "NotchCore/Support/Scheduler.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QWidget;

namespace quillmere {

class AppModel;
class Clock;
class InputGrab;
class InputMonitor;
class ScreenProvider;

// Puts the standby screen on the displays: one borderless, black window per screen above every
// other window (the notch's included), each holding a standby screen view, faded in on `show`
// and out on `hide`. While up it holds the keyboard and the pointer, as screen savers do, taking
// them again while another client keeps them; it takes the windows down at the first input and
// tells its owner through `onDismiss`. The keys and buttons that end it are the screen's: it lets
// go of them only once they are released, however it ended (Alt+F4 ends the screen and closes
// nothing). Without a compositor there is no fade to show: the windows then go at once. Over the
// locked screen, and from the moment the session is locked under an idle screen, it holds nothing
// and its locked windows take no input at all, so the locker has the keyboard and pointer. So it
// does from the moment the session is asked to lock or the X screen saver turns on, when lockers
// start: until the screen ends, keys and clicks go where they would without it. It follows
// changes of the displays while shown. Main thread only.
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
        // The keyboard and pointer, held while the screen shows; none: the X server's.
        InputGrab* grab = nullptr;
        // Whether the session is locked now, as last announced; must not block. None: never.
        std::function<bool()> sessionLocked = {};
        // Tells the handler whenever the session is asked to lock; returns what stops it. None:
        // never told.
        std::function<std::function<void()>(std::function<void()>)> observeLockRequests = {};

        // The main thread's scheduler, the system clock, the application's displays and the X
        // server's raw input and grab.
        static Environment live();
    };

    StandbyWindowController(AppModel& model, Environment environment, QObject* parent = nullptr);
    explicit StandbyWindowController(AppModel& model, QObject* parent = nullptr);
    ~StandbyWindowController() override;

    // Covers every display for `reason`; while shown it changes nothing, but for the locked
    // reason lets go of the keyboard and pointer, which the locker needs.
    void show(IdleWatcher::Reason reason);
    // Fades the windows out; does nothing while hidden.
    void hide();

    bool isVisible() const { return isVisible_; }
    IdleWatcher::Reason currentReason() const { return currentReason_; }
    // The current windows, one per display in the displays' order.
    const QList<QPointer<QWidget>>& windows() const { return windows_; }
    // Windows of earlier hides still fading out.
    int fadingCount() const;
    bool hasGlobalMonitor() const { return globalMonitor_; }
    // Whether the screen wants the keyboard and pointer held now (shown for idleness, the
    // session not locked).
    bool wantsGrab() const { return wantsGrab_; }

    // The user took the screen down by input; the windows are already going.
    std::function<void()> onDismiss;

private:
    void build(IdleWatcher::Reason reason);
    void startMonitors();
    void stopMonitors();
    // Takes the keyboard and pointer, and checks again after a while: taken again if another
    // client kept them, let go once the session is locked.
    void holdGrab();
    // Lets go for a locker, saying `why` in the log when something was held; not taken again
    // before the next screen.
    void yieldGrab(const QString& why);
    void fitScreens();
    void rebuild();
    void dismiss();
    void observeScreens();
    void forgetScreens();
    void fade(const QList<QPointer<QWidget>>& windows, double from, double to, double seconds);

    QPointer<AppModel> model_;
    Environment env_;
    QList<QPointer<QWidget>> windows_;
    QList<QPointer<QWidget>> fading_;
    IdleWatcher::Reason currentReason_ = IdleWatcher::Reason::idle;
    QMetaObject::Connection screenObserver_;
    bool isVisible_ = false;
    bool globalMonitor_ = false;
    InputGrab& grab_;
    bool wantsGrab_ = false;
    // Whether taking the grab failed since it was last held: said once in the log.
    bool grabRefused_ = false;
    ScheduledTask grabCheck_;
    std::function<void()> stopLockRequests_;
};

} // namespace quillmere
