#include "NotchCore/System/FocusControl.h"

#include "NotchCore/Support/Log.h"
#include "NotchCore/System/SystemTools.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>

namespace quillmere {

namespace {

// The caller's environment without the variables that change how interpreters start.
QProcessEnvironment cleanEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : environment.keys()) {
        if (name.startsWith(QLatin1String("PERL")) || name.startsWith(QLatin1String("NODE_"))) {
            environment.remove(name);
        }
    }
    return environment;
}

// Stops the child and waits a moment for it to go, so no zombie is left behind.
void stop(QProcess& process) {
    process.kill();
    process.waitForFinished(1000);
}

} // namespace

FocusControl::ShortcutsRunner::ShortcutsRunner(std::optional<QString> program)
    : program_(std::move(program)) {}

FocusControl::RunResult FocusControl::ShortcutsRunner::run(const QStringList& arguments,
                                                           double timeLimit) {
    const std::optional<QString> program =
        program_ ? program_ : SystemTools::path(SystemTools::Tool::shortcuts);
    if (!program || !QFileInfo(*program).isExecutable() || !QFileInfo(*program).isFile()) {
        return {};
    }
    QProcess process;
    process.setProcessEnvironment(cleanEnvironment());
    process.setStandardInputFile(QProcess::nullDevice());
    // The tool's log joins the program's: a shortcut file it refused as not the user's is named
    // there.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setProgram(*program);
    process.setArguments(arguments);
    const QDeadlineTimer deadline(qint64(timeLimit * 1000));
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(int(std::max<qint64>(deadline.remainingTime(), 0)))) {
        qCCritical(Log::system()).noquote()
            << QStringLiteral("shortcuts не запустился: %1").arg(process.errorString());
        stop(process);
        return {};
    }
    QByteArray output;
    while (process.state() != QProcess::NotRunning) {
        if (deadline.hasExpired()) {
            qCCritical(Log::system(), "shortcuts не уложился в %d с и остановлен", int(timeLimit));
            stop(process);
            return {};
        }
        const int slice = int(std::clamp<qint64>(deadline.remainingTime(), 0, 100));
        if (!process.waitForReadyRead(slice) && process.state() != QProcess::NotRunning) {
            // Its output may be closed while it still runs.
            process.waitForFinished(slice);
        }
        output += process.readAllStandardOutput();
        if (output.size() > outputLimit) {
            qCCritical(Log::system(), "shortcuts выдал слишком много и остановлен");
            stop(process);
            return {};
        }
    }
    output += process.readAllStandardOutput();
    if (output.size() > outputLimit) {
        return {};
    }
    const bool ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return {QString::fromUtf8(output), ok};
}

} // namespace quillmere
