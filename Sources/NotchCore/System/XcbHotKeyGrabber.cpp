/*
 * Gives global hot keys through passive key grabs on the root window over the application's X
 * connection. install() takes that connection, loads the keyboard's keysym tables and finds where
 * Alt, Super and Num Lock sit among Mod1 to Mod5, then filters the application's native events.
 * grab() turns a stored key code into a keysym through X11KeyMap, that keysym into every server
 * keycode carrying it, and grabs each code under the X mask and each lock variant, keeping the key
 * only when the server grants all of them. nativeEventFilter() matches root key presses against
 * grabs_ and reports only the first press of a held key; ungrab() and the destructor release the
 * same code and lock combinations.
 */
#include "NotchCore/System/XcbHotKeyGrabber.h"

#include "NotchCore/System/X11Connection.h"

#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xproto.h>

#include <cstdlib>

namespace quillmere {

namespace {

// Keysyms looked for in the modifier map by readModifiers().
constexpr quint32 numLockSym = 0xff7f;
constexpr quint32 altSyms[] = {0xffe9, 0xffea};   // Alt_L, Alt_R
constexpr quint32 superSyms[] = {0xffeb, 0xffec}; // Super_L, Super_R

} // namespace

XcbHotKeyGrabber::~XcbHotKeyGrabber() {
    // The connection belongs to the application and is gone once it is.
    if (connection_ && QCoreApplication::instance()) {
        for (const Grab& grab : std::as_const(grabs_)) {
            release(grab);
        }
        // The ungrab requests are only queued by release(); the flush sends them before the
        // connection is left to the application.
        xcb_flush(connection_);
    }
    if (symbols_) {
        xcb_key_symbols_free(symbols_);
    }
}

int XcbHotKeyGrabber::install(PressHandler onPress) {
    xcb_connection_t* connection = applicationConnection();
    // Failure leaves connection_ null, so every later grab() returns false.
    if (!connection || xcb_connection_has_error(connection)) {
        return noDisplay;
    }
    connection_ = connection;
    // A key reaches only grabs on the root of the screen it is typed on: the windows' one.
    root_ = defaultScreen(connection_)->root;
    // The keysym tables must exist before readModifiers(), which looks up the modifier keys in
    // them.
    symbols_ = xcb_key_symbols_alloc(connection_);
    readModifiers();
    onPress_ = std::move(onPress);
    // The filter goes in last, once onPress_ and modifiers_ are set, since events can arrive from
    // then on.
    QCoreApplication::instance()->installNativeEventFilter(this);
    return 0;
}

void XcbHotKeyGrabber::readModifiers() {
    // Reset first, so that a failed reply leaves the defaults Mod1, Mod4 and Mod2.
    modifiers_ = {};
    xcb_get_modifier_mapping_reply_t* reply =
        xcb_get_modifier_mapping_reply(connection_, xcb_get_modifier_mapping(connection_), nullptr);
    if (!reply) {
        return;
    }
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
    const int perModifier = reply->keycodes_per_modifier;
    // Zero marks a modifier not found yet; the first Mod row holding its keysym wins.
    X11KeyMap::Modifiers found{0, 0, 0};
    // Mod1 to Mod5 are the modifiers 3 to 7.
    for (int modifier = 3; modifier < 8; ++modifier) {
        // Mod1 at index 3 gives 8 and Mod4 at 6 gives 64, the same values as X11KeyMap's mod1Mask
        // and mod4Mask.
        const quint16 mask = quint16(1u << modifier);
        for (int i = 0; i < perModifier; ++i) {
            // The reply lists eight rows of perModifier keycodes, one row per modifier; zero fills
            // unused slots.
            const xcb_keycode_t code = codes[modifier * perModifier + i];
            if (code == 0) {
                continue;
            }
            // The first four keysym columns of each modifier key are checked.
            for (int column = 0; column < 4; ++column) {
                const quint32 sym = xcb_key_symbols_get_keysym(symbols_, code, column);
                if (sym == numLockSym && !found.numLock) {
                    found.numLock = mask;
                }
                for (quint32 alt : altSyms) {
                    if (sym == alt && !found.alt) {
                        found.alt = mask;
                    }
                }
                for (quint32 super : superSyms) {
                    if (sym == super && !found.super) {
                        found.super = mask;
                    }
                }
            }
        }
    }
    std::free(reply);
    // The usual places where the server does not say.
    modifiers_.alt = found.alt ? found.alt : X11KeyMap::mod1Mask;
    modifiers_.super = found.super ? found.super : X11KeyMap::mod4Mask;
    modifiers_.numLock = found.numLock ? found.numLock : X11KeyMap::mod2Mask;
}

bool XcbHotKeyGrabber::grab(quint32 id, quint32 keyCode, quint32 modifiers) {
    if (!connection_) {
        return false;
    }
    Grab grab;
    grab.keyCode = keyCode;
    grab.modifiers = modifiers;
    // The mask uses the modifier places read at install; they are not read again afterwards.
    grab.mask = X11KeyMap::mask(modifiers, modifiers_);
    if (const auto sym = X11KeyMap::keysym(keyCode)) {
        // The returned list is zero-terminated and malloc'd, or null when no key carries the
        // keysym; a keysym on several keys gives several codes, each kept once. An empty list
        // means no grab requests at all, and the key is accepted.
        if (xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, *sym)) {
            for (const xcb_keycode_t* code = codes; *code != 0; ++code) {
                if (!grab.keycodes.contains(*code)) {
                    grab.keycodes.append(*code);
                }
            }
            std::free(codes);
        }
    }
    // The server lets one client grab a combination twice; the registry must not.
    for (const Grab& other : std::as_const(grabs_)) {
        const bool sameKey = other.keyCode == keyCode && other.modifiers == modifiers;
        bool sameCode = false;
        for (quint8 code : grab.keycodes) {
            sameCode = sameCode || (other.mask == grab.mask && other.keycodes.contains(code));
        }
        if (sameKey || sameCode) {
            return false;
        }
    }
    QList<xcb_void_cookie_t> cookies;
    for (quint8 code : std::as_const(grab.keycodes)) {
        // With the default modifier places the variants are 0, 2, 16 and 18, so each code needs
        // four grabs.
        for (quint16 lock : X11KeyMap::lockVariants(modifiers_)) {
            // Checked requests are all sent first and their errors collected afterwards, so one
            // server round trip covers the whole set.
            cookies.append(xcb_grab_key_checked(connection_, 0, root_, grab.mask | lock, code,
                                                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
    }
    bool granted = true;
    for (const xcb_void_cookie_t& cookie : std::as_const(cookies)) {
        if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
            granted = false;
            std::free(error);
        }
    }
    if (!granted) {
        // Ungrabbing affects only our own grabs, so the partial set can go as a whole.
        release(grab);
        xcb_flush(connection_);
        return false;
    }
    // Registered only after every grab was granted.
    grabs_.insert(id, grab);
    return true;
}

void XcbHotKeyGrabber::ungrab(quint32 id) {
    const auto it = grabs_.constFind(id);
    if (it == grabs_.constEnd()) {
        return;
    }
    // Copied before erasing, since release() and the loop below still need it.
    const Grab grab = *it;
    grabs_.erase(it);
    if (connection_) {
        release(grab);
        xcb_flush(connection_);
    }
    // A code that another grab still uses keeps its held state.
    for (quint8 code : grab.keycodes) {
        if (!isGrabbedKeycode(code)) {
            down_.remove(code);
        }
    }
}

void XcbHotKeyGrabber::release(const Grab& grab) {
    for (quint8 code : grab.keycodes) {
        // modifiers_ is read only at install, so these are the same variants grab() used.
        for (quint16 lock : X11KeyMap::lockVariants(modifiers_)) {
            xcb_ungrab_key(connection_, code, root_, grab.mask | lock);
        }
    }
}

std::optional<quint32> XcbHotKeyGrabber::match(quint8 keycode, quint16 state) const {
    // Caps Lock, Num Lock and pointer buttons are dropped: Control with Caps Lock on is state 6,
    // which becomes 4 and matches a Control grab.
    const quint16 pressed = state & X11KeyMap::significant(modifiers_);
    for (auto it = grabs_.cbegin(); it != grabs_.cend(); ++it) {
        // The masks must be equal, so Control+Shift does not fire a grab for Control alone.
        if (it->mask == pressed && it->keycodes.contains(keycode)) {
            return it.key();
        }
    }
    return std::nullopt;
}

bool XcbHotKeyGrabber::isGrabbedKeycode(quint8 keycode) const {
    for (const Grab& grab : grabs_) {
        if (grab.keycodes.contains(keycode)) {
            return true;
        }
    }
    return false;
}

bool XcbHotKeyGrabber::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    // The xcb platform passes its events under this type name; anything else is not ours.
    if (eventType != "xcb_generic_event_t" || !message) {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & ~0x80) {
    case XCB_KEY_PRESS: {
        const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
        // Passive grabs report events for the root window; presses in other windows go on to Qt.
        if (key->event != root_) {
            return false;
        }
        const auto id = match(key->detail, key->state);
        if (!id) {
            return false;
        }
        // Auto-repeat sends further presses while the key is down (Qt asks the server for
        // detectable auto-repeat, so no release comes between them).
        const bool repeat = down_.contains(key->detail);
        down_.insert(key->detail);
        if (!repeat && onPress_) {
            onPress_(*id);
        }
        // True consumes the event, so Qt does not deliver it further.
        return true;
    }
    case XCB_KEY_RELEASE: {
        const auto* key = reinterpret_cast<const xcb_key_release_event_t*>(event);
        // Releases of codes not pressed under one of our grabs are left to Qt.
        if (key->event != root_ || !down_.contains(key->detail)) {
            return false;
        }
        down_.remove(key->detail);
        return true;
    }
    case XCB_MAPPING_NOTIFY:
        if (symbols_) {
            // Keeps the keysym tables current for later grab() calls; existing grabs keep the
            // codes they were made with.
            xcb_refresh_keyboard_mapping(symbols_, reinterpret_cast<xcb_mapping_notify_event_t*>(
                                                       const_cast<xcb_generic_event_t*>(event)));
        }
        // False, so that Qt sees the mapping change too.
        return false;
    default:
        return false;
    }
}

} // namespace quillmere
