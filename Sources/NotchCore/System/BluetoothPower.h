#pragma once

#include "NotchCore/Support/CachedAnswer.h"
#include "NotchCore/Support/Clock.h"
#include "NotchCore/Support/Scheduler.h"
#include "NotchCore/Support/SerialQueue.h"
#include "NotchCore/System/BluetoothAccess.h"
#include "NotchCore/System/PrivateAPI.h"
#include "Platform/IOBluetooth/IOBluetooth.h"

#include <functional>
#include <mutex>

namespace quillmere {

// The Bluetooth library's functions, resolved once.
struct BluetoothPowerFunctions {
    IOBluetoothPreferenceGetControllerPowerStateFunction read = nullptr;
    IOBluetoothPreferenceSetControllerPowerStateFunction write = nullptr;
    IOBluetoothControllerIsPresentFunction isPresent = nullptr;

    bool hasSymbols() const { return read != nullptr && write != nullptr; }

    static BluetoothPowerFunctions resolve(PrivateAPI::Loader& loader);
    // The process's own, resolved at first use.
    static const BluetoothPowerFunctions& shared();
};

// Reads and switches the Bluetooth controller's power. The library's calls may block (up to
// 5 s each), so they run one at a time on a queue of their own and the main thread only sees the
// last answer. A read still pending 2 s after it was queued marks the controller stalled: the
// switch is hidden for the rest of the run. Every member is called on the main thread.
class BluetoothPower {
public:
    // The authorization's raw values; a machine without a controller answers `noController`.
    enum Authorization : int {
        notDetermined = 0,
        restricted = 1,
        denied = 2,
        allowedAlways = 3,
        noController = -1,
    };
    static constexpr double watchdogDelay = 2.0;
    static constexpr double authorizationInterval = 1.0;

    // The access decision from its facts; `authorization` is asked only when the other facts
    // leave the answer open.
    static BluetoothAccess access(bool hasSymbols, bool hasUsage,
                                  const std::function<int()>& authorization, bool stalled);

    // `authorization` reads the current authorization (off the main thread after the first
    // time); without one, a present controller counts as allowed. `scheduler` runs the watchdog.
    BluetoothPower(BluetoothPowerFunctions functions, Scheduler& scheduler, Clock& clock,
                   std::function<int()> authorization = nullptr);
    ~BluetoothPower();
    BluetoothPower(const BluetoothPower&) = delete;
    BluetoothPower& operator=(const BluetoothPower&) = delete;

    BluetoothAccess access();
    // Starts one background read when none is pending; returns at once.
    void refresh();
    // Queues the switch; true when queued. Readers see the new state at once.
    bool set(bool on);
    // Asks for permission once, while it is still to be asked.
    void requestAccess();

    bool hasSymbols() const { return functions_.hasSymbols(); }
    bool isAvailable() { return access() == BluetoothAccess::ready; }
    bool isStalled() const;
    // Starts a read and answers the last known state.
    bool isOn();

private:
    const BluetoothPowerFunctions functions_;
    Scheduler& scheduler_;
    // Linux asks no application to declare its Bluetooth use.
    const bool hasUsageDescription_ = true;

    mutable std::mutex lock_;
    bool cached_ = false;
    bool pending_ = false;
    bool stalled_ = false;
    bool probe_ = false;

    ScheduledTask watchdog_;
    // Declared before the queues that run its work, so that they end first.
    CachedAnswer<int> authorization_;
    SerialQueue accessQueue_;
    SerialQueue queue_;
};

} // namespace quillmere
