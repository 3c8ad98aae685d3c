#pragma once

#include <QByteArray>
#include <QObject>

#include <memory>

#include <xcb/xcb.h>

class QSocketNotifier;

namespace quillmere {

// Follows the owner of one of the X screen's per-screen selections (a name such as
// "_NET_WM_CM_S" that the screen's number completes) through XFixes, on a connection of its
// own. Without an X display or XFixes it never reports and the selection counts as unowned.
class X11SelectionOwnerWatcher final : public QObject {
    Q_OBJECT

public:
    explicit X11SelectionOwnerWatcher(const QByteArray& screenSelectionPrefix,
                                      QObject* parent = nullptr);
    ~X11SelectionOwnerWatcher() override;

    // Whether the selection had an owner at the last report.
    bool hasOwner() const { return owned_; }

signals:
    // The selection changed hands: it got an owner, lost it or went to another one.
    void changed(bool owned);

private:
    bool connect(const QByteArray& screenSelectionPrefix);
    bool readOwner() const;
    void drain();

    xcb_connection_t* connection_ = nullptr;
    xcb_atom_t selection_ = XCB_NONE;
    quint8 firstEvent_ = 0;
    bool owned_ = false;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace quillmere
