#include "NotchUI/X11/X11InputShield.h"

#include "NotchCore/Support/Clock.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/QtScheduler.h"
#include "NotchCore/Support/SystemClock.h"
#include "NotchCore/System/X11Connection.h"

#include <QCoreApplication>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace quillmere {

namespace {

// Client messages the shield's own client sends to it: to end the serving thread, and to settle a
// lowering after the input the server sent before it.
constexpr std::uint32_t stopWord = 0x51554954;
constexpr std::uint32_t settleWord = 0x534c5445;
// A program that takes the focus or the top of the stack back as soon as the shield has it does so
// hundreds of times a second; windows that open one after another, a few times a minute.
constexpr int fightTakes = 10;
constexpr double fightSeconds = 1.0;
// How soon the end of another client's grab is noticed when no event tells it: a key typed after
// it may reach the window that took the focus during the grab until then.
constexpr double grabCheckSeconds = 0.2;
constexpr std::uint32_t rootMaskUp = XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                     XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
                                     XCB_EVENT_MASK_FOCUS_CHANGE;
constexpr std::uint32_t rootMaskDown = XCB_EVENT_MASK_STRUCTURE_NOTIFY;

} // namespace

X11InputShield::X11InputShield(const Clock& clock, Scheduler& scheduler, QObject* parent)
    : QObject(parent), clock_(clock), scheduler_(scheduler), focusTakes_(fightTakes, fightSeconds),
      stackTakes_(fightTakes, fightSeconds) {}

X11InputShield::~X11InputShield() {
    grabCheck_.cancel();
    if (!connection_) {
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        if (phase_ != Phase::down) {
            takeDown();
        }
    }
    tell(stopWord);
    thread_.join();
    // Closing the connection ends the shield and whatever it holds.
    xcb_disconnect(connection_);
}

X11InputShield& X11InputShield::shared() {
    static auto* shield = new X11InputShield(SystemClock::shared(), QtScheduler::shared(),
                                             QCoreApplication::instance());
    return *shield;
}

X11InputShield::Link X11InputShield::connect() {
    if (connection_) {
        if (!xcb_connection_has_error(connection_)) {
            return Link::up;
        }
        // The server closed it (the client killed, as xkill does): the serving thread has ended
        // or is ending, and the shield with whatever it held has gone with the connection.
        thread_.join();
        xcb_disconnect(connection_);
        connection_ = nullptr;
        qCInfo(Log::window()).noquote()
            << QStringLiteral("Щит экрана ожидания соединяется с X-сервером заново");
    }
    int screenNumber = 0;
    xcb_connection_t* connection = openX11Connection(&screenNumber);
    if (!connection) {
        // Off X11 there is nothing to shield. On it the server turned the connection away (at
        // its client limit): nothing keeps the keys from the windows, whether one was lost
        // before or not, until a later rise gets one.
        return applicationConnection() ? Link::refused : Link::none;
    }
    connection_ = connection;
    {
        const std::lock_guard lock(mutex_);
        phase_ = Phase::down;
    }
    const xcb_intern_atom_cookie_t wmState =
        xcb_intern_atom(connection_, 0, std::strlen("WM_STATE"), "WM_STATE");
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(connection_, &xcb_shape_id);
    shapeNotify_ = shape && shape->present ? shape->first_event + XCB_SHAPE_NOTIFY : 0;
    if (auto* atom = xcb_intern_atom_reply(connection_, wmState, nullptr)) {
        wmState_ = atom->atom;
        std::free(atom);
    }
    // The screen the application's windows are on, which need not be the first.
    const xcb_screen_t* screen = screenOf(connection_, screenNumber);
    root_ = screen->root;
    shield_ = xcb_generate_id(connection_);
    // Outside the window manager's care, and seen by no one: an input-only window.
    const std::uint32_t values[] = {
        1, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_BUTTON_PRESS |
               XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_FOCUS_CHANGE};
    xcb_create_window(connection_, 0, shield_, root_, 0, 0, screen->width_in_pixels,
                      screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    const char title[] = "Quillmere";
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, shield_, XCB_ATOM_WM_NAME,
                        XCB_ATOM_STRING, 8, sizeof(title) - 1, title);
    // Every key pressed while the shield has the focus grabs the keyboard for it until released,
    // before the window manager's shortcuts on the root window are looked at for the keys after.
    xcb_grab_key(connection_, 0, shield_, XCB_MOD_MASK_ANY, XCB_GRAB_ANY, XCB_GRAB_MODE_ASYNC,
                 XCB_GRAB_MODE_ASYNC);
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &rootMaskDown);
    xcb_flush(connection_);
    thread_ = std::thread([this] { serve(); });
    return Link::up;
}

