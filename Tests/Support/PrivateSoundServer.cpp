/*
 * Runs pulseaudio as a child with its home, runtime and config folders under a temporary folder,
 * listening on one native socket. Each name/description pair gets a null sink, and the first one
 * becomes the default. A start counts only once the socket exists and pactl's info answers. The
 * pactl helper runs the client tool against that socket and returns its output.
 */
#include "PrivateSoundServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

namespace quillmere::test {

PrivateSoundServer::PrivateSoundServer(const QList<std::pair<QString, QString>>& sinks)
    : sinks_(sinks) {
    if (!folder_.isValid()) {
        error_ = QStringLiteral("no temporary folder for the sound server");
        return;
    }
    const QString root = folder_.path();
    QDir(root).mkpath(QStringLiteral("home"));
    QDir(root).mkpath(QStringLiteral("runtime"));
    // Mode 0700, as the XDG base directory rules ask of a runtime folder.
    QFile::setPermissions(root + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    socket_ = root + QStringLiteral("/native");
    start();
}

// Stopping first keeps the running check in start from returning before the new sinks load.
bool PrivateSoundServer::start(const QList<std::pair<QString, QString>>& sinks) {
    stop();
    sinks_ = sinks;
    return start();
}

bool PrivateSoundServer::start() {
    if (!folder_.isValid()) {
        return false;
    }
    // A server that is already running is not started twice.
    if (server_.state() != QProcess::NotRunning) {
        return isRunning();
    }
    error_.clear();
    const QString root = folder_.path();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/home/config"));
    // Removed so that the server does not take its address from the test machine's own setting.
    environment.remove(QStringLiteral("PULSE_SERVER"));
    server_.setProcessEnvironment(environment);
    server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server_.setChildProcessModifier([parent = ::getpid()] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) {
            ::_exit(1);
        }
    });
    // -n skips the default script, so only the modules listed here load. An idle time of -1 keeps
    // the server from exiting when no client is connected.
    QStringList arguments{QStringLiteral("-n"),
                          QStringLiteral("--daemonize=no"),
                          QStringLiteral("--exit-idle-time=-1"),
                          QStringLiteral("--disable-shm=yes"),
                          QStringLiteral("--use-pid-file=no"),
                          QStringLiteral("--log-level=error"),
                          "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket_};
    for (const auto& [name, description] : sinks_) {
        // For example, ("speakers", "Desk") gives "--load=module-null-sink sink_name=speakers
        // sink_properties=device.description=Desk".
        arguments << QStringLiteral("--load=module-null-sink sink_name=%1 "
                                    "sink_properties=device.description=%2")
                         .arg(name, description);
    }
    server_.start(QStringLiteral("pulseaudio"), arguments);
    if (!server_.waitForStarted(30000)) {
        error_ = "pulseaudio did not start: " + server_.errorString();
        return false;
    }
    const QDeadlineTimer deadline(30000);
    // The socket file can appear before the server answers, so it waits for pactl's info to
    // succeed too. A server that exits ends the wait early.
    while (!QFileInfo::exists(socket_) || !pactl({QStringLiteral("info")})) {
        if (deadline.hasExpired() || server_.state() == QProcess::NotRunning) {
            error_ = QStringLiteral("pulseaudio never answered");
            return false;
        }
        QThread::msleep(20);
    }
    if (!sinks_.isEmpty()) {
        // The result is ignored: start succeeds even if the default sink could not be set.
        pactl({QStringLiteral("set-default-sink"), sinks_.first().first});
    }
    return true;
}

PrivateSoundServer::~PrivateSoundServer() {
    stop();
}

void PrivateSoundServer::stop() {
    if (server_.state() != QProcess::NotRunning) {
        server_.terminate();
        if (!server_.waitForFinished(10000)) {
            server_.kill();
            server_.waitForFinished(10000);
        }
    }
    if (!socket_.isEmpty()) {
        // Removing the socket file means the next start waits for a new socket rather than finding
        // the stale one.
        QFile::remove(socket_); // a killed server leaves it behind
    }
    // An earlier cause is kept; otherwise the error records that the server was stopped.
    if (error_.isEmpty()) {
        error_ = QStringLiteral("pulseaudio was stopped");
    }
}

QProcessEnvironment PrivateSoundServer::clientEnvironment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_SERVER"), address());
    environment.insert(QStringLiteral("HOME"), folder_.path() + QStringLiteral("/home"));
    return environment;
}

// Returns the tool's stdout on a normal exit with code 0. A timeout after 30 seconds, a crash or
// any other exit code gives nullopt.
std::optional<QString> PrivateSoundServer::pactl(const QStringList& arguments) const {
    QProcess process;
    process.setProcessEnvironment(clientEnvironment());
    process.start(QStringLiteral("pactl"), arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        return std::nullopt;
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace quillmere::test
