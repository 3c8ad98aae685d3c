/*
 * Tests BluetoothPower against a fake controller whose reads block until the test opens a gate.
 * The cases cover the access decision, one read at a time, the two-second stall that hides the
 * switch, writes passing through, missing functions, permission requests and the aging of the
 * permission answer, and finally the resolved real functions against a mocked Bluetooth daemon.
 * The fake controller keeps its state in statics shared by every test, so the fixture resets it in
 * SetUp and opens the gate in TearDown. Delays are driven through ManualClock and FakeScheduler,
 * while finished reads and writes are awaited on real time with 30-second bounds.
 */
#include "NotchCore/System/BluetoothPower.h"

#include "CategoryLog.h"
#include "DBusMock.h"
#include "FakeScheduler.h"
#include "ManualClock.h"
#include "PrivateBus.h"
#include "PrivateFrameworkFixtures.h"

#include <QDBusReply>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace quillmere;
using quillmere::test::CategoryLog;
using quillmere::test::DBusMock;
using quillmere::test::FakeScheduler;
using quillmere::test::ManualClock;
using quillmere::test::PrivateBus;

namespace {

// A controller whose reads wait until the test opens the gate; plain functions, as the library's
// are.
struct FakeController {
    // Guards every static field below; `changed` is notified on each finished read, each write and
    // each release, and both await helpers wait on it.
    static inline std::mutex lock;
    static inline std::condition_variable changed;
    // While false, every read() blocks inside its wait.
    static inline bool open = true;
    // `reads` counts reads that have started and `finishedReads` those that got past the gate, so
    // a test can tell a read that is still blocked.
    static inline int reads = 0;
    static inline int finishedReads = 0;
    // Returned by read() as 1 or 0 once the gate opens, so a test can change it while a read is
    // still blocked.
    static inline bool powered = true;
    // Every state passed to write(), in call order.
    static inline std::vector<int> writes;

    // The statics outlive each test, so without this the counts and writes of one test would leak
    // into the next.
    static void reset(bool gateOpen) {
        std::lock_guard guard(lock);
        open = gateOpen;
        reads = finishedReads = 0;
        powered = true;
        writes.clear();
    }
    static void release() {
        std::lock_guard guard(lock);
        open = true;
        changed.notify_all();
    }
    // Waits (generously) until `count` reads have finished.
    static bool awaitFinishedReads(int count) {
        std::unique_lock guard(lock);
        // wait_for with a predicate returns false only on timeout, which the tests pass to
        // ASSERT_TRUE.
        return changed.wait_for(guard, std::chrono::seconds(30),
                                [count] { return finishedReads >= count; });
    }
    static bool awaitWrites(size_t count) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(30),
                                [count] { return writes.size() >= count; });
    }

    // The read is counted before the wait, so `reads` rises at once even while the gate is shut;
    // the notify after passing the gate wakes awaitFinishedReads.
    static int32_t read() {
        std::unique_lock guard(lock);
        ++reads;
        changed.wait(guard, [] { return open; });
        ++finishedReads;
        changed.notify_all();
        return powered ? 1 : 0;
    }
    // Writes ignore the gate and always report 0, so a switch reaches `writes` even while a read
    // is blocked.
    static int32_t write(int32_t state) {
        std::lock_guard guard(lock);
        writes.push_back(state);
        changed.notify_all();
        return 0;
    }
    static bool present() { return true; }

    // Aggregate initialisation, so the three pointers must follow the member order of
    // BluetoothPowerFunctions.
    static BluetoothPowerFunctions functions() { return {&read, &write, &present}; }
};

// Opens the gate when it goes, so that a controller ending after a failed check does not wait
// for a read that would never finish. Declared after the controller.
struct GateOpener {
    // Because a GateOpener is declared after the BluetoothPower in each test, it is destroyed
    // first, before the power object goes.
    ~GateOpener() { FakeController::release(); }
};

// SetUp leaves the gate open; tests that need a blocked read call reset(false) again themselves.
class BluetoothPowerTest : public ::testing::Test {
protected:
    void SetUp() override { FakeController::reset(true); }
    void TearDown() override { FakeController::release(); }

    ManualClock clock_;
    // Built from clock_, which is declared first and so is already constructed.
    FakeScheduler scheduler_{clock_};
};

} // namespace

