/*
 * Tests how Appearance loads its settings from a DefaultsStore, checks and canonicalizes stored
 * values, writes each change, and notifies its observers and Qt signals. RecordingDefaultsStore
 * logs each write as "set <key>", which lets tests show that loading writes nothing and that equal
 * values are skipped. Observers registered with observe run after the new value is already in the
 * store. reset removes every key before calling each observer once. The last test uses
 * SettingsDefaultsStore on an INI file to show that values survive a new store and a new
 * Appearance.
 */
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/Support/SettingsDefaultsStore.h"
#include "QtPrinters.h"
#include "RecordingDefaultsStore.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quillmere;
using quillmere::test::RecordingDefaultsStore;

namespace {

// Counts observer calls and what the store held at each.
struct ObserverLog {
    int calls = 0;
    QStringList keysAtLastCall;
    // Each call also snapshots the store's keys, which lets the reset test show the keys are
    // already gone when observers run. The store is captured by reference, so it must outlive the
    // Appearance the observer is attached to.
    void attach(Appearance& appearance, const DefaultsStore& store) {
        appearance.observe([this, &store] {
            ++calls;
            keysAtLastCall = store.keys();
        });
    }
};

} // namespace

// A fresh store yields these defaults, including no hot keys and the last start page, and
// constructing Appearance writes nothing back.
TEST(Appearance, AFreshStoreLoadsTheDefaultsAndWritesNothing) {
    RecordingDefaultsStore store;
    Appearance a(store);
    EXPECT_EQ(a.theme(), NotchTheme::black);
    EXPECT_EQ(a.tint(), AccentTint::violet);
    EXPECT_EQ(a.corner(), CornerStyle::soft);
    EXPECT_EQ(a.scale(), PanelScale::regular);
    EXPECT_EQ(a.density(), Density::regular);
    EXPECT_EQ(a.speed(), MotionSpeed::regular);
    EXPECT_EQ(a.closedStyle(), ClosedStyle::rich);
    EXPECT_EQ(a.screen(), ScreenTarget::notch);
    EXPECT_TRUE(a.opensOnHover());
    EXPECT_EQ(a.hoverDelay(), 0.14);
    EXPECT_EQ(a.swipe(), SwipeFingers::two);
    EXPECT_TRUE(a.arrowKeys());
    EXPECT_TRUE(a.numberKeys());
    EXPECT_TRUE(a.scrollPaging());
    EXPECT_TRUE(a.verticalGesture());
    EXPECT_FALSE(a.wrapsPages());
    EXPECT_TRUE(a.tabPaging());
    EXPECT_TRUE(a.haptics());
    EXPECT_EQ(a.hotKey(), std::nullopt);
    EXPECT_EQ(a.voiceHotKey(), std::nullopt);
    EXPECT_EQ(a.startPage(), StartPage::last);
    EXPECT_TRUE(a.showsShadow());
    EXPECT_TRUE(a.systemIsDark());
    EXPECT_TRUE(store.log.isEmpty());
}

// Keys::all lists the 22 stored keys in this exact order; systemIsDark has no key.
TEST(Appearance, TheKeysInTheirOrder) {
    const QStringList expected{
        "appearance.theme",           "appearance.tint",        "appearance.corner",
        "appearance.scale",           "appearance.density",     "appearance.speed",
        "appearance.closed",          "appearance.screen",      "appearance.opensOnHover",
        "appearance.hoverDelay",      "appearance.showsShadow", "appearance.swipe",
        "appearance.arrowKeys",       "appearance.numberKeys",  "appearance.scrollPaging",
        "appearance.verticalGesture", "appearance.wrapsPages",  "appearance.tabPaging",
        "appearance.haptics",         "appearance.startPage",   "appearance.hotKey",
        "appearance.voiceHotKey"};
    EXPECT_EQ(Appearance::Keys::all(), expected);
}

