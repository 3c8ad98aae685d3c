/*
 * Drives the welcome view's accessibility row against a property held by a D-Bus mock on a private
 * bus, through a real AccessibilityAccess. The mock is seeded with the property off. setEnabled
 * then flips it through the standard Properties interface, and the row is checked after each
 * recheck or allow.
 */
#include "../Design/ViewTesting.h"

#include "NotchCore/Settings/Preferences.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/Voice/AccessibilityAccess.h"
#include "NotchUI/Setup/WelcomeView.h"

#include "DBusMock.h"
#include "ModelHarness.h"
#include "PrivateBus.h"
#include "Settles.h"

#include <QDBusVariant>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;

// The accessibility row over a faked AT-SPI launcher: "Проверить снова" turns it done once the
// layer reports itself on, and "Разрешить" switches it on.
TEST(WelcomeAccessibility, RecheckAndAllowFollowTheAccessibilityBus) {
    AppearanceReset reset;
    PrivateBus bus;
    // Everything after this needs the private bus; the error text explains a failed start.
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    DBusMock mock(bus.address(),
                  DBusMock::Object{AccessibilityAccess::service, AccessibilityAccess::path,
                                   AccessibilityAccess::interface});
    ASSERT_TRUE(mock.isRunning()) << mock.error().toStdString();
    // The property is seeded off, so the first answer leaves the row optional with the allow
    // button showing.
    mock.control(AccessibilityAccess::path, QStringLiteral("AddProperties"),
                 {AccessibilityAccess::interface,
                  QVariant::fromValue(QVariantMap{{AccessibilityAccess::property, false}})});
    const auto setEnabled = [&mock](bool on) {
        mock.call(AccessibilityAccess::path, QStringLiteral("org.freedesktop.DBus.Properties"),
                  QStringLiteral("Set"),
                  {AccessibilityAccess::interface, AccessibilityAccess::property,
                   QVariant::fromValue(QDBusVariant(on))});
    };
    {
        // The connection is named so that it can be dropped once the block has destroyed the
        // access object and the view that use it.
        QDBusConnection connection =
            QDBusConnection::connectToBus(bus.address(), QStringLiteral("welcome-a11y"));
        AccessibilityAccess access(connection);
        ModelHarness harness{0};
        Preferences preferences(harness.defaults);
        SettingsActions actions;
        actions.openAccessibilityAccess = [&access] { access.request(); };
        // Unlike the other welcome tests, the fourth probe is the real access object, so the row
        // reads its state from the bus.
        WelcomeView view(harness.model, preferences, actions, {},
                         {[] { return false; }, [] { return std::optional<bool>(true); },
                          [] { return false; }, &access});
        WelcomeRow* row = view.row(SetupStep::accessibility);
        QSignalSpy answered(&access, &AccessibilityAccess::answered);
        // Waits up to 20000 ms for the first answer from the bus before the row is checked.
        ASSERT_TRUE(answered.wait(20000));
        EXPECT_EQ(row->status(), SetupStatus::optional);
        EXPECT_EQ(row->button()->text(), "Разрешить");

        setEnabled(true);
        view.recheckButton()->click();
        EXPECT_TRUE(settles([&] { return row->status() == SetupStatus::done; }));
        EXPECT_TRUE(row->button()->isHidden());

        setEnabled(false);
        view.recheckButton()->click();
        EXPECT_TRUE(settles([&] { return row->status() == SetupStatus::optional; }));
        // The allow button runs openAccessibilityAccess, which calls access.request(), and the row
        // becomes done once the property reads on.
        row->button()->click();
        EXPECT_TRUE(settles([&] { return row->status() == SetupStatus::done; }));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("welcome-a11y"));
}
