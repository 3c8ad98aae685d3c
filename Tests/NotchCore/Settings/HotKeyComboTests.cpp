/*
 * Checks the hot key value type and the key tables it relies on. It covers parsing and writing the
 * stored text, which combinations count as valid, how they are displayed, which free combinations
 * are suggested, and when two clash. It also checks how two wanted keys are resolved. The key-name
 * and key-code tests fix the size of the named-key table and the layout of the calculator table,
 * whose entries pair a key code and modifiers with the character typed.
 */
#include "NotchCore/System/HotKeyCombo.h"
#include "NotchCore/System/KeyCode.h"
#include "QtPrinters.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

constexpr quint32 ctrlOpt = HotKeyCombo::control | HotKeyCombo::option;

} // namespace

// Stored text is the modifiers, a colon, then the key code, each as plain ASCII decimal fitting 32
// bits unsigned. Empty parts between colons are skipped, so "6400::49" and ":6400:49" parse, but
// exactly two non-empty parts are needed; a sign, space, hex prefix, non-ASCII digit or a value
// above 4294967295 rejects the whole text.
TEST(HotKeyCombo, StoredTextParsing) {
    const struct {
        const char* text;
        std::optional<HotKeyCombo> expected;
    } cases[] = {
        {"6400:49", HotKeyCombo{49, 6400}},
        {"2304:45", HotKeyCombo{45, 2304}},
        {"6400::49", HotKeyCombo{49, 6400}},
        {":6400:49", HotKeyCombo{49, 6400}},
        {"0:105", HotKeyCombo{105, 0}},
        {"4294967295:1", HotKeyCombo{1, 4294967295u}},
        {"49", std::nullopt},
        {"1:2:3", std::nullopt},
        {"6400:", std::nullopt},
        {":", std::nullopt},
        {"", std::nullopt},
        {"4294967296:49", std::nullopt},
        {"-1:49", std::nullopt},
        {"+6400:49", std::nullopt},
        {" 6400:49", std::nullopt},
        {"6400:4 9", std::nullopt},
        {"6400:0x31", std::nullopt},
        {"6400:\u0664", std::nullopt}, // a digit, but not an ASCII one
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HotKeyCombo::fromStorage(QString::fromUtf8(c.text)), c.expected) << c.text;
    }
    // storage() writes the same order back, so {49, 6400} round-trips as "6400:49".
    EXPECT_EQ((HotKeyCombo{49, 6400}).storage(), QStringLiteral("6400:49"));
    EXPECT_EQ((HotKeyCombo{45, 2304}).storage(), QStringLiteral("2304:45"));
    EXPECT_EQ((HotKeyCombo{0, 0}).storage(), QStringLiteral("0:0"));
}

// stored() adds a validity check on top of parsing: text that parses to a combination isValid()
// rejects still yields nullopt, as do a missing value and unparsable text.
TEST(HotKeyCombo, LoadingRuleNeedsAValidCombination) {
    EXPECT_EQ(HotKeyCombo::stored(std::nullopt), std::nullopt);
    EXPECT_EQ(HotKeyCombo::stored(QStringLiteral("512:0")), std::nullopt); // shift+A
    EXPECT_EQ(HotKeyCombo::stored(QStringLiteral("nonsense")), std::nullopt);
    EXPECT_EQ(HotKeyCombo::stored(QStringLiteral("6400:49")), (HotKeyCombo{49, 6400}));
}

