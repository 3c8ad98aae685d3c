#include "WindowManager.h"

#include "Pump.h"
#include "XDesktop.h"

#include <QFile>
#include <QProcessEnvironment>

#include <csignal>
#include <sys/prctl.h>
#include <sys/types.h>

namespace quillmere::test {

namespace {

constexpr int startTimeoutMs = 20000;
constexpr int endTimeoutMs = 10000;

} // namespace

WindowManager::WindowManager() {
    if (!home_.isValid()) {
        error_ = QStringLiteral("no home folder");
        return;
    }
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("DISPLAY"), qEnvironmentVariable("DISPLAY"));
    environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    environment.insert(QStringLiteral("HOME"), home_.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.path() + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home_.path() + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home_.path() + QStringLiteral("/data"));
    {
        XDesktop desktop;
        rootBefore_ = desktop.rootProperties();
        focusBefore_ = desktop.focus();
        recorded_ = true;
    }
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // Never outlives the test program: it would manage every later test's windows.
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // Openbox names itself the screen's manager early in its start, well before it manages
    // windows: a window mapped meanwhile is managed but never focused. Its start command runs
    // once it does.
    const QString started = home_.filePath(QStringLiteral("started"));
    process_.start(QStringLiteral("openbox"),
                   {QStringLiteral("--sm-disable"), QStringLiteral("--startup"),
                    QStringLiteral("touch '%1'").arg(started)});
    if (!process_.waitForStarted(startTimeoutMs)) {
        error_ = QStringLiteral("openbox does not start: ") + process_.errorString();
        return;
    }
    XDesktop desktop;
    running_ = pumpUntil(
        [&] {
            return process_.state() == QProcess::Running && QFile::exists(started) &&
                   desktop.windowManagerRunning();
        },
        startTimeoutMs);
    if (!running_) {
        error_ = QStringLiteral("openbox does not manage the screen: ") +
                 QString::fromLocal8Bit(process_.readAll());
    }
}

void WindowManager::pause() {
    if (process_.state() == QProcess::Running) {
        ::kill(pid_t(process_.processId()), SIGSTOP);
    }
}

void WindowManager::resume() {
    if (process_.state() == QProcess::Running) {
        ::kill(pid_t(process_.processId()), SIGCONT);
    }
}

WindowManager::~WindowManager() {
    if (!recorded_) {
        return;
    }
    if (process_.state() != QProcess::NotRunning) {
        // A paused manager would not hear that it is to end.
        resume();
        process_.terminate();
        if (!process_.waitForFinished(endTimeoutMs)) {
            process_.kill();
            process_.waitForFinished(endTimeoutMs);
        }
    }
    // Later programs would take a workarea, desktops or an active window of the one gone for
    // the desktop's own.
    XDesktop desktop;
    for (const xcb_atom_t property : desktop.rootProperties()) {
        if (!rootBefore_.contains(property)) {
            desktop.removeRootProperty(property);
        }
    }
    desktop.setFocus(focusBefore_);
}

} // namespace quillmere::test
