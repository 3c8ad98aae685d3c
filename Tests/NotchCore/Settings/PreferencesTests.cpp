/*
 * Checks Preferences against RecordingDefaultsStore, whose ordered log of "set key" and "remove
 * key" lines lets each test verify the values read back and also exactly which keys were written,
 * in what order, and whether that happened before the change callbacks and Qt signals fire. Every
 * test builds a fresh store and Preferences, and some seed values first to test reading.
 * FakeLoginItem counts login-item registrations and can be made to fail unregistering. The last
 * test swaps in SettingsDefaultsStore over a temporary INI file to check a restart.
 */
#include "FakeLoginItem.h"
#include "NotchCore/Settings/Preferences.h"
#include "NotchCore/Support/SettingsDefaultsStore.h"
#include "QtPrinters.h"
#include "RecordingDefaultsStore.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillmere;
using quillmere::test::FakeLoginItem;
using quillmere::test::RecordingDefaultsStore;

namespace {

// Every NotchModule case as a set, the value modules() must equal when nothing is stored and after
// reset; allTabs below does the same for ModuleTab.
ModuleSet allModules() {
    return {allCases<NotchModule>().begin(), allCases<NotchModule>().end()};
}
TabSet allTabs() {
    return {allCases<ModuleTab>().begin(), allCases<ModuleTab>().end()};
}

// The exact log a module change must produce: one "set module.<name>" line per NotchModule in
// allCases order, because any module change rewrites every module key, not only the one that
// changed.
QStringList moduleWrites() {
    QStringList out;
    for (NotchModule module : allCases<NotchModule>()) {
        out << QStringLiteral("set ") + Preferences::Keys::module(module);
    }
    return out;
}

} // namespace

// Reading defaults must not store them: both the log and the key list stay empty, so a first
// launch leaves the store untouched. The standby default is a 180 delay, enabled, not shown on the
// lock screen.
TEST(Preferences, AFreshStoreGivesEveryDefaultAndWritesNothing) {
    RecordingDefaultsStore store;
    Preferences preferences(store);
    EXPECT_EQ(preferences.modules(), allModules());
    EXPECT_EQ(preferences.tabs(), allTabs());
    EXPECT_EQ(preferences.standby(), (StandbyPreferences{180, true, false}));
    EXPECT_FALSE(preferences.launchAtLogin());
    EXPECT_EQ(preferences.launchNote(), std::nullopt);
    EXPECT_TRUE(preferences.showsSetup());
    EXPECT_EQ(preferences.language(), AppLanguage::system);
    EXPECT_EQ(preferences.timerSound(), NotificationSound::glass);
    EXPECT_TRUE(store.log.isEmpty());
    EXPECT_TRUE(store.keys().isEmpty());
}

// Tab keys put the owning module between "tab." and the tab name, so clipboard sits under shelf,
// load under tools and day under planner; renaming any of these strings would leave values already
// saved under the old key unread.
TEST(Preferences, KeyNames) {
    EXPECT_EQ(Preferences::Keys::module(NotchModule::notifications),
              QStringLiteral("module.notifications"));
    EXPECT_EQ(Preferences::Keys::tab(ModuleTab::clipboard), QStringLiteral("tab.shelf.clipboard"));
    EXPECT_EQ(Preferences::Keys::tab(ModuleTab::load), QStringLiteral("tab.tools.load"));
    EXPECT_EQ(Preferences::Keys::tab(ModuleTab::day), QStringLiteral("tab.planner.day"));
}

