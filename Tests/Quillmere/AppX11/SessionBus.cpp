/*
 * Runs a dbus-daemon of its own, listening on a socket in a temporary folder, and keeps the
 * address it prints; on any failure the address stays empty and error_ says why, and destruction
 * stops the daemon.
 */
#include "SessionBus.h"

namespace quillmere::test {

SessionBus::SessionBus() {
    if (!folder_.isValid()) {
        error_ = QStringLiteral("no temporary folder for the bus socket");
        return;
    }
    daemon_.setProcessChannelMode(QProcess::SeparateChannels);
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"),
                   QStringLiteral("--print-address=1"), "--address=unix:dir=" + folder_.path()});
    if (!daemon_.waitForStarted(5000)) {
        error_ = "dbus-daemon did not start: " + daemon_.errorString();
        return;
    }
    // The address may already be buffered, so a wait happens only when no full line is there yet.
    if (!daemon_.canReadLine() && !daemon_.waitForReadyRead(10000)) {
        error_ = QStringLiteral("dbus-daemon printed no address");
        return;
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
}

SessionBus::~SessionBus() {
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        if (!daemon_.waitForFinished(5000)) {
            daemon_.kill();
            daemon_.waitForFinished(5000);
        }
    }
}

} // namespace quillmere::test
