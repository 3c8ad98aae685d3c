#pragma once

#include <QObject>

namespace quillmere {

class X11SelectionOwnerWatcher;

// Tells when a compositing manager starts or stops on the X screen while the program runs: it
// follows the owner of the screen's _NET_WM_CM_S<n> selection. Without an X display or XFixes it
// never reports.
class X11CompositorWatcher final : public QObject {
    Q_OBJECT

public:
    explicit X11CompositorWatcher(QObject* parent = nullptr);
    ~X11CompositorWatcher() override;

    // Whether the selection had an owner at the last report.
    bool isRunning() const;

signals:
    // The selection changed hands: a compositor started, stopped or was replaced. A compositor
    // that replaces another is a change too: the new one has not seen the window.
    void changed(bool running);

private:
    X11SelectionOwnerWatcher* selection_;
};

} // namespace quillmere
