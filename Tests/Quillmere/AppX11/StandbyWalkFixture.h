#pragma once

// The real program under openbox, walked to its standby screen: what the standby walks share.
#include "WalkFixture.h"

#include "NotchCore/Standby/StandbyPreferences.h"

#include <optional>

namespace quillmere::test {

class StandbyWalkFixture : public WalkFixture {
protected:
    bool managed() const override { return true; }
    void configure(AppProcess& process) override {
        // Only what the test does may end the screen: the longest delay, counted from its moves.
        process.setSetting(StandbySettings::Keys::delay, StandbyPreferences::allowedDelays.back());
    }

    // The program's window that covers the screen.
    std::optional<XDesktop::Window> standby() {
        return windowWhere(
            [&](const XDesktop::Window& one) { return one.frame.size() == desktop.screenSize(); });
    }
    // Opens the standby screen from the notch's menu and waits until it has the keyboard.
    void openStandby() {
        desktop.moveTo(notchCentre());
        pumpFor(300);
        ASSERT_NO_FATAL_FAILURE(chooseFromMenu(&AppMenuRows::standby));
        ASSERT_TRUE(pumpUntil([&] { return standby().has_value() && desktop.focusShielded(); },
                              menuTimeout))
            << "the standby screen does not take the keys\n"
            << app->output().toStdString();
    }
};

} // namespace quillmere::test
