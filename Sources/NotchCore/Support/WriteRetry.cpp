#include "NotchCore/Support/WriteRetry.h"

#include "NotchCore/Support/QtScheduler.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace quillmere {

WriteRetry::~WriteRetry() {
    // A timer of the event loop's scheduler is left alone once the loop is gone: it never fires
    // again, and stopping it then only draws warnings.
    if (scheduler_ || QCoreApplication::instance()) {
        task_.cancel();
    }
}

double WriteRetry::delay(int attempt) {
    const int doublings = std::clamp(attempt - 1, 0, 5);
    return std::min(2.0 * std::pow(2.0, doublings), 60.0);
}

void WriteRetry::schedule(std::function<void()> write) {
    if (task_.isActive()) {
        return;
    }
    Scheduler* scheduler = scheduler_;
    if (!scheduler) {
        if (!QCoreApplication::instance()) {
            return;
        }
        scheduler = &QtScheduler::shared();
    }
    ++attempts_;
    task_ = scheduler->after(delay(attempts_), std::move(write));
}

void WriteRetry::stop() {
    if (task_.isActive()) {
        task_.cancel();
    }
    attempts_ = 0;
}

} // namespace quillmere