InputShield::Rise X11InputShield::raise(std::function<void()> onInput,
                                        std::function<void(Loss)> onLost) {
    switch (connect()) {
    case Link::none:
        return Rise::notOwn;
    case Link::refused:
        return Rise::noConnection;
    case Link::up:
        break;
    }
    // The program's own windows shown just before go first, so that the shield lies above them.
    if (xcb_connection_t* application = applicationConnection()) {
        std::free(
            xcb_get_input_focus_reply(application, xcb_get_input_focus(application), nullptr));
    }
    bool fresh = false;
    {
        const std::lock_guard lock(mutex_);
        onInput_ = std::move(onInput);
        onLost_ = std::move(onLost);
        ++rise_;
        fresh = phase_ == Phase::down;
        if (fresh) {
            if (auto* focus = xcb_get_input_focus_reply(
                    connection_, xcb_get_input_focus(connection_), nullptr)) {
                focusBefore_ = focus->focus;
                revertBefore_ = focus->revert_to;
                std::free(focus);
            }
            keys_.reset();
            buttons_.reset();
            focusTakes_.reset();
            stackTakes_.reset();
            arrivals_.reset();
            noteWindowsThere();
            lost_ = false;
            othersGrab_ = false;
            if (auto* size = xcb_get_geometry_reply(
                    connection_, xcb_get_geometry(connection_, root_), nullptr)) {
                const std::uint32_t frame[] = {0, 0, size->width, size->height};
                xcb_configure_window(connection_, shield_,
                                     XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y |
                                         XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                                     frame);
                std::free(size);
            }
            xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &rootMaskUp);
        }
        phase_ = Phase::up;
        const std::uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(connection_, shield_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_map_window(connection_, shield_);
        xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, shield_, XCB_CURRENT_TIME);
    }
    // Not while keys pressed on it are down: the look would end the shield's own grab of them.
    if (fresh) {
        if (const Holds holds = othersHold(); holds.keyboard || holds.pointer) {
            if (holds.keyboard) {
                // Its end is looked for, as that of any grab taken while the shield is up.
                {
                    const std::lock_guard lock(mutex_);
                    othersGrab_ = true;
                }
                followGrab();
            }
            // The focus is the shield's, but the grab goes first until it ends.
            qCInfo(Log::window()).noquote() << QStringLiteral(
                "Клавиатуру или указатель держит другая программа (открытое меню): клавиши и "
                "нажатия достаются ей, пока она их не отпустит");
            return Rise::notOwn;
        }
    }
    followGrab();
    return focusNow() == shield_ ? Rise::own : Rise::notOwn;
}

void X11InputShield::noteWindowsThere() {
    auto* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
    if (!tree) {
        return;
    }
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    for (int i = 0; i < count; ++i) {
        attributes.push_back(xcb_get_window_attributes(connection_, children[i]));
    }
    for (int i = 0; i < count; ++i) {
        if (auto* reply = xcb_get_window_attributes_reply(connection_, attributes[i], nullptr)) {
            if (reply->map_state == XCB_MAP_STATE_VIEWABLE) {
                arrivals_.there(children[i]);
            }
            std::free(reply);
        }
    }
    std::free(tree);
}

