#include "NotchCore/System/CaffeineControl.h"

#include "CategoryLog.h"
#include "DBusMock.h"
#include "PrivateBus.h"

#include <gtest/gtest.h>

using namespace quillmere;
using quillmere::test::CategoryLog;
using quillmere::test::DBusMock;
using quillmere::test::PrivateBus;

namespace {

const QString screenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString screenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");

int callsOf(const DBusMock& mock, const char* method) {
    int count = 0;
    for (const auto& call : mock.calls(screenSaverPath)) {
        count += call.method == QLatin1String(method) ? 1 : 0;
    }
    return count;
}

} // namespace

TEST(KeepAwake, HoldsOneInhibitionWhileOn) {
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    DBusMock mock(bus.address(), DBusMock::Object{screenSaver, screenSaverPath, screenSaver});
    ASSERT_TRUE(mock.isRunning()) << mock.error().toStdString();
    for (const auto& method :
         {QStringList{"Inhibit", "ss", "u", "ret = 7"}, QStringList{"UnInhibit", "u", "", ""}}) {
        const QDBusMessage added =
            mock.control(screenSaverPath, QStringLiteral("AddMethod"),
                         {screenSaver, method[0], method[1], method[2], method[3]});
        ASSERT_EQ(added.type(), QDBusMessage::ReplyMessage) << added.errorMessage().toStdString();
    }

    CategoryLog log("com.orvak.notch.system");
    {
        CaffeineControl caffeine(mock.connection());
        // Off with nothing held: nothing to do.
        EXPECT_TRUE(caffeine.set(false));
        EXPECT_TRUE(log.messages().isEmpty());

        EXPECT_TRUE(caffeine.set(true));
        EXPECT_TRUE(caffeine.set(true));
        EXPECT_TRUE(caffeine.isOn());
        EXPECT_EQ(callsOf(mock, "Inhibit"), 1);
        EXPECT_TRUE(caffeine.set(false));
        EXPECT_FALSE(caffeine.isOn());
        EXPECT_EQ(callsOf(mock, "UnInhibit"), 1);
        EXPECT_EQ(log.count(QStringLiteral("Кофеин: включён")), 1);
        EXPECT_EQ(log.count(QStringLiteral("Кофеин: выключен")), 1);

        // Still on when the control ends: it lets the inhibition go.
        EXPECT_TRUE(caffeine.set(true));
    }
    EXPECT_EQ(callsOf(mock, "UnInhibit"), 2);
}

TEST(KeepAwake, WithoutTheSessionServiceStaysOff) {
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    const QString name = QStringLiteral("keep-awake-bare");
    QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), name);
    {
        CaffeineControl caffeine(connection);
        EXPECT_FALSE(caffeine.set(true));
        EXPECT_FALSE(caffeine.isOn());
    }
    QDBusConnection::disconnectFromBus(name);
}
