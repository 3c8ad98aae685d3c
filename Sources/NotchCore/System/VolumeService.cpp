/*
 * Tracks the default output's volume and mute through AudioHardware listeners and changes them on
 * request. start registers a default-output listener; each time it fires, rebind swaps the device
 * listener, clears per-device state and reports. Each report reads a fresh VolumeInfo and hands it
 * to onChange. A level is written to the first settable control, and the written level is checked
 * verificationDelay later; a write that fails, or that leaves the level where it was, marks the
 * device as ignoring writes. Callbacks hold alive_ weakly and do nothing once it has expired.
 */
#include "NotchCore/System/VolumeService.h"

#include "NotchCore/Support/Log.h"
#include "NotchCore/System/AudioRouteWatcher.h"

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {} // namespace

// Already muted returns none, so a second mute keeps the level remembered by the first instead of
// remembering 0.
std::optional<float> SoftMute::mute(float current) {
    if (isMuted()) {
        return std::nullopt;
    }
    // A current level at or below silence remembers fallbackLevel (0.25) instead, so unmuting
    // never restores silence.
    remembered = VolumeService::levelToRemember(current);
    return 0.0f;
}

float SoftMute::unmute() {
    const float level = VolumeService::levelToRestore(remembered);
    remembered.reset();
    return level;
}

// Writing 0 while soft-muted keeps the mute; any audible level, say 0.4, forgets the remembered
// level, and the device stops showing as soft-muted.
void SoftMute::levelSet(float level) {
    if (level > VolumeService::silence) {
        remembered.reset();
    }
}

VolumeService::VolumeService(std::shared_ptr<AudioHardware> hardware, Scheduler& scheduler)
    : hardware_(std::move(hardware)), scheduler_(scheduler) {}

VolumeService::~VolumeService() {
    check_.cancel();
    stop();
}

// A real mute control always decides. Without one, soft mute shows only while writes take effect,
// because a device that ignores writes may never have gone silent.
bool VolumeService::showsMuted(std::optional<bool> hardware, bool soft, bool writesIgnored) {
    if (hardware) {
        return *hardware;
    }
    return soft && !writesIgnored;
}

bool VolumeService::writeIgnored(float before, float asked, float actual) {
    return std::fabs(asked - before) > levelTolerance &&
           std::fabs(actual - asked) > levelTolerance &&
           std::fabs(actual - before) <= levelTolerance;
}

float VolumeService::clampLevel(float level) {
    if (std::isnan(level)) {
        return 0;
    }
    return std::clamp(level, 0.0f, 1.0f);
}

float VolumeService::levelToRemember(float current) {
    return current > silence ? current : fallbackLevel;
}

float VolumeService::levelToRestore(std::optional<float> remembered) {
    return remembered && *remembered > silence ? *remembered : fallbackLevel;
}

void VolumeService::start() {
    attachSystemListener();
    rebind();
}

void VolumeService::stop() {
    detachDeviceListeners();
    if (systemListener_ != 0) {
        hardware_->removeListener(systemListener_);
        systemListener_ = 0;
    }
}

void VolumeService::attachSystemListener() {
    if (systemListener_ != 0) {
        return;
    }
    std::weak_ptr<int> alive = alive_;
    const auto registration = hardware_->addDefaultOutputListener([this, alive] {
        if (!alive.expired()) {
            rebind();
        }
    });
    // On failure systemListener_ stays 0, so a later start tries to register again.
    if (!registration.ok()) {
        qCCritical(Log::system(), "Звуковой сервер не принял слушателя устройства вывода: %d",
                   registration.status);
        return;
    }
    systemListener_ = registration.id;
}

void VolumeService::rebind() {
    detachDeviceListeners();
    // Soft mute and ignored writes belonged to the previous device, so both are cleared before the
    // new one is listened to. A device of 0 means there is no output; no listener is then
    // attached.
    device_ = hardware_->defaultOutput().value_or(0);
    ignoresWrites_ = false;
    soft_.reset();
    attachDeviceListeners();
    report();
}

void VolumeService::attachDeviceListeners() {
    if (device_ == 0) {
        return;
    }
    std::weak_ptr<int> alive = alive_;
    const auto registration = hardware_->addDeviceListener(device_, [this, alive] {
        if (!alive.expired()) {
            report();
        }
    });
    if (registration.ok()) {
        deviceListeners_.push_back(registration.id);
    }
}

void VolumeService::detachDeviceListeners() {
    for (const auto id : deviceListeners_) {
        hardware_->removeListener(id);
    }
    deviceListeners_.clear();
}

// onChange is copied before the call, so a handler that replaces or clears it does not destroy the
// function while it runs.
void VolumeService::report() {
    lastReported_ = read();
    if (onChange) {
        const auto handler = onChange;
        handler(lastReported_);
    }
}

std::optional<float> VolumeService::readFloat(Control control) const {
    if (!hardware_->hasVolume(device_, control)) {
        return std::nullopt;
    }
    return hardware_->volume(device_, control);
}