bool X11InputShield::canRise() {
    return connect() != Link::refused;
}

bool X11InputShield::keyboardFree() {
    auto* keyboard =
        xcb_grab_keyboard_reply(connection_,
                                xcb_grab_keyboard(connection_, 0, shield_, XCB_CURRENT_TIME,
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                nullptr);
    const bool free = keyboard && keyboard->status == XCB_GRAB_STATUS_SUCCESS;
    if (free) {
        xcb_ungrab_keyboard(connection_, XCB_CURRENT_TIME);
        xcb_flush(connection_);
    }
    std::free(keyboard);
    return free;
}

X11InputShield::Holds X11InputShield::othersHold() {
    const bool keyboardHeld = !keyboardFree();
    auto* pointer = xcb_grab_pointer_reply(
        connection_,
        xcb_grab_pointer(connection_, 0, shield_, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                         XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
        nullptr);
    const bool pointerHeld = pointer && (pointer->status == XCB_GRAB_STATUS_ALREADY_GRABBED ||
                                         pointer->status == XCB_GRAB_STATUS_FROZEN);
    if (pointer && pointer->status == XCB_GRAB_STATUS_SUCCESS) {
        xcb_ungrab_pointer(connection_, XCB_CURRENT_TIME);
    }
    std::free(pointer);
    xcb_flush(connection_);
    return {keyboardHeld, pointerHeld};
}

void X11InputShield::followGrab() {
    bool held = false;
    {
        const std::lock_guard lock(mutex_);
        held = phase_ == Phase::up && othersGrab_;
    }
    if (!held) {
        grabCheck_.cancel();
    } else if (!grabCheck_.isActive()) {
        grabCheck_ =
            scheduler_.every(grabCheckSeconds, grabCheckSeconds / 4, [this] { recheckGrab(); });
    }
}

void X11InputShield::setOthersGrab(bool held) {
    if (std::exchange(othersGrab_, held) != held) {
        QMetaObject::invokeMethod(
            this, [this] { followGrab(); }, Qt::QueuedConnection);
    }
}

void X11InputShield::recheckGrab() {
    const std::lock_guard lock(mutex_);
    if (phase_ != Phase::up || !othersGrab_) {
        grabCheck_.cancel();
        return;
    }
    // Focus moved while another client held the keyboard changes nothing until the grab ends, and
    // its end then goes to the window that took the focus, not to the shield nor to the root.
    if (!keyboardFree()) {
        return;
    }
    othersGrab_ = false;
    grabCheck_.cancel();
    keepFocus();
    keepOnTop();
}

void X11InputShield::lowerWhenFree() {
    // Another client's grab matters only while the shield is up: the look ends with the screen,
    // whatever the thread has yet to read of the grab.
    grabCheck_.cancel();
    if (!connection_) {
        return;
    }
    std::unique_lock lock(mutex_);
    if (phase_ != Phase::up) {
        return;
    }
    onInput_ = nullptr;
    onLost_ = nullptr;
    phase_ = Phase::lowering;
    // The key that ended the screen may be down before its press has been read: the server
    // sends the message after it, and the thread settles once it has read both. A moment's wait
    // for it, so that a key pressed once the screen has gone is not the shield's; never longer,
    // whatever the thread is doing.
    const std::uint32_t ticket = ++settlesAsked_;
    tell(settleWord, ticket);
    settled_.wait_for(lock, std::chrono::milliseconds(500),
                      [&] { return std::int32_t(settlesDone_ - ticket) >= 0; });
}

void X11InputShield::tell(std::uint32_t word, std::uint32_t detail) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = shield_;
    message.data.data32[0] = word;
    message.data.data32[1] = detail;
    xcb_send_event(connection_, 0, shield_, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection_);
}

void X11InputShield::lower() {
    grabCheck_.cancel();
    if (!connection_) {
        return;
    }
    const std::lock_guard lock(mutex_);
    if (phase_ != Phase::down) {
        takeDown();
    }
}

std::uint32_t X11InputShield::focusNow() const {
    auto* focus = xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr);
    const std::uint32_t window = focus ? focus->focus : XCB_NONE;
    std::free(focus);
    return window;
}

