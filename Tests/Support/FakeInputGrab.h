#pragma once

// The keyboard and pointer grab as a test sets it: held or refused, with the keys and buttons that
// are down, input pressed while held, and the X screen saver turning on.
#include "NotchUI/X11/InputGrab.h"

namespace quillmere::test {

class FakeInputGrab final : public InputGrab {
public:
    bool take(std::function<void()> onInput) override {
        ++takes;
        if (refuses) {
            return false;
        }
        held = true;
        releasing = false;
        handler = std::move(onInput);
        return true;
    }
    void releaseWhenFree() override {
        if (!held) {
            return;
        }
        handler = nullptr;
        releasing = true;
        if (!keysDown) {
            release();
        }
    }
    void release() override {
        held = false;
        releasing = false;
        handler = nullptr;
    }
    bool isHeld() const override { return held; }
    void onScreenSaver(std::function<void()> handler) override {
        saverHandler = std::move(handler);
    }

    // The X server's screen saver turned on.
    void screenSaverOn() {
        if (saverHandler) {
            const auto copy = saverHandler;
            copy();
        }
    }

    // A key or button pressed while held; it stays down until `letGo`.
    void press() {
        keysDown = true;
        if (held && handler) {
            const auto copy = handler;
            copy();
        }
    }
    void letGo() {
        keysDown = false;
        if (releasing) {
            release();
        }
    }

    bool refuses = false;
    bool held = false;
    bool releasing = false;
    bool keysDown = false;
    int takes = 0;
    std::function<void()> handler;
    std::function<void()> saverHandler;
};

} // namespace quillmere::test
