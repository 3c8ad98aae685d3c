// The real program's settings window, opened from the tray on the test's own session bus and
// worked through its accessible objects as a screen reader would: the login switch writes and
// removes the autostart entry, the desktop portal's colour scheme repaints the window, and the
// factory reset takes back what the user changed.
#include "NotchCore/Notifications/NotificationPreferences.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/Settings/Preferences.h"
#include "NotchCore/Support/SettingsDefaultsStore.h"

#include "AccessibleTree.h"
#include "AppProcess.h"
#include "DBusMock.h"
#include "PrivateBus.h"
#include "ProgramWindows.h"
#include "Pump.h"
#include "TrayHost.h"
#include "TrayMenu.h"
#include "XDesktop.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace quillmere;
using namespace quillmere::test;

namespace {

constexpr int settleTimeout = 20000;

const QString portalName = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalSettings = QStringLiteral("org.freedesktop.portal.Settings");
constexpr uint preferDark = 1;
constexpr uint preferLight = 2;

// A row's control carries the row's title.
const QString loginSwitch = QStringLiteral("Запускать при входе в систему");
const QString resetRow = QStringLiteral("Сбросить настройки");
const QString confirmReset = QStringLiteral("Сбросить");
// A frame the reset has no business with.
const QString noteFrame = QStringLiteral("NSWindow Frame QuillmereNote");

// The mean lightness of what the screen shows of a window: a dark window is mostly black, a
// light one mostly near-white, whatever its texts and controls.
int lightness(const QImage& image) {
    if (image.isNull()) {
        return -1;
    }
    qint64 sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            sum += QColor(image.pixel(x, y)).lightness();
        }
    }
    return int(sum / (qint64(image.width()) * image.height()));
}

class SettingsAppX11 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs an X display";
        ASSERT_TRUE(desktop.isConnected());
        ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
        tray = std::make_unique<TrayHost>(bus.address());
        ASSERT_TRUE(tray->isRegistered());

        // The desktop's settings portal: dark now, told otherwise later by its change signal.
        portal = std::make_unique<DBusMock>(
            bus.address(), DBusMock::Object{portalName, portalPath, portalSettings});
        ASSERT_TRUE(portal->isRunning()) << portal->error().toStdString();
        const QDBusMessage added = portal->control(
            portalPath, QStringLiteral("AddMethod"),
            {portalSettings, QStringLiteral("Read"), QStringLiteral("ss"), QStringLiteral("v"),
             QStringLiteral("ret = dbus.UInt32(%1, variant_level=2)").arg(preferDark)});
        ASSERT_EQ(added.type(), QDBusMessage::ReplyMessage) << added.errorMessage().toStdString();

        app = std::make_unique<AppProcess>(bus.address());
        // What the user changed before: the window follows the desktop, a notification filter,
        // and the language and setup flags every sandbox has.
        app->setSetting(Appearance::Keys::theme, QStringLiteral("system"));
        app->setSetting(NotificationSettings::Keys::filter,
                        rawValue(NotificationFilter::onlyFavorites));
        app->setSetting(noteFrame, QStringLiteral("10 20 400 300"));
        // The toolkit publishes its accessible objects on the bus the launcher names.
        launcher = std::make_unique<AccessibilityLauncher>(bus.address());
        ASSERT_TRUE(launcher->isRunning()) << launcher->error().toStdString();
        app->setVariable(QLatin1String(AccessibilityLauncher::alwaysOn), QStringLiteral("1"));
        ASSERT_TRUE(app->start()) << app->error().toStdString();
        autostartEntry = app->environment().value(QStringLiteral("XDG_CONFIG_HOME")) +
                         QStringLiteral("/autostart/quillmere.desktop");
    }

    std::optional<XDesktop::Window> settingsWindow() {
        return settingsWindowOf(desktop, app->pid());
    }
    int windowLightness() {
        const auto window = settingsWindow();
        return window ? lightness(desktop.grab(window->frame)) : -1;
    }

    // The program's settings file as it stands on disk now.
    std::unique_ptr<SettingsDefaultsStore> settingsFile() {
        return std::make_unique<SettingsDefaultsStore>(app->settingsFile());
    }

    void emitColorScheme(uint scheme) {
        const QDBusMessage sent = portal->control(
            portalPath, QStringLiteral("EmitSignal"),
            {portalSettings, QStringLiteral("SettingChanged"), QStringLiteral("ssv"),
             QVariantList{QStringLiteral("org.freedesktop.appearance"),
                          QStringLiteral("color-scheme"), QVariant::fromValue(scheme)}});
        ASSERT_EQ(sent.type(), QDBusMessage::ReplyMessage) << sent.errorMessage().toStdString();
    }

    // The login switch's state as the accessible tree reports it; none while it is not shown.
    std::optional<bool> loginSwitchOn(AccessibleTree& tree) {
        const auto found = tree.named(loginSwitch, AccessibleTree::checkBox);
        return found ? std::optional<bool>(found->checked) : std::nullopt;
    }

    XDesktop desktop;
    PrivateBus bus;
    std::unique_ptr<TrayHost> tray;
    std::unique_ptr<DBusMock> portal;
    std::unique_ptr<AccessibilityLauncher> launcher;
    std::unique_ptr<AppProcess> app;
    QString autostartEntry;
};

