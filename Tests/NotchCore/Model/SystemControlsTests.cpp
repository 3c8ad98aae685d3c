/*
 * Tests of SystemControls over a FakeSystemBridge. The test keeps a raw reference to the fake
 * after handing its ownership to the controls, and some tests also use a ManualClock so timed
 * holds can be stepped. The cases cover toggles that follow the machine's answer, given at once or
 * later through caffeineAnswer. They also cover slider drags and the Bluetooth switch holding the
 * shown value against lagging readings for a while, the clamping of levels, refused actions that
 * keep the shown state and signal a refusal, and when outputs and Bluetooth access get read. Order
 * matters throughout: an action, then clock steps, then refresh.
 */
#include "CategoryLog.h"
#include "ModelFixture.h"
#include "NotchCore/System/SystemControls.h"

#include <cmath>
#include <utility>

#include <QSignalSpy>

using namespace quillmere;
using quillmere::test::FakeSystemBridge;

// The constructor reads the keep-awake state from the bridge at once, so it shows true before any
// refresh.
TEST(SystemControls, StartsWithTheMachinesKeepAwakeState) {
    auto bridge = std::make_unique<FakeSystemBridge>();
    bridge->caffeine = true;
    SystemControls controls(std::move(bridge));
    EXPECT_TRUE(controls.isCaffeineOn());
}

// The model creates its controls over the live machine before the notch's first frame: nothing
// of the machine (here the desktop's colour scheme, read over the session bus) is asked until the
// first refresh.
TEST(SystemControls, TheLiveMachineIsFirstReadAtTheFirstRefresh) {
    quillmere::test::CategoryLog log("com.orvak.notch.app");
    // The default constructor works over the live machine but reads none of it. The appearance log
    // line first appears at refresh.
    SystemControls controls;
    EXPECT_EQ(log.count(QStringLiteral("Тёмное оформление")), 0);
    EXPECT_FALSE(controls.isCaffeineOn());

    controls.refresh();
    EXPECT_EQ(log.count(QStringLiteral("Тёмное оформление")), 1);
}

TEST(SystemControls, KeepAwakeFollowsTheMachinesAnswer) {
    auto owned = std::make_unique<FakeSystemBridge>();
    // The reference is taken before the move empties the unique_ptr. The fake itself lives on
    // inside the controls.
    FakeSystemBridge& machine = *owned;
    SystemControls controls(std::move(owned));
    QSignalSpy spy(&controls, &SystemControls::isCaffeineOnChanged);
    QSignalSpy refused(&controls, &SystemControls::caffeineRefused);

    controls.toggleCaffeine();
    EXPECT_TRUE(controls.isCaffeineOn());
    EXPECT_TRUE(machine.caffeine);
    EXPECT_EQ(refused.count(), 0);

    // After this refusal the request was still sent (setCalls is 2), the shown state stays on, and
    // isCaffeineOnChanged has fired only once, for the first toggle.
    machine.accepts = false;
    controls.toggleCaffeine();
    EXPECT_EQ(refused.count(), 1) << "the page is told of the refusal";
    EXPECT_TRUE(controls.isCaffeineOn()) << "a refusal leaves the shown state";
    EXPECT_EQ(machine.setCalls, 2);
    EXPECT_EQ(spy.count(), 1);

    // A change made on the machine's side appears at the next refresh and fires the second change
    // signal.
    machine.caffeine = false;
    controls.refresh();
    EXPECT_FALSE(controls.isCaffeineOn());
    EXPECT_EQ(spy.count(), 2);
}

// The session answers a keep-awake request later: until then the switch shows what holds and
// further clicks send nothing; only the last request's answer counts.
TEST(SystemControls, KeepAwakeShowsTheStateOnlyWhenTheMachineAnswers) {
    auto owned = std::make_unique<FakeSystemBridge>();
    FakeSystemBridge& machine = *owned;
    // With defersCaffeine set, the fake stores its reply in caffeineAnswer instead of answering at
    // once.
    machine.defersCaffeine = true;
    SystemControls controls(std::move(owned));
    QSignalSpy refused(&controls, &SystemControls::caffeineRefused);

    controls.toggleCaffeine();
    EXPECT_TRUE(controls.isCaffeineAsking());
    EXPECT_FALSE(controls.isCaffeineOn());
    // A click while a request is pending is dropped, so setCalls stays at 1.
    controls.toggleCaffeine();
    EXPECT_EQ(machine.setCalls, 1) << "a click while the machine decides";
    // std::exchange takes the stored answer and leaves an empty one in its place. The answer runs
    // exactly once, and the next toggle can store a new one.
    std::exchange(machine.caffeineAnswer, {})();
    EXPECT_FALSE(controls.isCaffeineAsking());
    EXPECT_TRUE(controls.isCaffeineOn());

    // Refused (or unanswered) after the wait.
    machine.accepts = false;
    controls.toggleCaffeine();
    std::exchange(machine.caffeineAnswer, {})();
    EXPECT_TRUE(controls.isCaffeineOn());
    EXPECT_EQ(refused.count(), 1);

    // Stopped while still being asked for: the late answer changes nothing shown.
    machine.accepts = true;
    machine.caffeine = false;
    controls.refresh();
    ASSERT_FALSE(controls.isCaffeineOn());
    controls.toggleCaffeine();
    // The answer to the start request is kept aside as late. The stop request is answered first,
    // and then the late answer arrives and is ignored, because only the last request's answer
    // counts.
    auto late = std::exchange(machine.caffeineAnswer, {});
    controls.stopCaffeine();
    std::exchange(machine.caffeineAnswer, {})();
    EXPECT_FALSE(controls.isCaffeineAsking());
    late();
    EXPECT_FALSE(controls.isCaffeineOn());
    EXPECT_FALSE(controls.isCaffeineAsking());
    EXPECT_EQ(refused.count(), 1);
}

