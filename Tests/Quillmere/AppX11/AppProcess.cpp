/*
 * Builds a throw-away sandbox for the program (home, XDG folders, a runtime folder and a bus
 * address), seeds its settings through the program's own store, then runs it as a child process.
 * `start` hands the environment to QProcess, merges both output channels and ties the child's life
 * to the test program. With a wrapper it then finds the program among the wrapper's children, so
 * that `pid()` names the program. Output piles up in `output_`, because reading drains the
 * process. A setup failure is kept in `setupError_`, so `start` refuses and `error` reports it
 * first.
 */
#include "AppProcess.h"

#include "NotchCore/Settings/Preferences.h"
#include "NotchCore/Support/SettingsDefaultsStore.h"

#include "PrivateBus.h"
#include "Pump.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <sys/prctl.h>

namespace quillmere::test {

AppProcess::AppProcess(const QString& busAddress) {
    // Either temporary folder failing leaves `setupError_` set, and `start` later returns false.
    if (!sandbox_.isValid() || !runtime_.isValid()) {
        setupError_ = QStringLiteral("no sandbox folder");
        return;
    }
    const QString root = sandbox_.path();
    QDir(root).mkpath(QStringLiteral("home"));
    for (const char* name :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        // Each folder is named after its variable, e.g. <sandbox>/XDG_CONFIG_HOME.
        const QString folder = root + QLatin1Char('/') + QLatin1String(name);
        QDir(root).mkpath(QLatin1String(name));
        environment_.insert(QLatin1String(name), folder);
    }
    environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
    environment_.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    // PATH and DISPLAY are passed on from the test's own environment.
    environment_.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    environment_.insert(QStringLiteral("DISPLAY"), qEnvironmentVariable("DISPLAY"));
    environment_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment_.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment_.insert(QStringLiteral("TZ"), QString::fromLatin1(timeZone));
    // No address would let D-Bus start a bus of its own for the program and leave it running.
    environment_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                        busAddress.isEmpty() ? QString::fromLatin1(PrivateBus::noBus) : busAddress);
    // Neither the machine's system daemons nor its sound server; a test gives its own with
    // `setVariable`.
    environment_.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                        QString::fromLatin1(PrivateBus::noBus));
    environment_.insert(QStringLiteral("PULSE_SERVER"),
                        QStringLiteral("unix:/nonexistent/quillmere-no-sound"));

    // The welcome window would cover the panel; the language fixes the menu's texts. The
    // program's own store writes them, into the file the program reads: the settings file lies
    // at the same place below the sandbox's configuration folder as the test program's own
    // below its folder.
    const QString configuration = QDir(qEnvironmentVariable("XDG_CONFIG_HOME"))
                                      .relativeFilePath(SettingsDefaultsStore().fileName());
    // The store's file is mapped by its path relative to the test's XDG_CONFIG_HOME. For example,
    // with /u/.config and /u/.config/Q/q.conf it gives Q/q.conf, written to
    // <sandbox>/XDG_CONFIG_HOME/Q/q.conf. A result that is absolute or starts with ".." cannot be
    // mapped this way.
    if (QDir::isAbsolutePath(configuration) || configuration.startsWith(QLatin1String(".."))) {
        setupError_ = "the settings file is outside the configuration folder: " + configuration;
        return;
    }
    SettingsDefaultsStore settings(environment_.value(QStringLiteral("XDG_CONFIG_HOME")) +
                                   QLatin1Char('/') + configuration);
    settings.setValue(Preferences::Keys::language, QStringLiteral("ru"));
    settings.setValue(Preferences::Keys::showsSetup, false);
    settings.sync();
    settingsFile_ = settings.fileName();
    // If sync wrote nothing, no file exists and the start is refused.
    if (!QFileInfo::exists(settings.fileName())) {
        setupError_ = "cannot write " + settings.fileName();
    }
}

