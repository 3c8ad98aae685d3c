/*
 * Tests the two sources SystemHotKeys draws system-wide shortcuts from, each yielding a set of
 * (key code, modifier bits) assignments. One is a symbolic hot-key table kept in a defaults store:
 * its entries are parsed strictly and their modifier flags go through carbonModifiers. The other
 * is GNOME keybindings, which GnomeShortcutReader parses from gsettings output. The reader is
 * given a function that takes command arguments and returns printed text or nullopt, so tests feed
 * canned listings and record the calls. The last test reads the live desktop and is skipped where
 * GNOME schemas are missing.
 */
#include "NotchCore/Support/MemoryDefaultsStore.h"
#include "NotchCore/System/GnomeShortcutReader.h"
#include "NotchCore/System/HotKeyCombo.h"
#include "NotchCore/System/SystemHotKeys.h"
#include "QtPrinters.h"

#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <limits>

using namespace quillmere;
using Assignments = QSet<SystemHotKeys::Assignment>;

namespace {

// Builds one table entry: an optional "enabled" value beside a "value" map holding the parameters
// and the type "standard"; an invalid QVariant leaves "enabled" out.
QVariantMap shortcut(QVariant enabled, QVariantList parameters) {
    QVariantMap entry;
    if (enabled.isValid()) {
        entry.insert(QStringLiteral("enabled"), enabled);
    }
    entry.insert(QStringLiteral("value"),
                 QVariantMap{{QStringLiteral("parameters"), parameters},
                             {QStringLiteral("type"), QStringLiteral("standard")}});
    return entry;
}

} // namespace

