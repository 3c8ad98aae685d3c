#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <csignal>
#include <sys/prctl.h>

namespace quillmere::test {

// A private Xvfb started with `options` (screens, a client limit), on a display number it picks
// itself. Ends with the test, or with the test program if it dies.
class PrivateXServer {
public:
    explicit PrivateXServer(const QStringList& options) {
        server_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        server_.start(QStringLiteral("Xvfb"),
                      QStringList{QStringLiteral("-displayfd"), QStringLiteral("1")} + options +
                          QStringList{QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                      QStringLiteral("-noreset")});
        if (!server_.waitForStarted(30000)) {
            return;
        }
        QByteArray number;
        while (!number.contains('\n') && server_.waitForReadyRead(30000)) {
            number += server_.readAllStandardOutput();
        }
        if (!number.trimmed().isEmpty()) {
            display_ = ":" + number.trimmed();
        }
    }
    ~PrivateXServer() {
        server_.terminate();
        server_.waitForFinished(30000);
    }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // ":N", empty when the server did not start.
    const QByteArray& display() const { return display_; }

private:
    QProcess server_;
    QByteArray display_;
};

} // namespace quillmere::test
