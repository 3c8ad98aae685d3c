#pragma once

#include "NotchUI/X11/InputMonitor.h"

#include <QObject>

#include <memory>

struct xcb_connection_t;
class QSocketNotifier;

namespace quillmere {

// The input monitor over the X Input extension's raw motion, button and key presses on the root
// window: they come whichever window or grab the input goes to, so a key typed into another
// program that took the focus counts too. Releases do not: a key held since before the start is
// no new input. It keeps an X connection of its own: the server keeps one event selection per
// client and window, and the notch's pointer monitor selects on the same root through the
// application's connection. Without an X display or the extension there is no monitor.
class XInputRawMonitor final : public QObject, public InputMonitor {
    Q_OBJECT

public:
    explicit XInputRawMonitor(QObject* parent = nullptr);
    ~XInputRawMonitor() override;

    bool start(std::function<void()> handler) override;
    void stop() override;

    static XInputRawMonitor& shared();

private:
    bool connect();
    bool select(bool on);
    void drain();

    xcb_connection_t* connection_ = nullptr;
    std::unique_ptr<QSocketNotifier> notifier_;
    quint32 root_ = 0;
    quint8 opcode_ = 0;
    std::function<void()> handler_;
};

} // namespace quillmere
