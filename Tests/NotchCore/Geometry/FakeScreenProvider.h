#pragma once

#include "NotchCore/Geometry/ScreenProvider.h"

namespace quillmere::test {

// Displays and a pointer set by the test.
class FakeScreenProvider final : public ScreenProvider {
public:
    QList<ScreenInfo> screens() const override { return screenList; }
    std::optional<ScreenInfo> mainScreen() const override {
        if (mainIndex < 0 || mainIndex >= screenList.size()) {
            return std::nullopt;
        }
        return screenList[mainIndex];
    }
    std::optional<QPointF> pointerPosition() const override { return pointer; }

    QList<ScreenInfo> screenList;
    int mainIndex = 0; // -1: no primary display
    std::optional<QPointF> pointer;
};

} // namespace quillmere::test
