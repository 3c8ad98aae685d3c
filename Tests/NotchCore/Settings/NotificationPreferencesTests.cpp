/*
 * Checks the notification preferences and everything that stores or plays them. The value type
 * decides which apps may notify through a filter and two lists, and NotificationSettings loads and
 * saves it key by key through a defaults store. Focus shortcut names and sound titles are checked
 * on their own. The sound player is driven through a loader function and an application check,
 * with a fake sound that logs play and stop, to show caching, restarting and retrying.
 */
#include "NotchCore/Notifications/NotificationPreferences.h"
#include "NotchCore/Notifications/NotificationSoundPlayer.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Support/MemoryDefaultsStore.h"
#include "NotchCore/Support/SettingsDefaultsStore.h"
#include "QtPrinters.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

// Builds a set of strings from UTF-8 literals so expectations can be written as brace lists.
QSet<QString> set(std::initializer_list<const char*> ids) {
    QSet<QString> out;
    for (const char* id : ids) {
        out.insert(QString::fromUtf8(id));
    }
    return out;
}

} // namespace

// Under the default filter an app is allowed unless muted, and setAllowed edits only the muted
// list; under onlyFavorites an app is allowed only if listed, and setAllowed edits only the
// favorites.
TEST(NotificationPreferences, TheFilterDecidesAndEditsOnlyItsOwnList) {
    NotificationPreferences p;
    EXPECT_TRUE(p.allows(QStringLiteral("com.a")));
    p.setAllowed(false, QStringLiteral("com.a"));
    EXPECT_FALSE(p.allows(QStringLiteral("com.a")));
    EXPECT_FALSE(p.isAllowed(QStringLiteral("com.a")));
    EXPECT_EQ(p.muted, set({"com.a"}));

    // Allowing a favourite that is not muted changes nothing under this filter.
    p.favorites = set({"com.b"});
    const NotificationPreferences before = p;
    // com.b is not muted, so allowing it leaves the whole value equal, favorites included.
    p.setAllowed(true, QStringLiteral("com.b"));
    EXPECT_EQ(p, before);

    p.filter = NotificationFilter::onlyFavorites;
    p.favorites.clear();
    EXPECT_FALSE(p.allows(QStringLiteral("com.c")));
    p.setAllowed(true, QStringLiteral("com.c"));
    EXPECT_TRUE(p.allows(QStringLiteral("com.c")));
    p.setAllowed(false, QStringLiteral("com.c"));
    EXPECT_FALSE(p.allows(QStringLiteral("com.c")));
    EXPECT_EQ(p.muted, set({"com.a"})); // the other filter's list is as it was
}

// Each field falls back on its own when its stored text is missing or unknown: filter and sound
// must match raw values exactly, so "OnlyFavorites" keeps the default filter and "bell" loads as
// none, while the other fields still load.
TEST(NotificationSettings, LoadingFallsBackFieldByField) {
    MemoryDefaultsStore store;
    EXPECT_EQ(NotificationSettings::load(store), NotificationPreferences());
    EXPECT_EQ(NotificationSettings::load(store).focusShortcuts,
              (FocusShortcutNames{"Quillmere Focus On", "Quillmere Focus Off"}));

    store.setValue(QStringLiteral("notifications.filter"), QStringLiteral("OnlyFavorites"));
    store.setValue(QStringLiteral("notifications.sound"), QStringLiteral("bell"));
    // A stored empty name counts as present and is kept, whereas a missing key gives the standard
    // name.
    store.setValue(QStringLiteral("notifications.focusShortcut.on"), QString());
    auto loaded = NotificationSettings::load(store);
    EXPECT_EQ(loaded.filter, NotificationFilter::allExceptMuted);
    EXPECT_EQ(loaded.sound, NotificationSound::none);
    EXPECT_EQ(loaded.focusShortcuts.on, QString()); // an empty name stays empty
    EXPECT_EQ(loaded.focusShortcuts.off, QStringLiteral("Quillmere Focus Off"));

    store.setValue(QStringLiteral("notifications.filter"), QStringLiteral("onlyFavorites"));
    store.setValue(QStringLiteral("notifications.sound"), QStringLiteral("tink"));
    // The flag stored as the text "true" still reads as true.
    store.setValue(QStringLiteral("notifications.onlyInNotch"), QStringLiteral("true"));
    loaded = NotificationSettings::load(store);
    EXPECT_EQ(loaded.filter, NotificationFilter::onlyFavorites);
    EXPECT_EQ(loaded.sound, NotificationSound::tink);
    EXPECT_TRUE(loaded.onlyInNotch);
}

