#include "NotchCore/Support/QtScheduler.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

int toMilliseconds(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) {
        return 0;
    }
    // QTimer takes an int of milliseconds (about 24 days), far beyond any delay we ask for.
    return static_cast<int>(std::min(seconds * 1000.0, 2147483647.0));
}

} // namespace

QtScheduler::QtScheduler(QObject* parent) : QObject(parent) {}

ScheduledTask QtScheduler::after(double seconds, std::function<void()> work) {
    return start(seconds, 0, false, std::move(work));
}

ScheduledTask QtScheduler::every(double interval, double tolerance, std::function<void()> work) {
    return start(interval, tolerance, true, std::move(work));
}

ScheduledTask QtScheduler::start(double interval, double tolerance, bool repeats,
                                 std::function<void()> work) {
    auto state = std::make_shared<ScheduledTask::State>();
    auto* timer = new QTimer(this);
    timer->setSingleShot(!repeats);
    timer->setInterval(std::max(toMilliseconds(interval), repeats ? 1 : 0));
    // Qt's coarse timers allow about 5 % lateness; ask for them whenever some tolerance is allowed.
    timer->setTimerType(tolerance > 0 ? Qt::CoarseTimer : Qt::PreciseTimer);
    QPointer<QTimer> guard(timer);
    state->onCancel = [guard] {
        if (guard) {
            guard->stop();
            guard->deleteLater();
        }
    };
    // The timer keeps the task's state alive, so the work runs even when no handle is kept.
    connect(timer, &QTimer::timeout, timer,
            [alive = state, repeats, timer, work = std::move(work)] {
                if (alive->cancelled) {
                    timer->stop();
                    timer->deleteLater();
                    return;
                }
                if (!repeats) {
                    alive->finished = true;
                    alive->onCancel = nullptr;
                    timer->deleteLater();
                }
                work();
            });
    timer->start();
    return ScheduledTask(state);
}

QtScheduler& QtScheduler::shared() {
    static QtScheduler* scheduler = new QtScheduler();
    return *scheduler;
}

} // namespace quillmere