// Only an entry whose enabled flag is the Boolean true and whose three parameters are all numbers
// yields an assignment, the second being the key code and the third the modifier flags. Doubles
// are accepted, but text, a numeric flag, a key that is negative, infinite, beyond 32 bits or
// 65535, and any missing part drop the entry.
TEST(SystemHotKeys, ParsesOnlyWellFormedEnabledEntries) {
    const struct {
        const char* name;
        QVariant entry;
        Assignments expected;
    } cases[] = {
        {"command space", shortcut(true, {32, 49, 1048576}), {{49, 0x100}}},
        {"option command", shortcut(true, {32, 45, 1572864}), {{45, 0x900}}},
        {"no modifiers", shortcut(true, {65535, 105, 0}), {{105, 0}}},
        {"caps lock dropped", shortcut(true, {0, 49, 0x10000 | 0x40000}), {{49, 0x1000}}},
        {"number as double", shortcut(true, {0, 49.0, 1048576.0}), {{49, 0x100}}},
        {"disabled", shortcut(false, {32, 49, 1048576}), {}},
        {"without enabled", shortcut(QVariant(), {32, 49, 1048576}), {}},
        {"enabled as number", shortcut(1, {32, 49, 1048576}), {}},
        {"two parameters", shortcut(true, {32, 49}), {}},
        {"text for a number", shortcut(true, {32, "49", 1048576}), {}},
        {"no key", shortcut(true, {65535, 65535, 0}), {}},
        {"negative key", shortcut(true, {0, -1, 0}), {}},
        {"key beyond 32 bits", shortcut(true, {0, qint64(1) << 33, 0}), {}},
        {"infinite key", shortcut(true, {0, std::numeric_limits<double>::infinity(), 0}), {}},
        {"not a dictionary", QVariant(QStringLiteral("x")), {}},
        {"empty dictionary", QVariantMap{}, {}},
        {"without value", QVariantMap{{QStringLiteral("enabled"), true}}, {}},
        {"empty value",
         QVariantMap{{QStringLiteral("enabled"), true}, {QStringLiteral("value"), QVariantMap{}}},
         {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SystemHotKeys::parse({{QStringLiteral("60"), c.entry}}), c.expected) << c.name;
    }
    // Two shortcuts on one combination count once.
    EXPECT_EQ(SystemHotKeys::parse({{QStringLiteral("1"), shortcut(true, {0, 49, 1048576})},
                                    {QStringLiteral("2"), shortcut(true, {7, 49, 1048576})}})
                  .size(),
              1);
}

// current gives an empty set for a null store, a missing key or a stored value that is not a map,
// and otherwise parses the map under SystemHotKeys::key.
TEST(SystemHotKeys, TheTableComesFromTheGivenStore) {
    EXPECT_TRUE(SystemHotKeys::current(nullptr).isEmpty());
    MemoryDefaultsStore store;
    EXPECT_TRUE(SystemHotKeys::current(&store).isEmpty());
    store.setValue(SystemHotKeys::key, QStringLiteral("not a table"));
    EXPECT_TRUE(SystemHotKeys::current(&store).isEmpty());
    store.setValue(SystemHotKeys::key,
                   QVariantMap{{QStringLiteral("64"), shortcut(true, {32, 49, 1048576})}});
    EXPECT_EQ(SystemHotKeys::current(&store), (Assignments{{49, 0x100}}));
    EXPECT_EQ(SystemHotKeys::domain, QStringLiteral("com.apple.symbolichotkeys"));
}

// Each of four flag bits maps to one output bit, 0x100000 to 0x100 as in the parse test; 0x10000
// maps to nothing and every other bit is ignored, so 0xFFFFFFFF gives the same 0x1B00 as the four
// flags together.
TEST(SystemHotKeys, CocoaFlagsToCarbonBits) {
    EXPECT_EQ(SystemHotKeys::carbonModifiers(0x1E0000), 0x1B00u);
    EXPECT_EQ(SystemHotKeys::carbonModifiers(0x10000), 0u);
    EXPECT_EQ(SystemHotKeys::carbonModifiers(0x20000), 0x200u);
    EXPECT_EQ(SystemHotKeys::carbonModifiers(0x40000), 0x1000u);
    EXPECT_EQ(SystemHotKeys::carbonModifiers(0x80000), 0x800u);
    EXPECT_EQ(SystemHotKeys::carbonModifiers(0xFFFFFFFF), 0x1B00u);
}

// Modifier names in angle brackets match without regard to case, with Primary and Ctrl both
// meaning control and Super meaning command, and the key name becomes a key code, t and T alike
// giving 17. Keys with no code, lone modifier keys, unknown modifiers, and unclosed or empty text
// give nullopt.
TEST(GnomeShortcuts, Accelerators) {
    using A = SystemHotKeys::Assignment;
    const struct {
        const char* text;
        std::optional<A> expected;
    } cases[] = {
        {"<Super>space", A{49, HotKeyCombo::command}},
        {"<Primary><Alt>t", A{17, HotKeyCombo::control | HotKeyCombo::option}},
        {"<Control><Shift>Escape", A{53, HotKeyCombo::control | HotKeyCombo::shift}},
        {"<Ctrl><Alt>Delete", A{117, HotKeyCombo::control | HotKeyCombo::option}},
        {"<super>T", A{17, HotKeyCombo::command}},
        {"<Alt>F4", A{118, HotKeyCombo::option}},
        {"<Super>Above_Tab", A{50, HotKeyCombo::command}},
        {"<Super>Page_Down", A{121, HotKeyCombo::command}},
        {"<Alt>KP_5", A{87, HotKeyCombo::option}},
        {"F1", A{122, 0}},
        {"<Super>1", A{18, HotKeyCombo::command}},
        {"Print", std::nullopt},
        {"XF86AudioPlay", std::nullopt},
        {"Super_L", std::nullopt},
        {"<Hyper>a", std::nullopt},
        {"<Super", std::nullopt},
        {"<Super>", std::nullopt},
        {"", std::nullopt},
        {"disabled", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GnomeShortcutReader::parseAccelerator(QString::fromLatin1(c.text)), c.expected)
            << c.text;
    }
}

// strings extracts quoted items from the printed form, whether a list, a single string or the
// typed empty list "@as []"; both quote styles and backslash escapes are handled, and a non-string
// value or an unclosed quote gives nothing.
TEST(GnomeShortcuts, StringsOfAPrintedValue) {
    using L = QStringList;
    EXPECT_EQ(GnomeShortcutReader::strings(QStringLiteral("['<Super>Up', '<Primary><Alt>Up']")),
              (L{"<Super>Up", "<Primary><Alt>Up"}));
    EXPECT_EQ(GnomeShortcutReader::strings(QStringLiteral("@as []")), L{});
    EXPECT_EQ(GnomeShortcutReader::strings(QStringLiteral("'<Super>l'")), L{"<Super>l"});
    EXPECT_EQ(GnomeShortcutReader::strings(QStringLiteral(R"(["it's", 'a\'b'])")),
              (L{"it's", "a'b"}));
    EXPECT_EQ(GnomeShortcutReader::strings(QStringLiteral("uint32 6")), L{});
    EXPECT_EQ(GnomeShortcutReader::strings(QStringLiteral("['unclosed")), L{});
}

namespace {

// Each line is schema, key and printed value. It mixes bindings with an empty list, a number, a
// media key and four custom paths, of which only the first, absolute and free of ".." and empty
// segments, is kept.
const char* listing = R"(org.gnome.desktop.wm.keybindings activate-window-menu ['<Alt>space']
org.gnome.desktop.wm.keybindings close ['<Alt>F4']
org.gnome.desktop.wm.keybindings maximize @as []
org.gnome.desktop.wm.keybindings switch-applications ['<Super>Tab', '<Alt>Tab']
org.gnome.settings-daemon.plugins.media-keys custom-keybindings ['/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/', '/../etc/', 'relative/', '/a//b/']
org.gnome.settings-daemon.plugins.media-keys volume-step 6
org.gnome.settings-daemon.plugins.media-keys screensaver ['<Super>l']
org.gnome.settings-daemon.plugins.media-keys play ['XF86AudioPlay']
)";

} // namespace