// Uses the first instance's folders through its environment; `settingsFile_` stays empty, so
// `setSetting` does nothing here.
AppProcess::AppProcess(const QProcessEnvironment& environment) : environment_(environment) {}

AppProcess::~AppProcess() {
    // `terminate` sends SIGTERM; a program still running five seconds later is killed.
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
}

QString AppProcess::programPath() {
    // The folder of the running test binary, with links resolved.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() +
           QStringLiteral("/Quillmere");
}

void AppProcess::setSetting(const QString& key, const QVariant& value) {
    // Empty after an early setup failure or for an instance built from an environment.
    if (settingsFile_.isEmpty()) {
        return;
    }
    SettingsDefaultsStore settings(settingsFile_);
    settings.setValue(key, value);
    settings.sync();
}

void AppProcess::setVariable(const QString& name, const QString& value) {
    // Takes effect only at the next `start`, which copies `environment_` into the process.
    environment_.insert(name, value);
}

bool AppProcess::start(const QStringList& arguments) {
    if (!setupError_.isEmpty()) {
        return false;
    }
    process_.setProcessEnvironment(environment_);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // Never outlives the test program, even one killed outright (a timeout).
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    if (wrapper_.isEmpty()) {
        process_.start(programPath(), arguments);
    } else {
        // For example, {"strace","-f"} with arguments {"--x"} runs: strace -f <program> --x.
        process_.start(wrapper_.first(), wrapper_.mid(1) + QStringList{programPath()} + arguments);
    }
    if (!process_.waitForStarted(10000)) {
        return false;
    }
    pid_ = process_.processId();
    // Without a wrapper the started process is the program itself.
    return wrapper_.isEmpty() || findWrappedProgram();
}

bool AppProcess::findWrappedProgram() {
    // Lists the wrapper's direct children, separated by spaces; only the first is checked.
    const QString children = QStringLiteral("/proc/%1/task/%1/children").arg(pid_);
    const QString program = QFileInfo(programPath()).canonicalFilePath();
    qint64 found = 0;
    // The wrapper's child runs the program once it has called exec.
    pumpUntil(
        [&] {
            QFile list(children);
            if (!list.open(QIODevice::ReadOnly)) {
                return false;
            }
            const QByteArray first = list.readAll().trimmed().split(' ').first();
            if (first.isEmpty()) {
                return false;
            }
            const QString image =
                QFileInfo(QStringLiteral("/proc/%1/exe").arg(QString::fromLatin1(first)))
                    .canonicalFilePath();
            // A child still running the wrapper's image before exec leaves `found` at 0, so the
            // wait goes on.
            found = image == program ? first.toLongLong() : 0;
            return found != 0;
        },
        10000);
    if (found == 0) {
        setupError_ = QStringLiteral("the program did not start under ") + wrapper_.first();
        return false;
    }
    pid_ = found;
    return true;
}

QString AppProcess::error() const {
    // A setup error takes precedence over QProcess's last error text.
    return setupError_.isEmpty() ? process_.errorString() : setupError_;
}

QByteArray AppProcess::output() {
    // `readAll` drains the merged channel, so each call appends and returns everything printed so
    // far.
    output_ += process_.readAll();
    return output_;
}

bool AppProcess::waitForOutput(const QByteArray& text, int milliseconds) {
    return pumpUntil([&] { return output().contains(text); }, milliseconds);
}

void AppProcess::signal(int number) {
    // Only while running, so the pid of a process that has ended is never signalled.
    if (pid_ > 0 && process_.state() == QProcess::Running) {
        ::kill(static_cast<pid_t>(pid_), number);
    }
}

bool AppProcess::waitForExit(int milliseconds) {
    const bool ended = pumpUntil(
        [&] {
            // Drains output while waiting and once more after the wait, so nothing printed before
            // the exit is lost.
            output();
            return process_.state() == QProcess::NotRunning;
        },
        milliseconds);
    output();
    return ended;
}

} // namespace quillmere::test