// Display puts the modifiers in a fixed order and then the key name, or "?" for a code with no
// name such as 110. Among these cases a key with no modifiers is valid only when it is a function
// key such as F13 or F1; Shift alone does not make A valid while all four modifiers do, and an
// unnamed key stays invalid even with Super.
TEST(HotKeyCombo, ValidityAndDisplay) {
    const struct {
        HotKeyCombo combo;
        bool valid;
        const char* display;
    } cases[] = {
        // The desktop's notation: Ctrl, Alt, Shift, Super, the key, joined by "+".
        {{45, HotKeyCombo::option | HotKeyCombo::command}, true, "Alt+Super+N"},
        {{49, 6400}, true, "Ctrl+Alt+Super+Space"},
        {{49, ctrlOpt}, true, "Ctrl+Alt+Space"},
        {{42, ctrlOpt}, true, "Ctrl+Alt+\\"},
        {{105, 0}, true, "F13"},
        {{105, HotKeyCombo::shift}, true, "Shift+F13"},
        {{0, HotKeyCombo::shift}, false, "Shift+A"},
        {{0, 0}, false, "A"},
        {{110, HotKeyCombo::command}, false, "Super+?"},
        {{36, HotKeyCombo::option}, true, "Alt+Enter"},
        {{53, HotKeyCombo::control}, true, "Ctrl+Esc"},
        {{51, HotKeyCombo::command | HotKeyCombo::shift}, true, "Shift+Super+Backspace"},
        {{123, ctrlOpt}, true, "Ctrl+Alt+Left"},
        {{50, HotKeyCombo::command}, true, "Super+`"},
        {{0, 0x1B00}, true, "Ctrl+Alt+Shift+Super+A"},
        // Bits outside the four neither count nor show.
        {{0, 0x10000}, false, "A"},
        {{122, 0x10000}, true, "F1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.combo.isValid(), c.valid) << c.display;
        EXPECT_EQ(c.combo.display(), QString::fromUtf8(c.display));
    }
}

// Candidates come in a fixed order and suggestions() keeps those not taken, up to the limit; these
// calls show the order {45, 0x900}, {49, 0x1800}, {42, 0x1800}, {105, 0}, {38, 0x1800}, {107, 0}.
// suggestionLimit yields four of the six, taking the second lets the fifth in, a limit of zero or
// below gives none and 100 gives all six.
TEST(HotKeyCombo, SuggestionsSkipTakenCandidates) {
    const auto pairs = [](const QList<HotKeyCombo>& list) {
        QList<std::pair<quint32, quint32>> out;
        for (const auto& combo : list) {
            out << std::pair{combo.keyCode, combo.modifiers};
        }
        return out;
    };
    using P = QList<std::pair<quint32, quint32>>;
    EXPECT_EQ(pairs(HotKeyCombo::suggestions({}, HotKeyCombo::suggestionLimit)),
              (P{{45, 0x900}, {49, 0x1800}, {42, 0x1800}, {105, 0}}));
    EXPECT_EQ(pairs(HotKeyCombo::suggestions({{49, 0x1800}}, 4)),
              (P{{45, 0x900}, {42, 0x1800}, {105, 0}, {38, 0x1800}}));
    EXPECT_EQ(HotKeyCombo::suggestions({}, 0).size(), 0);
    EXPECT_EQ(HotKeyCombo::suggestions({}, -3).size(), 0);
    EXPECT_EQ(HotKeyCombo::suggestions({}, 100).size(), 6);
    EXPECT_EQ(pairs(HotKeyCombo::suggestions(
                  {{45, 0x900}, {49, 0x1800}, {42, 0x1800}, {105, 0}, {38, 0x1800}}, 4)),
              (P{{107, 0}}));
    // Every candidate is itself a valid hot key.
    for (const auto& candidate : HotKeyCombo::candidates()) {
        EXPECT_TRUE(candidate.isValid()) << candidate.display().toStdString();
    }
}

// isTaken matches only identical key code and modifier bits: a superset or subset of the
// modifiers, or another key, is no clash.
TEST(HotKeyCombo, TakenMeansExactlyTheSameBits) {
    const HotKeyCombo combo{49, ctrlOpt};
    EXPECT_TRUE(combo.isTaken({{49, ctrlOpt}}));
    EXPECT_FALSE(combo.isTaken({{49, ctrlOpt | HotKeyCombo::shift}}));
    EXPECT_FALSE(combo.isTaken({{49, HotKeyCombo::control}}));
    EXPECT_FALSE(combo.isTaken({{50, ctrlOpt}}));
    EXPECT_FALSE(combo.isTaken({}));
}

// resolved() keeps both keys when they differ and drops the second when it equals the first; a
// missing first key never removes the second.
TEST(HotKeyCombo, TheDictationKeyGivesWayToAnEqualPanelKey) {
    const HotKeyCombo a{49, 6400};
    const HotKeyCombo b{105, 0};
    EXPECT_EQ(HotKeyCombo::resolved(a, a), (ResolvedHotKeys{a, std::nullopt}));
    EXPECT_EQ(HotKeyCombo::resolved(a, b), (ResolvedHotKeys{a, b}));
    EXPECT_EQ(HotKeyCombo::resolved(std::nullopt, b), (ResolvedHotKeys{std::nullopt, b}));
    EXPECT_EQ(HotKeyCombo::resolved(std::nullopt, std::nullopt), ResolvedHotKeys{});
}

// Walks every code from 0 to 255: 21 + 36 + 20 = 77 of them have a name and 20 are function keys,
// so a duplicate or lost table entry changes a count. A code beyond that range has no name.
TEST(KeyName, TablesHoldEveryCodeOnce) {
    int named = 0;
    int functions = 0;
    for (quint32 code = 0; code < 256; ++code) {
        named += KeyName::of(code).has_value();
        functions += KeyName::isFunction(code);
    }
    EXPECT_EQ(named, 21 + 36 + 20);
    EXPECT_EQ(functions, 20);
    EXPECT_EQ(KeyName::of(65535), std::nullopt);
    EXPECT_EQ(KeyName::of(117), QStringLiteral("Delete"));
    EXPECT_EQ(KeyName::of(29), QStringLiteral("0"));
    EXPECT_EQ(KeyName::of(90), QStringLiteral("F20"));
    EXPECT_EQ(KeyName::of(64), QStringLiteral("F17"));
    EXPECT_FALSE(KeyName::isFunction(49));
}

// Entry i of digits is the key named i + 1, so index 0 holds the key named "1".
TEST(KeyCode, PanelKeysAndTheCalculatorTable) {
    EXPECT_EQ(KeyCode::escape, 53u);
    EXPECT_EQ(KeyCode::digits[0], 18u);
    EXPECT_EQ(KeyCode::digits[8], 25u);
    for (size_t i = 0; i < KeyCode::digits.size(); ++i) {
        EXPECT_EQ(KeyName::of(KeyCode::digits[i]), QString::number(i + 1));
    }

    // The calculator table has 42 entries; indices 0 to 9 and 10 to 19 each run from a key typing
    // "0" to one typing "9", and later entries add Shift for symbols such as "+", "%" and ")". The
    // loop below requires each code and modifier pair to occur once, so one key press never has
    // two meanings.
    const auto& keys = KeyCode::calculator();
    ASSERT_EQ(keys.size(), 42);
    using K = KeyCode::CalcKey;
    const quint32 shift = HotKeyCombo::shift;
    EXPECT_EQ(keys[0], (K{29, 0, u'0'}));
    EXPECT_EQ(keys[9], (K{25, 0, u'9'}));
    EXPECT_EQ(keys[10], (K{82, 0, u'0'}));
    EXPECT_EQ(keys[19], (K{92, 0, u'9'}));
    EXPECT_EQ(keys[20], (K{47, 0, u','}));
    EXPECT_EQ(keys[22], (K{65, 0, u','}));
    EXPECT_EQ(keys[25], (K{69, 0, u'+'}));
    EXPECT_EQ(keys[28], (K{67, 0, u'*'}));
    EXPECT_EQ(keys[32], (K{76, 0, u'='}));
    EXPECT_EQ(keys[33], (K{51, 0, QChar(0x0008)}));
    EXPECT_EQ(keys[35], (K{8, 0, u'C'}));
    EXPECT_EQ(keys[36], (K{45, 0, u'n'}));
    EXPECT_EQ(keys[37], (K{24, shift, u'+'}));
    EXPECT_EQ(keys[38], (K{23, shift, u'%'}));
    EXPECT_EQ(keys[41], (K{29, shift, u')'}));
    // One meaning per key and modifier.
    QSet<std::pair<quint32, quint32>> seen;
    for (const auto& key : keys) {
        EXPECT_FALSE(seen.contains({key.code, key.modifiers})) << key.code;
        seen.insert({key.code, key.modifiers});
    }
}
