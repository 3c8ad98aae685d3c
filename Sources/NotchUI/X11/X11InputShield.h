#pragma once

#include "NotchCore/Support/Scheduler.h"
#include "NotchUI/X11/FightMeter.h"
#include "NotchUI/X11/InputShield.h"
#include "NotchUI/X11/WindowArrivals.h"

#include <QObject>

#include <bitset>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

struct xcb_connection_t;

namespace quillmere {

class Clock;

// The shield as an input-only window over the whole desktop, on an X connection of its own and
// served by a thread of its own. It has the keyboard focus and a passive grab of every key on
// itself: a key pressed while it has the focus grabs the keyboard for this connection until that
// key is released (the X server ends such a grab by itself), so neither the program's windows nor
// the window manager see it or the keys pressed with it; clicks land on the window and hold the
// pointer only until released. Nothing is grabbed while no key or button is down, so a screen
// locker takes both whenever it starts, and once it has gone, the first key on the shield is the
// shield's again. The thread follows the releases, the focus and the stacking of the root's
// children, so none of them waits on the main thread: focus another client takes is taken back,
// and a window mapped or raised above the shield is put under it again, except while another
// client holds the keyboard (a locker, whose window is never fought): a focus event that says a
// grab is held tells it. The end of another client's grab may come with no event to the shield
// (the focus moved during the grab), so while one holds the keyboard the shield tries to take it
// for a moment on a short timer, and once it can, looks at the focus and the stacking itself, and
// only then: the timer stops with the grab. More than a few take-backs from one program (its
// client, through a window manager's frame) within a second is a fight the shield cannot win, and
// is reported (a new window's arrival over it, a notification bubble, is no take-back); so is the
// loss of its X connection (its client killed), which the next rise makes anew, and a connection
// the server turns away leaves it unable to rise until one is made. It covers the display's
// default screen. Without an X display it never rises.
class X11InputShield final : public QObject, public InputShield {
    Q_OBJECT

public:
    // `clock`'s monotonic time, read on the shield's thread, tells a fight; `scheduler` times the
    // looks at another client's grab.
    X11InputShield(const Clock& clock, Scheduler& scheduler, QObject* parent = nullptr);
    ~X11InputShield() override;

    Rise raise(std::function<void()> onInput, std::function<void(Loss)> onLost) override;
    void lowerWhenFree() override;
    void lower() override;
    bool canRise() override;

    static X11InputShield& shared();

private:
    enum class Phase { down, up, lowering };
    // Connected; off X11, with nothing to shield; turned away by the server.
    enum class Link { up, none, refused };
    // Who holds the keyboard and the pointer besides the shield.
    struct Holds {
        bool keyboard = false;
        bool pointer = false;
    };

    // Connects the first time, and anew when the connection was lost or refused.
    Link connect();
    void serve();
    // The serving thread's end with the connection: tells the owner of a shield that was up.
    void connectionGone();
    void handle(const void* event);
    // Lowers it when a client took the keyboard from it while it waited for its keys: a locker
    // has them now. Decided once the events the server sent with the grab have been read.
    void yieldToAnotherGrab();
    // Lowers it when it waits to and none of the keys and buttons pressed on it is down any more.
    // With `mutex_` held.
    void settle();
    // Gives the focus back where it was, when it is still the shield's, and unmaps the shield.
    // With `mutex_` held.
    void takeDown();
    // Gives the shield the focus again when another client took it while it is up and nobody
    // holds the keyboard. With `mutex_` held.
    void keepFocus();
    // Puts the shield above a window mapped or raised over it, unless another client holds the
    // keyboard. With `mutex_` held.
    void keepOnTop();
    // The viewable windows above the shield that take input, bottom to top. Windows above it
    // that take none are watched for a new input shape.
    std::vector<std::uint32_t> covering();
    // Notes the windows shown at the rise, which come back whenever they lie over the shield.
    // With `mutex_` held.
    void noteWindowsThere();
    // Tells the owner once that another program fights for `what`. With `mutex_` held.
    void lose(const QString& what);
    // Whether another client holds the keyboard or the pointer (a pop-up menu left open): asked
    // by taking each and letting it go at once.
    Holds othersHold();
    // Whether no other client holds the keyboard: taken for a moment and let go.
    bool keyboardFree();
    // On the main thread, every 0.2 s while up and another client holds the keyboard: once its
    // grab has ended, the focus and the top of the stack are taken back.
    void recheckGrab();
    // Runs the look at another client's grab while one holds the keyboard, and stops it when
    // none does. Main thread.
    void followGrab();
    // Notes whether another client holds the keyboard, having the main thread follow a change.
    // With `mutex_` held.
    void setOthersGrab(bool held);
    // Calls the owner's input handler on the main thread, if the shield is still up by then.
    void tellInput();
    // The client that made `window`, as its resource ids tell.
    std::uint32_t clientOf(std::uint32_t window) const;
    // The client of the program `window` stands for: a window manager's frame stands for the
    // program's window inside it (the one with WM_STATE), not for the window manager.
    std::uint32_t takerOf(std::uint32_t window);
    // Sends the shield a client message of its own client's, which the thread reads in order
    // after every event the server sent before.
    void tell(std::uint32_t word, std::uint32_t detail = 0);
    bool isRise(std::uint32_t rise) const;
    std::uint32_t focusNow() const;

    const Clock& clock_;
    Scheduler& scheduler_;
    // Main thread only.
    ScheduledTask grabCheck_;
    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint32_t shield_ = 0;
    // The shape extension's ShapeNotify, 0 without the extension.
    std::uint8_t shapeNotify_ = 0;
    std::uint32_t wmState_ = 0;
    std::thread thread_;

    mutable std::mutex mutex_;
    // The lowerings asked of the thread and those it has settled, so that the main thread can wait
    // a moment for the answer: the screen then goes with the shield when no key holds it.
    std::condition_variable settled_;
    std::uint32_t settlesAsked_ = 0;
    std::uint32_t settlesDone_ = 0;
    Phase phase_ = Phase::down;
    // Counts the rises: what the thread reports reaches only the rise it was seen in.
    std::uint32_t rise_ = 0;
    std::function<void()> onInput_;
    std::function<void(Loss)> onLost_;
    // Pressed on the shield since it rose, by key code and button.
    std::bitset<256> keys_;
    std::bitset<8> buttons_;
    // Where the focus was when it rose, and where it reverts to.
    std::uint32_t focusBefore_ = 0;
    std::uint8_t revertBefore_ = 0;
    // The focus taken back from other clients and the shield put back on top, to tell a fight;
    // both by client, a window manager's frame counted as the program's window inside it.
    FightMeter focusTakes_;
    FightMeter stackTakes_;
    // New windows over the shield, whose arrival takes nothing back.
    WindowArrivals arrivals_;
    // A fight was reported since it rose.
    bool lost_ = false;
    // Another client's grab took the keyboard from the shield while up (a locker, a menu), and
    // has not been seen to end yet; focus changes during it change nothing.
    bool othersGrab_ = false;
    // The shield lost the focus to a grab while it waited for its keys, and the focus has not come
    // back to it with that grab: its own passive grab moves the focus out and in again.
    bool grabTookFocus_ = false;
};

} // namespace quillmere
