#pragma once

#include "ShortSocketFolder.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace quillmere::test {

// A sound server of the test's own: `pulseaudio -n` with only the modules a test names, on a
// socket in a temporary folder, never the machine's server. `pactl` drives it from outside.
class PrivateSoundServer {
public:
    // `sinks`: a null sink for each (name, description), in order; the first is the default.
    explicit PrivateSoundServer(const QList<std::pair<QString, QString>>& sinks);
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    // Whether the server runs and answers (false after `stop`).
    bool isRunning() const { return error_.isEmpty(); }
    const QString& error() const { return error_; }
    // The libpulse server string.
    QString address() const { return QStringLiteral("unix:") + socket_; }

    // Runs pactl against the server; its output, or none when it failed.
    std::optional<QString> pactl(const QStringList& arguments) const;
    // The environment a client of the server's own (pactl) runs in.
    QProcessEnvironment clientEnvironment() const;

    // Ends the server, as a crash or a restart of the user's service would; the socket goes.
    void stop();
    // Starts it again on the same socket with the same sinks, and waits until it answers.
    // Whether it does (also when it already runs).
    bool start();
    // The same with other sinks, given as to the constructor.
    bool start(const QList<std::pair<QString, QString>>& sinks);

private:
    QList<std::pair<QString, QString>> sinks_;
    // Short: the server's socket is made in it.
    ShortSocketFolder folder_;
    QString socket_;
    QProcess server_;
    QString error_;
};

} // namespace quillmere::test
