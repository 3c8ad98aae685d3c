#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <csignal>
#include <sys/prctl.h>

namespace quillmere::test {

// A private X server of two classic screens (1024x768 and 800x600), each a desktop of its own, as
// some multi-head set-ups still are. Ends with the test, or with the test program if it dies.
class TwoScreenServer {
public:
    TwoScreenServer() {
        server_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        server_.start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                       QStringLiteral("0"), QStringLiteral("1024x768x24"),
                       QStringLiteral("-screen"), QStringLiteral("1"), QStringLiteral("800x600x24"),
                       QStringLiteral("-nolisten"), QStringLiteral("tcp"),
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
    ~TwoScreenServer() {
        server_.terminate();
        server_.waitForFinished(30000);
    }
    TwoScreenServer(const TwoScreenServer&) = delete;
    TwoScreenServer& operator=(const TwoScreenServer&) = delete;

    // ":N", empty when the server did not start.
    const QByteArray& display() const { return display_; }

private:
    QProcess server_;
    QByteArray display_;
};

} // namespace quillmere::test
