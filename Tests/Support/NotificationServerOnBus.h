#pragma once

#include "DBusMock.h"
#include "PrivateBus.h"

#include <QString>

namespace quillmere::test {

// A session bus of the test's own with the desktop's notification server on it, as
// python3-dbusmock's template plays it.
class NotificationServerOnBus {
public:
    NotificationServerOnBus()
        : server_(bus_.address(),
                  DBusMock::Template{QStringLiteral("notification_daemon"),
                                     QStringLiteral("org.freedesktop.Notifications")}) {}
    bool isRunning() const { return bus_.isRunning() && server_.isRunning(); }
    QString error() const { return bus_.isRunning() ? server_.error() : bus_.error(); }
    QString address() const { return bus_.address(); }
    // The server stands still: calls wait for their replies until it goes on.
    void pause() { server_.pause(); }
    void resume() { server_.resume(); }
    // The bus ends under its clients, as at the end of a session.
    void stopBus() { bus_.stop(); }

private:
    PrivateBus bus_;
    DBusMock server_;
};

} // namespace quillmere::test
