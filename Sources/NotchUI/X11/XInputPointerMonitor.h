#pragma once

#include "NotchUI/X11/PointerMonitor.h"

#include <QAbstractNativeEventFilter>

struct xcb_connection_t;

namespace quillmere {

// The pointer monitor over the X Input extension's raw events on the root window, which the
// server sends whatever window is under the pointer and whoever grabbed it. Wheel buttons are not
// clicks. Without an X display, or without the extension, there is no monitor.
class XInputPointerMonitor final : public PointerMonitor, private QAbstractNativeEventFilter {
public:
    XInputPointerMonitor() = default;
    ~XInputPointerMonitor() override;

    XInputPointerMonitor(const XInputPointerMonitor&) = delete;
    XInputPointerMonitor& operator=(const XInputPointerMonitor&) = delete;

    bool start(Events events, Handler handler) override;
    void stop() override;

    static XInputPointerMonitor& shared();

private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    bool select(Events events);

    xcb_connection_t* connection_ = nullptr;
    quint32 root_ = 0;
    quint8 opcode_ = 0;
    bool filtering_ = false;
    Events events_;
    Handler handler_;
};

} // namespace quillmere
