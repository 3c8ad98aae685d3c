/*
 * Reads the wall clock (CLOCK_REALTIME) as a Date and the monotonic clock as plain seconds, each
 * with its nanoseconds as a fraction.
 */
#include "NotchCore/Support/SystemClock.h"

#include <time.h>

namespace quillmere {

Date SystemClock::now() const {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // 5 s and 500000000 ns give 5.5 seconds.
    return DateTime::fromUnix(static_cast<double>(ts.tv_sec) +
                              static_cast<double>(ts.tv_nsec) / 1e9);
}

double SystemClock::monotonic() const {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

SystemClock& SystemClock::shared() {
    // Built on the first call and kept for the rest of the program.
    static SystemClock clock;
    return clock;
}

} // namespace quillmere