// Symbols, usage and a stall decide first; only when all three allow does the authorization value
// choose. An unlisted value such as 7 maps to needsPermission, and noController maps to
// unavailable.
TEST(BluetoothAccessDecision, FollowsTheFactsInOrder) {
    struct Case {
        bool symbols;
        bool usage;
        int authorization;
        bool stalled;
        BluetoothAccess access;
    };
    const Case cases[] = {
        {true, true, BluetoothPower::allowedAlways, false, BluetoothAccess::ready},
        {true, true, BluetoothPower::notDetermined, false, BluetoothAccess::needsPermission},
        {true, true, BluetoothPower::restricted, false, BluetoothAccess::denied},
        {true, true, BluetoothPower::denied, false, BluetoothAccess::denied},
        {true, true, 7, false, BluetoothAccess::needsPermission},
        {true, true, BluetoothPower::noController, false, BluetoothAccess::unavailable},
        {true, true, BluetoothPower::allowedAlways, true, BluetoothAccess::unavailable},
        {true, false, BluetoothPower::allowedAlways, false, BluetoothAccess::unavailable},
        {false, true, BluetoothPower::allowedAlways, false, BluetoothAccess::unavailable},
    };
    for (const Case& c : cases) {
        int asked = 0;
        // Counts calls, so the check below can prove the authorization is only evaluated when
        // needed.
        const auto authorization = [&] {
            ++asked;
            return c.authorization;
        };
        // On failure, prints the row's facts to show which case failed.
        EXPECT_EQ(BluetoothPower::access(c.symbols, c.usage, authorization, c.stalled), c.access)
            << c.symbols << c.usage << c.authorization << c.stalled;
        // The authorization is asked only when the other facts leave the answer open.
        EXPECT_EQ(asked, c.symbols && c.usage && !c.stalled ? 1 : 0);
    }
}

TEST_F(BluetoothPowerTest, OneReadAtATimeAndItsValueIsKept) {
    FakeController::reset(false);
    FakeController::powered = true;
    BluetoothPower power(FakeController::functions(), scheduler_, clock_);
    GateOpener gate;
    EXPECT_FALSE(power.isOn());
    // All five refreshes arrive while the first read is still blocked at the gate, so `reads` must
    // still be 1 afterwards.
    for (int i = 0; i < 5; ++i) {
        power.refresh();
    }
    FakeController::release();
    ASSERT_TRUE(FakeController::awaitFinishedReads(1));
    EXPECT_EQ(FakeController::reads, 1);
    // The read's value reaches the power object only after the read returns, so isOn is polled on
    // real time for up to 30 s.
    QDeadlineTimer deadline(30000);
    while (!power.isOn() && !deadline.hasExpired()) {
        QThread::msleep(5);
    }
    EXPECT_TRUE(power.isOn());
    EXPECT_FALSE(power.isStalled());
}

TEST_F(BluetoothPowerTest, AReadPendingForTwoSecondsHidesTheSwitchForGood) {
    CategoryLog log("com.orvak.notch.system");
    FakeController::reset(false);
    BluetoothPower power(FakeController::functions(), scheduler_, clock_);
    GateOpener gate;
    power.refresh();
    // 1.9 s of scheduler time is still under the limit; the next 0.1 s brings the pending read to
    // exactly 2.0 s, which sets the stall.
    scheduler_.advance(1.9);
    EXPECT_FALSE(power.isStalled());
    EXPECT_EQ(power.access(), BluetoothAccess::ready);

    scheduler_.advance(0.1);
    EXPECT_TRUE(power.isStalled());
    EXPECT_EQ(power.access(), BluetoothAccess::unavailable);
    // The stall is logged exactly once.
    EXPECT_EQ(log.count(QStringLiteral("Bluetooth не отвечает")), 1);

    // The late answer is still stored, but the controller stays stalled and is not read again.
    FakeController::powered = false;
    FakeController::release();
    ASSERT_TRUE(FakeController::awaitFinishedReads(1));
    // After the stall, a refresh starts no new read, so `reads` stays 1, and set is refused.
    power.refresh();
    EXPECT_TRUE(power.isStalled());
    EXPECT_EQ(FakeController::reads, 1);
    EXPECT_FALSE(power.set(true));
}

