#pragma once

#include "NotchCore/Bluetooth/BluetoothDeviceSource.h"
#include "NotchCore/Support/Scheduler.h"
#include "NotchCore/System/BluetoothDeviceInfo.h"

#include <QList>

#include <functional>
#include <memory>

class QObject;

namespace quillmere {

class SerialQueue;

// Keeps the list of connected Bluetooth devices: reads it off the main thread when started, soon
// after the owner asks and soon after the daemon announces a change (devices, connections and
// batteries are all announced), and every ten minutes in case an announcement was missed, and hands
// every reading that is still current to `onChange` on the main thread. It keeps no list itself.
// Main thread only.
class BluetoothService {
public:
    using Devices = QList<BluetoothDeviceInfo>;
    // Runs `read` away from the main thread and then `done` with its result on the main thread.
    using Runner = std::function<void(std::function<Devices()> read,
                                      std::function<void(const Devices&)> done)>;

    // Without a runner, readings run on a worker thread of the service's own.
    BluetoothService(std::shared_ptr<BluetoothDeviceSource> source, Scheduler& scheduler,
                     Runner runner = nullptr);
    ~BluetoothService();
    BluetoothService(const BluetoothService&) = delete;
    BluetoothService& operator=(const BluetoothService&) = delete;

    std::function<void(const Devices&)> onChange;

    // (Re)starts the cycle: a reading now and one every `interval` seconds.
    void start();
    // Stops the cycle; a reading under way is not interrupted, its result is dropped.
    void stop();
    void refresh();
    // Several requests within the delay collapse into one reading at the end of the last.
    void refreshSoon(double after);

    // The bookkeeping of refresh(): whether a reading may begin now, and whether one more
    // reading is wanted once one finished.
    bool beginRead();
    bool finishRead(const Devices& devices, std::uint64_t generation);

    bool isReading() const { return isReading_; }
    std::uint64_t generation() const { return generation_; }

    // Each reading wakes three threads and the bus, so an idle program reads seldom.
    static constexpr double interval = 600.0;
    static constexpr double tolerance = 60.0;
    // How long after the daemon's announcement the list is read (announcements come in bursts).
    static constexpr double announcementDelay = 1.0;

private:
    std::shared_ptr<BluetoothDeviceSource> source_;
    Scheduler& scheduler_;
    Runner runner_;
    std::unique_ptr<SerialQueue> queue_;
    std::unique_ptr<QObject> context_;
    std::uint64_t generation_ = 0;
    ScheduledTask timer_;
    ScheduledTask soonWork_;
    bool isReading_ = false;
    bool isStopped_ = false;
    bool wantsRepeat_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0); // held weakly by callbacks
};

} // namespace quillmere