// Lists are written sorted by code point rather than by locale, so "C" comes before "a".
TEST(NotificationSettings, SavesSortedListsAndClearsOnlyItsKeys) {
    MemoryDefaultsStore store;
    NotificationPreferences p;
    p.muted = set({"b", "a", "C"});
    p.favorites = set({"z"});
    p.sound = NotificationSound::glass;
    p.onlyInNotch = true;
    p.focusShortcuts = {QStringLiteral("Вкл"), QStringLiteral("Выкл")};
    NotificationSettings::save(p, store);
    EXPECT_EQ(store.stringListValue(QStringLiteral("notifications.muted")),
              (QStringList{"C", "a", "b"}));
    EXPECT_EQ(store.stringValue(QStringLiteral("notifications.sound")), QStringLiteral("glass"));
    EXPECT_EQ(NotificationSettings::load(store), p);

    // Code point order, also beyond the first plane.
    NotificationSettings::saveMuted(set({"\xF0\x9F\x98\x80", "\xEF\xBC\xA1", "a"}), store);
    EXPECT_EQ(store.stringListValue(QStringLiteral("notifications.muted")),
              (QStringList{"a", QString::fromUtf8("\xEF\xBC\xA1"),
                           QString::fromUtf8("\xF0\x9F\x98\x80")}));

    store.setValue(QStringLiteral("notifications.accessWasGranted"), true);
    // clear removes only keys the settings own, so the access flag set just before survives and
    // loading gives the defaults again.
    NotificationSettings::clear(store);
    EXPECT_EQ(store.keys(), QStringList{"notifications.accessWasGranted"});
    EXPECT_EQ(NotificationSettings::load(store), NotificationPreferences());
}

// Writes through one store, syncs and destroys it in the inner scope, then reads through a fresh
// store on the same file, so the values must survive a round trip through disk.
TEST(NotificationSettings, SurvivesTheSettingsFile) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/Quillmere.ini");
    NotificationPreferences p;
    p.filter = NotificationFilter::onlyFavorites;
    p.muted = set({"com.one"}); // a one-element list is a plain text in the file
    p.sound = NotificationSound::pop;
    {
        SettingsDefaultsStore store(path);
        NotificationSettings::save(p, store);
        store.sync();
    }
    SettingsDefaultsStore store(path);
    EXPECT_EQ(NotificationSettings::load(store), p);
    // A single stored entry must still load back as a one-element set.
    EXPECT_EQ(NotificationSettings::loadMuted(store), set({"com.one"}));
}

// Raw names must match exactly; systemName gives the capitalised name a sound is loaded by, and
// none has no name. Titles follow the current language, which is set back to Russian at the end.
TEST(NotificationSound, NamesAndTitles) {
    EXPECT_EQ(fromRawValue<NotificationSound>(QStringLiteral("submarine")),
              NotificationSound::submarine);
    EXPECT_EQ(fromRawValue<NotificationSound>(QStringLiteral("Glass")), std::nullopt);
    EXPECT_EQ(systemName(NotificationSound::none), std::nullopt);
    EXPECT_EQ(systemName(NotificationSound::pop), QStringLiteral("Pop"));
    EXPECT_EQ(title(NotificationSound::none), QStringLiteral("Без звука"));
    EXPECT_EQ(title(NotificationSound::tink), QStringLiteral("Tink"));
    L10n::setLanguage(L10n::Language::english);
    EXPECT_EQ(title(NotificationSound::none), QStringLiteral("No sound"));
    EXPECT_EQ(title(NotificationFilter::onlyFavorites), QStringLiteral("Favourites only"));
    L10n::setLanguage(L10n::Language::russian);
    EXPECT_EQ(title(NotificationFilter::allExceptMuted), QStringLiteral("Все, кроме выключенных"));
}

