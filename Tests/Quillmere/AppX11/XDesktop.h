#pragma once

// The X server as the user and a screen reader see it: top-level windows and their owners,
// shapes, pixels, and a pointer and keyboard driven through XTest. A connection of its own.
#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <optional>

namespace quillmere::test {

class XDesktop {
public:
    struct Window {
        xcb_window_t id = XCB_NONE;
        // The window's own area on screen.
        QRect frame;
        bool viewable = false;
        // What the user sees of it on screen: the window manager's frame around it where one
        // holds it, else its own area.
        QRect outer;
    };

    XDesktop();
    ~XDesktop();
    XDesktop(const XDesktop&) = delete;
    XDesktop& operator=(const XDesktop&) = delete;

    bool isConnected() const;
    QSize screenSize() const;
    // Whether a compositing manager draws the screen (then windows are not cut to their shape).
    bool compositorRunning();

    // Top-level windows whose _NET_WM_PID is `pid`, bottom to top; a window that a window
    // manager holds in a frame of its own counts where its frame stands.
    QList<Window> windowsOf(qint64 pid);
    // Whether a window manager manages the screen: the root names its check window, and that
    // window names itself.
    bool windowManagerRunning();
    // The names of the root window's properties, and the removal of one: what a window manager
    // leaves on the root is taken away after it, for the tests that follow.
    QList<xcb_atom_t> rootProperties();
    void removeRootProperty(xcb_atom_t property);
    // Who has the keyboard focus, and giving it (a window, or the server's special values).
    xcb_window_t focus();
    void setFocus(xcb_window_t window);
    // Whether another client holds the keyboard: asked by trying to take it, and letting it go
    // at once when that works.
    bool keyboardHeld();
    // Whether the keyboard focus is on an input-only window over the whole screen, as the
    // standby screen's shield is.
    bool focusShielded();
    // Where the window is drawn, in its own coordinates: the bounding shape's extents, or the
    // whole window when it is not shaped; nullopt once the window is gone.
    std::optional<QRect> drawnExtents(xcb_window_t window);
    // What the screen shows in `area`.
    QImage grab(const QRect& area);
    // What the window holds in `area` (its own coordinates), whatever lies beside it on screen;
    // null once the window is gone or unmapped.
    QImage grabWindow(xcb_window_t window, const QRect& area);

    void moveTo(QPoint point);
    // Moves a top-level window as a window manager would (there is none on the test's display).
    void moveWindow(xcb_window_t window, QPoint topLeft);
    // Asks the window's owner to close it, as a window manager does for Alt+F4 or a task
    // switcher's close (WM_DELETE_WINDOW); false when the message could not be made.
    bool requestClose(xcb_window_t window);
    // Presses and releases a pointer button (1 left, 3 right) where the pointer is.
    void click(quint8 button = 1);
    void key(quint32 keysym);

private:
    // The window's _NET_WM_PID, or nullopt.
    std::optional<quint32> pidOf(xcb_window_t window);
    xcb_atom_t atom(const char* name);
    // The client window of `pid` inside a window manager's frame, looked for a few levels down.
    xcb_window_t clientIn(xcb_window_t frame, qint64 pid, int levels);
    void fake(quint8 type, quint8 detail, int x = 0, int y = 0);
    void sync();

    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    xcb_key_symbols_t* symbols_ = nullptr;
    xcb_atom_t pidAtom_ = XCB_NONE;
};

} // namespace quillmere::test