// Prefers the virtual main control, then main; otherwise it averages whichever channels exist. For
// example, 0.4 and 0.6 give 0.5, and a lone channel at 0.3 gives 0.3.
std::optional<float> VolumeService::readLevel() const {
    if (const auto level = readFloat(Control::virtualMain)) {
        return level;
    }
    if (const auto level = readFloat(Control::main)) {
        return level;
    }
    float sum = 0;
    int count = 0;
    for (const Control channel : {Control::channel1, Control::channel2}) {
        if (const auto level = readFloat(channel)) {
            sum += *level;
            ++count;
        }
    }
    if (count == 0) {
        return std::nullopt;
    }
    return sum / float(count);
}

std::optional<bool> VolumeService::readMute() const {
    if (!hardware_->hasMute(device_)) {
        return std::nullopt;
    }
    return hardware_->mute(device_);
}

// The first control that exists decides, whether or not it can be set; channel2 is never
// consulted.
bool VolumeService::canControl() const {
    if (ignoresWrites_ || !hardware_->isAvailable()) {
        return false;
    }
    for (const Control control : {Control::virtualMain, Control::main, Control::channel1}) {
        if (hardware_->hasVolume(device_, control)) {
            return hardware_->isVolumeSettable(device_, control);
        }
    }
    return false;
}

VolumeInfo VolumeService::read() const {
    // With no sound server, the last reported level and mute are kept, marked uncontrollable and
    // without a device name.
    if (!hardware_->isAvailable()) {
        return VolumeInfo{lastReported_.level, lastReported_.isMuted, QString(), false};
    }
    if (device_ == 0) {
        return VolumeInfo{0.5f, false, QString(), true};
    }
    VolumeInfo info;
    // A device with no volume control reads as 0; clamping also turns NaN into 0.
    info.level = clampLevel(readLevel().value_or(0));
    info.isMuted = showsMuted(readMute(), soft_.isMuted(), ignoresWrites_);
    info.deviceName = AudioRouteWatcher::currentOutputName(*hardware_).value_or(QString());
    info.canControl = canControl();
    return info;
}

bool VolumeService::write(Control control, float value) {
    return hardware_->hasVolume(device_, control) &&
           hardware_->isVolumeSettable(device_, control) &&
           hardware_->setVolume(device_, control, value);
}

// The main controls are tried in order, and the first success stops the chain. Both channels are
// written, and one success is enough, so a device with a single channel still counts as written.
bool VolumeService::writeChain(float level) {
    if (write(Control::virtualMain, level) || write(Control::main, level)) {
        return true;
    }
    const bool first = write(Control::channel1, level);
    const bool second = write(Control::channel2, level);
    return first || second;
}

void VolumeService::setLevel(float level) {
    level = clampLevel(level);
    if (device_ == 0 || !hardware_->isAvailable()) {
        return;
    }
    applyLevel(level);
}

void VolumeService::applyLevel(float level) {
    // The earlier level is read before writing, so verify has something to compare against.
    const auto before = readLevel();
    soft_.levelSet(level);
    if (!writeChain(level)) {
        giveUpControl();
        return;
    }
    verify(level, before);
}

void VolumeService::verify(float asked, std::optional<float> before) {
    if (!before) {
        return;
    }
    // Each write takes a new ticket and cancels the pending check. A check with a stale ticket, or
    // for a device since replaced, does nothing, so only the latest write on the current device is
    // judged.
    const int ticket = ++checkTicket_;
    const auto device = device_;
    const float from = *before;
    std::weak_ptr<int> alive = alive_;
    check_.cancel();
    check_ = scheduler_.after(verificationDelay, [this, alive, ticket, device, asked, from] {
        if (alive.expired() || checkTicket_ != ticket || device_ != device) {
            return;
        }
        const auto actual = readLevel();
        // A level that cannot be read later proves nothing, so control is kept.
        if (actual && writeIgnored(from, asked, *actual)) {
            giveUpControl();
        }
    });
}

// Reports only on the first give-up; rebind clears the flag, so a new device gets a fresh chance.
void VolumeService::giveUpControl() {
    if (ignoresWrites_) {
        return;
    }
    ignoresWrites_ = true;
    qCInfo(Log::system(), "Вывод громкость только сообщает — менять её можно на самом устройстве");
    report();
}

void VolumeService::setMuted(bool muted) {
    if (device_ == 0 || !hardware_->isAvailable()) {
        return;
    }
    // The hardware mute is used and any soft mute is dropped, so the two never hold together.
    if (hardware_->hasMute(device_)) {
        soft_.reset();
        const int status = hardware_->setMute(device_, muted);
        if (status != 0) {
            qCCritical(Log::system(), "Не удалось переключить mute: %d", status);
        }
        return;
    }
    softMute(muted);
}

void VolumeService::softMute(bool muted) {
    if (muted) {
        const float level = readLevel().value_or(0);
        if (!soft_.mute(level)) {
            return;
        }
        if (device_ != 0) {
            const auto before = readLevel();
            if (!writeChain(0)) {
                giveUpControl();
            } else {
                verify(0, before);
            }
        }
        report();
        return;
    }
    // Reports here, unlike setLevel, because the soft-mute flag changed and no device notice
    // carries that change.
    const float level = soft_.unmute();
    if (device_ != 0) {
        applyLevel(clampLevel(level));
    }
    report();
}

} // namespace quillmere
