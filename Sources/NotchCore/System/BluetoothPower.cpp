/*
 * Resolves the Bluetooth power functions through the loader and wraps them in BluetoothPower.
 * Access is decided from resolved symbols, a stall flag and a cached authorization; power is read
 * and written on a serial queue. lock_ guards the cached state and the pending, stalled and probe
 * flags, which the queue's work and the watchdog touch. refresh() queues a read and arms the
 * watchdog. A read still pending when the watchdog runs sets stalled_, and since nothing here
 * clears it, access() answers unavailable from then on.
 */
#include "NotchCore/System/BluetoothPower.h"

#include "NotchCore/Support/Log.h"

namespace quillmere {

BluetoothPowerFunctions BluetoothPowerFunctions::resolve(PrivateAPI::Loader& loader) {
    using Library = PrivateAPI::Library;
    BluetoothPowerFunctions functions;
    // Each pointer is stored as the loader returns it. hasSymbols needs read and write, while a
    // null isPresent only makes the default authorization answer noController.
    functions.read = loader.function<IOBluetoothPreferenceGetControllerPowerStateFunction>(
        "IOBluetoothPreferenceGetControllerPowerState", Library::bluetooth);
    functions.write = loader.function<IOBluetoothPreferenceSetControllerPowerStateFunction>(
        "IOBluetoothPreferenceSetControllerPowerState", Library::bluetooth);
    functions.isPresent = loader.function<IOBluetoothControllerIsPresentFunction>(
        "IOBluetoothControllerIsPresent", Library::bluetooth);
    return functions;
}

const BluetoothPowerFunctions& BluetoothPowerFunctions::shared() {
    // The function-local static is initialised once, on the first call, and C++ makes that
    // initialisation thread-safe.
    static const BluetoothPowerFunctions functions = resolve(PrivateAPI::shared());
    return functions;
}

BluetoothAccess BluetoothPower::access(bool hasSymbols, bool hasUsage,
                                       const std::function<int()>& authorization, bool stalled) {
    // Missing symbols, a missing usage description or a stall decide the answer before
    // authorization is called, so that read is skipped.
    if (!hasSymbols || !hasUsage || stalled) {
        return BluetoothAccess::unavailable;
    }
    switch (authorization()) {
    case notDetermined:
        return BluetoothAccess::needsPermission;
    case restricted:
    case denied:
        return BluetoothAccess::denied;
    case allowedAlways:
        return BluetoothAccess::ready;
    case noController:
        return BluetoothAccess::unavailable;
    // Any raw value outside the known cases falls back to needsPermission.
    default:
        return BluetoothAccess::needsPermission;
    }
}

BluetoothPower::BluetoothPower(BluetoothPowerFunctions functions, Scheduler& scheduler,
                               Clock& clock, std::function<int()> authorization)
    : functions_(functions), scheduler_(scheduler),
      authorization_(
          // Its age is time that passed: a wall clock set back must not keep it for hours.
          authorizationInterval, [&clock] { return clock.monotonic(); },
          [this](std::function<void()> work) { accessQueue_.async(std::move(work)); },
          authorization ? std::move(authorization)
                        : std::function<int()>([isPresent = functions.isPresent] {
                              // Without a supplied reader, authorization depends on isPresent
                              // alone. A present controller maps to allowedAlways; a missing
                              // function or absent controller maps to noController.
                              return isPresent != nullptr && isPresent() ? int(allowedAlways)
                                                                         : int(noController);
                          })),
      accessQueue_("com.orvak.notch.bluetooth.access"), queue_("com.orvak.notch.bluetooth") {}

BluetoothPower::~BluetoothPower() {
    watchdog_.cancel();
}

BluetoothAccess BluetoothPower::access() {
    return access(
        functions_.hasSymbols(), hasUsageDescription_, [this] { return authorization_.value(); },
        isStalled());
}

bool BluetoothPower::isStalled() const {
    std::lock_guard guard(lock_);
    return stalled_;
}

void BluetoothPower::refresh() {
    if (functions_.read == nullptr || access() != BluetoothAccess::ready) {
        return;
    }
    {
        std::lock_guard guard(lock_);
        // At most one read is outstanding at a time. Once stalled_ is set, no further read is
        // queued.
        if (pending_ || stalled_) {
            return;
        }
        pending_ = true;
    }
    const auto read = functions_.read;
    queue_.async([this, read] {
        // This runs on queue_. The blocking call happens outside lock_, which is taken only to
        // publish the result and clear pending_.
        const bool powered = read() != 0;
        std::lock_guard guard(lock_);
        cached_ = powered;
        pending_ = false;
    });
    // Each queued read restarts the watchdog. If the read has already finished, pending_ is false
    // and the watchdog does nothing.
    watchdog_.cancel();
    watchdog_ =
        scheduler_.after(watchdogDelay, [this] {
            {
                std::lock_guard guard(lock_);
                // The stall is recorded only for a read still pending after watchdogDelay, for
                // example one queued at 0 s and unanswered at 2 s.
                if (!pending_ || stalled_) {
                    return;
                }
                stalled_ = true;
            }
            qCCritical(Log::system())
                << "Bluetooth не отвечает: состояние читать нечем, регулятор скрыт";
        });
}

bool BluetoothPower::set(bool on) {
    if (access() != BluetoothAccess::ready || functions_.write == nullptr) {
        return false;
    }
    {
        std::lock_guard guard(lock_);
        // The cache is set before the write is queued, so isOn() reports the requested state at
        // once while the write runs later.
        cached_ = on;
    }
    const auto write = functions_.write;
    queue_.async([write, on] { write(on ? 1 : 0); });
    qCInfo(Log::system()).noquote() << "Bluetooth:" << (on ? "включаем" : "выключаем");
    return true;
}

void BluetoothPower::requestAccess() {
    if (access() != BluetoothAccess::needsPermission) {
        return;
    }
    {
        std::lock_guard guard(lock_);
        // probe_ keeps the request to a single log line for each object.
        if (probe_) {
            return;
        }
        probe_ = true;
    }
    // Nothing on this desktop asks the user: the request is only recorded, once.
    qCInfo(Log::system()) << "Bluetooth: просим доступ у системы";
}

bool BluetoothPower::isOn() {
    // refresh() only queues a read, so this returns the cached value from before it; the new
    // reading shows up on a later call.
    refresh();
    std::lock_guard guard(lock_);
    return cached_;
}

} // namespace quillmere
