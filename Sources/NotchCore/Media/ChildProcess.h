#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include <sys/types.h>

namespace quillmere {

// A child program started from an argument list (no shell) with pipes on its standard input and
// output and its standard error on the null device. Its end is watched on a thread of its own,
// which calls `onExit` once. The child's process id stays reserved until that call, so
// `terminate` never signals a stranger that inherited the id.
class ChildProcess {
public:
    struct Launch {
        QString program;
        QStringList arguments;
        // Variables the child gets, as "NAME=value"; see `cleanEnvironment`.
        QStringList environment;
    };

    // Starts the child. On success, `input` is the write end of its standard input and `output`
    // the read end of its standard output (both owned by the caller); `onExit` runs on the
    // watching thread when the child has ended. On failure, `error` says why.
    static std::unique_ptr<ChildProcess> start(const Launch& launch, std::function<void()> onExit,
                                               int* input, int* output, QString* error);

    // Leaves the child running; only `terminate` stops it.
    ~ChildProcess() = default;

    pid_t processId() const;
    // Sends the termination signal while the child is still there.
    void terminate();

    // This process's environment without the variables that change how perl starts (PERL*), so
    // that no library path or option from the user's shell reaches the child.
    static QStringList cleanEnvironment();

    // Writes all of `bytes` to `fd`. A reader that has gone makes it fail quietly instead of
    // raising SIGPIPE.
    static bool writeAll(int fd, const QByteArray& bytes);

private:
    struct Watch;
    explicit ChildProcess(std::shared_ptr<Watch> watch) : watch_(std::move(watch)) {}

    std::shared_ptr<Watch> watch_;
};

} // namespace quillmere
