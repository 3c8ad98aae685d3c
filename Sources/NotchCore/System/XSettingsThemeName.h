#pragma once

#include "NotchCore/System/DesktopThemeName.h"

#include <memory>

#include <xcb/xcb.h>

class QSocketNotifier;

namespace quillmere {

// The theme name (`Net/ThemeName`) from the X settings manager of the display's screen, on a
// connection of its own, followed through changes of the settings and of their manager (XFixes).
// Without an X display, or on another platform, there is no name and no change. The connection
// is made when the name is first asked for: a desktop whose portal decides the look never needs
// it, and the program's start makes no second connection for it.
class XSettingsThemeName final : public DesktopThemeName {
    Q_OBJECT
public:
    // `display`: the X display to ask; empty means the application's ($DISPLAY), and then only
    // when the application runs on X11.
    explicit XSettingsThemeName(const QByteArray& display = {}, QObject* parent = nullptr);
    ~XSettingsThemeName() override;

    std::optional<QString> themeName() const override;

private:
    bool connect(const QByteArray& display);
    // Finds the manager and reads its settings; true when the name changed.
    bool read();
    void drain();

    QByteArray display_;
    // Whether the connection was tried; the name is followed from then on.
    bool started_ = false;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    xcb_atom_t selection_ = XCB_NONE;
    xcb_atom_t settings_ = XCB_NONE;
    xcb_window_t manager_ = XCB_NONE;
    quint8 firstFixesEvent_ = 0;
    std::optional<QString> name_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace quillmere