// A name counts only if it is non-empty after trimming whitespace; spaces around real text are
// accepted.
TEST(FocusShortcutNames, CompleteOnlyWithTwoRealNames) {
    EXPECT_TRUE(FocusShortcutNames::standard().isComplete());
    EXPECT_FALSE((FocusShortcutNames{QStringLiteral(" \t"), QStringLiteral("b")}).isComplete());
    EXPECT_FALSE((FocusShortcutNames{QStringLiteral("a"), QString()}).isComplete());
    EXPECT_TRUE((FocusShortcutNames{QStringLiteral(" a "), QStringLiteral("b")}).isComplete());
}

namespace {

// Stands in for a loaded sound, logging each play and stop into a list shared with the test so
// their order can be checked.
struct FakeSound final : NotificationSoundPlayer::Sound {
    explicit FakeSound(QStringList& log) : log(log) {}
    bool isPlaying() const override { return playing; }
    void stop() override {
        log << QStringLiteral("stop");
        playing = false;
    }
    void play() override {
        log << QStringLiteral("play");
        playing = true;
    }
    QStringList& log;
    bool playing = false;
};

} // namespace

// The loader records each name it is asked for and returns nullptr for Glass until glassExists is
// set. Tink is loaded once and reused; the second play finds it still playing, so the player stops
// it and plays again, giving play, stop, play. A failed load is not kept, so Glass is asked for
// again.
TEST(NotificationSoundPlayer, RestartsARingingSoundAndRetriesAMissingOne) {
    QStringList log;
    QStringList loads;
    bool glassExists = false;
    NotificationSoundPlayer player(
        [&](const QString& name) -> std::unique_ptr<NotificationSoundPlayer::Sound> {
            loads << name;
            if (name == QLatin1String("Glass") && !glassExists) {
                return nullptr;
            }
            return std::make_unique<FakeSound>(log);
        },
        [] { return true; });

    // none plays nothing and never calls the loader.
    player.play(NotificationSound::none);
    EXPECT_TRUE(loads.isEmpty());

    player.play(NotificationSound::tink);
    player.play(NotificationSound::tink);
    EXPECT_EQ(loads, QStringList{"Tink"}); // loaded once, kept
    EXPECT_EQ(log, (QStringList{"play", "stop", "play"}));

    player.play(NotificationSound::glass);
    glassExists = true;
    player.play(NotificationSound::glass);
    EXPECT_EQ(loads, (QStringList{"Tink", "Glass", "Glass"}));
}

// The second function answers whether this is the application; when it returns false the loader is
// never called.
TEST(NotificationSoundPlayer, PlaysNothingOutsideTheApplication) {
    int loads = 0;
    NotificationSoundPlayer player(
        [&](const QString&) -> std::unique_ptr<NotificationSoundPlayer::Sound> {
            ++loads;
            return nullptr;
        },
        [] { return false; });
    player.play(NotificationSound::pop);
    EXPECT_EQ(loads, 0);
    NotificationSoundPlayer::shared().play(NotificationSound::pop); // a test runner: silent
}

// The four sounds ship inside the program as short 16-bit mono WAV files.
TEST(NotificationSoundPlayer, TheSoundsAreEmbedded) {
    // Each sound except none must exist as a resource named after its raw value.
    for (NotificationSound sound : allCases<NotificationSound>()) {
        if (sound == NotificationSound::none) {
            continue;
        }
        QFile file(QStringLiteral(":/Sounds/") + rawValue(sound) + QStringLiteral(".wav"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << rawValue(sound).toStdString();
        const QByteArray data = file.readAll();
        ASSERT_GT(data.size(), 44);
        EXPECT_EQ(data.left(4), QByteArray("RIFF"));
        EXPECT_EQ(data.mid(8, 8), QByteArray("WAVEfmt "));
        // Reads a little-endian 16-bit field; each byte is cast to unsigned first so a high byte
        // does not sign-extend.
        const auto le16 = [&](int at) {
            return quint16(quint8(data[at])) | quint16(quint8(data[at + 1])) << 8;
        };
        EXPECT_EQ(le16(22), 1);  // mono
        EXPECT_EQ(le16(34), 16); // bits per sample
        // Duration assumes the standard 44-byte header and 2 bytes per sample at 44100 samples per
        // second: for example 44 + 17640 bytes gives 17640 / 88200 = 0.2 seconds.
        const double seconds = (data.size() - 44) / (2.0 * 44100);
        EXPECT_GT(seconds, 0.05);
        EXPECT_LT(seconds, 1.0);
    }
}