namespace {

using quillmere::test::ManualClock;

// The model over a fake machine and a manual clock.
struct Controls {
    // The fake starts with both levels at 0.5 and Bluetooth ready. The model owns the fake, and
    // the test keeps only a raw pointer to it.
    Controls() {
        auto owned = std::make_unique<FakeSystemBridge>();
        machine = owned.get();
        machine->display = 0.5f;
        machine->keyboard = 0.5f;
        machine->access = BluetoothAccess::ready;
        model = std::make_unique<SystemControls>(std::move(owned), &clock);
    }
    // The clock is declared before the model, so the model, which holds its address, is destroyed
    // first.
    ManualClock clock{700000000};
    FakeSystemBridge* machine = nullptr;
    std::unique_ptr<SystemControls> model;
};

AudioOutput output(std::uint32_t id, const char* name, bool isDefault) {
    return AudioOutput{id, QString::fromUtf8(name), isDefault, 0};
}

} // namespace

// A table of member pointers runs the same scenario on both sliders. A drag to 0.3 reaches the
// machine at once. A reading of 0.5 at 1.0 s is ignored, and at 1.5 s the hold ends and 0.5 shows.
// Changes with the final argument true end the hold at once.
TEST(SystemControls, ADragHoldsItsLevelAgainstReadingsFor1_5Seconds) {
    struct Case {
        const char* name;
        void (SystemControls::*set)(float, bool);
        const std::optional<float>& (SystemControls::*get)() const;
        std::optional<float> FakeSystemBridge::*machineLevel;
    };
    for (const Case& c : {Case{"display", &SystemControls::setDisplayBrightness,
                               &SystemControls::displayBrightness, &FakeSystemBridge::display},
                          Case{"keyboard", &SystemControls::setKeyboardBrightness,
                               &SystemControls::keyboardBrightness, &FakeSystemBridge::keyboard}}) {
        SCOPED_TRACE(c.name);
        Controls f;
        ((*f.model).*c.set)(0.3f, false);
        EXPECT_EQ((*f.machine).*c.machineLevel, 0.3f) << "every step reaches the machine";
        (*f.machine).*c.machineLevel = 0.5f; // the machine lags behind
        f.clock.advance(1.0);
        f.model->refresh();
        EXPECT_EQ(((*f.model).*c.get)(), 0.3f) << "held against the slower reading";
        f.clock.advance(0.5);
        f.model->refresh();
        EXPECT_EQ(((*f.model).*c.get)(), 0.5f) << "the hold ends at 1.5 s";
        // The hold is gone: the next reading shows at once.
        (*f.machine).*c.machineLevel = 0.7f;
        f.model->refresh();
        EXPECT_EQ(((*f.model).*c.get)(), 0.7f);

        // A committed change releases the hold at once.
        ((*f.model).*c.set)(0.2f, false);
        ((*f.model).*c.set)(0.25f, true);
        (*f.machine).*c.machineLevel = 0.9f;
        f.model->refresh();
        EXPECT_EQ(((*f.model).*c.get)(), 0.9f);
    }
}

// Values above 1 become 1, values below 0 become 0, and NaN becomes 0. Both the drag path and the
// committed path clamp, and the machine receives the clamped value.
TEST(SystemControls, LevelsAreClampedBeforeTheyAreShownOrSent) {
    const struct {
        float given, expected;
    } cases[] = {{1.4f, 1.0f}, {-0.2f, 0.0f}, {std::nanf(""), 0.0f}, {0.42f, 0.42f}};
    for (const auto& c : cases) {
        Controls f;
        f.model->setKeyboardBrightness(c.given, false);
        EXPECT_EQ(f.model->keyboardBrightness(), c.expected) << c.given;
        EXPECT_EQ(f.machine->keyboard, c.expected) << c.given;
        f.model->setDisplayBrightness(c.given, true);
        EXPECT_EQ(f.model->displayBrightness(), c.expected) << c.given;
        EXPECT_EQ(f.machine->display, c.expected) << c.given;
    }
}