void X11InputShield::serve() {
    const auto handleQueued = [this](xcb_generic_event_t* event) {
        // Every event the connection has read so far, in order; false at the stop message.
        for (; event; event = xcb_poll_for_queued_event(connection_)) {
            const quint8 type = event->response_type & ~0x80;
            const bool stop =
                type == XCB_CLIENT_MESSAGE &&
                reinterpret_cast<xcb_client_message_event_t*>(event)->data.data32[0] == stopWord;
            if (!stop) {
                handle(event);
            }
            std::free(event);
            if (stop) {
                return false;
            }
        }
        return true;
    };
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection_)) {
        if (!handleQueued(event)) {
            return;
        }
        bool undecided = false;
        {
            const std::lock_guard lock(mutex_);
            undecided = grabTookFocus_;
        }
        if (undecided) {
            // A round trip: whatever the server sent with the grab is read by its reply.
            focusNow();
            if (!handleQueued(xcb_poll_for_queued_event(connection_))) {
                return;
            }
            yieldToAnotherGrab();
        }
    }
    connectionGone();
}

void X11InputShield::connectionGone() {
    // The server has gone or closed the connection (its client killed), and the shield with it.
    std::function<void(Loss)> lost;
    std::uint32_t rise = 0;
    {
        const std::lock_guard lock(mutex_);
        if (phase_ == Phase::up) {
            lost = onLost_;
            rise = rise_;
        }
        phase_ = Phase::down;
        grabTookFocus_ = false;
        onInput_ = nullptr;
        onLost_ = nullptr;
        // A lowering waited for is settled: nothing is held any more.
        settlesDone_ = settlesAsked_;
        settled_.notify_all();
    }
    qCInfo(Log::window()).noquote()
        << QStringLiteral("Щит экрана ожидания потерял соединение с X-сервером");
    if (lost) {
        QMetaObject::invokeMethod(
            this,
            [this, lost, rise] {
                if (isRise(rise)) {
                    lost(Loss::connection);
                }
            },
            Qt::QueuedConnection);
    }
}

