/*
 * Runs the bridge's perl script as a child process that tests can drive and observe. start writes
 * the scripted provider's initial lines and a control FIFO into a temporary folder, then launches
 * perl with an environment that names that folder and the framework. Tests read the bridge's JSON
 * lines from its output, feed its input with send, and pass commands to the provider through the
 * FIFO. They check what the provider did in its "calls" file, which is read again on each query.
 * sync puts a numbered mark through the FIFO and waits for it to show in that file, so commands
 * written before it have been handled.
 */
#include "BridgeRun.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace quillmere::test {

// Short names map to full info keys, for example "rate" becomes
// "kMRMediaRemoteNowPlayingInfoPlaybackRate". Any other name passes through unchanged.
QByteArray infoKey(const QByteArray& name) {
    static const QList<QPair<QByteArray, QByteArray>> keys = {
        {"title", "Title"},         {"artist", "Artist"},
        {"album", "Album"},         {"contentID", "ContentItemIdentifier"},
        {"duration", "Duration"},   {"elapsed", "ElapsedTime"},
        {"rate", "PlaybackRate"},   {"timestamp", "Timestamp"},
        {"artwork", "ArtworkData"},
    };
    for (const auto& [shortName, suffix] : keys) {
        if (shortName == name) {
            return "kMRMediaRemoteNowPlayingInfo" + suffix;
        }
    }
    return name;
}

// The value goes as hex so that spaces or newlines in it cannot break the one-line format: title
// "Hi" gives "string kMRMediaRemoteNowPlayingInfoTitle 4869".
QByteArray setString(const QByteArray& name, const QByteArray& utf8) {
    return "string " + infoKey(name) + ' ' + utf8.toHex();
}

// 17 significant digits carry a double exactly, so 0.1 is written as "0.10000000000000001".
QByteArray setNumber(const QByteArray& name, double value) {
    return "number " + infoKey(name) + ' ' + QByteArray::number(value, 'g', 17);
}

QByteArray setData(const QByteArray& name, const QByteArray& bytes) {
    return "data " + infoKey(name) + ' ' + bytes.toHex();
}

BridgeRun::BridgeRun(QString framework) : framework_(std::move(framework)) {}

// The process is killed before the FIFO is closed, and is waited for for at most `patience`.
BridgeRun::~BridgeRun() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(patience);
    }
    if (controlFd_ >= 0) {
        close(controlFd_);
    }
}

// Nanoseconds on the monotonic clock: 2 s and 5 ns give 2000000005.
quint64 BridgeRun::monotonicNow() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<quint64>(now.tv_sec) * 1000000000ull + static_cast<quint64>(now.tv_nsec);
}

// mkfifo fails when "control" already exists, so a second start on the same object returns false.
bool BridgeRun::start() {
    if (!folder_.isValid()) {
        return false;
    }
    QFile initial(folder_.filePath("initial"));
    if (!initial.open(QIODevice::WriteOnly)) {
        return false;
    }
    for (const QByteArray& line : initial_) {
        initial.write(line + '\n');
    }
    initial.close();
    const QByteArray fifo = QFile::encodeName(folder_.filePath("control"));
    if (mkfifo(fifo.constData(), 0600) != 0) {
        return false;
    }
    // Opened for reading too, so that the open never waits for the provider.
    controlFd_ = open(fifo.constData(), O_RDWR | O_CLOEXEC);

    // As the application starts it: no perl options or library paths from the environment.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : environment.keys()) {
        if (name.startsWith(QLatin1String("PERL"))) {
            environment.remove(name);
        }
    }
    // An empty framework removes the variable, so one set in the test's own environment does not
    // reach the bridge.
    if (framework_.isEmpty()) {
        environment.remove("QUILLMERE_NOWPLAYING_FRAMEWORK");
    } else {
        environment.insert("QUILLMERE_NOWPLAYING_FRAMEWORK", framework_);
    }
    environment.insert("QUILLMERE_SCRIPTED_NOWPLAYING", folder_.path());
    // Extra variables go in last and override everything set above.
    for (const QString& name : extra_.keys()) {
        environment.insert(name, extra_.value(name));
    }
    process_.setProcessEnvironment(environment);
    process_.start("/usr/bin/perl", {QStringLiteral(BRIDGE_SCRIPT), library_});
    // Succeeds only when the FIFO opened and perl started within `patience`.
    return controlFd_ >= 0 && process_.waitForStarted(patience);
}