// Enum settings load only from their exact lowercase text. "Glass", the integer 3, an unknown page
// and an unknown finger count all fall back to the default. Booleans are looser: a real bool, the
// text "false", the integer 1 and the text "no" are all read. No case writes back while loading.
TEST(Appearance, LoadsStoredValuesByTheirKindsRules) {
    const struct {
        const char* key;
        QVariant stored;
        std::function<bool(const Appearance&)> expect;
    } cases[] = {
        {"appearance.theme", "Glass", [](auto& a) { return a.theme() == NotchTheme::black; }},
        {"appearance.theme", "glass", [](auto& a) { return a.theme() == NotchTheme::glass; }},
        {"appearance.tint", "teal", [](auto& a) { return a.tint() == AccentTint::teal; }},
        {"appearance.scale", 3, [](auto& a) { return a.scale() == PanelScale::regular; }},
        {"appearance.closed", "off", [](auto& a) { return a.closedStyle() == ClosedStyle::off; }},
        {"appearance.startPage", "control",
         [](auto& a) { return a.startPage() == StartPage::control; }},
        {"appearance.startPage", "notes", [](auto& a) { return a.startPage() == StartPage::last; }},
        {"appearance.swipe", "off", [](auto& a) { return a.swipe() == SwipeFingers::off; }},
        {"appearance.swipe", "three", [](auto& a) { return a.swipe() == SwipeFingers::two; }},
        {"appearance.opensOnHover", false, [](auto& a) { return !a.opensOnHover(); }},
        {"appearance.opensOnHover", "false", [](auto& a) { return !a.opensOnHover(); }},
        {"appearance.wrapsPages", true, [](auto& a) { return a.wrapsPages(); }},
        {"appearance.wrapsPages", 1, [](auto& a) { return a.wrapsPages(); }},
        {"appearance.haptics", "no", [](auto& a) { return !a.haptics(); }},
    };
    for (const auto& c : cases) {
        RecordingDefaultsStore store;
        store.seed(QString::fromLatin1(c.key), c.stored);
        Appearance appearance(store);
        EXPECT_TRUE(c.expect(appearance)) << c.key << " = " << c.stored.toString().toStdString();
        EXPECT_TRUE(store.log.isEmpty()) << c.key;
    }
}

// Stored delays snap to the nearest of the delays these cases show (0, 0.08, 0.14, 0.25, 0.4,
// 0.6), and the earlier one wins a tie. For example, 0.195 lies 0.055 from both 0.14 and 0.25 and
// gives 0.14, while 0.2 is nearer 0.25. Out-of-range values clamp to the ends and numeric text
// parses. Unreadable text and NaN give 0.
TEST(Appearance, StoredHoverDelaysSnapToTheNearestAllowedOne) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        QVariant stored;
        double expected;
    } cases[] = {
        {0.04, 0}, // a tie: the earlier delay wins
        {0.195, 0.14},
        {0.325, 0.25},
        {0.5, 0.4},
        {0.2, 0.25},
        {-1.0, 0},
        {10.0, 0.6},
        {"0.6", 0.6},
        {"soon", 0},
        {inf, 0.6}, // beyond every delay: the
                    // longest, not the first
        {-inf, 0},
        {std::nan(""), 0},
    };
    for (const auto& c : cases) {
        RecordingDefaultsStore store;
        store.seed(QStringLiteral("appearance.hoverDelay"), c.stored);
        Appearance appearance(store);
        EXPECT_EQ(appearance.hoverDelay(), c.expected) << c.stored.toString().toStdString();
        EXPECT_TRUE(store.log.isEmpty());
    }
}

// Setting an equal value is skipped entirely: the second glass call adds no observer call, no
// themeChanged and no write. The observer reads the theme key during its call and already sees
// "system", which shows the store is written before observers run.
TEST(Appearance, ASettingIsWrittenBeforeTheObserversRun) {
    RecordingDefaultsStore store;
    Appearance appearance(store);
    QSignalSpy spy(&appearance, &Appearance::themeChanged);
    std::optional<QString> storedAtCall;
    int calls = 0;
    appearance.observe([&] {
        ++calls;
        storedAtCall = store.stringValue(QStringLiteral("appearance.theme"));
    });

    appearance.setTheme(NotchTheme::glass);
    appearance.setTheme(NotchTheme::glass);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(store.log, QStringList{"set appearance.theme"});

    appearance.setTheme(NotchTheme::system);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(storedAtCall, QStringLiteral("system"));

    // Every kind of value in its stored form.
    appearance.setWrapsPages(true);
    appearance.setStartPage(StartPage::shelf);
    appearance.setHoverDelay(0.4);
    appearance.setVoiceHotKey(HotKeyCombo{105, 0});
    // Each kind of value has its own stored form. Booleans and doubles are stored as themselves,
    // and options as their raw text. A hot key is stored as its second field, a colon, then its
    // first field.
    EXPECT_EQ(store.value(QStringLiteral("appearance.wrapsPages")), QVariant(true));
    EXPECT_EQ(store.value(QStringLiteral("appearance.startPage")), QVariant("shelf"));
    EXPECT_EQ(store.value(QStringLiteral("appearance.hoverDelay")), QVariant(0.4));
    EXPECT_EQ(store.value(QStringLiteral("appearance.voiceHotKey")), QVariant("0:105"));
    // Six calls: the two theme changes plus the four setters above.
    EXPECT_EQ(calls, 6);
}

