// The lock and display-hold probes against python3-dbusmock's login manager on a private bus.
#include "NotchCore/Standby/LogindInhibitors.h"
#include "NotchCore/Standby/LogindLockMonitor.h"
#include "WaitFor.h"

#include "DBusMock.h"
#include "PrivateBus.h"

#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

const QString managerPath = QStringLiteral("/org/freedesktop/login1");
const QString manager = QStringLiteral("org.freedesktop.login1.Manager");
const QString sessionPath = QStringLiteral("/org/freedesktop/login1/session/c7");
const QString session = QStringLiteral("org.freedesktop.login1.Session");

// Runs a mock login manager with one session, c7, on a private bus, plus a client connection to
// that bus for the probes to use.
class LogindProbesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
        logind = std::make_unique<DBusMock>(
            bus.address(),
            DBusMock::Template{QStringLiteral("logind"), QStringLiteral("org.freedesktop.login1")});
        ASSERT_TRUE(logind->isRunning()) << logind->error().toStdString();
        // AddSession on the mock's control interface creates the session object at sessionPath.
        const QDBusMessage added =
            logind->control(managerPath, QStringLiteral("AddSession"),
                            {QStringLiteral("c7"), QStringLiteral("seat0"),
                             QVariant::fromValue(quint32(1000)), QStringLiteral("someone"), true});
        ASSERT_EQ(added.type(), QDBusMessage::ReplyMessage) << added.errorMessage().toStdString();
        client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("probe-client"));
        ASSERT_TRUE(client.isConnected());
    }
    // The connection is dropped by name, so the next test's connection under the same name starts
    // fresh.
    void TearDown() override { QDBusConnection::disconnectFromBus(QStringLiteral("probe-client")); }

    // Sets the session's LockedHint on the mock; the monitor should read it at start and follow
    // later changes.
    void setLockedHint(bool locked) {
        const QDBusMessage reply =
            logind->call(sessionPath, session, QStringLiteral("SetLockedHint"), {locked});
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }

    // Both connection arguments get the same private-bus client, and the test's own process id is
    // passed for the session lookup. The spy is attached before start so that a ready emitted
    // during start is not missed.
    std::unique_ptr<LogindLockMonitor> monitor(const QString& sessionId) {
        auto made = std::make_unique<LogindLockMonitor>(client, client, sessionId, ::getpid());
        QSignalSpy ready(made.get(), &LogindLockMonitor::ready);
        made->start();
        EXPECT_TRUE(waitFor([&] { return ready.count() > 0; }));
        return made;
    }

    PrivateBus bus;
    std::unique_ptr<DBusMock> logind;
    // This stays unconnected until SetUp connects it.
    QDBusConnection client{QString()};
};

TEST_F(LogindProbesTest, LockedHintOfOurSessionAndItsChanges) {
    setLockedHint(true);
    auto lock = monitor(QStringLiteral("c7"));
    EXPECT_EQ(lock->sessionPath(), sessionPath);
    // The hint set before the monitor started is its initial state.
    EXPECT_TRUE(lock->isLocked()) << "the state at start";

    QSignalSpy changes(lock.get(), &LogindLockMonitor::lockedChanged);
    setLockedHint(false);
    ASSERT_TRUE(waitFor([&] { return changes.count() == 1; }));
    EXPECT_FALSE(lock->isLocked());
    setLockedHint(true);
    ASSERT_TRUE(waitFor([&] { return changes.count() == 2; }));
    EXPECT_TRUE(lock->isLocked());
    // The second change's first argument carries the new value.
    EXPECT_EQ(changes.at(1).at(0).toBool(), true);
}

