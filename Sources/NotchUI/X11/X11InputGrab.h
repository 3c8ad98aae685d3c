#pragma once

#include "NotchUI/X11/InputGrab.h"

#include <QObject>
#include <QSet>

#include <memory>

struct xcb_connection_t;
class QSocketNotifier;

namespace quillmere {

// The input grab as an active X grab of the keyboard and the pointer on the root window, on an X
// connection of its own: the grabbed keys and buttons come to this connection alone, so neither
// the program's windows nor the window manager see them, whatever the standby windows do
// meanwhile. The same connection follows the X screen saver through the screen-saver extension.
// Without an X display nothing is held.
class X11InputGrab final : public QObject, public InputGrab {
    Q_OBJECT

public:
    explicit X11InputGrab(QObject* parent = nullptr);
    ~X11InputGrab() override;

    bool take(std::function<void()> onInput) override;
    void releaseWhenFree() override;
    void release() override;
    bool isHeld() const override { return held_; }
    void onScreenSaver(std::function<void()> handler) override;

    static X11InputGrab& shared();

private:
    bool connect();
    void drain();
    // Lets go when a release waits and none of the watched keys and buttons is down any more.
    void releaseIfFree();
    // The keys down now, by key code, and the buttons down now (1 to 5).
    QSet<quint32> keysDown();
    QSet<quint32> buttonsDown();

    xcb_connection_t* connection_ = nullptr;
    std::unique_ptr<QSocketNotifier> notifier_;
    quint32 root_ = 0;
    bool held_ = false;
    bool releasing_ = false;
    // Pressed while held (and, once a release waits, down when it was asked for).
    QSet<quint32> keys_;
    QSet<quint32> buttons_;
    std::function<void()> onInput_;
    std::function<void()> onScreenSaver_;
    // The screen-saver extension's first event code; 0 without the extension.
    quint8 saverEvent_ = 0;
};

} // namespace quillmere
