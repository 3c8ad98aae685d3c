#pragma once

#include "NotchUI/X11/PointerMonitor.h"

namespace quillmere::test {

// A pointer monitor the test drives; `available` false makes it fail like a missing monitor.
class FakePointerMonitor final : public PointerMonitor {
public:
    bool start(Events wanted, Handler onEvent) override {
        ++starts;
        if (!available) {
            return false;
        }
        events = wanted;
        handler = std::move(onEvent);
        return true;
    }
    void stop() override {
        handler = nullptr;
        events = {};
    }

    bool running() const { return bool(handler); }
    void move() {
        if (handler && events.moves) {
            handler(Kind::move);
        }
    }
    void click() {
        if (handler && events.clicks) {
            handler(Kind::click);
        }
    }

    bool available = true;
    int starts = 0;
    Events events;
    Handler handler;
};

} // namespace quillmere::test