TEST_F(BluetoothPowerTest, ASwitchShowsAtOnceAndReachesTheController) {
    CategoryLog log("com.orvak.notch.system");
    FakeController::reset(false);
    BluetoothPower power(FakeController::functions(), scheduler_, clock_);
    GateOpener gate;
    // With the gate shut, set still returns true and isOn changes at once, before any write
    // reaches the controller.
    EXPECT_TRUE(power.set(true));
    EXPECT_TRUE(power.isOn());
    EXPECT_TRUE(power.set(false));
    EXPECT_FALSE(power.isOn());
    EXPECT_EQ(log.count(QStringLiteral("Bluetooth: включаем")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Bluetooth: выключаем")), 1);
    FakeController::release();
    // Writes reach the controller after set returns, so both are awaited; they arrive in the order
    // of the set calls, 1 then 0.
    ASSERT_TRUE(FakeController::awaitWrites(2));
    EXPECT_EQ(FakeController::writes, (std::vector<int>{1, 0}));
}

TEST_F(BluetoothPowerTest, WithoutTheFunctionsNothingIsReadOrSwitched) {
    BluetoothPowerFunctions functions = FakeController::functions();
    // Dropping only `write` is enough for access to be unavailable, for set to fail and for no
    // read to be made.
    functions.write = nullptr;
    BluetoothPower power(functions, scheduler_, clock_);
    EXPECT_EQ(power.access(), BluetoothAccess::unavailable);
    EXPECT_FALSE(power.set(true));
    EXPECT_FALSE(power.isOn());
    EXPECT_EQ(FakeController::reads, 0);
}

TEST_F(BluetoothPowerTest, PermissionIsAskedForOnceAndOnlyWhenNeeded) {
    CategoryLog log("com.orvak.notch.system");
    std::atomic<int> authorization = BluetoothPower::notDetermined;
    BluetoothPower power(FakeController::functions(), scheduler_, clock_,
                         [&] { return authorization.load(); });
    // notDetermined gives needsPermission; a second requestAccess is not logged again, and set is
    // refused until permission is given.
    EXPECT_EQ(power.access(), BluetoothAccess::needsPermission);
    power.requestAccess();
    power.requestAccess();
    EXPECT_EQ(log.count(QStringLiteral("Bluetooth: просим доступ у системы")), 1);
    EXPECT_FALSE(power.set(true));

    BluetoothPower ready(FakeController::functions(), scheduler_, clock_,
                         [] { return int(BluetoothPower::allowedAlways); });
    log.clear();
    // Once allowedAlways is reported, requestAccess logs nothing.
    ready.requestAccess();
    EXPECT_TRUE(log.messages().isEmpty());
}

TEST_F(BluetoothPowerTest, TheAnswerOnPermissionAgesWithTheTimeThatPasses) {
    std::atomic<int> asked = 0;
    BluetoothPower power(FakeController::functions(), scheduler_, clock_, [&] {
        ++asked;
        return int(BluetoothPower::notDetermined);
    });
    EXPECT_EQ(power.access(), BluetoothAccess::needsPermission);
    // The first access() evaluates the authorization exactly once.
    ASSERT_EQ(asked.load(), 1);
    // The date is set back an hour; a second later the answer is stale all the same.
    clock_.jumpWall(-3600);
    // Although the wall clock went back an hour, advancing the clock by authorizationInterval
    // still makes the answer old enough to be asked again.
    clock_.advance(BluetoothPower::authorizationInterval);
    power.access();
    const QDeadlineTimer deadline(std::chrono::seconds(30));
    // The second evaluation is awaited by polling, because access() returns before the count is
    // seen to reach 2.
    while (asked.load() < 2 && !deadline.hasExpired()) {
        QThread::msleep(5);
    }
    EXPECT_EQ(asked.load(), 2);
}

// Runs the resolved functions against a mocked Bluetooth daemon on a system bus, first with no
// adapter, then with adapter hci0.
TEST(BluetoothBackend, PowerFollowsTheBluetoothDaemon) {
    test::BlueZOnSystemBus system;
    ASSERT_TRUE(system.isRunning()) << system.error();
    DBusMock& bluez = system.bluez;

    PrivateAPI::Loader loader(test::allReal().locate());
    const BluetoothPowerFunctions functions = BluetoothPowerFunctions::resolve(loader);
    ASSERT_TRUE(functions.hasSymbols());
    ManualClock clock;
    FakeScheduler scheduler(clock);
    {
        // No adapter: nothing to offer.
        BluetoothPower power(functions, scheduler, clock);
        EXPECT_EQ(power.access(), BluetoothAccess::unavailable);
        EXPECT_EQ(functions.read(), 0);
        // With no adapter, read gives 0 and a write reports a nonzero failure.
        EXPECT_NE(functions.write(1), 0);
    }

    const QDBusMessage added = bluez.control(QStringLiteral("/"), QStringLiteral("AddAdapter"),
                                             {QStringLiteral("hci0"), QStringLiteral("laptop")},
                                             QStringLiteral("org.bluez.Mock"));
    ASSERT_EQ(added.type(), QDBusMessage::ReplyMessage) << added.errorMessage().toStdString();
    BluetoothPower power(functions, scheduler, clock);
    EXPECT_EQ(power.access(), BluetoothAccess::ready);
    EXPECT_NE(functions.read(), 0);

    // Reads the adapter's Powered property straight from the mock, bypassing the functions under
    // test; a failed call counts as off.
    const auto powered = [&] {
        QDBusMessage get = QDBusMessage::createMethodCall(
            QStringLiteral("org.bluez"), QStringLiteral("/org/bluez/hci0"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get.setArguments({QStringLiteral("org.bluez.Adapter1"), QStringLiteral("Powered")});
        const QDBusReply<QDBusVariant> reply = bluez.connection().call(get);
        return reply.isValid() && reply.value().variant().toBool();
    };
    EXPECT_TRUE(power.set(false));
    QDeadlineTimer deadline(30000);
    // The daemon's property changes after set returns, so it is polled for up to 30 s before read
    // is expected to give 0.
    while (powered() && !deadline.hasExpired()) {
        QThread::msleep(10);
    }
    EXPECT_FALSE(powered());
    EXPECT_EQ(functions.read(), 0);
}
