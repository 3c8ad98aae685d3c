#pragma once

#include "NotchCore/Support/Clock.h"
#include "NotchCore/System/LoadSource.h"

#include <QList>
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace quillmere {

// The latest figures of the machine's load.
struct LoadSnapshot {
    double cpu = 0;                  // busy share over the last interval, 0…1
    bool hasCpu = false;             // false until the first interval has been measured
    double memory = 0;               // memoryUsed / memoryTotal, 0 without a total
    std::uint64_t memoryUsed = 0;    // bytes, never above memoryTotal
    std::uint64_t memoryTotal = 0;   // bytes installed
    double download = 0;             // bytes per second over the last interval
    double upload = 0;               // bytes per second over the last interval
    double uptime = 0;               // seconds since boot
    std::uint64_t diskUsed = 0;      // bytes in use on the startup volume
    std::uint64_t diskAvailable = 0; // bytes an ordinary user may still write there

    // The used share of what a user can have, used / (used + available), 0 without figures.
    double disk() const;
    // That share in whole percent, rounded up as `df` does.
    int diskPercent() const;

    friend bool operator==(const LoadSnapshot&, const LoadSnapshot&) = default;
};

// Measures how busy the machine is while the load tab shows. Samples are taken on `refresh`
// at most every `minimumInterval` seconds and the disk at most every `diskInterval`, however
// often the tick calls; intervals are measured on the monotonic clock, so setting the date
// changes nothing.
class LoadMonitor final : public QObject {
    Q_OBJECT
public:
    LoadMonitor(std::shared_ptr<LoadSource> source, Clock& clock, QObject* parent = nullptr);
    // On the system clock.
    explicit LoadMonitor(std::shared_ptr<LoadSource> source, QObject* parent = nullptr);

    const LoadSnapshot& snapshot() const { return snapshot_; }
    bool isRunning() const { return isRunning_; }
    // Recent processor shares, oldest first, at most `historyLength`.
    const QList<double>& history() const { return history_; }

    // Seconds since boot; the boot-time clock unless replaced.
    std::function<double()> systemUptime;

    // Takes the baselines and the slow figures; the first share and rates come with the first
    // accepted refresh.
    void start();
    // Forgets the baselines, the history and the rates; memory, uptime and disk figures stay.
    void stop();
    // Takes a sample when the last one is at least `minimumInterval` old.
    void refresh();

    static constexpr int historyLength = 40;
    static constexpr double minimumInterval = 2.0;
    static constexpr double diskInterval = 30.0;

signals:
    void snapshotChanged();
    void isRunningChanged();
    void historyChanged();

private:
    void setRunning(bool value);
    void readMemory();
    void readDisk();
    void remember(double share);

    std::shared_ptr<LoadSource> source_;
    Clock& clock_;

    LoadSnapshot snapshot_;
    bool isRunning_ = false;
    QList<double> history_;

    std::optional<LoadSource::Ticks> lastTicks_;
    std::optional<LoadSource::NetworkBytes> lastBytes_;
    // Monotonic seconds.
    std::optional<double> lastBytesAt_;
    std::optional<double> lastRefreshAt_;
    std::optional<double> diskCheckedAt_;
};

} // namespace quillmere
