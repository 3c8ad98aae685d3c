#pragma once

#include "NotchCore/System/X11Connection.h"

#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

namespace quillmere {

// The X window of a top-level widget that has its native window, or none (also off X).
inline xcb_window_t nativeWindow(QWidget* window) {
    if (!window || !applicationConnection() || !window->windowHandle()) {
        return XCB_NONE;
    }
    return xcb_window_t(window->winId());
}

} // namespace quillmere
