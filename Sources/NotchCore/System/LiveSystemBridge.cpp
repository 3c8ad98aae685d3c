#include "NotchCore/System/LiveSystemBridge.h"

#include "NotchCore/Support/QtScheduler.h"
#include "NotchCore/Support/SystemClock.h"
#include "NotchCore/System/BluetoothPower.h"
#include "NotchCore/System/DisplayBrightness.h"
#include "NotchCore/System/KeyboardBrightness.h"
#include "NotchCore/System/PortalSystemAppearance.h"
#include "NotchCore/System/ScreenControl.h"
#include "NotchCore/System/SystemAppearanceControl.h"

namespace quillmere {

LiveSystemBridge::LiveSystemBridge() = default;
LiveSystemBridge::~LiveSystemBridge() = default;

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
        reader_ = std::make_unique<PortalSystemAppearance>();
        appearance_ = std::make_unique<SystemAppearanceControl>(
            [reader = reader_.get()] { return reader->isDark(); });
    }
    return *appearance_;
}

bool LiveSystemBridge::isDark() const {
    return appearance().isDark();
}

bool LiveSystemBridge::toggleAppearance() {
    return appearance().toggle();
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

} // namespace quillmere
