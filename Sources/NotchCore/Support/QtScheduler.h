#pragma once

#include "NotchCore/Support/Scheduler.h"

#include <QObject>

namespace quillmere {

// Runs scheduled work on the thread that owns this object (the main thread) with QTimer.
class QtScheduler final : public QObject, public Scheduler {
    Q_OBJECT
public:
    explicit QtScheduler(QObject* parent = nullptr);

    ScheduledTask after(double seconds, std::function<void()> work) override;
    ScheduledTask every(double interval, double tolerance, std::function<void()> work) override;

    static QtScheduler& shared();

private:
    ScheduledTask start(double interval, double tolerance, bool repeats,
                        std::function<void()> work);
};

} // namespace quillmere