// A delay equal to the current one is skipped. Any other input is written and notified even when
// it snaps back to the current value: 0.15 becomes 0.14, observers run once, but hoverDelayChanged
// stays silent because the value did not change. 0.3 then snaps to 0.25 and fires both.
TEST(Appearance, AHoverDelayOutsideTheListStoresTheNearestAndAlwaysCounts) {
    RecordingDefaultsStore store;
    Appearance appearance(store);
    QSignalSpy spy(&appearance, &Appearance::hoverDelayChanged);
    int calls = 0;
    appearance.observe([&] { ++calls; });

    appearance.setHoverDelay(0.14);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(store.log.isEmpty());

    appearance.setHoverDelay(0.15);
    EXPECT_EQ(appearance.hoverDelay(), 0.14);
    EXPECT_EQ(store.doubleValue(QStringLiteral("appearance.hoverDelay")), 0.14);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(spy.count(), 0); // the value itself did not change

    appearance.setHoverDelay(0.3);
    EXPECT_EQ(appearance.hoverDelay(), 0.25);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(spy.count(), 1);
}

// Clearing a hot key that is already none does nothing. Clearing a set one writes the empty text
// instead of removing the key, and observers run once for each real change.
TEST(Appearance, NoHotKeyIsStoredAsTheEmptyText) {
    RecordingDefaultsStore store;
    Appearance appearance(store);
    int calls = 0;
    appearance.observe([&] { ++calls; });

    appearance.setHotKey(std::nullopt);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(store.contains(QStringLiteral("appearance.hotKey")));

    appearance.setHotKey(HotKeyCombo{49, HotKeyCombo::required});
    EXPECT_EQ(store.stringValue(QStringLiteral("appearance.hotKey")), QStringLiteral("6400:49"));
    appearance.setHotKey(std::nullopt);
    EXPECT_EQ(store.stringValue(QStringLiteral("appearance.hotKey")), QString());
    EXPECT_EQ(calls, 2);
}

TEST(Appearance, StoredHotKeysLoadOnlyWhenValid) {
    {
        // Parses, but shift+A is no valid hot key: none, and the text stays as it was.
        RecordingDefaultsStore store;
        store.seed(QStringLiteral("appearance.hotKey"), QStringLiteral("512:0"));
        Appearance appearance(store);
        EXPECT_EQ(appearance.hotKey(), std::nullopt);
        EXPECT_EQ(store.stringValue(QStringLiteral("appearance.hotKey")), QStringLiteral("512:0"));
        EXPECT_TRUE(store.log.isEmpty());
    }
    {
        // A loose text is rewritten in its canonical form while loading.
        RecordingDefaultsStore store;
        // Two colons still parse, and the canonical single-colon text replaces them during
        // loading.
        store.seed(QStringLiteral("appearance.hotKey"), QStringLiteral("6400::49"));
        // Unparsable voice text loads as none and is left untouched, so the hot key is the only
        // write.
        store.seed(QStringLiteral("appearance.voiceHotKey"), QStringLiteral("garbage"));
        Appearance appearance(store);
        EXPECT_EQ(appearance.hotKey(), (HotKeyCombo{49, 6400}));
        EXPECT_EQ(store.stringValue(QStringLiteral("appearance.hotKey")),
                  QStringLiteral("6400:49"));
        EXPECT_EQ(appearance.voiceHotKey(), std::nullopt);
        EXPECT_EQ(store.log, QStringList{"set appearance.hotKey"});
    }
}