// Each row seeds one key in a fresh store and checks one getter. Unknown enum text, including a
// known code in the wrong case such as "RU", and text that is not a Boolean fall back to the
// default instead of failing, and reading never logs a write.
TEST(Preferences, ReadsStoredValuesAndFallsBackOnUnrecognisedOnes) {
    const struct {
        const char* key;
        QVariant stored;
        std::function<bool(const Preferences&)> expect;
    } cases[] = {
        {"app.language", "de", [](auto& p) { return p.language() == AppLanguage::system; }},
        {"app.language", "RU", [](auto& p) { return p.language() == AppLanguage::system; }},
        {"app.language", "en", [](auto& p) { return p.language() == AppLanguage::en; }},
        {"timer.sound", "bell", [](auto& p) { return p.timerSound() == NotificationSound::glass; }},
        {"timer.sound", "none", [](auto& p) { return p.timerSound() == NotificationSound::none; }},
        {"module.media", false, [](auto& p) { return !p.isEnabled(NotchModule::media); }},
        // The INI file gives Booleans back as text.
        {"module.voice", "false", [](auto& p) { return !p.isEnabled(NotchModule::voice); }},
        {"module.notes", "maybe", [](auto& p) { return p.isEnabled(NotchModule::notes); }},
        {"tab.tools.load", false, [](auto& p) { return !p.isEnabled(ModuleTab::load); }},
        {"launchAtLogin", true, [](auto& p) { return p.launchAtLogin(); }},
        {"setup.shows", false, [](auto& p) { return !p.showsSetup(); }},
        {"standby.lockScreen", true, [](auto& p) { return p.standby().showsOnLock; }},
        {"standby.delay", 600, [](auto& p) { return p.standby().delay == 600; }},
    };
    for (const auto& c : cases) {
        RecordingDefaultsStore store;
        store.seed(QString::fromLatin1(c.key), c.stored);
        Preferences preferences(store);
        EXPECT_TRUE(c.expect(preferences)) << c.key << " = " << c.stored.toString().toStdString();
        EXPECT_TRUE(store.log.isEmpty()) << c.key;
    }
}

// Tabs are corrected on load: when every stored tab of one module is off, as here for files and
// clipboard, that module gets all its tabs back in memory.
TEST(Preferences, AModuleWhoseTabsAreAllOffGetsThemAllBackWithoutAWrite) {
    RecordingDefaultsStore store;
    store.seed(QStringLiteral("tab.shelf.files"), false);
    store.seed(QStringLiteral("tab.shelf.clipboard"), false);
    store.seed(QStringLiteral("tab.tools.calculator"), false);
    Preferences preferences(store);
    EXPECT_TRUE(preferences.isEnabled(ModuleTab::files));
    EXPECT_TRUE(preferences.isEnabled(ModuleTab::clipboard));
    // Another module keeps its stored choice as long as one tab is on.
    EXPECT_FALSE(preferences.isEnabled(ModuleTab::calculator));
    // The stored false values stay: the correction lives only in the loaded state, and nothing is
    // logged.
    EXPECT_EQ(store.boolValue(QStringLiteral("tab.shelf.files")), false);
    EXPECT_EQ(store.boolValue(QStringLiteral("tab.shelf.clipboard")), false);
    EXPECT_TRUE(store.log.isEmpty());
}

// setModules is given the set in a different order from the one enabledList reports. The log
// captured inside the callback proves every module key was written before it ran, so a listener
// that reads the store sees the new state.
TEST(Preferences, ChangingModulesWritesEveryKeyBeforeTheCallback) {
    RecordingDefaultsStore store;
    Preferences preferences(store);
    QSignalSpy spy(&preferences, &Preferences::modulesChanged);
    QStringList logAtCallback;
    int calls = 0;
    preferences.onModulesChange = [&](const ModuleSet& modules) {
        ++calls;
        logAtCallback = store.log;
        EXPECT_EQ(modules, (ModuleSet{NotchModule::media, NotchModule::notes}));
    };
    preferences.setModules({NotchModule::notes, NotchModule::media});
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(logAtCallback, moduleWrites());
    // Modules left out of the set are written as false rather than removed, so calendar now reads
    // false.
    EXPECT_EQ(store.boolValue(QStringLiteral("module.media")), true);
    EXPECT_EQ(store.boolValue(QStringLiteral("module.calendar")), false);
    // enabledList joins names with ", " as media then notes, whatever order the set was built in,
    // and pages maps media to the player page and notes to the notes page.
    EXPECT_EQ(preferences.enabledList(), QStringLiteral("media, notes"));
    EXPECT_EQ(preferences.pages(), (QList<NotchPage>{NotchPage::player, NotchPage::notes}));

    // The same set again: nothing at all.
    store.log.clear();
    preferences.setModules({NotchModule::media, NotchModule::notes});
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(store.log.isEmpty());
}

