#include "ModelFixture.h"
#include "NotchCore/System/SystemControls.h"

#include <QSignalSpy>

using namespace quillmere;
using quillmere::test::FakeSystemBridge;

TEST(SystemControls, StartsWithTheMachinesKeepAwakeState) {
    auto bridge = std::make_unique<FakeSystemBridge>();
    bridge->caffeine = true;
    SystemControls controls(std::move(bridge));
    EXPECT_TRUE(controls.isCaffeineOn());
}

TEST(SystemControls, KeepAwakeFollowsTheMachinesAnswer) {
    auto owned = std::make_unique<FakeSystemBridge>();
    FakeSystemBridge& machine = *owned;
    SystemControls controls(std::move(owned));
    QSignalSpy spy(&controls, &SystemControls::isCaffeineOnChanged);

    controls.toggleCaffeine();
    EXPECT_TRUE(controls.isCaffeineOn());
    EXPECT_TRUE(machine.caffeine);

    machine.accepts = false;
    controls.toggleCaffeine();
    EXPECT_TRUE(controls.isCaffeineOn()) << "a refusal leaves the shown state";
    EXPECT_EQ(machine.setCalls, 2);
    EXPECT_EQ(spy.count(), 1);

    machine.caffeine = false;
    controls.refresh();
    EXPECT_FALSE(controls.isCaffeineOn());
    EXPECT_EQ(spy.count(), 2);
}
