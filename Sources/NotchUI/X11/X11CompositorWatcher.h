#pragma once

#include <QObject>

#include <memory>

#include <xcb/xcb.h>

class QSocketNotifier;

namespace quillmere {

// Tells when a compositing manager starts or stops on the X screen while the program runs: it
// follows the owner of the screen's _NET_WM_CM_S<n> selection through XFixes, on a connection of
// its own. Without an X display or XFixes it never reports.
class X11CompositorWatcher final : public QObject {
    Q_OBJECT

public:
    explicit X11CompositorWatcher(QObject* parent = nullptr);
    ~X11CompositorWatcher() override;

    // Whether the selection had an owner at the last report.
    bool isRunning() const { return running_; }

signals:
    // The selection changed hands: a compositor started, stopped or was replaced.
    void changed(bool running);

private:
    bool connect();
    void drain();

    xcb_connection_t* connection_ = nullptr;
    xcb_atom_t selection_ = XCB_NONE;
    quint8 firstEvent_ = 0;
    bool running_ = false;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace quillmere
