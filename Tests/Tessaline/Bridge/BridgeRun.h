#pragma once

// One run of the bridge as the application starts it: /usr/bin/perl with the script and the
// library, talking over standard input and output, with the scriptable now-playing provider (or
// another framework path) in place of the real one.
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace quillmere::test {

// The full dictionary key for a short name (title, artist, album, contentID, duration, elapsed,
// rate, timestamp, artwork).
QByteArray infoKey(const QByteArray& name);

// Control lines for the scriptable provider.
QByteArray setString(const QByteArray& name, const QByteArray& utf8);
QByteArray setNumber(const QByteArray& name, double value);
QByteArray setData(const QByteArray& name, const QByteArray& bytes);

class BridgeRun {
public:
    // How long a wait for something the bridge will do may take: generous, so that a machine busy
    // with other work never fails a test; waits return as soon as their condition holds.
    static constexpr int patience = 30000;

    struct Call {
        quint64 at; // monotonic nanoseconds
        QByteArray event;
        QByteArray argument;
    };

    // `framework`: the provider the bridge is told to open; empty: none named, so the library
    // finds its provider itself.
    explicit BridgeRun(QString framework = QStringLiteral(SCRIPTED_PROVIDER));
    ~BridgeRun();

    // Lines the provider applies as it loads, before the bridge starts.
    void setInitial(const QList<QByteArray>& lines) { initial_ = lines; }
    void setEnvironment(const QString& name, const QString& value) { extra_.insert(name, value); }
    // The bridge library perl loads (the build tree's by default).
    void setLibrary(const QString& path) { library_ = path; }

    bool start();

    // The next output line without its line feed; nullopt when none came in time.
    std::optional<QByteArray> readLine(int timeoutMs = patience);
    // The next line parsed as a JSON object (an empty object when none came or it is not JSON).
    QJsonObject readObject(int timeoutMs = patience);
    // True when no output line arrives within `ms`. Only for checking that nothing more comes: it
    // can miss a late line on a busy machine but never fails because of one being slow.
    bool quietFor(int ms);

    // A line to the provider's control FIFO, applied in order.
    void control(const QByteArray& line);
    // Returns once the provider has applied every control line sent so far.
    bool sync();
    // A command line to the bridge's standard input (the line feed is added).
    void send(const QByteArray& line);
    void sendRaw(const QByteArray& bytes);
    void closeInput();

    QList<Call> calls() const;
    QList<Call> callsNamed(const QByteArray& event) const;
    // Waits until the provider has logged `count` calls named `event`.
    bool waitForCalls(const QByteArray& event, int count, int timeoutMs = patience);

    bool waitForExit(int timeoutMs = patience);
    int exitCode() const { return process_.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return process_.exitStatus(); }
    // Everything the bridge wrote to its error output so far.
    QByteArray standardError();
    // Waits until the error output holds `text` at least `count` times.
    bool waitForStandardError(const QByteArray& text, qsizetype count = 1,
                              int timeoutMs = patience);
    qint64 processId() const { return process_.processId(); }

    static quint64 monotonicNow();

private:
    QString framework_;
    QString library_ = QStringLiteral(TESSALINE_LIBRARY);
    QTemporaryDir folder_;
    QList<QByteArray> initial_;
    QProcessEnvironment extra_;
    QProcess process_;
    QByteArray error_;
    int controlFd_ = -1;
    int marks_ = 0;
};

} // namespace quillmere::test
