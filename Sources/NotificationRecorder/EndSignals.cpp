/*
 * Turns SIGTERM, SIGINT and SIGHUP into readable events: they are blocked with sigprocmask and
 * delivered through a non-blocking signalfd, which take reads at once and wait polls against a
 * deadline.
 */
#include "EndSignals.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace quillmere::recorder {

namespace {

sigset_t endSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

EndSignals::EndSignals() {
    const sigset_t set = endSignals();
    // If blocking fails, no descriptor is made and the signals keep their default action.
    if (::sigprocmask(SIG_BLOCK, &set, nullptr) != 0) {
        return;
    }
    descriptor_ = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    // Without a descriptor the signals are unblocked again, so they end the process as before
    // instead of staying pending and unseen.
    if (descriptor_ < 0) {
        ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    }
}

EndSignals::~EndSignals() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

int EndSignals::take() {
    if (descriptor_ < 0) {
        return 0;
    }
    signalfd_siginfo info{};
    ssize_t read = 0;
    // Retries reads cut short by a signal; an empty descriptor fails with EAGAIN, which yields 0.
    while ((read = ::read(descriptor_, &info, sizeof info)) < 0 && errno == EINTR) {
    }
    return read == ssize_t(sizeof info) ? int(info.ssi_signo) : 0;
}

int EndSignals::wait(int ms) {
    if (descriptor_ < 0) {
        ::poll(nullptr, 0, ms); // a signal ends the process meanwhile
        return 0;
    }
    // The deadline is fixed once, so retries after EINTR or an empty read shrink the remaining
    // timeout instead of restarting it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        pollfd watched{descriptor_, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        const int polled = ::poll(&watched, 1, int(std::max<std::int64_t>(left.count(), 0)));
        // Readiness with nothing to read loops back to poll until the deadline passes.
        if (polled > 0) {
            if (const int number = take()) {
                return number;
            }
        } else if (polled == 0 || errno != EINTR) {
            return 0;
        }
    }
}

} // namespace quillmere::recorder