// The module form of set(_:enabled:) mirrors the tab form: an in-place change always tells the
// views, but only a real change is written and reported.
TEST(Preferences, SwitchingAModuleInPlace) {
    // A real change writes every module key and fires both the callback and the signal once.
    RecordingDefaultsStore store;
    Preferences preferences(store);
    QSignalSpy spy(&preferences, &Preferences::modulesChanged);
    int calls = 0;
    preferences.onModulesChange = [&](const ModuleSet&) { ++calls; };

    EXPECT_TRUE(preferences.set(NotchModule::shelf, false));
    EXPECT_FALSE(preferences.isEnabled(NotchModule::shelf));
    EXPECT_EQ(store.log, moduleWrites());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(spy.count(), 1);

    store.log.clear();
    // Repeating the same value still returns true and emits modulesChanged again, but calls no
    // callback and writes nothing.
    EXPECT_TRUE(preferences.set(NotchModule::shelf, false));
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(store.log.isEmpty());

    // Every module may go, the last one included.
    for (NotchModule module : allCases<NotchModule>()) {
        EXPECT_TRUE(preferences.set(module, false));
    }
    // With every module off, pages and enabledList are empty, and turning one module back on
    // yields exactly its own page.
    EXPECT_TRUE(preferences.modules().empty());
    EXPECT_TRUE(preferences.pages().isEmpty());
    EXPECT_EQ(preferences.enabledList(), QString());
    EXPECT_TRUE(preferences.set(NotchModule::voice, true));
    EXPECT_EQ(preferences.pages(), QList<NotchPage>{NotchPage::voice});
}

// After calculator and load are switched off, canDisable refuses timer while files, whose module
// still has clipboard on, may go.
TEST(Preferences, TheLastTabOfAModuleCannotBeSwitchedOff) {
    RecordingDefaultsStore store;
    Preferences preferences(store);
    QSignalSpy spy(&preferences, &Preferences::tabsChanged);
    int calls = 0;
    preferences.onTabsChange = [&](const TabSet&) { ++calls; };

    EXPECT_TRUE(preferences.set(ModuleTab::calculator, false));
    EXPECT_TRUE(preferences.set(ModuleTab::load, false));
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(preferences.canDisable(ModuleTab::timer));
    EXPECT_TRUE(preferences.canDisable(ModuleTab::files));

    store.log.clear();
    const int emitted = spy.count();
    // The refused change returns false and does nothing else: the tab stays on, with no write,
    // callback or signal.
    EXPECT_FALSE(preferences.set(ModuleTab::timer, false));
    EXPECT_TRUE(preferences.isEnabled(ModuleTab::timer));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(spy.count(), emitted);
    EXPECT_TRUE(store.log.isEmpty());

    // Enabling always succeeds and writes all seven keys.
    EXPECT_TRUE(preferences.set(ModuleTab::load, true));
    // Seven log lines, one per tab key, from files first to day last; enabledTabList shows six
    // because calculator is still off.
    EXPECT_EQ(store.log.size(), 7);
    EXPECT_EQ(store.log.first(), QStringLiteral("set tab.shelf.files"));
    EXPECT_EQ(store.log.last(), QStringLiteral("set tab.planner.day"));
    EXPECT_EQ(preferences.enabledTabList(),
              QStringLiteral("files, clipboard, timer, load, tasks, day"));
}