// Every setting is changed first: 22 keys are stored, and systemIsDark adds none. reset then
// removes all keys before the observers run, so each observer runs once and sees an empty store.
// themeChanged fires once and the values return to their defaults.
TEST(Appearance, ResetCallsEachObserverOnceAfterEveryKeyIsGone) {
    RecordingDefaultsStore store;
    Appearance appearance(store);
    ObserverLog first;
    ObserverLog second;
    first.attach(appearance, store);
    second.attach(appearance, store);

    appearance.setTheme(NotchTheme::glass);
    appearance.setTint(AccentTint::rose);
    appearance.setCorner(CornerStyle::round);
    appearance.setScale(PanelScale::large);
    appearance.setDensity(Density::roomy);
    appearance.setSpeed(MotionSpeed::off);
    appearance.setClosedStyle(ClosedStyle::compact);
    appearance.setScreen(ScreenTarget::main);
    appearance.setOpensOnHover(false);
    appearance.setHoverDelay(0.6);
    appearance.setShowsShadow(false);
    appearance.setSwipe(SwipeFingers::off);
    appearance.setArrowKeys(false);
    appearance.setNumberKeys(false);
    appearance.setScrollPaging(false);
    appearance.setVerticalGesture(false);
    appearance.setWrapsPages(true);
    appearance.setTabPaging(false);
    appearance.setHaptics(false);
    appearance.setStartPage(StartPage::calendar);
    appearance.setHotKey(HotKeyCombo{45, 0x900});
    appearance.setVoiceHotKey(HotKeyCombo{107, 0});
    appearance.setSystemIsDark(false);
    EXPECT_EQ(store.keys().size(), 22);
    first.calls = second.calls = 0;
    QSignalSpy themeSpy(&appearance, &Appearance::themeChanged);

    appearance.reset();
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
    EXPECT_TRUE(first.keysAtLastCall.isEmpty());
    EXPECT_EQ(themeSpy.count(), 1);
    EXPECT_EQ(appearance.theme(), NotchTheme::black);
    EXPECT_EQ(appearance.hoverDelay(), 0.14);
    EXPECT_EQ(appearance.hotKey(), std::nullopt);
    EXPECT_EQ(appearance.startPage(), StartPage::last);
    EXPECT_FALSE(appearance.systemIsDark()); // not a stored setting

    // Already at the defaults: the keys are removed and the observers still run once.
    store.seed(QStringLiteral("appearance.tint"), QStringLiteral("blue"));
    appearance.reset();
    EXPECT_EQ(first.calls, 2);
    EXPECT_TRUE(store.keys().isEmpty());
}

// isDark ignores the desktop flag under the black and glass themes, and changing the flag then
// notifies nobody. Under the system theme a real change notifies once and a repeat does not. The
// flag is never written to the store.
TEST(Appearance, TheDarkFlagMattersOnlyWhileTheThemeFollowsTheDesktop) {
    RecordingDefaultsStore store;
    Appearance appearance(store);
    int calls = 0;
    appearance.observe([&] { ++calls; });

    appearance.setSystemIsDark(false);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(appearance.isDark());

    appearance.setTheme(NotchTheme::system);
    calls = 0;
    EXPECT_FALSE(appearance.isDark());
    appearance.setSystemIsDark(true);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(appearance.isDark());
    appearance.setSystemIsDark(true);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(store.log.size() == 1); // only the theme was ever written

    appearance.setTheme(NotchTheme::glass);
    calls = 0;
    appearance.setSystemIsDark(false);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(appearance.isDark());
}

// An observer added during a notification is not called in that same round; it first runs on the
// next change.
TEST(Appearance, AnObserverAddedDuringTheCallsRunsFromTheNextChangeOn) {
    RecordingDefaultsStore store;
    Appearance appearance(store);
    int late = 0;
    bool added = false;
    appearance.observe([&] {
        if (!added) {
            added = true;
            appearance.observe([&] { ++late; });
        }
    });
    appearance.setHaptics(false);
    EXPECT_EQ(late, 0);
    appearance.setHaptics(true);
    EXPECT_EQ(late, 1);
}

// Values written through SettingsDefaultsStore load again from a new store on the same file. This
// includes the 0.08 delay and a hot key, while a voice hot key that was set and then cleared reads
// back as none.
TEST(Appearance, SurvivesARestartThroughTheSettingsFile) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/Quillmere.ini");
    {
        SettingsDefaultsStore store(path);
        Appearance appearance(store);
        appearance.setTint(AccentTint::amber);
        appearance.setHoverDelay(0.08);
        appearance.setWrapsPages(true);
        appearance.setOpensOnHover(false);
        appearance.setHotKey(HotKeyCombo{49, 6400});
        appearance.setVoiceHotKey(HotKeyCombo{105, 0});
        appearance.setVoiceHotKey(std::nullopt);
        // sync flushes the file before this scope's store and Appearance are destroyed and the
        // file is opened again below.
        store.sync();
    }
    SettingsDefaultsStore store(path);
    Appearance appearance(store);
    EXPECT_EQ(appearance.tint(), AccentTint::amber);
    EXPECT_EQ(appearance.hoverDelay(), 0.08);
    EXPECT_TRUE(appearance.wrapsPages());
    EXPECT_FALSE(appearance.opensOnHover());
    EXPECT_EQ(appearance.hotKey(), (HotKeyCombo{49, 6400}));
    EXPECT_EQ(appearance.voiceHotKey(), std::nullopt);
}
