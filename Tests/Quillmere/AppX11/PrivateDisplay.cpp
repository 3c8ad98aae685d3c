/*
 * Starts an Xvfb server that picks a free display itself, and names that display in the DISPLAY
 * variable while the object lives; destruction ends the server and puts back the DISPLAY value
 * read at construction.
 */
#include "PrivateDisplay.h"

#include <QString>
#include <QStringList>

namespace quillmere::test {

namespace {

constexpr int serverTimeoutMs = 30000;

} // namespace

PrivateDisplay::PrivateDisplay(QSize size) : previousDisplay_(qgetenv("DISPLAY")) {
    server_.setProcessChannelMode(QProcess::SeparateChannels);
    // The server picks a free display and writes its number on standard output.
    server_.start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                   QStringLiteral("0"),
                   QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()),
                   QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
    // On a failed start display_ stays empty, so isRunning() is false and DISPLAY is left as it
    // was.
    if (!server_.waitForStarted(serverTimeoutMs)) {
        return;
    }
    QByteArray number;
    // The number may arrive in pieces, so reading stops only at the newline: output 99 and a
    // newline gives display :99.
    while (!number.contains('\n') && server_.waitForReadyRead(serverTimeoutMs)) {
        number += server_.readAllStandardOutput();
    }
    if (!number.trimmed().isEmpty()) {
        display_ = ":" + number.trimmed();
        qputenv("DISPLAY", display_);
    }
}

PrivateDisplay::~PrivateDisplay() {
    stop();
    qputenv("DISPLAY", previousDisplay_);
}

void PrivateDisplay::stop() {
    if (server_.state() != QProcess::NotRunning) {
        server_.terminate();
        if (!server_.waitForFinished(serverTimeoutMs)) {
            server_.kill();
            server_.waitForFinished(serverTimeoutMs);
        }
    }
}

} // namespace quillmere::test
