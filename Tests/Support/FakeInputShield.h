#pragma once

// The input shield as a test sets it: up, refused or without a connection, with the keys and
// buttons that are down, input pressed while it is up, and its loss of the input (another program's
// fight, its connection gone).
#include "NotchUI/X11/InputShield.h"

namespace quillmere::test {

class FakeInputShield final : public InputShield {
public:
    bool canRise() override { return !unconnected; }
    Rise raise(std::function<void()> onInput, std::function<void(Loss)> onLost) override {
        ++raises;
        handler = std::move(onInput);
        lostHandler = std::move(onLost);
        lowering = false;
        if (unconnected || lostOnRise) {
            handler = nullptr;
            lostHandler = nullptr;
            return Rise::noConnection;
        }
        if (refuses) {
            return Rise::notOwn;
        }
        up = true;
        return Rise::own;
    }
    void lowerWhenFree() override {
        handler = nullptr;
        lostHandler = nullptr;
        if (!up) {
            return;
        }
        lowering = true;
        if (!keysDown) {
            lower();
        }
    }
    void lower() override {
        up = false;
        lowering = false;
        handler = nullptr;
        lostHandler = nullptr;
    }

    // A key or button pressed on the shield; it stays down until `letGo`.
    void press() {
        keysDown = true;
        if (up && !lowering && handler) {
            const auto copy = handler;
            copy();
        }
    }
    // Another program fights it for the focus or the top of the stack.
    void fight() {
        if (up && !lowering && lostHandler) {
            const auto copy = lostHandler;
            copy(Loss::fight);
        }
    }
    // Its connection to the X server is gone, and it with it.
    void cut() {
        const auto copy = up ? lostHandler : nullptr;
        lower();
        if (copy) {
            copy(Loss::connection);
        }
    }
    void letGo() {
        keysDown = false;
        if (lowering) {
            lower();
        }
    }

    bool refuses = false;
    // Its connection cannot be made: it does not rise at all.
    bool unconnected = false;
    // Its connection is there when asked for, and gone by the rise.
    bool lostOnRise = false;
    bool up = false;
    bool lowering = false;
    bool keysDown = false;
    int raises = 0;
    std::function<void()> handler;
    std::function<void(Loss)> lostHandler;
};

} // namespace quillmere::test
