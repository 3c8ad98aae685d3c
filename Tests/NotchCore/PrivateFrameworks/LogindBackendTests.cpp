// The brightness and lock libraries against a login manager on a private system bus.
#include "NotchCore/System/DisplayBrightness.h"
#include "NotchCore/System/KeyboardBrightness.h"
#include "NotchCore/System/LiveSystemBridge.h"
#include "NotchCore/System/ScreenControl.h"

#include "CategoryLog.h"
#include "DBusMock.h"
#include "PrivateBus.h"
#include "PrivateFrameworkFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace quillmere;
using quillmere::test::CategoryLog;
using quillmere::test::DBusMock;
using quillmere::test::PrivateBus;
using quillmere::test::SysfsTree;

namespace {

const QString session = QStringLiteral("/org/freedesktop/login1/session/auto");
const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");

class LogindBackend : public ::testing::Test {
protected:
    // Points the system bus at the private bus before starting the logind template, so the
    // libraries under test reach the mock as the system bus. It then adds the session and builds
    // the light devices through sysfs_.laptop().
    void SetUp() override {
        ASSERT_TRUE(bus_.isRunning()) << bus_.error().toStdString();
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus_.address().toUtf8());
        logind_ = std::make_unique<DBusMock>(
            bus_.address(),
            DBusMock::Template{QStringLiteral("logind"), QStringLiteral("org.freedesktop.login1")});
        ASSERT_TRUE(logind_->isRunning()) << logind_->error().toStdString();
        // The session the libraries reach as "auto".
        const QDBusMessage added = logind_->control(
            QStringLiteral("/org/freedesktop/login1"), QStringLiteral("AddSession"),
            {QStringLiteral("auto"), QStringLiteral("seat0"), QVariant::fromValue(uint(1000)),
             QStringLiteral("user"), true});
        ASSERT_EQ(added.type(), QDBusMessage::ReplyMessage) << added.errorMessage().toStdString();
        sysfs_.laptop();
    }
    // Sets the address to PrivateBus::noBus, so later code cannot reach this test's bus through
    // the variable.
    void TearDown() override { qputenv("DBUS_SYSTEM_BUS_ADDRESS", PrivateBus::noBus); }

    // Adds SetBrightness with signature "ssu" and no reply value to the session, so calls succeed
    // and are recorded; tests that skip this see the call refused.
    void addSetBrightness() {
        const QDBusMessage added =
            logind_->control(session, QStringLiteral("AddMethod"),
                             {sessionInterface, QStringLiteral("SetBrightness"),
                              QStringLiteral("ssu"), QString(), QString()});
        ASSERT_EQ(added.type(), QDBusMessage::ReplyMessage) << added.errorMessage().toStdString();
    }

    // The arguments of every SetBrightness call so far.
    QList<QVariantList> brightnessCalls() {
        QList<QVariantList> found;
        for (const auto& call : logind_->calls(session)) {
            if (call.method == QLatin1String("SetBrightness")) {
                found << call.arguments;
            }
        }
        return found;
    }

    PrivateBus bus_;
    std::unique_ptr<DBusMock> logind_;
    SysfsTree sysfs_;
    PrivateAPI::Loader loader_{test::allReal().locate()};
};

// Builds the argument list one SetBrightness call is expected to carry.
QVariantList brightness(const char* subsystem, const char* name, uint value) {
    return {QString::fromUtf8(subsystem), QString::fromUtf8(name), QVariant::fromValue(value)};
}

} // namespace

TEST_F(LogindBackend, LevelsReachTheSessionOnTheLightsOwnScale) {
    addSetBrightness();
    const DisplayBrightness display(loader_);
    const KeyboardBrightness keyboard(loader_);
    struct Case {
        float level;
        uint display;  // of 10
        uint keyboard; // of 2
    };
    // Levels are clamped to 0–1 and rounded onto each light's scale. For example, 0.42 gives 4.2 →
    // 4 of 10 and 0.84 → 1 of 2; -0.2 gives 0, 1.7 gives the maximum and NaN gives 0.
    const Case cases[] = {
        {0.42f, 4, 1},
        {-0.2f, 0, 0},
        {1.7f, 10, 2},
        {std::numeric_limits<float>::quiet_NaN(), 0, 0},
    };
    QList<QVariantList> expected;
    for (const Case& c : cases) {
        EXPECT_TRUE(display.setLevel(c.level)) << c.level;
        EXPECT_TRUE(keyboard.setLevel(c.level)) << c.level;
        expected << brightness("backlight", "acpi_video0", c.display)
                 << brightness("leds", "tpacpi::kbd_backlight", c.keyboard);
    }
    EXPECT_EQ(brightnessCalls(), expected);
}

TEST_F(LogindBackend, ASessionThatRefusesBrightnessIsReported) {
    // The template's session has no SetBrightness method of its own.
    const DisplayBrightness display(loader_);
    const KeyboardBrightness keyboard(loader_);
    // Without addSetBrightness the session rejects the call, and both setLevel calls return false.
    EXPECT_FALSE(display.setLevel(0.5f));
    EXPECT_FALSE(keyboard.setLevel(0.5f));
}

TEST_F(LogindBackend, LockAsksTheSessionAfterSayingSo) {
    CategoryLog log("com.orvak.notch.system");
    // The lambda returns nullptr; canLock and lockScreen still go through the session's Lock
    // method.
    const ScreenControl screen(loader_, [] { return nullptr; });
    ASSERT_TRUE(screen.canLock());
    EXPECT_TRUE(screen.lockScreen());
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Блокируем экран")});
    int locks = 0;
    for (const auto& call : logind_->calls(session)) {
        locks += call.method == QLatin1String("Lock") ? 1 : 0;
    }
    EXPECT_EQ(locks, 1);

    // Without the login manager the request fails, and the line is still written first.
    log.clear();
    // Destroying the mock removes the login manager from the bus, so the next Lock call has
    // nothing to answer it.
    logind_.reset();
    EXPECT_FALSE(screen.lockScreen());
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Блокируем экран")});
}

TEST_F(LogindBackend, TheLiveBridgeReachesTheLoginManager) {
    addSetBrightness();
    LiveSystemBridge bridge;
    // The starting levels come from the sysfs tree built in SetUp.
    EXPECT_NEAR(bridge.displayBrightness().value_or(-1), 0.3f, 1e-6);
    EXPECT_NEAR(bridge.keyboardBrightness().value_or(-1), 0.5f, 1e-6);
    EXPECT_TRUE(bridge.setDisplayBrightness(0.8f));
    EXPECT_TRUE(bridge.setKeyboardBrightness(1.0f));
    // 0.8 on the display's scale of 10 gives 8, and 1.0 on the keyboard's scale of 2 gives 2.
    EXPECT_EQ(brightnessCalls(),
              (QList<QVariantList>{brightness("backlight", "acpi_video0", 8),
                                   brightness("leds", "tpacpi::kbd_backlight", 2)}));
    EXPECT_TRUE(bridge.canLock());
    EXPECT_TRUE(bridge.lockScreen());
}