// On a deadline or an exit, it checks once more for a whole line that the last wait may have
// brought. The wait is at least 1 ms, so it never gets 0 or a negative value. The result has no
// trailing newline.
std::optional<QByteArray> BridgeRun::readLine(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!process_.canReadLine()) {
        if (deadline.hasExpired() || process_.state() == QProcess::NotRunning) {
            if (process_.canReadLine()) {
                break;
            }
            return std::nullopt;
        }
        process_.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
    }
    QByteArray line = process_.readLine();
    if (line.endsWith('\n')) {
        line.chop(1);
    }
    return line;
}

// An empty object means either a timeout or a line that is not a JSON object.
QJsonObject BridgeRun::readObject(int timeoutMs) {
    const std::optional<QByteArray> line = readLine(timeoutMs);
    if (!line) {
        return {};
    }
    return QJsonDocument::fromJson(*line).object();
}

// Any line that arrives during the wait is read and lost.
bool BridgeRun::quietFor(int ms) {
    if (process_.canReadLine()) {
        return false;
    }
    return !readLine(ms).has_value();
}

// Loops over partial writes and stops silently on an error or a zero-byte write.
void BridgeRun::control(const QByteArray& line) {
    const QByteArray bytes = line + '\n';
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(controlFd_, bytes.constData() + written,
                                static_cast<size_t>(bytes.size() - written));
        if (n <= 0) {
            return;
        }
        written += n;
    }
}

// Each sync waits for its own increasing mark number, polling the calls file every 5 ms.
bool BridgeRun::sync() {
    const QByteArray mark = QByteArray::number(++marks_);
    control("mark " + mark);
    QDeadlineTimer deadline(patience);
    while (!deadline.hasExpired()) {
        for (const Call& call : callsNamed("mark")) {
            if (call.argument == mark) {
                return true;
            }
        }
        QThread::msleep(5);
    }
    return false;
}

void BridgeRun::send(const QByteArray& line) {
    sendRaw(line + '\n');
}

// Blocks until all bytes are written or a wait fails.
void BridgeRun::sendRaw(const QByteArray& bytes) {
    process_.write(bytes);
    while (process_.bytesToWrite() > 0 && process_.waitForBytesWritten(patience)) {
    }
}

// The script sees end of input.
void BridgeRun::closeInput() {
    process_.closeWriteChannel();
}

// Each line reads "<number> <event> [argument]". Lines with fewer than two fields are skipped, and
// fields after the third are dropped. A missing file gives an empty list.
QList<BridgeRun::Call> BridgeRun::calls() const {
    QFile file(folder_.filePath("calls"));
    QList<Call> result;
    if (!file.open(QIODevice::ReadOnly)) {
        return result;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() < 2) {
            continue;
        }
        result.append(
            {parts[0].toULongLong(), parts[1], parts.size() > 2 ? parts[2] : QByteArray()});
    }
    return result;
}

QList<BridgeRun::Call> BridgeRun::callsNamed(const QByteArray& event) const {
    QList<Call> result;
    for (const Call& call : calls()) {
        if (call.event == event) {
            result.append(call);
        }
    }
    return result;
}

bool BridgeRun::waitForCalls(const QByteArray& event, int count, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (callsNamed(event).size() < count) {
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(5);
    }
    return true;
}

bool BridgeRun::waitForExit(int timeoutMs) {
    return process_.state() == QProcess::NotRunning || process_.waitForFinished(timeoutMs);
}

// Error output is read away from the process, so it is kept in error_ for later calls.
QByteArray BridgeRun::standardError() {
    error_ += process_.readAllStandardError();
    return error_;
}

// Counts occurrences across all the error output kept so far, so a count of 2 needs `text` twice.
bool BridgeRun::waitForStandardError(const QByteArray& text, qsizetype count, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // Waiting on the output channel could leave error output unread when both arrive together.
    process_.setReadChannel(QProcess::StandardError);
    while (standardError().count(text) < count && !deadline.hasExpired() &&
           process_.state() != QProcess::NotRunning) {
        process_.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
    }
    // Reading goes back to standard output for readLine.
    process_.setReadChannel(QProcess::StandardOutput);
    return standardError().count(text) >= count;
}

} // namespace quillmere::test
