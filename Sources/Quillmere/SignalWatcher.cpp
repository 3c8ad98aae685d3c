/*
 * The signal handler writes the signal number as one byte into a non-blocking pipe. A socket
 * notifier on the read end calls drain on the main thread, which emits terminationRequested once
 * for each byte.
 */
#include "Quillmere/SignalWatcher.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace quillmere {

namespace {

// The pipe is shared by every watcher in the process and created by the first one.
int pipeFds[2] = {-1, -1};
constexpr int watchedSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void onSignal(int number) {
    const unsigned char byte = static_cast<unsigned char>(number);
    // Nothing to do on failure: the pipe is full, so a wake-up is already pending.
    [[maybe_unused]] ssize_t written = write(pipeFds[1], &byte, 1);
}

} // namespace

SignalWatcher::SignalWatcher(QObject* parent) : QObject(parent) {
    // A pipe that already exists is reused. On failure both ends are reset to -1 and no notifier
    // is made, so isInstalled reports false.
    if (pipeFds[0] < 0 && pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipeFds[0] = pipeFds[1] = -1;
        return;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by one of these signals resume instead of failing
    // with EINTR.
    action.sa_flags = SA_RESTART;
    for (int number : watchedSignals) {
        if (sigaction(number, &action, nullptr) != 0) {
            return;
        }
    }
    notifier_ = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SignalWatcher::drain);
}

SignalWatcher::~SignalWatcher() {
    // The default actions are restored only when the handlers were installed.
    if (notifier_) {
        for (int number : watchedSignals) {
            std::signal(number, SIG_DFL);
        }
    }
}

void SignalWatcher::drain() {
    unsigned char byte = 0;
    // The non-blocking read ends the loop once the pipe is empty; two signals that arrive before
    // drain runs give two emissions.
    while (read(pipeFds[0], &byte, 1) == 1) {
        Q_EMIT terminationRequested(byte);
    }
}

} // namespace quillmere