void X11InputShield::handle(const void* data) {
    const auto* event = static_cast<const xcb_generic_event_t*>(data);
    const std::lock_guard lock(mutex_);
    if (shapeNotify_ && (event->response_type & ~0x80) == shapeNotify_) {
        // A window above the shield that took no input may take it now.
        if (static_cast<const xcb_shape_notify_event_t*>(data)->shape_kind == XCB_SHAPE_SK_INPUT) {
            keepOnTop();
        }
        return;
    }
    switch (event->response_type & ~0x80) {
    case XCB_KEY_PRESS:
    case XCB_BUTTON_PRESS: {
        const auto* press = static_cast<const xcb_key_press_event_t*>(data);
        if (phase_ == Phase::down) {
            break;
        }
        if ((event->response_type & ~0x80) == XCB_KEY_PRESS) {
            keys_.set(press->detail);
        } else if (press->detail < buttons_.size()) {
            buttons_.set(press->detail);
        }
        if (phase_ == Phase::up) {
            tellInput();
        }
        break;
    }
    case XCB_KEY_RELEASE:
    case XCB_BUTTON_RELEASE:
        settle();
        break;
    case XCB_CLIENT_MESSAGE:
        if (const auto* message = static_cast<const xcb_client_message_event_t*>(data);
            message->data.data32[0] == settleWord) {
            settle();
            settlesDone_ = message->data.data32[1];
            settled_.notify_all();
        }
        break;
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT: {
        const auto* focus = static_cast<const xcb_focus_in_event_t*>(data);
        const bool in = (event->response_type & ~0x80) == XCB_FOCUS_IN;
        if (focus->event == shield_ && phase_ == Phase::up) {
            // A grab moves the focus out of the shield, and the shield's own grab (its key grab,
            // the look at raise) moves it back in at once: out alone, another client holds the
            // keyboard until the focus comes back or the grab ends.
            // A client that moves the focus and grabs in one flush takes its grab after the focus
            // has left the shield: the shield hears of it only as its take-back, or a later
            // move, made during the grab (WhileGrabbed). Such a move means another client's grab
            // is held, unless a key pressed on the shield holds the shield's own.
            const bool grabbed = othersGrab_;
            if (focus->mode == XCB_NOTIFY_MODE_GRAB) {
                setOthersGrab(!in);
            } else if (focus->mode == XCB_NOTIFY_MODE_WHILE_GRABBED) {
                if (keys_.none()) {
                    setOthersGrab(true);
                }
            } else {
                setOthersGrab(false);
            }
            if (grabbed && focus->mode == XCB_NOTIFY_MODE_UNGRAB) {
                keepOnTop();
            }
        }
        if (phase_ == Phase::up &&
            (focus->mode == XCB_NOTIFY_MODE_NORMAL || focus->mode == XCB_NOTIFY_MODE_UNGRAB)) {
            keepFocus();
        } else if (focus->mode == XCB_NOTIFY_MODE_GRAB && focus->event == shield_) {
            // A grab moves the focus out of the shield and into the grab's window: the shield
            // again when the grab is its own.
            grabTookFocus_ = !in && phase_ == Phase::lowering;
        }
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto* configure = static_cast<const xcb_configure_notify_event_t*>(data);
        if (configure->window == root_) {
            // The desktop grew or shrank (a monitor came or went): the shield covers it still.
            const std::uint32_t size[] = {configure->width, configure->height};
            xcb_configure_window(connection_, shield_,
                                 XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
            xcb_flush(connection_);
        } else if (configure->event == root_ && configure->window != shield_) {
            // A window of the desktop moved in the stacking order, maybe above the shield. The
            // shield's own moves are its answers.
            keepOnTop();
        }
        break;
    }
    case XCB_MAP_NOTIFY:
        if (static_cast<const xcb_map_notify_event_t*>(data)->window != shield_) {
            keepOnTop();
        }
        break;
    case XCB_DESTROY_NOTIFY:
        arrivals_.gone(static_cast<const xcb_destroy_notify_event_t*>(data)->window);
        break;
    case XCB_REPARENT_NOTIFY:
        // Into a window manager's frame: the frame stands for it over the shield from now on.
        if (const auto* reparent = static_cast<const xcb_reparent_notify_event_t*>(data);
            reparent->event == root_ && reparent->parent != root_) {
            arrivals_.gone(reparent->window);
        }
        break;
    case XCB_CIRCULATE_NOTIFY:
        keepOnTop();
        break;
    default:
        break;
    }
}

void X11InputShield::yieldToAnotherGrab() {
    const std::lock_guard lock(mutex_);
    if (std::exchange(grabTookFocus_, false) && phase_ == Phase::lowering) {
        // Another client, a locker, took the keyboard: the keys still down are its now.
        takeDown();
    }
}

bool X11InputShield::isRise(std::uint32_t rise) const {
    const std::lock_guard lock(mutex_);
    return rise_ == rise;
}

void X11InputShield::tellInput() {
    // The main thread may lower the shield and raise it for the next screen before this runs:
    // the press ended the screen it came in, never a later one.
    QMetaObject::invokeMethod(
        this,
        [this, rise = rise_] {
            std::function<void()> call;
            {
                const std::lock_guard lock(mutex_);
                if (phase_ == Phase::up && rise_ == rise) {
                    call = onInput_;
                }
            }
            if (call) {
                call();
            }
        },
        Qt::QueuedConnection);
}

void X11InputShield::settle() {
    if (phase_ != Phase::lowering) {
        return;
    }
    // Asked of the server rather than counted from the events: a key's repeat comes as a release
    // and a press, and the key is still down between them.
    if (keys_.any()) {
        std::bitset<256> down;
        if (auto* keymap =
                xcb_query_keymap_reply(connection_, xcb_query_keymap(connection_), nullptr)) {
            for (std::size_t code = 0; code < down.size(); ++code) {
                down[code] = keymap->keys[code / 8] & (1u << (code % 8));
            }
            std::free(keymap);
        }
        keys_ &= down;
    }
    if (buttons_.any()) {
        std::bitset<8> down;
        if (auto* pointer = xcb_query_pointer_reply(
                connection_, xcb_query_pointer(connection_, root_), nullptr)) {
            for (std::size_t button = 1; button <= 5; ++button) {
                down[button] = pointer->mask & (XCB_KEY_BUT_MASK_BUTTON_1 << (button - 1));
            }
            std::free(pointer);
        }
        buttons_ &= down;
    }
    if (keys_.none() && buttons_.none()) {
        takeDown();
    }
}

void X11InputShield::takeDown() {
    phase_ = Phase::down;
    grabTookFocus_ = false;
    onInput_ = nullptr;
    onLost_ = nullptr;
    keys_.reset();
    buttons_.reset();
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &rootMaskDown);
    if (focusNow() == shield_) {
        // Back where it was; a window gone meanwhile refuses it, and the focus then reverts
        // as the unmap below leaves it.
        std::free(xcb_request_check(connection_,
                                    xcb_set_input_focus_checked(connection_, revertBefore_,
                                                                focusBefore_, XCB_CURRENT_TIME)));
    }
    xcb_unmap_window(connection_, shield_);
    xcb_flush(connection_);
}

