#pragma once

#include "NotchCore/System/SystemBridge.h"

namespace quillmere::test {

// A machine whose keep-awake switch does what the test says: it follows every request unless
// `accepts` is cleared, and counts the requests.
class FakeSystemBridge final : public SystemBridge {
public:
    bool isCaffeineOn() const override { return caffeine; }
    bool setCaffeine(bool on) override {
        ++setCalls;
        if (!accepts) {
            return false;
        }
        caffeine = on;
        return true;
    }

    bool caffeine = false;
    bool accepts = true;
    int setCalls = 0;
};

} // namespace quillmere::test