// parseListing takes bindings from any key: Alt+space, Alt+F4, both switch bindings and Super+l,
// while the empty list, the number and XF86AudioPlay add nothing.
TEST(GnomeShortcuts, ListingAndCustomKeys) {
    using A = SystemHotKeys::Assignment;
    const Assignments expected{{49, HotKeyCombo::option},
                               {118, HotKeyCombo::option},
                               {48, HotKeyCombo::command},
                               {48, HotKeyCombo::option},
                               {37, HotKeyCombo::command}};
    EXPECT_EQ(GnomeShortcutReader::parseListing(QString::fromLatin1(listing)), expected);
    EXPECT_EQ(
        GnomeShortcutReader::customBindingPaths(QString::fromLatin1(listing)),
        QStringList{"/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/"});

    QList<QStringList> calls;
    // Answers "get" with one binding, the media-keys schema with the listing and every other
    // schema with nullopt, which read() must survive.
    GnomeShortcutReader reader([&](const QStringList& arguments) -> std::optional<QString> {
        calls << arguments;
        if (arguments.value(0) == QLatin1String("get")) {
            return QStringLiteral("'<Primary><Alt>t'\n");
        }
        if (arguments.value(1) == QLatin1String("org.gnome.settings-daemon.plugins.media-keys")) {
            return QString::fromLatin1(listing);
        }
        return std::nullopt; // a schema this desktop does not have
    });
    Assignments all = expected;
    all.insert(A{17, HotKeyCombo::control | HotKeyCombo::option});
    EXPECT_EQ(reader.read(), all);
    // One call per schema, then one get of the binding key for the single accepted custom path,
    // named as the custom-keybinding schema, a colon and the path.
    EXPECT_EQ(calls.size(), GnomeShortcutReader::schemas().size() + 1);
    EXPECT_EQ(calls.last(),
              (QStringList{"get",
                           "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:/org/"
                           "gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/",
                           "binding"}));

    // Nothing to ask: nothing taken.
    GnomeShortcutReader silent([](const QStringList&) { return std::nullopt; });
    EXPECT_TRUE(silent.read().isEmpty());
}

// customBindingPaths keeps at most 64 of the 200 listed paths, which also bounds the get calls
// read() makes, one per path.
TEST(GnomeShortcuts, TheCustomKeyListIsBounded) {
    QString many =
        QStringLiteral("org.gnome.settings-daemon.plugins.media-keys custom-keybindings [");
    for (int i = 0; i < 200; ++i) {
        many += QStringLiteral("'/custom%1/', ").arg(i);
    }
    many += QStringLiteral("]");
    EXPECT_EQ(GnomeShortcutReader::customBindingPaths(many).size(), 64);
}

// The real desktop, where it has GNOME's keybinding schemas: their defaults bind Alt+F4.
TEST(GnomeShortcuts, ReadsTheLiveDesktop) {
    // current() with no store reads the live desktop and must return within 20 seconds.
    QElapsedTimer timer;
    timer.start();
    const Assignments live = SystemHotKeys::current();
    EXPECT_LT(timer.elapsed(), 20000);

    QProcess probe;
    probe.setStandardOutputFile(QProcess::nullDevice());
    probe.setStandardErrorFile(QProcess::nullDevice());
    probe.start(QStringLiteral("/usr/bin/gsettings"),
                {QStringLiteral("list-keys"), QStringLiteral("org.gnome.desktop.wm.keybindings")});
    // Alt+F4 is required only when gsettings ran and listed the window-manager schema; otherwise
    // the test is skipped.
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit ||
        probe.exitCode() != 0) {
        GTEST_SKIP() << "this desktop has no GNOME keybindings";
    }
    EXPECT_TRUE(live.contains({118, HotKeyCombo::option}));
}
