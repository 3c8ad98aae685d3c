#pragma once

// The real program as a child process in a sandbox of its own: a throw-away home and XDG
// folders, settings for a user who has been through setup and reads Russian, the test's display
// and the given session bus.
#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "ShortSocketFolder.h"
#include <QVariant>

namespace quillmere::test {

class AppProcess {
public:
    // Prepares the sandbox; a second instance shares the first one's with `environment()`.
    explicit AppProcess(const QString& busAddress);
    explicit AppProcess(const QProcessEnvironment& environment);
    ~AppProcess();
    AppProcess(const AppProcess&) = delete;
    AppProcess& operator=(const AppProcess&) = delete;

    // The time zone the program runs in.
    static constexpr const char* timeZone = "Europe/Moscow";

    // Beside the test program: both are built into the same folder.
    static QString programPath();

    // Before `start`: a setting in the program's store, a variable of its environment.
    void setSetting(const QString& key, const QVariant& value);
    void setVariable(const QString& name, const QString& value);
    // Before `start`: the program runs under `command` (a tracer), which is given the program's
    // path and arguments after its own; `pid()` is then the program's, the command's child.
    void setWrapper(const QStringList& command) { wrapper_ = command; }

    // Starts the program (again, once it has ended) with `arguments`.
    bool start(const QStringList& arguments = {});
    bool isRunning() const { return process_.state() == QProcess::Running; }
    qint64 pid() const { return pid_; }
    const QProcessEnvironment& environment() const { return environment_; }
    // The program's settings file in the sandbox.
    const QString& settingsFile() const { return settingsFile_; }
    QString error() const;

    // Everything the program has printed so far (standard output and errors together).
    QByteArray output();
    bool waitForOutput(const QByteArray& text, int milliseconds = 10000);

    void signal(int number);
    bool waitForExit(int milliseconds = 10000);
    // Valid after the program ended by itself (not by a signal).
    bool exitedNormally() const { return process_.exitStatus() == QProcess::NormalExit; }
    int exitCode() const { return process_.exitCode(); }

private:
    bool findWrappedProgram();

    QTemporaryDir sandbox_;
    // Apart from the sandbox: the instance's socket in it must fit its address.
    ShortSocketFolder runtime_;
    QProcessEnvironment environment_;
    QProcess process_;
    QByteArray output_;
    qint64 pid_ = 0;
    QString setupError_;
    QString settingsFile_;
    QStringList wrapper_;
};

} // namespace quillmere::test
