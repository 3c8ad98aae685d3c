/*
 * Checks the factory reset. A fixture moves every setting a user can hold away from its default
 * and records which preference callbacks fire. The tests then run FactoryReset::run over the
 * preferences, appearance, notification model and store together. They check which callbacks fire
 * and in what order, and that a failed login-item removal leaves launch at login on while
 * everything else still resets. They also check that only keys outside these settings remain in
 * the store, and that a second run fires no preference callbacks because nothing changes.
 */
#include "FakeLoginItem.h"
#include "NotchCore/Notifications/NotificationPreferences.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/Settings/FactoryReset.h"
#include "NotchCore/Settings/Preferences.h"
#include "QtPrinters.h"
#include "RecordingDefaultsStore.h"

#include <gtest/gtest.h>

using namespace quillmere;
using quillmere::test::FakeLoginItem;
using quillmere::test::RecordingDefaultsStore;

namespace {

// The settings of one user, all of them changed from their defaults.
struct Customised {
    // Declared first on purpose: members are initialised in declaration order, and preferences and
    // appearance below are built on a reference to this store, so it must exist before them.
    RecordingDefaultsStore store;
    FakeLoginItem item;
    Preferences preferences{store};
    Appearance appearance{store};
    NotificationPreferences notifications;
    QStringList callbacks;

    // Each callback appends its own name, so the test can compare the exact order in which the
    // reset fires them; the launch callback also forwards to the fake login item and hands its
    // result back to the preferences.
    Customised() {
        preferences.onModulesChange = [this](const ModuleSet&) { callbacks << "modules"; };
        preferences.onTabsChange = [this](const TabSet&) { callbacks << "tabs"; };
        preferences.onStandbyChange = [this](const StandbyPreferences&) { callbacks << "standby"; };
        preferences.onLaunchAtLoginChange = [this](bool wanted) {
            callbacks << "launch";
            return LaunchAtLogin::set(wanted, item.context());
        };
        preferences.onLanguageChange = [this](AppLanguage) { callbacks << "language"; };

        // Every setter below moves a value off its default so the reset has something to undo in
        // each area.
        preferences.set(NotchModule::notes, false);
        preferences.set(ModuleTab::clipboard, false);
        preferences.setStandby({1800, true, true});
        preferences.setLaunchAtLogin(true);
        preferences.setLanguage(AppLanguage::ru);
        preferences.setShowsSetup(false);
        preferences.setTimerSound(NotificationSound::none);
        appearance.setTheme(NotchTheme::glass);
        appearance.setHotKey(HotKeyCombo{49, 6400});
        notifications.filter = NotificationFilter::onlyFavorites;
        notifications.favorites = {QStringLiteral("com.chat")};
        notifications.muted = {QStringLiteral("com.spam")};
        notifications.sound = NotificationSound::pop;
        notifications.onlyInNotch = true;
        notifications.focusShortcuts = {QStringLiteral("Мой фокус"), QStringLiteral("Без фокуса")};
        NotificationSettings::save(notifications, store);
        // Two keys outside these settings; the tests expect both to survive every reset.
        store.setValue(QStringLiteral("notifications.accessWasGranted"), true);
        store.setValue(QStringLiteral("notes.other"), QStringLiteral("kept"));
        // Cleared so that only callbacks fired by the reset itself are counted.
        callbacks.clear();
    }
};

} // namespace

TEST(FactoryReset, ReturnsEverySettingToItsDefault) {
    Customised user;
    int appearanceCalls = 0;
    user.appearance.observe([&] { ++appearanceCalls; });

    FactoryReset::run(user.preferences, user.appearance, user.notifications, user.store);

    // The order modules, tabs, standby, launch, language is checked, not just the set of names.
    EXPECT_EQ(user.callbacks, (QStringList{"modules", "tabs", "standby", "launch", "language"}));
    // The appearance observer fires once per run; the second run below shows it fires even when
    // nothing changed.
    EXPECT_EQ(appearanceCalls, 1);
    EXPECT_EQ(user.notifications, NotificationPreferences());
    EXPECT_FALSE(user.preferences.launchAtLogin());
    // One removal call on the fake shows launch at login was switched off through the login item,
    // not only in the stored value.
    EXPECT_EQ(user.item.unregistrations, 1);
    EXPECT_EQ(user.appearance.theme(), NotchTheme::black);
    EXPECT_EQ(user.appearance.hotKey(), std::nullopt);
    // Only what does not belong to these settings is left.
    QStringList keys = user.store.keys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"notes.other", "notifications.accessWasGranted"}));

    // A second run finds nothing to change.
    user.callbacks.clear();
    FactoryReset::run(user.preferences, user.appearance, user.notifications, user.store);
    // Preference callbacks fire only on a change, so a run over values already at their defaults
    // fires none.
    EXPECT_TRUE(user.callbacks.isEmpty());
    EXPECT_EQ(appearanceCalls, 2);
    keys = user.store.keys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"notes.other", "notifications.accessWasGranted"}));
}

TEST(FactoryReset, ALoginItemThatStaysDoesNotStopTheRest) {
    Customised user;
    // Making removal fail keeps launch at login on; the checks below show the failure text lands
    // in launchNote while the rest of the reset still runs.
    user.item.unregisterError = QStringLiteral("не удалось");
    FactoryReset::run(user.preferences, user.appearance, user.notifications, user.store);
    EXPECT_TRUE(user.preferences.launchAtLogin());
    EXPECT_EQ(user.preferences.launchNote(), QStringLiteral("не удалось"));
    // The stored flag follows the state that stayed, not the requested one.
    EXPECT_EQ(user.store.boolValue(QStringLiteral("launchAtLogin")), true);
    EXPECT_EQ(user.appearance.theme(), NotchTheme::black);
    EXPECT_EQ(user.notifications, NotificationPreferences());
    EXPECT_EQ(user.preferences.language(), AppLanguage::system);
}

// Whoever saves the notification settings during or after the reset (the model saves them on
// every change; a module callback may save the value it holds) cannot bring old ones back.
TEST(FactoryReset, NotificationSettingsStayAtTheirDefaultsWhateverWritesThemBack) {
    Customised user;
    const NotificationPreferences old = user.notifications;
    // A callback of the preferences saves what the model held before the reset.
    user.preferences.onModulesChange = [&](const ModuleSet&) {
        NotificationSettings::save(old, user.store);
    };
    // An appearance observer saves the model's value as it stands then.
    user.appearance.observe([&] { NotificationSettings::save(user.notifications, user.store); });

    FactoryReset::run(user.preferences, user.appearance, user.notifications, user.store);
    // Both writers run during the reset, yet loading right after it yields the defaults, so the
    // reset must leave these keys at their defaults after every callback and observer has run.
    EXPECT_EQ(NotificationSettings::load(user.store), NotificationPreferences());

    // The model publishes the new value and saves it.
    NotificationSettings::save(user.notifications, user.store);
    EXPECT_EQ(NotificationSettings::load(user.store), NotificationPreferences());
}