// The toggle shows on at once. The refreshes at 1 s and 2.5 s do not read the controller; the one
// at 3 s does, and shows its off state.
TEST(SystemControls, ABluetoothSwitchSettlesFor3SecondsWithoutAskingTheController) {
    Controls f;
    EXPECT_FALSE(f.model->isBluetoothOn());
    f.model->toggleBluetooth();
    EXPECT_TRUE(f.model->isBluetoothOn());
    f.machine->bluetooth = false; // the controller has not caught up
    const int reads = f.machine->bluetoothReads;
    f.clock.advance(1);
    f.model->refresh();
    f.clock.advance(1.5);
    f.model->refresh();
    EXPECT_TRUE(f.model->isBluetoothOn());
    EXPECT_EQ(f.machine->bluetoothReads, reads) << "no background read inside the settle time";
    f.clock.advance(0.5);
    f.model->refresh();
    EXPECT_EQ(f.machine->bluetoothReads, reads + 1);
    EXPECT_FALSE(f.model->isBluetoothOn());
}

// Each refusal spy is created just before its own action, so it counts only that action. The
// lockScreen and sleepDisplay calls return false when the machine refuses.
TEST(SystemControls, RefusedActionsLeaveTheShownState) {
    Controls f;
    f.machine->accepts = false;
    QSignalSpy bluetooth(f.model.get(), &SystemControls::isBluetoothOnChanged);
    QSignalSpy dark(f.model.get(), &SystemControls::isDarkChanged);
    f.model->toggleBluetooth();
    QSignalSpy caffeineRefused(f.model.get(), &SystemControls::caffeineRefused);
    f.model->toggleCaffeine();
    EXPECT_EQ(caffeineRefused.count(), 1);
    QSignalSpy appearanceRefused(f.model.get(), &SystemControls::appearanceRefused);
    f.model->toggleAppearance();
    EXPECT_EQ(appearanceRefused.count(), 1);
    EXPECT_FALSE(f.model->lockScreen());
    EXPECT_FALSE(f.model->sleepDisplay());
    EXPECT_FALSE(f.model->isBluetoothOn());
    EXPECT_FALSE(f.model->isCaffeineOn());
    EXPECT_FALSE(f.model->isDark());
    EXPECT_EQ(bluetooth.count(), 0);
    EXPECT_EQ(dark.count(), 0);
    // A refused Bluetooth switch starts no settle time: the controller is read at once.
    const int reads = f.machine->bluetoothReads;
    // Since the refused switch started no settle time, this refresh reads the controller straight
    // away.
    f.model->refresh();
    EXPECT_EQ(f.machine->bluetoothReads, reads + 1);

    f.machine->accepts = true;
    f.model->toggleAppearance();
    EXPECT_TRUE(f.model->isDark());
    EXPECT_EQ(appearanceRefused.count(), 1);
}

// A plain refresh never fills the outputs; only refreshOutputs reads them. An accepted selection
// updates the current output name, while a refused one leaves the list as it was.
TEST(SystemControls, OutputsAreReadOnlyWhenAskedAndAfterATakenSelection) {
    Controls f;
    f.machine->outputs = {output(1, "Speakers", true), output(2, "Headphones", false)};
    f.model->refresh();
    EXPECT_TRUE(f.model->outputs().isEmpty()) << "refresh never touches the outputs";
    f.model->refreshOutputs();
    EXPECT_EQ(f.model->outputs(), f.machine->outputs);
    EXPECT_EQ(f.model->currentOutputName(), QStringLiteral("Speakers"));

    f.machine->accepts = false;
    const QList<AudioOutput> before = f.model->outputs();
    f.model->selectOutput(2);
    EXPECT_EQ(f.model->outputs(), before) << "a refused selection changes nothing";

    f.machine->accepts = true;
    f.model->selectOutput(2);
    EXPECT_EQ(f.model->currentOutputName(), QStringLiteral("Headphones"));
}

// The access is read again right after the request, with no refresh in between.
TEST(SystemControls, BluetoothAccessIsReadAgainAfterARequest) {
    Controls f;
    f.machine->access = BluetoothAccess::needsPermission;
    f.model->refresh();
    EXPECT_FALSE(f.model->isBluetoothAvailable());
    f.machine->access = BluetoothAccess::ready;
    f.model->requestBluetoothAccess();
    EXPECT_EQ(f.machine->accessRequests, 1);
    EXPECT_TRUE(f.model->isBluetoothAvailable());
}
