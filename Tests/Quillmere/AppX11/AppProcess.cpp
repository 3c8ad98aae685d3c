#include "AppProcess.h"

#include "Pump.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>

namespace quillmere::test {

AppProcess::AppProcess(const QString& busAddress) {
    if (!sandbox_.isValid()) {
        setupError_ = QStringLiteral("no sandbox folder");
        return;
    }
    const QString root = sandbox_.path();
    QDir(root).mkpath(QStringLiteral("home"));
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                             "XDG_RUNTIME_DIR"}) {
        const QString folder = root + QLatin1Char('/') + QLatin1String(name);
        QDir(root).mkpath(QLatin1String(name));
        environment_.insert(QLatin1String(name), folder);
    }
    QFile::setPermissions(root + QStringLiteral("/XDG_RUNTIME_DIR"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    environment_.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    environment_.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    environment_.insert(QStringLiteral("DISPLAY"), qEnvironmentVariable("DISPLAY"));
    environment_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment_.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment_.insert(QStringLiteral("TZ"), QStringLiteral("Europe/Moscow"));
    if (!busAddress.isEmpty()) {
        environment_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    }

    // The welcome window would cover the panel; the language fixes the menu's texts.
    const QString settings =
        environment_.value(QStringLiteral("XDG_CONFIG_HOME")) + QStringLiteral("/Quillmere");
    QDir().mkpath(settings);
    QFile file(settings + QStringLiteral("/Quillmere.conf"));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write("[General]\napp.language=ru\nsetup.shows=false\n") < 0) {
        setupError_ = "cannot write " + file.fileName();
    }
}

AppProcess::AppProcess(const QProcessEnvironment& environment) : environment_(environment) {}

AppProcess::~AppProcess() {
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
}

QString AppProcess::programPath() {
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() +
           QStringLiteral("/Quillmere");
}

bool AppProcess::start() {
    if (!setupError_.isEmpty()) {
        return false;
    }
    process_.setProcessEnvironment(environment_);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(programPath(), {});
    if (!process_.waitForStarted(10000)) {
        return false;
    }
    pid_ = process_.processId();
    return true;
}

QString AppProcess::error() const {
    return setupError_.isEmpty() ? process_.errorString() : setupError_;
}

QByteArray AppProcess::output() {
    output_ += process_.readAll();
    return output_;
}

bool AppProcess::waitForOutput(const QByteArray& text, int milliseconds) {
    return pumpUntil([&] { return output().contains(text); }, milliseconds);
}

void AppProcess::signal(int number) {
    if (pid_ > 0 && process_.state() == QProcess::Running) {
        ::kill(static_cast<pid_t>(pid_), number);
    }
}

bool AppProcess::waitForExit(int milliseconds) {
    const bool ended = pumpUntil(
        [&] {
            output();
            return process_.state() == QProcess::NotRunning;
        },
        milliseconds);
    output();
    return ended;
}

} // namespace quillmere::test
