// The idle alarms against a real X server: its SYNC extension's IDLETIME counter raises them, and
// input made through XTest by another client clears them.
#include "FakeScheduler.h"
#include "ManualClock.h"
#include "XTestKeyboard.h"

#include "NotchCore/Standby/IdleWatcher.h"
#include "NotchCore/Standby/LiveIdleProbes.h"
#include "NotchCore/Standby/ScreenSaverIdleTime.h"
#include "NotchCore/Standby/XSyncIdleAlarm.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;
using Change = XSyncIdleAlarm::Change;

namespace {

constexpr int patience = 30000;
constexpr quint32 shiftKey = 0xffe1;

TEST(IdleAlarmX11, GoesOffAtTheDelayInputClearsItAndItRearms) {
    std::unique_ptr<XSyncIdleAlarm> alarm = XSyncIdleAlarm::open();
    ASSERT_TRUE(alarm) << "no SYNC extension with IDLETIME on the test display";
    XTestKeyboard keyboard;
    std::vector<Change> changes;
    keyboard.tap(shiftKey);
    alarm->watch(0.3, [&changes](Change change) { changes.push_back(change); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !changes.empty(); }, patience));
    EXPECT_EQ(changes.front(), Change::idle);
    EXPECT_TRUE(alarm->isIdle());

    keyboard.tap(shiftKey);
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes.size() >= 2; }, patience));
    EXPECT_EQ(changes[1], Change::active);
    // Armed again for the next stretch without input.
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes.size() >= 3; }, patience));
    EXPECT_EQ(changes[2], Change::idle);

    // Already idle past a new delay: the alarm goes off at once.
    changes.clear();
    QTest::qWait(100);
    alarm->watch(0.05, [&changes](Change change) { changes.push_back(change); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !changes.empty(); }, patience));
    EXPECT_EQ(changes.front(), Change::idle);

    alarm->stop();
    changes.clear();
    keyboard.tap(shiftKey);
    QTest::qWait(200);
    EXPECT_TRUE(changes.empty()) << "a stopped alarm calls nothing";
}

// The watcher on the live alarms with the poll never run: the standby shows at the delay and
// goes on input.
TEST(IdleAlarmX11, TheWatcherShowsAndHidesOnTheAlarmsAlone) {
    ManualClock clock{700'000'000};
    FakeScheduler scheduler{clock};
    IdleWatcher::Probes probes;
    probes.idleSeconds = [] { return ScreenSaverIdleTime::seconds(); };
    probes.observeIdle = &observeIdleTime;
    probes.screenLocked = [] { return false; };
    probes.observeLock = [](std::function<void(bool)>) { return std::function<void()>([] {}); };
    IdleWatcher watcher({0.5, true, false}, scheduler, clock, probes);
    int shows = 0, hides = 0;
    watcher.onShow = [&shows](IdleWatcher::Reason) { ++shows; };
    watcher.onHide = [&hides] { ++hides; };

    XTestKeyboard keyboard;
    keyboard.tap(shiftKey);
    watcher.start();
    EXPECT_EQ(watcher.currentInterval(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.isShowing(); }, patience));
    keyboard.tap(shiftKey);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher.isShowing(); }, patience));
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(hides, 1);
    EXPECT_EQ(watcher.currentInterval(), 0);
    watcher.stop();
}

} // namespace