// setStandby first compares with the current value, so passing the default triple writes and
// reports nothing; a changed value writes all three standby keys in enabled, delay, lockScreen
// order even though only the lock flag differs.
TEST(Preferences, StandbyIsWrittenWholeOnlyWhenItChanges) {
    RecordingDefaultsStore store;
    Preferences preferences(store);
    std::optional<StandbyPreferences> reported;
    preferences.onStandbyChange = [&](const StandbyPreferences& value) { reported = value; };

    preferences.setStandby({180, true, false});
    EXPECT_TRUE(store.log.isEmpty());
    EXPECT_EQ(reported, std::nullopt);

    preferences.setStandby({180, true, true});
    EXPECT_EQ(store.log,
              (QStringList{"set standby.enabled", "set standby.delay", "set standby.lockScreen"}));
    EXPECT_EQ(reported, (StandbyPreferences{180, true, true}));

    // In place: written and reported only when the value ends up different.
    store.log.clear();
    reported.reset();
    QSignalSpy spy(&preferences, &Preferences::standbyChanged);
    // updateStandby applies the lambda to the current value; setting delay to the 180 it already
    // holds still emits standbyChanged but writes nothing.
    preferences.updateStandby([](StandbyPreferences& s) { s.delay = 180; });
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(store.log.isEmpty());
    // A real change writes the delay, which reads back as the double 600, and passes the new value
    // to onStandbyChange.
    preferences.updateStandby([](StandbyPreferences& s) { s.delay = 600; });
    EXPECT_EQ(store.doubleValue(QStringLiteral("standby.delay")), 600.0);
    EXPECT_EQ(reported->delay, 600.0);
}

// setLaunchAtLogin stores the new value and then asks the callback; a failed result rolls back
// both the in-memory switch and the stored key and keeps the failure text as launchNote.
TEST(Preferences, AFailedLoginItemChangePutsTheSwitchBack) {
    RecordingDefaultsStore store;
    Preferences preferences(store);
    QSignalSpy switched(&preferences, &Preferences::launchAtLoginChanged);
    int calls = 0;
    preferences.onLaunchAtLoginChange = [&](bool wanted) {
        ++calls;
        EXPECT_TRUE(wanted);
        // The store already holds the new value when the login item is asked.
        EXPECT_EQ(store.boolValue(QStringLiteral("launchAtLogin")), true);
        return LaunchAtLogin::Result::failed(QStringLiteral("нет доступа"));
    };
    preferences.setLaunchAtLogin(true);
    EXPECT_FALSE(preferences.launchAtLogin());
    EXPECT_EQ(store.boolValue(QStringLiteral("launchAtLogin")), false);
    EXPECT_EQ(preferences.launchNote(), QStringLiteral("нет доступа"));
    EXPECT_EQ(calls, 1);
    // Two signals: one for the switch going on, one for the failure putting it back.
    EXPECT_EQ(switched.count(), 2);
}

// needsApproval counts as success: the switch stays on and the earlier note is cleared.
TEST(Preferences, ALoginItemWaitingForApprovalStaysOn) {
    RecordingDefaultsStore store;
    Preferences preferences(store);
    preferences.setLaunchNote(QStringLiteral("старое"));
    preferences.onLaunchAtLoginChange = [](bool) { return LaunchAtLogin::Result::needsApproval(); };
    preferences.setLaunchAtLogin(true);
    EXPECT_TRUE(preferences.launchAtLogin());
    EXPECT_EQ(preferences.launchNote(), std::nullopt);

    // Without a callback the switch simply changes and the note is cleared.
    preferences.onLaunchAtLoginChange = nullptr;
    preferences.setLaunchNote(QStringLiteral("старое"));
    preferences.setLaunchAtLogin(false);
    EXPECT_FALSE(preferences.launchAtLogin());
    EXPECT_EQ(preferences.launchNote(), std::nullopt);
}

