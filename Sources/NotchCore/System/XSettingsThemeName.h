#pragma once

#include "NotchCore/System/DesktopThemeName.h"

#include <memory>

#include <xcb/xcb.h>

class QSocketNotifier;

namespace quillmere {

// The theme name (`Net/ThemeName`) from the X settings manager of the display's screen, on a
// connection of its own, followed through changes of the settings and of their manager (XFixes).
// Without an X display, or on another platform, there is no name and no change.
class XSettingsThemeName final : public DesktopThemeName {
    Q_OBJECT
public:
    // `display`: the X display to ask; empty means the application's ($DISPLAY), and then only
    // when the application runs on X11.
    explicit XSettingsThemeName(const QByteArray& display = {}, QObject* parent = nullptr);
    ~XSettingsThemeName() override;

    std::optional<QString> themeName() const override { return name_; }

private:
    bool connect(const QByteArray& display);
    // Finds the manager and reads its settings; true when the name changed.
    bool read();
    void drain();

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
