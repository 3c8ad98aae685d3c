/*
 * Tests AccessibilityAccess against a mocked status object on a private bus: reading the flag
 * without blocking, switching it on by request, and what happens with no launcher or no bus at
 * all. Setup publishes the object with both properties false and opens a named connection, which
 * teardown closes by the same name.
 */
#include "NotchCore/Voice/AccessibilityAccess.h"

#include "DBusMock.h"
#include "PrivateBus.h"

#include <QDBusVariant>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// The AT-SPI bus launcher's status object, faked on a private session bus.
class AccessibilityAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
        mock = std::make_unique<DBusMock>(
            bus.address(), DBusMock::Object{AccessibilityAccess::service, AccessibilityAccess::path,
                                            AccessibilityAccess::interface});
        ASSERT_TRUE(mock->isRunning()) << mock->error().toStdString();
        // The mock starts with the flag off, so a test that reads before changing anything expects
        // false.
        const QDBusMessage added = mock->control(
            AccessibilityAccess::path, QStringLiteral("AddProperties"),
            {AccessibilityAccess::interface,
             QVariant::fromValue(QVariantMap{{AccessibilityAccess::property, false},
                                             {QStringLiteral("ScreenReaderEnabled"), false}})});
        ASSERT_NE(added.type(), QDBusMessage::ErrorMessage) << added.errorMessage().toStdString();
        connection = QDBusConnection::connectToBus(bus.address(), QStringLiteral("a11y-test"));
        ASSERT_TRUE(connection.isConnected());
    }
    void TearDown() override { QDBusConnection::disconnectFromBus(QStringLiteral("a11y-test")); }

    // Waits up to 20 seconds for the answered signal after one refresh. The spy exists before
    // refresh is called, so an answer that arrives early is still caught.
    bool answer(AccessibilityAccess& access) {
        QSignalSpy spy(&access, &AccessibilityAccess::answered);
        access.refresh();
        return spy.wait(20000);
    }

    PrivateBus bus;
    std::unique_ptr<DBusMock> mock;
    QDBusConnection connection{QString()};
};

} // namespace

TEST_F(AccessibilityAccessTest, ReadsTheFlagWithoutWaiting) {
    AccessibilityAccess access(connection);
    EXPECT_FALSE(access.isKnown());
    ASSERT_TRUE(answer(access));
    EXPECT_TRUE(access.isKnown());
    EXPECT_FALSE(access.isTrusted());

    // Someone switches the layer on: the next question sees it.
    mock->call(AccessibilityAccess::path, QStringLiteral("org.freedesktop.DBus.Properties"),
               QStringLiteral("Set"),
               {AccessibilityAccess::interface, AccessibilityAccess::property,
                QVariant::fromValue(QDBusVariant(true))});
    // The spy is made after the property change and before the next refresh. A count of one
    // therefore shows that the change fires once, on the answer that sees it.
    QSignalSpy changed(&access, &AccessibilityAccess::isTrustedChanged);
    ASSERT_TRUE(answer(access));
    EXPECT_TRUE(access.isTrusted());
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(AccessibilityAccessTest, RequestSwitchesTheLayerOn) {
    AccessibilityAccess access(connection);
    QSignalSpy changed(&access, &AccessibilityAccess::isTrustedChanged);
    access.request();
    ASSERT_TRUE(changed.wait(20000));
    EXPECT_TRUE(access.isTrusted());
    // Reads the property back from the mock to show that the request reached the bus, not only the
    // object's own state.
    const QDBusMessage reply = mock->call(
        AccessibilityAccess::path, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"), {AccessibilityAccess::interface, AccessibilityAccess::property});
    ASSERT_EQ(reply.arguments().size(), 1);
    EXPECT_TRUE(reply.arguments()[0].value<QDBusVariant>().variant().toBool());
}

TEST_F(AccessibilityAccessTest, NoLauncherMeansOff) {
    // Dropping the mock removes the service from the bus, so the query fails and is answered as
    // off.
    mock.reset();
    AccessibilityAccess access(connection);
    ASSERT_TRUE(answer(access));
    EXPECT_FALSE(access.isTrusted());
    // No bus at all answers at once.
    AccessibilityAccess nowhere{QDBusConnection(QString())};
    nowhere.refresh();
    EXPECT_TRUE(nowhere.isKnown());
    EXPECT_FALSE(nowhere.isTrusted());
}
