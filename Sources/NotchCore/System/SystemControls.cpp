/*
 * Holds the control page's last known machine state and tells the page of each change through a
 * signal. assign emits only when a value really differs. Reads go through refresh and
 * refreshOutputs, and actions through the setters and toggles, all by way of bridge(). A user's
 * change starts a deadline on the monotonic clock, and refresh leaves that field alone until the
 * deadline passes. Keep-awake and appearance answer later through callbacks, guarded by a request
 * counter and a busy flag respectively.
 */
#include "NotchCore/System/SystemControls.h"

#include "NotchCore/Support/SystemClock.h"
#include "NotchCore/System/LiveSystemBridge.h"
#include "NotchCore/System/VolumeService.h"

#include <cmath>

namespace quillmere {

SystemControls::SystemControls(std::unique_ptr<SystemBridge> bridge, const Clock* clock,
                               QObject* parent)
    : QObject(parent), bridge_(std::move(bridge)), clock_(clock ? clock : &SystemClock::shared()) {
    // The live machine is read at the owner's first refresh: its back-end libraries, the system
    // bus and the sound server are not worth holding up the start for.
    if (bridge_) {
        refresh();
    }
}

SystemBridge& SystemControls::bridge() const {
    if (!bridge_) {
        // Created on first use; bridge_ is mutable so that const callers such as canLock can
        // trigger it.
        bridge_ = std::make_unique<LiveSystemBridge>();
    }
    return *bridge_;
}

SystemControls::~SystemControls() = default;

double SystemControls::now() const {
    return clock_->monotonic();
}

template <typename T>
void SystemControls::assign(T& field, const T& value, void (SystemControls::*changed)()) {
    // Equal values emit nothing; for outputs_ this is QList's element-wise comparison.
    if (field == value) {
        return;
    }
    field = value;
    emit(this->*changed)();
}

std::optional<QString> SystemControls::currentOutputName() const {
    // The first entry flagged as default wins; nullopt when no entry is.
    for (const AudioOutput& output : outputs_) {
        if (output.isDefault) {
            return output.name;
        }
    }
    return std::nullopt;
}

void SystemControls::refreshLevel(std::optional<double>& holdUntil, std::optional<float>& field,
                                  std::optional<float> (SystemBridge::*read)() const,
                                  void (SystemControls::*changed)()) {
    // While a hold runs the bridge is not read at all. For example, a drag at t = 10 holds until
    // 11.5, so a refresh at 11.0 skips and one at 11.5 reads and clears the hold.
    if (holdUntil && now() < *holdUntil) {
        return;
    }
    holdUntil.reset();
    assign(field, (bridge().*read)(), changed);
}

void SystemControls::refresh() {
    refreshLevel(displayHoldUntil_, displayBrightness_, &SystemBridge::displayBrightness,
                 &SystemControls::displayBrightnessChanged);
    refreshLevel(keyboardHoldUntil_, keyboardBrightness_, &SystemBridge::keyboardBrightness,
                 &SystemControls::keyboardBrightnessChanged);
    assign(bluetoothAccess_, bridge().bluetoothAccess(), &SystemControls::bluetoothAccessChanged);
    // Inside the settle time the controller is not even asked, so no read starts.
    if (!bluetoothSettleUntil_ || now() >= *bluetoothSettleUntil_) {
        bluetoothSettleUntil_.reset();
        assign(isBluetoothOn_, bridge().isBluetoothOn(), &SystemControls::isBluetoothOnChanged);
    }
    assign(isCaffeineOn_, bridge().isCaffeineOn(), &SystemControls::isCaffeineOnChanged);
    assign(isDark_, bridge().isDark(), &SystemControls::isDarkChanged);
    // Outputs are fetched only when the server comes back from an outage. isSoundAvailable_ starts
    // true, so a server already present at the first refresh leaves outputs_ empty.
    const bool wasSoundAvailable = isSoundAvailable_;
    assign(isSoundAvailable_, bridge().isSoundServerAvailable(),
           &SystemControls::isSoundAvailableChanged);
    // The list kept through the outage is the old server's.
    if (isSoundAvailable_ && !wasSoundAvailable) {
        refreshOutputs();
    }
}

void SystemControls::refreshOutputs() {
    // Re-asks availability itself so it can be called alone; while the server is gone outputs_
    // keeps its old contents.
    assign(isSoundAvailable_, bridge().isSoundServerAvailable(),
           &SystemControls::isSoundAvailableChanged);
    if (isSoundAvailable_) {
        assign(outputs_, bridge().audioOutputs(), &SystemControls::outputsChanged);
    }
}

void SystemControls::setLevel(float level, bool committed, std::optional<double>& holdUntil,
                              std::optional<float>& field, bool (SystemBridge::*write)(float),
                              void (SystemControls::*changed)()) {
    // The clamped value is both shown and written, so the slider and the machine agree.
    const float clamped = VolumeService::clampLevel(level);
    assign(field, std::optional<float>(clamped), changed);
    if (committed) {
        holdUntil.reset();
    } else {
        // A drag step at t = 4.0 holds refreshes off until 5.5. A committed step clears the hold
        // so the next refresh reads the machine's real level. The bridge's result is not checked.
        holdUntil = now() + brightnessHold;
    }
    (bridge().*write)(clamped);
}

void SystemControls::setDisplayBrightness(float level, bool committed) {
    setLevel(level, committed, displayHoldUntil_, displayBrightness_,
             &SystemBridge::setDisplayBrightness, &SystemControls::displayBrightnessChanged);
}

void SystemControls::setKeyboardBrightness(float level, bool committed) {
    setLevel(level, committed, keyboardHoldUntil_, keyboardBrightness_,
             &SystemBridge::setKeyboardBrightness, &SystemControls::keyboardBrightnessChanged);
}

void SystemControls::requestBluetoothAccess() {
    bridge().requestBluetoothAccess();
    assign(bluetoothAccess_, bridge().bluetoothAccess(), &SystemControls::bluetoothAccessChanged);
}

void SystemControls::toggleBluetooth() {
    const bool target = !isBluetoothOn_;
    // The target comes from the shown state; on refusal neither the state nor the settle deadline
    // changes.
    if (!bridge().setBluetooth(target)) {
        return;
    }
    assign(isBluetoothOn_, target, &SystemControls::isBluetoothOnChanged);
    // A switch at t = 20 keeps refresh from asking the controller until t = 23.
    bluetoothSettleUntil_ = now() + bluetoothSettle;
}

void SystemControls::toggleCaffeine() {
    // Ignored while a request waits, so a double press cannot queue opposite requests.
    if (!caffeineAsking_) {
        setCaffeine(!isCaffeineOn_);
    }
}

void SystemControls::stopCaffeine() {
    // Also cancels a pending request to turn on. Request 1 (on) is pending, and stopping sends
    // request 2 (off), so the answer to 1 no longer matches and is dropped.
    if (isCaffeineOn_ || caffeineAsking_) {
        setCaffeine(false);
    }
}

void SystemControls::setCaffeine(bool on) {
    const int request = ++caffeineRequests_;
    caffeineAsking_ = true;
    bridge().setCaffeine(on, [this, request, on](bool holds) {
        // A stale answer leaves caffeineAsking_ set, because the newer request is still waiting.
        if (request != caffeineRequests_) {
            return;
        }
        caffeineAsking_ = false;
        if (holds) {
            assign(isCaffeineOn_, on, &SystemControls::isCaffeineOnChanged);
        } else {
            emit caffeineRefused();
        }
    });
}

void SystemControls::toggleAppearance() {
    if (appearanceSwitching_) {
        return;
    }
    appearanceSwitching_ = true;
    bridge().toggleAppearance([this](bool switched) {
        appearanceSwitching_ = false;
        if (switched) {
            // Flips the shown look locally instead of asking the bridge again.
            assign(isDark_, !isDark_, &SystemControls::isDarkChanged);
        } else {
            emit appearanceRefused();
        }
    });
}

bool SystemControls::lockScreen() {
    return bridge().lockScreen();
}

bool SystemControls::sleepDisplay() {
    return bridge().sleepDisplay();
}

void SystemControls::selectOutput(std::uint32_t id) {
    // Acts only if the server answered at the last reading; on success the list is re-read so the
    // new default shows.
    if (isSoundAvailable_ && bridge().selectAudioOutput(id)) {
        refreshOutputs();
    }
}

} // namespace quillmere