void X11InputShield::keepFocus() {
    const std::uint32_t focus = focusNow();
    if (focus == shield_) {
        return;
    }
    // Taken back every time, a fight too: a key typed before the screen has gone would go into a
    // window the screen hides. Whoever focused it, the window's program is the one that wants
    // the keys.
    if (focusTakes_.take(clock_.monotonic(), takerOf(focus))) {
        lose(QStringLiteral("фокус клавиатуры"));
    }
    xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, shield_, XCB_CURRENT_TIME);
    xcb_flush(connection_);
}

void X11InputShield::keepOnTop() {
    // A locker's window lies above the shield, and may raise itself whenever anything else does:
    // the locker has the keyboard and pointer, so what lies over it matters nothing meanwhile.
    if (phase_ != Phase::up || othersGrab_) {
        return;
    }
    const std::vector<std::uint32_t> above = covering();
    if (above.empty()) {
        return;
    }
    // Windows arriving (a burst of notification bubbles, one daemon's new windows) take nothing
    // back. One program coming back is a fight, with one window or many in turn: the topmost
    // window that came back counts for its program.
    std::uint32_t back = XCB_NONE;
    for (const std::uint32_t window : above) {
        if (arrivals_.takesBack(window)) {
            back = window;
        }
    }
    if (back != XCB_NONE && stackTakes_.take(clock_.monotonic(), takerOf(back))) {
        lose(QStringLiteral("место поверх окон"));
    }
    const std::uint32_t top = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(connection_, shield_, XCB_CONFIG_WINDOW_STACK_MODE, &top);
    xcb_flush(connection_);
}

std::uint32_t X11InputShield::clientOf(std::uint32_t window) const {
    return window & ~xcb_get_setup(connection_)->resource_id_mask;
}

