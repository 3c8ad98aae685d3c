#pragma once

// The input shield as a test sets it: up or refused, with the keys and buttons that are down, input
// pressed while it is up, and another program's fight for the input.
#include "NotchUI/X11/InputShield.h"

namespace quillmere::test {

class FakeInputShield final : public InputShield {
public:
    bool raise(std::function<void()> onInput, std::function<void()> onLost) override {
        ++raises;
        handler = std::move(onInput);
        lostHandler = std::move(onLost);
        lowering = false;
        if (refuses) {
            return false;
        }
        up = true;
        return true;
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
    bool isUp() const override { return up; }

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
            copy();
        }
    }
    void letGo() {
        keysDown = false;
        if (lowering) {
            lower();
        }
    }

    bool refuses = false;
    bool up = false;
    bool lowering = false;
    bool keysDown = false;
    int raises = 0;
    std::function<void()> handler;
    std::function<void()> lostHandler;
};

} // namespace quillmere::test
