#pragma once

#include "NotchCore/System/HotKeyGrabber.h"
#include "NotchCore/System/X11KeyMap.h"

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QList>
#include <QSet>

struct xcb_connection_t;
struct _XCBKeySymbols;

namespace quillmere {

// Global hot keys as passive key grabs on the root window of the display's default screen (the
// one the application's windows are on), over the application's own X connection. A key is grabbed
// with Caps Lock and Num Lock in every state, so the locks do not disable it; the server's refusal
// of any of these grabs (another client holds the combination) refuses the key. A key this keyboard
// does not have cannot be pressed and is accepted without a grab. Presses arrive through the
// application's event stream on the main thread; a held key counts as one press. Without an X
// display (offscreen) nothing can be installed.
class XcbHotKeyGrabber final : public HotKeyGrabber, private QAbstractNativeEventFilter {
public:
    // Status of `install` when the application has no X connection.
    static constexpr int noDisplay = 1;

    XcbHotKeyGrabber() = default;
    ~XcbHotKeyGrabber() override;

    XcbHotKeyGrabber(const XcbHotKeyGrabber&) = delete;
    XcbHotKeyGrabber& operator=(const XcbHotKeyGrabber&) = delete;

    int install(PressHandler onPress) override;
    bool grab(quint32 id, quint32 keyCode, quint32 modifiers) override;
    void ungrab(quint32 id) override;

private:
    struct Grab {
        quint32 keyCode = 0;
        quint32 modifiers = 0;
        QList<quint8> keycodes; // the server's codes; empty for a key this keyboard lacks
        quint16 mask = 0;
    };

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    void readModifiers();
    void release(const Grab& grab);
    std::optional<quint32> match(quint8 keycode, quint16 state) const;
    bool isGrabbedKeycode(quint8 keycode) const;

    xcb_connection_t* connection_ = nullptr;
    quint32 root_ = 0;
    _XCBKeySymbols* symbols_ = nullptr;
    X11KeyMap::Modifiers modifiers_;
    PressHandler onPress_;
    QHash<quint32, Grab> grabs_;
    // Keys held down now, so that auto-repeat does not fire again.
    QSet<quint8> down_;
};

} // namespace quillmere