std::uint32_t X11InputShield::takerOf(std::uint32_t window) {
    if (window <= XCB_INPUT_FOCUS_POINTER_ROOT || window == root_ || wmState_ == XCB_NONE) {
        return clientOf(window);
    }
    // Down a few levels at most, a few windows each: frames hold the program's window directly
    // or inside a window of their own.
    constexpr int levels = 3;
    constexpr std::size_t widest = 64;
    std::vector<xcb_window_t> level{window};
    for (int depth = 0; depth < levels && !level.empty(); ++depth) {
        std::vector<xcb_get_property_cookie_t> states;
        for (const xcb_window_t one : level) {
            states.push_back(
                xcb_get_property(connection_, 0, one, wmState_, XCB_GET_PROPERTY_TYPE_ANY, 0, 0));
        }
        xcb_window_t found = XCB_NONE;
        for (std::size_t i = 0; i < level.size(); ++i) {
            auto* state = xcb_get_property_reply(connection_, states[i], nullptr);
            if (state && state->type != XCB_NONE && found == XCB_NONE) {
                found = level[i];
            }
            std::free(state);
        }
        if (found != XCB_NONE) {
            return clientOf(found);
        }
        std::vector<xcb_query_tree_cookie_t> trees;
        for (const xcb_window_t one : level) {
            trees.push_back(xcb_query_tree(connection_, one));
        }
        std::vector<xcb_window_t> next;
        for (const xcb_query_tree_cookie_t tree : trees) {
            if (auto* reply = xcb_query_tree_reply(connection_, tree, nullptr)) {
                const xcb_window_t* children = xcb_query_tree_children(reply);
                const int count = xcb_query_tree_children_length(reply);
                for (int i = 0; i < count && next.size() < widest; ++i) {
                    next.push_back(children[i]);
                }
                std::free(reply);
            }
        }
        level = std::move(next);
    }
    return clientOf(window);
}

std::vector<std::uint32_t> X11InputShield::covering() {
    auto* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
    if (!tree) {
        return {};
    }
    // Bottom to top: the windows after the shield lie above it.
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    int index = 0;
    while (index < count && children[index] != shield_) {
        ++index;
    }
    std::vector<xcb_window_t> above(children + std::min(index + 1, count), children + count);
    std::free(tree);
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    for (const xcb_window_t window : above) {
        attributes.push_back(xcb_get_window_attributes(connection_, window));
    }
    std::vector<xcb_window_t> viewable;
    for (std::size_t i = 0; i < above.size(); ++i) {
        if (auto* reply = xcb_get_window_attributes_reply(connection_, attributes[i], nullptr)) {
            if (reply->map_state == XCB_MAP_STATE_VIEWABLE) {
                viewable.push_back(above[i]);
            }
            std::free(reply);
        }
    }
    if (viewable.empty() || !shapeNotify_) {
        return viewable;
    }
    // A window whose input shape is empty lets every click through (a compositor's overlay
    // window, which stays above everything): putting the shield above it would never end. Its
    // shape is followed, since it may take input later.
    std::vector<xcb_shape_get_rectangles_cookie_t> shapes;
    for (const xcb_window_t window : viewable) {
        shapes.push_back(xcb_shape_get_rectangles(connection_, window, XCB_SHAPE_SK_INPUT));
    }
    std::vector<std::uint32_t> taking;
    for (std::size_t i = 0; i < viewable.size(); ++i) {
        auto* reply = xcb_shape_get_rectangles_reply(connection_, shapes[i], nullptr);
        if (!reply || xcb_shape_get_rectangles_rectangles_length(reply) > 0) {
            taking.push_back(viewable[i]);
        } else {
            xcb_shape_select_input(connection_, viewable[i], 1);
        }
        std::free(reply);
    }
    xcb_flush(connection_);
    return taking;
}

void X11InputShield::lose(const QString& what) {
    if (std::exchange(lost_, true)) {
        return;
    }
    qCInfo(Log::window()).noquote()
        << QStringLiteral("Экран ожидания не удержать: другая программа снова и снова забирает %1")
               .arg(what);
    QMetaObject::invokeMethod(
        this,
        [this, rise = rise_] {
            std::function<void(Loss)> call;
            {
                const std::lock_guard lock(mutex_);
                if (phase_ == Phase::up && rise_ == rise) {
                    call = onLost_;
                }
            }
            if (call) {
                call(Loss::fight);
            }
        },
        Qt::QueuedConnection);
}

} // namespace quillmere
