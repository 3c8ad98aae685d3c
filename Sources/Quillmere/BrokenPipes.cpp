/*
 * Installs an empty SIGPIPE handler, so a write to a closed peer fails with EPIPE instead of
 * ending the process.
 */
#include "Quillmere/BrokenPipes.h"

#include <csignal>

namespace quillmere {

namespace {

void onBrokenPipe(int) {}

} // namespace

void BrokenPipes::failWrites() {
    struct sigaction action {};
    action.sa_handler = onBrokenPipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &action, nullptr);
}

} // namespace quillmere