// syncLaunchAtLogin adopts a state reported from outside without calling onLaunchAtLoginChange;
// only a differing value is written, and only then is the note cleared.
TEST(Preferences, SyncingWithTheLoginItemNeverAsksIt) {
    RecordingDefaultsStore store;
    Preferences preferences(store);
    int calls = 0;
    preferences.onLaunchAtLoginChange = [&](bool) {
        ++calls;
        return LaunchAtLogin::Result::ok();
    };
    preferences.setLaunchNote(QStringLiteral("сообщение"));

    preferences.syncLaunchAtLogin(false); // equal: the note stays
    EXPECT_EQ(preferences.launchNote(), QStringLiteral("сообщение"));
    EXPECT_TRUE(store.log.isEmpty());

    preferences.syncLaunchAtLogin(true);
    EXPECT_TRUE(preferences.launchAtLogin());
    EXPECT_EQ(store.boolValue(QStringLiteral("launchAtLogin")), true);
    EXPECT_EQ(preferences.launchNote(), std::nullopt);
    EXPECT_EQ(calls, 0);
}

// setLanguage stores the enum's lower-case name under app.language and also puts that single code
// in AppleLanguages; system removes AppleLanguages instead, and setting the current language again
// reports nothing.
TEST(Preferences, TheLanguageWritesItsKeyAndTheLanguageList) {
    RecordingDefaultsStore store;
    Preferences preferences(store);
    QList<AppLanguage> reported;
    preferences.onLanguageChange = [&](AppLanguage language) { reported << language; };

    preferences.setLanguage(AppLanguage::ru);
    EXPECT_EQ(store.stringValue(QStringLiteral("app.language")), QStringLiteral("ru"));
    EXPECT_EQ(store.stringListValue(QStringLiteral("AppleLanguages")), QStringList{"ru"});

    preferences.setLanguage(AppLanguage::system);
    EXPECT_EQ(store.stringValue(QStringLiteral("app.language")), QStringLiteral("system"));
    EXPECT_FALSE(store.contains(QStringLiteral("AppleLanguages")));
    EXPECT_EQ(reported, (QList<AppLanguage>{AppLanguage::ru, AppLanguage::system}));

    preferences.setLanguage(AppLanguage::system);
    EXPECT_EQ(reported.size(), 2);
}

// reset restores every default and reports each changed area in a fixed order: modules, tabs,
// standby, launch, language. showsSetup and timerSound have no callback. The launch callback goes
// through LaunchAtLogin::set with FakeLoginItem, so the count shows reset really unregisters.
TEST(Preferences, ResetReportsChangesInOrderAndRemovesEveryKey) {
    RecordingDefaultsStore store;
    FakeLoginItem item;
    Preferences preferences(store);
    QStringList calls;
    preferences.onModulesChange = [&](const ModuleSet&) { calls << "modules"; };
    preferences.onTabsChange = [&](const TabSet&) { calls << "tabs"; };
    preferences.onStandbyChange = [&](const StandbyPreferences&) { calls << "standby"; };
    preferences.onLaunchAtLoginChange = [&](bool wanted) {
        calls << "launch";
        return LaunchAtLogin::set(wanted, item.context());
    };
    preferences.onLanguageChange = [&](AppLanguage) { calls << "language"; };

    preferences.set(NotchModule::media, false);
    preferences.set(ModuleTab::files, false);
    preferences.setStandby({600, false, true});
    preferences.setLaunchAtLogin(true);
    preferences.setLanguage(AppLanguage::en);
    preferences.setShowsSetup(false);
    preferences.setTimerSound(NotificationSound::pop);
    // Stops here if setup never registered the item, since the unregistration count below would
    // then mean nothing.
    ASSERT_EQ(item.registrations, 1);
    calls.clear();

    preferences.reset();
    EXPECT_EQ(calls, (QStringList{"modules", "tabs", "standby", "launch", "language"}));
    EXPECT_EQ(item.unregistrations, 1);
    EXPECT_EQ(preferences.modules(), allModules());
    EXPECT_EQ(preferences.tabs(), allTabs());
    EXPECT_EQ(preferences.standby(), (StandbyPreferences{180, true, false}));
    EXPECT_FALSE(preferences.launchAtLogin());
    EXPECT_EQ(preferences.language(), AppLanguage::system);
    EXPECT_TRUE(preferences.showsSetup());
    EXPECT_EQ(preferences.timerSound(), NotificationSound::glass);
    EXPECT_TRUE(store.keys().isEmpty()) << store.keys().join(", ").toStdString();

    // Already at the defaults: no callback, but the keys still go.
    store.seed(QStringLiteral("setup.shows"), true);
    store.log.clear();
    calls.clear();
    preferences.reset();
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(store.keys().isEmpty());
    EXPECT_EQ(store.log.size(), 24); // timer, 9 modules, 7 tabs, launch, 6 more
    // Removal runs from timer.sound to AppleLanguages and covers every key whether or not it
    // exists, so setup.shows, seeded without Preferences knowing, is removed as well.
    EXPECT_EQ(store.log.first(), QStringLiteral("remove timer.sound"));
    EXPECT_EQ(store.log.last(), QStringLiteral("remove AppleLanguages"));
}

