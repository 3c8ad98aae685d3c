#pragma once

#include "NotchCore/Standby/IdleWatcher.h"
#include "NotchCore/Support/Scheduler.h"
#include "NotchUI/X11/InputShield.h"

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
class InputMonitor;
class ScreenProvider;

// Puts the standby screen on the displays: one borderless, black window per screen above every
// other window (the notch's included), each holding a standby screen view, faded in on `show`
// and out on `hide`. While up for idleness it raises the input shield, as screen savers keep the
// input from every window, without keeping a screen locker from the keyboard and pointer; it
// takes the windows down at the first input, or as soon as another program fights the shield for
// the focus or the top of the stack or the shield's X connection is lost, and tells its owner
// through `onDismiss`; an idle screen whose shield cannot connect does not show at all, and its
// owner is told at once. The keys and
// buttons that end it are the screen's: the shield goes only once they are released, however it
// ended (Alt+F4 ends the screen and closes nothing). Without a compositor there is no fade to
// show: the windows then go at once. Over the locked screen its windows take no input at all and
// nothing is raised, so the locker has the keyboard and pointer. It follows changes of the
// displays while shown. Main thread only.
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
        // What keeps the input from other windows while the screen shows; none: the X server's.
        InputShield* shield = nullptr;

        // The main thread's scheduler, the system clock, the application's displays and the X
        // server's raw input and shield.
        static Environment live();
    };

    StandbyWindowController(AppModel& model, Environment environment, QObject* parent = nullptr);
    explicit StandbyWindowController(AppModel& model, QObject* parent = nullptr);
    ~StandbyWindowController() override;

    // Covers every display for `reason`; while shown it changes nothing.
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

    // The user took the screen down by input, or another program kept the input from it; the
    // windows are already going.
    std::function<void()> onDismiss;

private:
    // The log line of a screen not shown for want of a shield.
    static QString noShield();
    // Raises the input shield above the windows, dismissing the screen on its input; false when
    // there is no shield to raise and the screen must end.
    bool raiseShield();
    void build(IdleWatcher::Reason reason);
    void startMonitors();
    void stopMonitors();
    void fitScreens();
    void rebuild();
    void dismiss();
    // Ends it because the shield can no longer keep the input.
    void yield(InputShield::Loss loss);
    // Hides it and tells the owner, as input does.
    void end();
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
    InputShield& shield_;
    // Whether this screen raised the shield and has not lowered it yet.
    bool raisedShield_ = false;
};

} // namespace quillmere