TEST_F(LogindProbesTest, SessionFoundByProcessWhenTheIdIsMissingOrUnknown) {
    // The mock gains a GetSessionByPID that always answers with c7's path. The only way to reach
    // c7 from an empty or unknown id is therefore through the process id.
    const QDBusMessage added = logind->control(
        managerPath, QStringLiteral("AddMethod"),
        {manager, QStringLiteral("GetSessionByPID"), QStringLiteral("u"), QStringLiteral("o"),
         QStringLiteral("ret = '/org/freedesktop/login1/session/c7'")});
    ASSERT_EQ(added.type(), QDBusMessage::ReplyMessage) << added.errorMessage().toStdString();
    for (const QString& id : {QString(), QStringLiteral("c99")}) {
        SCOPED_TRACE(id.toStdString());
        auto lock = monitor(id);
        EXPECT_EQ(lock->sessionPath(), sessionPath);
    }
}

TEST_F(LogindProbesTest, ScreenSaverActivityCountsAsLocked) {
    // A mock screen saver object on the same bus; the login session's hint is never changed in
    // this test.
    DBusMock saver(bus.address(), DBusMock::Object{QStringLiteral("org.freedesktop.ScreenSaver"),
                                                   QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                   QStringLiteral("org.freedesktop.ScreenSaver")});
    ASSERT_TRUE(saver.isRunning()) << saver.error().toStdString();
    auto lock = monitor(QStringLiteral("c7"));
    ASSERT_FALSE(lock->isLocked());
    QSignalSpy changes(lock.get(), &LogindLockMonitor::lockedChanged);
    // Each ActiveChanged signal flips the lock state, so the two signals give two changes.
    for (bool active : {true, false}) {
        const QDBusMessage emitted = saver.control(
            QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("EmitSignal"),
            {QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"),
             QStringLiteral("b"), QVariantList{active}});
        ASSERT_EQ(emitted.type(), QDBusMessage::ReplyMessage)
            << emitted.errorMessage().toStdString();
        ASSERT_TRUE(waitFor([&] { return lock->isLocked() == active; }));
    }
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(LogindProbesTest, IdleInhibitorsHoldTheDisplay) {
    EXPECT_FALSE(LogindInhibitors::displayHeld(client));
    struct Case {
        const char* what;
        const char* mode;
        bool held;
    };
    // Only the blocking sleep:idle inhibitor holds the display. The delaying idle one and the
    // blocking sleep:shutdown one do not, though each is still listed.
    for (const Case& c : {Case{"sleep:idle", "block", true}, Case{"idle", "delay", false},
                          Case{"sleep:shutdown", "block", false}}) {
        SCOPED_TRACE(c.what + std::string(" ") + c.mode);
        // Inhibit takes what, who, why and mode, and replies with the inhibitor's descriptor,
        // which stays open while the reply is kept.
        QDBusMessage reply =
            logind->call(managerPath, manager, QStringLiteral("Inhibit"),
                         {QString::fromLatin1(c.what), QStringLiteral("Проигрыватель"),
                          QStringLiteral("фильм"), QString::fromLatin1(c.mode)});
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        const auto assertions = LogindInhibitors::assertions(client);
        ASSERT_EQ(assertions.size(), 1u);
        EXPECT_EQ(LogindInhibitors::displayHeld(client), c.held);
        // Closing the descriptor ends the inhibitor.
        reply = QDBusMessage();
        // Dropping the reply closes the descriptor. The wait ends once the mock lists no
        // inhibitors, so each case starts with none.
        ASSERT_TRUE(waitFor([&] { return LogindInhibitors::assertions(client).empty(); }));
    }
}

// With nothing answering on the bus, the probes read no inhibitors and no hold. The monitor still
// becomes ready, unlocked and with no session path.
TEST(LogindProbesWithoutService, NoAnswerIsNoHoldAndUnlocked) {
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("empty"));
    EXPECT_TRUE(LogindInhibitors::assertions(client).empty());
    EXPECT_FALSE(LogindInhibitors::displayHeld(client));
    LogindLockMonitor lock(client, client, QStringLiteral("c1"), ::getpid());
    QSignalSpy ready(&lock, &LogindLockMonitor::ready);
    lock.start();
    EXPECT_TRUE(waitFor([&] { return ready.count() > 0; }));
    EXPECT_FALSE(lock.isLocked());
    EXPECT_TRUE(lock.sessionPath().isEmpty());
    QDBusConnection::disconnectFromBus(QStringLiteral("empty"));
}

} // namespace