// When unregistering fails, reset keeps launchAtLogin on, shows the error as the note and leaves
// that one key in the store while removing the rest.
TEST(Preferences, ResetKeepsLaunchAtLoginWhenTheLoginItemCannotBeRemoved) {
    RecordingDefaultsStore store;
    FakeLoginItem item;
    Preferences preferences(store);
    preferences.onLaunchAtLoginChange = [&](bool wanted) {
        return LaunchAtLogin::set(wanted, item.context());
    };
    preferences.setLaunchAtLogin(true);
    // Set only after registering, so only reset's unregistration fails.
    item.unregisterError = QStringLiteral("занято");

    preferences.reset();
    EXPECT_TRUE(preferences.launchAtLogin());
    EXPECT_EQ(preferences.launchNote(), QStringLiteral("занято"));
    EXPECT_EQ(store.keys(), QStringList{"launchAtLogin"});
    EXPECT_EQ(store.boolValue(QStringLiteral("launchAtLogin")), true);
}

// What one run writes, the next reads back from the settings file.
TEST(Preferences, SurvivesARestartThroughTheSettingsFile) {
    // Uses the real SettingsDefaultsStore on an INI file in a temporary directory; the inner scope
    // destroys the first store and Preferences after sync, so the second pair reads only what
    // reached the file.
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/Quillmere.ini");
    {
        SettingsDefaultsStore store(path);
        Preferences preferences(store);
        preferences.set(NotchModule::calendar, false);
        preferences.set(ModuleTab::day, false);
        preferences.setStandby({300, false, true});
        preferences.setLanguage(AppLanguage::en);
        preferences.setShowsSetup(false);
        preferences.setTimerSound(NotificationSound::submarine);
        store.sync();
    }
    SettingsDefaultsStore store(path);
    Preferences preferences(store);
    EXPECT_FALSE(preferences.isEnabled(NotchModule::calendar));
    EXPECT_TRUE(preferences.isEnabled(NotchModule::media));
    EXPECT_FALSE(preferences.isEnabled(ModuleTab::day));
    EXPECT_EQ(preferences.standby(), (StandbyPreferences{300, false, true}));
    EXPECT_EQ(preferences.language(), AppLanguage::en);
    EXPECT_FALSE(preferences.showsSetup());
    EXPECT_EQ(preferences.timerSound(), NotificationSound::submarine);
    EXPECT_EQ(store.stringListValue(QStringLiteral("AppleLanguages")), QStringList{"en"});
    // The stored AppleLanguages wins over the system list passed in, so ru-RU gives way to en.
    EXPECT_EQ(preferredLanguages(store, {QStringLiteral("ru-RU")}), QStringList{"en"});
}
