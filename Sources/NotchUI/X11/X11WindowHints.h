#pragma once

#include <QByteArray>
#include <QHash>
#include <QRegion>

#include <optional>

#include <xcb/xcb.h>

class QWidget;

namespace quillmere {

// What one top-level window tells the X server's compositing manager about itself: that it is a
// panel of the desktop (a dock on every workspace, above the others, in no task list, casting no
// shadow of the compositor's own), and where the compositor should blur what lies behind it.
// Without an X display every call does nothing and no blur is offered.
class X11WindowHints {
public:
    explicit X11WindowHints(QWidget* window);

    // The window type, state and shadow hints. Sets them on the window's native window, which it
    // creates when needed; the state is set again after the window is mapped, since mapping
    // rewrites it.
    void markAsPanel();
    // The compositor blurs behind `region` (window coordinates); nullopt blurs nothing.
    void setBlurRegion(const std::optional<QRegion>& region);
    // Whether the running compositor announces that it blurs behind windows that ask.
    bool blurOffered();

private:
    xcb_atom_t atom(const char* name);
    void setAtoms(const char* property, std::initializer_list<const char*> values);

    QWidget* window_;
    QHash<QByteArray, xcb_atom_t> atoms_;
    std::optional<QRegion> blurRegion_;
    bool blurSet_ = false;
};

} // namespace quillmere
