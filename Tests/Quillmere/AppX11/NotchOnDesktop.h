#pragma once

// The program's notch window as a test meets it on the X server: found once the program shows it,
// where it draws, and opened by resting the pointer on it.
#include "Pump.h"
#include "XDesktop.h"

#include <QRect>

#include <optional>

namespace quillmere::test {

class NotchOnDesktop {
public:
    NotchOnDesktop(XDesktop& desktop, qint64 pid) : desktop_(desktop), pid_(pid) {}

    // Waits for the program's window along the top edge; false when none shows in time.
    bool find() {
        return pumpUntil(
            [&] {
                for (const XDesktop::Window& one : desktop_.windowsOf(pid_)) {
                    if (one.viewable && one.frame.top() == 0) {
                        window_ = one;
                    }
                }
                return window_.has_value();
            },
            startTimeout);
    }
    const XDesktop::Window& window() const { return *window_; }

    // Where the notch draws, on the screen.
    QRect drawn() {
        const auto extents = desktop_.drawnExtents(window_->id);
        return extents ? extents->translated(window_->frame.topLeft()) : QRect();
    }

    // Rests the pointer on the notch and waits for the panel to open under it, then keeps the
    // pointer on the panel; false when it does not open in time.
    bool open() {
        pumpFor(800);
        desktop_.moveTo({desktop_.screenSize().width() / 2, 16});
        if (!pumpUntil([&] { return drawn().height() >= 100; }, startTimeout)) {
            return false;
        }
        desktop_.moveTo(drawn().center());
        return true;
    }
    // Waits until the open panel has the same size twice in a row; false when it does not come
    // to rest in time.
    bool rest() {
        QRect last;
        return pumpUntil(
            [&] {
                const QRect now = drawn();
                const bool rests = now == last && now.width() > 400;
                last = now;
                pumpFor(100);
                return rests;
            },
            startTimeout);
    }

private:
    XDesktop& desktop_;
    qint64 pid_;
    std::optional<XDesktop::Window> window_;
};

} // namespace quillmere::test
