/*
 * Starts a child with posix_spawn. Two close-on-exec pipes are wired to its standard input and
 * output, its standard error goes to the null device, its signal mask and handlers are reset, and
 * it gets only the given environment. A detached thread per child waits for its exit and only then
 * reaps it, recording the end under the watch's mutex. `terminate` takes the same mutex, so its
 * signal can only go out before the reap. The Watch is shared between that thread and the
 * ChildProcess, so either may outlive the other.
 */
#include "NotchCore/Media/ChildProcess.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace quillmere {

struct ChildProcess::Watch {
    std::mutex lock;
    pid_t pid = 0;
    bool ended = false; // reaped: the id may belong to someone else now
};

namespace {

void closeQuietly(int fd) {
    if (fd >= 0) {
        ::close(fd);
    }
}

} // namespace

std::unique_ptr<ChildProcess> ChildProcess::start(const Launch& launch,
                                                  std::function<void()> onExit, int* input,
                                                  int* output, QString* error) {
    int inPipe[2] = {-1, -1};
    int outPipe[2] = {-1, -1};
    // O_CLOEXEC keeps these ends out of any other program this process starts. The dup2 actions
    // below still give the child its copies, because dup2 clears the flag on the target
    // descriptor.
    if (::pipe2(inPipe, O_CLOEXEC) != 0 || ::pipe2(outPipe, O_CLOEXEC) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        // Closes whichever ends were opened; ends that were never opened are still -1 and are
        // skipped.
        for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1]}) {
            closeQuietly(fd);
        }
        return nullptr;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Nothing else of ours (sockets, files, other children's pipes) leaks into the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child starts with no signal blocked and every handler at its default, whatever the
    // spawning thread had set.
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // argv[0] is the program path itself. Arguments use the file-name encoding and the environment
    // uses the local 8-bit encoding.
    const QByteArray program = QFile::encodeName(launch.program);
    std::vector<QByteArray> argumentBytes{program};
    for (const QString& argument : launch.arguments) {
        argumentBytes.push_back(QFile::encodeName(argument));
    }
    // argv and envp point into argumentBytes and environmentBytes, which must stay alive and
    // unchanged until posix_spawn returns.
    std::vector<char*> argv;
    for (QByteArray& argument : argumentBytes) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<QByteArray> environmentBytes;
    for (const QString& entry : launch.environment) {
        environmentBytes.push_back(entry.toLocal8Bit());
    }
    std::vector<char*> envp;
    for (QByteArray& entry : environmentBytes) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    // posix_spawn takes the program as a path and does not search PATH. It returns an error number
    // instead of setting errno.
    pid_t pid = 0;
    const int failed =
        ::posix_spawn(&pid, program.constData(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The child's ends are closed whether or not the spawn worked. Keeping outPipe[1] open here
    // would stop our reader from ever seeing end of file.
    closeQuietly(inPipe[0]);
    closeQuietly(outPipe[1]);
    if (failed != 0) {
        *error = QString::fromLocal8Bit(std::strerror(failed));
        closeQuietly(inPipe[1]);
        closeQuietly(outPipe[0]);
        return nullptr;
    }

    auto watch = std::make_shared<Watch>();
    watch->pid = pid;
    // Waits for the end without reaping, marks the child ended and only then reaps it: until the
    // mark, `terminate` reaches the child (or its zombie), never a process that reused the id.
    std::thread([watch, onExit = std::move(onExit)] {
        siginfo_t info;
        std::memset(&info, 0, sizeof info);
        // WNOWAIT leaves the child as a zombie, so its id cannot be reused yet. EINTR is retried,
        // and any other failure falls through.
        while (::waitid(P_PID, static_cast<id_t>(watch->pid), &info, WEXITED | WNOWAIT) < 0 &&
               errno == EINTR) {
        }
        {
            // Marking the child ended and reaping it under one lock means `terminate` either runs
            // before the reap and hits the child or its zombie, or sees `ended` and sends nothing.
            std::lock_guard guard(watch->lock);
            watch->ended = true;
            int status = 0;
            while (::waitpid(watch->pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        // onExit runs on this detached thread, not the caller's, and only after the reap.
        if (onExit) {
            onExit();
        }
    }).detach();
    *input = inPipe[1];
    *output = outPipe[0];
    return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(watch)));
}

pid_t ChildProcess::processId() const {
    return watch_->pid;
}

void ChildProcess::terminate() {
    std::lock_guard guard(watch_->lock);
    if (!watch_->ended) {
        ::kill(watch_->pid, SIGTERM);
    }
}

// Drops every entry whose text starts with PERL, such as PERL5LIB=..., and keeps the rest in their
// original order.
QStringList ChildProcess::cleanEnvironment() {
    QStringList result;
    for (char** entry = environ; entry && *entry; ++entry) {
        if (std::strncmp(*entry, "PERL", 4) == 0) {
            continue;
        }
        result << QString::fromLocal8Bit(*entry);
    }
    return result;
}

bool ChildProcess::writeAll(int fd, const QByteArray& bytes) {
    // SIGPIPE is raised in the writing thread; blocked here, a gone reader shows as EPIPE and the
    // signal is taken back off this thread's pending set.
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
    sigset_t pendingBefore;
    sigpending(&pendingBefore);
    // Records whether SIGPIPE was already pending, so that only a SIGPIPE caused by this write is
    // consumed below.
    const bool wasPending = sigismember(&pendingBefore, SIGPIPE) == 1;

    bool ok = true;
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n =
            ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        // Partial writes continue from where they stopped. A zero-byte write or any error other
        // than EINTR ends the loop with false.
        if (n > 0) {
            written += n;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = false;
        // On EPIPE, the write's own SIGPIPE is now pending. A zero-timeout sigtimedwait takes it
        // off, so it is not delivered once the mask is restored.
        if (n < 0 && errno == EPIPE && !wasPending) {
            const timespec immediately{0, 0};
            while (::sigtimedwait(&pipeOnly, nullptr, &immediately) < 0 && errno == EINTR) {
            }
        }
        break;
    }
    // The caller's signal mask is restored on every path, success or failure.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return ok;
}

} // namespace quillmere
