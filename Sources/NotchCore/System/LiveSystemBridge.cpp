/*
 * Implements the system bridge by passing each call to a process-wide controller or to the audio
 * hardware, and creates the Bluetooth and appearance controllers on first use. For audio it keeps
 * a pending default output. After a selection, the chosen device is reported as the default until
 * a default-output change is heard or pendingDefaultMs passes.
 */
#include "NotchCore/System/LiveSystemBridge.h"

#include "NotchCore/Support/QtScheduler.h"
#include "NotchCore/Support/SystemClock.h"
#include "NotchCore/System/AudioOutputs.h"
#include "NotchCore/System/BluetoothPower.h"
#include "NotchCore/System/DisplayBrightness.h"
#include "NotchCore/System/KeyboardBrightness.h"
#include "NotchCore/System/PortalSystemAppearance.h"
#include "NotchCore/System/PulseAudioHardware.h"
#include "NotchCore/System/ScreenControl.h"
#include "NotchCore/System/SystemAppearanceControl.h"

#include <algorithm>

namespace quillmere {

LiveSystemBridge::LiveSystemBridge(std::shared_ptr<AudioHardware> audio,
                                   std::optional<QDBusConnection> session)
    : caffeine_(session ? CaffeineControl(std::move(*session)) : CaffeineControl()),
      audio_(audio ? std::move(audio) : PulseAudioHardware::live()) {
    // The listener holds only a weak pointer, so a notification after the bridge is gone touches
    // nothing. Any default-output change drops the pending choice.
    std::weak_ptr<std::optional<PendingDefault>> pending = pending_;
    listener_ = audio_
                    ->addDefaultOutputListener([pending] {
                        if (const auto held = pending.lock()) {
                            held->reset();
                        }
                    })
                    .id;
}

LiveSystemBridge::~LiveSystemBridge() {
    if (listener_ != 0) {
        audio_->removeListener(listener_);
    }
}

std::optional<float> LiveSystemBridge::displayBrightness() const {
    return DisplayBrightness::shared().level();
}

bool LiveSystemBridge::setDisplayBrightness(float level) {
    return DisplayBrightness::shared().setLevel(level);
}

std::optional<float> LiveSystemBridge::keyboardBrightness() const {
    return KeyboardBrightness::shared().level();
}

bool LiveSystemBridge::setKeyboardBrightness(float level) {
    return KeyboardBrightness::shared().setLevel(level);
}

BluetoothPower& LiveSystemBridge::bluetooth() const {
    // Made on first use; this const accessor can create it because the member is assigned in a
    // const method.
    if (!bluetooth_) {
        bluetooth_ = std::make_unique<BluetoothPower>(BluetoothPowerFunctions::shared(),
                                                      QtScheduler::shared(), SystemClock::shared());
    }
    return *bluetooth_;
}

BluetoothAccess LiveSystemBridge::bluetoothAccess() const {
    return bluetooth().access();
}

void LiveSystemBridge::requestBluetoothAccess() {
    bluetooth().requestAccess();
}

bool LiveSystemBridge::isBluetoothOn() const {
    return bluetooth().isOn();
}

bool LiveSystemBridge::setBluetooth(bool on) {
    return bluetooth().set(on);
}

const SystemAppearanceControl& LiveSystemBridge::appearance() const {
    if (!appearance_) {
        // reader_ is kept as a member because the callback captures only its raw pointer.
        reader_ = std::make_unique<PortalSystemAppearance>();
        // The portal's reading counts only where the setting cannot be read.
        appearance_ = std::make_unique<SystemAppearanceControl>(
            [reader = reader_.get()] { return reader->isDark(); });
    }
    return *appearance_;
}

bool LiveSystemBridge::isDark() const {
    return appearance().isDark();
}

void LiveSystemBridge::toggleAppearance(std::function<void(bool)> done) {
    appearance().toggle(std::move(done));
}

bool LiveSystemBridge::canLock() const {
    return ScreenControl::shared().canLock();
}

bool LiveSystemBridge::lockScreen() {
    return ScreenControl::shared().lockScreen();
}

bool LiveSystemBridge::sleepDisplay() {
    return ScreenControl::shared().sleepDisplay();
}

bool LiveSystemBridge::isSoundServerAvailable() const {
    return audio_->isAvailable();
}

QList<AudioOutput> LiveSystemBridge::audioOutputs() const {
    QList<AudioOutput> outputs = AudioOutputs::all(*audio_);
    auto& pending = *pending_;
    // An expired choice is dropped first: a selection older than pendingDefaultMs no longer
    // overrides what the server reports.
    if (pending && pending->since.elapsed() >= pendingDefaultMs) {
        pending.reset();
    }
    if (!pending) {
        return outputs;
    }
    const bool listed = std::any_of(outputs.begin(), outputs.end(),
                                    [&](const AudioOutput& o) { return o.id == pending->chosen; });
    // Only a chosen device that is still listed overrides the flags; otherwise the server's own
    // default flags are returned unchanged.
    if (listed) {
        for (AudioOutput& output : outputs) {
            output.isDefault = output.id == pending->chosen;
        }
    }
    return outputs;
}

bool LiveSystemBridge::selectAudioOutput(std::uint32_t id) {
    if (!AudioOutputs::select(*audio_, id)) {
        return false;
    }
    // When the server already reports the new default, there is nothing to bridge and any older
    // pending choice is cleared. Otherwise the choice is recorded and its timer started.
    if (audio_->defaultOutput() == id) {
        pending_->reset();
    } else {
        *pending_ = PendingDefault{id, {}};
        (*pending_)->since.start();
    }
    return true;
}

} // namespace quillmere
