/*
 * Reads and writes the desktop colour scheme by running the external tool synchronously. `run`
 * puts the optional `--schemas` and `--read-only` options before the command. It starts the tool
 * with a clean environment and null stdin and stderr, and gathers its output in slices of at most
 * 100 ms. The run stops after `timeLimitMs` or once the output passes 4096 bytes. `value` and
 * `write` interpret the resulting `Run`: a non-empty `failure` means the tool did not finish
 * normally, and otherwise `status` and the trimmed `output` are its answer.
 */
#include "NotchCore/System/ColorSchemeSetting.h"

#include "NotchCore/Media/ChildProcess.h"
#include "NotchCore/System/SystemTools.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>

namespace quillmere {

namespace {

// The tool prints one value; anything longer is not an answer.
constexpr qint64 colorSchemeOutputLimit = 4096;

// The tool's exit statuses, each a reason the setting was not read or written.
QString colorSchemeReason(int status) {
    // Exit codes 3 to 8 have their own reasons; any other, such as 9, gives the generic text with
    // the number.
    switch (status) {
    case 3:
        return QStringLiteral("нет схемы %1").arg(QLatin1String(ColorSchemeSetting::schema));
    case 4:
        return QStringLiteral("в схеме нет ключа %1").arg(QLatin1String(ColorSchemeSetting::key));
    case 5:
        return QStringLiteral("настройки рабочего стола не сохраняются");
    case 6:
        return QStringLiteral("ключ %1 закрыт для записи")
            .arg(QLatin1String(ColorSchemeSetting::key));
    case 7:
        return QStringLiteral("запись не принята");
    case 8:
        return QStringLiteral("значение не сохранилось");
    default:
        return QStringLiteral("программа настройки завершилась с кодом %1").arg(status);
    }
}

} // namespace

ColorSchemeSetting::ColorSchemeSetting(Store store, std::optional<QString> schemaFolder,
                                       std::optional<QString> program)
    : store_(store), schemaFolder_(std::move(schemaFolder)), program_(std::move(program)) {}

ColorSchemeSetting::Run ColorSchemeSetting::run(const QStringList& command) const {
    Run result;
    const std::optional<QString> program =
        program_ ? program_ : SystemTools::path(SystemTools::Tool::colorScheme);
    // A path that is missing, not a regular file or not executable fails before anything starts.
    if (!program || !QFileInfo(*program).isFile() || !QFileInfo(*program).isExecutable()) {
        result.failure = QStringLiteral("нет программы %1")
                             .arg(SystemTools::rawValue(SystemTools::Tool::colorScheme));
        return result;
    }
    QStringList arguments;
    if (schemaFolder_) {
        arguments << QStringLiteral("--schemas") << *schemaFolder_;
    }
    if (store_ == Store::readOnly) {
        arguments << QStringLiteral("--read-only");
    }
    arguments += command;

    QProcess process;
    process.setEnvironment(ChildProcess::cleanEnvironment());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setProgram(*program);
    process.setArguments(arguments);
    const QDeadlineTimer deadline(timeLimitMs);
    // Clamped at 0: an expired or infinite deadline reports a negative remaining time, and a
    // negative wait makes QProcess wait without end.
    const auto left = [&] { return int(std::max<qint64>(deadline.remainingTime(), 0)); };
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(left())) {
        result.failure =
            QStringLiteral("программа настройки не запустилась: %1").arg(process.errorString());
        // Killed and then waited on for up to 1 s, so the child is reaped.
        process.kill();
        process.waitForFinished(1000);
        return result;
    }
    QByteArray output;
    while (process.state() != QProcess::NotRunning) {
        // Checked before each read, so the output may pass the limit by one chunk before the run
        // is stopped.
        if (deadline.hasExpired() || output.size() > colorSchemeOutputLimit) {
            result.failure = QStringLiteral("программа настройки не ответила и остановлена");
            process.kill();
            process.waitForFinished(1000);
            return result;
        }
        // At most 100 ms per wait, so the deadline and the size are checked often; with 40 ms left
        // the wait is 40.
        const int slice = std::min(left(), 100);
        if (!process.waitForReadyRead(slice) && process.state() != QProcess::NotRunning) {
            // Its output may be closed while it still runs.
            process.waitForFinished(slice);
        }
        output += process.readAllStandardOutput();
    }
    // Takes in what arrived between the last read and the exit.
    output += process.readAllStandardOutput();
    // A crash leaves `status` at -1 and sets a failure instead.
    if (process.exitStatus() != QProcess::NormalExit) {
        result.failure = QStringLiteral("программа настройки прервана");
        return result;
    }
    result.status = process.exitCode();
    // Trimmed so the tool's trailing newline does not take part in comparisons.
    result.output = QString::fromUtf8(output).trimmed();
    return result;
}

std::optional<QString> ColorSchemeSetting::value() const {
    const Run read = run({QStringLiteral("get")});
    // Any failure or nonzero exit gives none; a clean run gives its output as is, even empty.
    if (!read.failure.isEmpty() || read.status != 0) {
        return std::nullopt;
    }
    return read.output;
}

bool ColorSchemeSetting::write(bool dark, QString* error) const {
    const QString wanted = dark ? QStringLiteral("prefer-dark") : QStringLiteral("default");
    const Run written = run({QStringLiteral("set"), wanted});
    QString reason = written.failure;
    if (reason.isEmpty()) {
        // The tool must print the stored value back; exit 0 with any other output counts as not
        // saved (code 8).
        if (written.status == 0 && written.output == wanted) {
            return true;
        }
        reason = written.status == 0 ? colorSchemeReason(8) : colorSchemeReason(written.status);
    }
    if (error != nullptr) {
        *error = reason;
    }
    return false;
}

} // namespace quillmere
