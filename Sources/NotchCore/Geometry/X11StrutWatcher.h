#pragma once

#include "NotchCore/Geometry/TopStrut.h"

#include <QList>
#include <QObject>

#include <memory>

#include <xcb/xcb.h>

class QSocketNotifier;

namespace quillmere {

// The top bands other programs' windows reserve on the X screen, followed as they change. The
// windows are the window manager's client list when one keeps it, else the root's mapped
// children; none is taken from the application's own connection, so the notch never makes room
// for itself. A connection of its own, so that its event selections leave Qt's alone. Without an
// X display it sees no band. Main thread only.
class X11StrutWatcher final : public QObject {
    Q_OBJECT

public:
    explicit X11StrutWatcher(QObject* parent = nullptr);
    ~X11StrutWatcher() override;

    const QList<TopStrut>& struts() const { return struts_; }

signals:
    // The bands changed: a window set or dropped its strut, or came or went with one.
    void changed();

private:
    bool connect();
    void drain();
    bool isRelevant(const xcb_generic_event_t* event) const;
    void rescan();

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    // The application's own windows' ids share this base.
    uint32_t ownBase_ = 0;
    uint32_t ownMask_ = 0;
    xcb_atom_t clientList_ = XCB_NONE;
    xcb_atom_t strutPartial_ = XCB_NONE;
    xcb_atom_t strut_ = XCB_NONE;
    std::unique_ptr<QSocketNotifier> notifier_;
    QList<TopStrut> struts_;
};

} // namespace quillmere
