#include "NotchCore/System/X11Connection.h"

#include <QGuiApplication>

namespace quillmere {

xcb_connection_t* applicationConnection() {
    auto* app = qGuiApp;
    if (!app) {
        return nullptr;
    }
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

} // namespace quillmere
