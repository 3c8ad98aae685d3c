#pragma once

#include "NotchCore/System/CaffeineControl.h"
#include "NotchCore/System/SystemBridge.h"

namespace quillmere {

// The bridge to this machine.
class LiveSystemBridge final : public SystemBridge {
public:
    bool isCaffeineOn() const override { return caffeine_.isOn(); }
    bool setCaffeine(bool on) override { return caffeine_.set(on); }

private:
    CaffeineControl caffeine_;
};

} // namespace quillmere