TEST_F(SettingsAppX11, TrayOpensGeneralWhereLoginPortalAndResetWork) {
    ASSERT_TRUE(pumpUntil([&] { return !tray->items().isEmpty(); }, startTimeout))
        << "the tray icon never registered\n"
        << app->output().toStdString();
    EXPECT_TRUE(app->waitForOutput("Тёмное оформление: по настройке портала рабочего стола"))
        << app->output().toStdString();
    TrayMenu menu(bus.address(), tray->items().first());
    const auto settings = menu.idOf(QStringLiteral("Настройки…"));
    ASSERT_TRUE(settings.has_value()) << menu.error().toStdString();
    ASSERT_TRUE(menu.click(*settings));
    ASSERT_TRUE(pumpUntil([&] { return settingsWindow().has_value(); }, startTimeout))
        << app->output().toStdString();

    // The general tab: its login switch is on screen, off.
    AccessibleTree tree(bus.address(), app->pid());
    ASSERT_TRUE(pumpUntil([&] { return loginSwitchOn(tree) == false; }, settleTimeout))
        << tree.error().toStdString();
    EXPECT_FALSE(QFileInfo::exists(autostartEntry));

    // The portal said dark; it now says light, and the window follows.
    EXPECT_TRUE(
        pumpUntil([&] { return windowLightness() >= 0 && windowLightness() < 90; }, settleTimeout))
        << "dark by the portal, lightness " << windowLightness();
    emitColorScheme(preferLight);
    EXPECT_TRUE(pumpUntil([&] { return windowLightness() > 170; }, settleTimeout))
        << "light after the portal's change, lightness " << windowLightness();

    // The switch writes the autostart entry and takes it away again.
    const auto flip = [&](bool on) {
        const auto found = tree.named(loginSwitch, AccessibleTree::checkBox);
        ASSERT_TRUE(found.has_value()) << tree.error().toStdString();
        ASSERT_TRUE(tree.activate(found->node)) << tree.error().toStdString();
        ASSERT_TRUE(
            pumpUntil([&] { return QFileInfo::exists(autostartEntry) == on; }, settleTimeout))
            << "autostart entry " << (on ? "written" : "removed") << "\n"
            << app->output().toStdString();
        EXPECT_TRUE(pumpUntil([&] { return loginSwitchOn(tree) == on; }, settleTimeout));
        EXPECT_TRUE(pumpUntil(
            [&] { return settingsFile()->value(Preferences::Keys::launchAtLogin).toBool() == on; },
            settleTimeout));
    };
    flip(true);
    flip(false);
    flip(true);

    // "Сбросить", then the confirmation's "Сбросить".
    const auto reset = tree.named(resetRow, AccessibleTree::pushButton);
    ASSERT_TRUE(reset.has_value()) << tree.error().toStdString();
    ASSERT_TRUE(tree.activate(reset->node)) << tree.error().toStdString();
    std::optional<AccessibleTree::Info> confirm;
    ASSERT_TRUE(pumpUntil(
        [&] {
            confirm = tree.named(confirmReset, AccessibleTree::pushButton);
            return confirm.has_value();
        },
        settleTimeout))
        << "no confirmation: " << tree.error().toStdString();
    ASSERT_TRUE(tree.activate(confirm->node)) << tree.error().toStdString();

    // Preferences and appearance are back to their defaults: their keys are gone, and the login
    // item with them. The notification settings are stored again, as the defaults. What is not
    // a setting stays.
    const QStringList resetKeys{Preferences::Keys::launchAtLogin, Preferences::Keys::language,
                                Preferences::Keys::showsSetup, Appearance::Keys::theme};
    EXPECT_TRUE(pumpUntil(
        [&] {
            const auto file = settingsFile();
            return std::none_of(resetKeys.begin(), resetKeys.end(),
                                [&](const QString& key) { return file->contains(key); }) &&
                   NotificationSettings::load(*file).filter == NotificationFilter::allExceptMuted;
        },
        settleTimeout))
        << settingsFile()->keys().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(pumpUntil([&] { return !QFileInfo::exists(autostartEntry); }, settleTimeout));
    EXPECT_EQ(settingsFile()->stringValue(noteFrame), QStringLiteral("10 20 400 300"));
    EXPECT_TRUE(pumpUntil([&] { return loginSwitchOn(tree) == false; }, settleTimeout));
    // The black panel again, whatever the desktop says.
    EXPECT_TRUE(
        pumpUntil([&] { return windowLightness() >= 0 && windowLightness() < 90; }, settleTimeout))
        << "lightness " << windowLightness();
    EXPECT_TRUE(app->isRunning()) << app->output().toStdString();
}

} // namespace
