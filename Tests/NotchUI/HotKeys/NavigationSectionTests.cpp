/*
 * Checks the navigation settings section in several ways. It tests which warning the section picks
 * for the panel and dictation keys, its suggestion chips filtered by keys the desktop holds, and
 * that its switches and start-page picker write through to Appearance. The section takes a reader
 * function for the system's assignments and emits systemKeysRead once it has them. make() waits
 * for that signal so the chips reflect the fixture's systemKeys. Appearance is the shared
 * instance, and the model's conflict flags come from a ModelHarness, so tests change warnings by
 * setting those flags on the live model.
 */
#include "../Design/ViewTesting.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/Support/L10n.h"
#include "NotchUI/Design/WindowChrome.h"
#include "NotchUI/Settings/HotKeyField.h"
#include "NotchUI/Settings/NavigationSection.h"
#include "NotchUI/Settings/SettingsDivider.h"
#include "NotchUI/Settings/SettingsLabel.h"
#include "NotchUI/Settings/SettingsRow.h"
#include "NotchUI/Settings/SettingsRowText.h"
#include "NotchUI/Settings/SettingsSwitch.h"

#include "ModelHarness.h"
#include "TextFit.h"

#include <QComboBox>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

using Assignment = SystemHotKeys::Assignment;

// The combos the chip lists are built from. Modifier masks are written raw, and storage() prints
// them in decimal before the key code, so 0x900 shows as "2304:45" and 0x1800 as "6144:49".
const HotKeyCombo optCmdN{45, 0x900};
const HotKeyCombo ctlOptSpace{49, 0x1800};
const HotKeyCombo ctlOptBackslash{42, 0x1800};
const HotKeyCombo f13{105, 0};
const HotKeyCombo ctlOptJ{38, 0x1800};
const HotKeyCombo f14{107, 0};

// Turns a combo into the system-assignment form the reader returns, so tests can list which combos
// the desktop holds.
Assignment taken(const HotKeyCombo& combo) {
    return {combo.keyCode, combo.modifiers};
}

class NavigationSectionTest : public ::testing::Test {
protected:
    AppearanceReset reset;
    ModelHarness harness{0};
    Appearance& appearance = Appearance::shared();
    // make() copies it into the reader lambda by value, so a change made after a section is built
    // does not reach that section.
    QSet<Assignment> systemKeys;

    std::unique_ptr<NavigationSection> make() {
        auto section = std::make_unique<NavigationSection>(appearance, harness.model,
                                                           [keys = systemKeys] { return keys; });
        waitForKeys(*section);
        return section;
    }
    // Blocks until the section reports that it has read the system keys, for up to 20 seconds.
    // EXPECT rather than ASSERT lets a timeout be reported while the test goes on.
    static void waitForKeys(NavigationSection& section) {
        QSignalSpy spy(&section, &NavigationSection::systemKeysRead);
        EXPECT_TRUE(spy.count() > 0 || spy.wait(20000));
    }
    // Lists a suggestion row as storage strings in chip order, with "*" after the selected chip;
    // with ctlOptSpace as the current key its chip reads "6144:49*".
    static QStringList chips(HotKeySuggestionRow* row) {
        QStringList out;
        for (HotKeyChip* chip : row->chips()) {
            out << chip->combo().storage() + (chip->isSelected() ? "*" : "");
        }
        return out;
    }
};

} // namespace

// KeyFacts fields are given in order: the panel key, the dictation key, the panel conflict flag,
// the dictation conflict flag, whether dictation is available, and the system's assignments. The
// table pins two rules of precedence. A key the system holds outranks a conflict. The same key on
// both outranks dictation being off or the key being held by the system.
TEST_F(NavigationSectionTest, WarningOrder) {
    using Facts = NavigationSection::KeyFacts;
    const QSet<Assignment> system{taken(ctlOptSpace)};
    struct Case {
        const char* name;
        Facts facts;
        std::optional<QString> panel, voice;
    };
    const QString panelSystem =
        "Это сочетание занято самой системой — панель по нему не откроется. Выберите другое.";
    const QString busy =
        "Это сочетание занято другим приложением — система его не отдала. Выберите другое.";
    const QString same = "Это сочетание уже открывает панель. Одно нажатие не может делать два "
                         "дела — диктовка по нему не начнётся.";
    const QString off = "Диктовка сейчас недоступна — включите её в разделе «Модули», иначе "
                        "нажатие ничего не сделает.";
    const QString voiceSystem =
        "Это сочетание занято самой системой — диктовка по нему не начнётся. Выберите другое.";
    const std::vector<Case> cases{
        {"nothing set",
         {std::nullopt, std::nullopt, false, false, true, system},
         std::nullopt,
         std::nullopt},
        {"system key beats the conflict",
         {ctlOptSpace, std::nullopt, true, false, true, system},
         panelSystem,
         std::nullopt},
        {"conflict without a key",
         {std::nullopt, std::nullopt, true, false, true, system},
         busy,
         std::nullopt},
        {"same beats off and system",
         {ctlOptSpace, ctlOptSpace, false, true, false, system},
         panelSystem,
         same},
        {"dictation off", {optCmdN, ctlOptSpace, false, false, false, system}, std::nullopt, off},
        {"dictation key taken",
         {optCmdN, ctlOptSpace, false, true, true, system},
         std::nullopt,
         voiceSystem},
        {"dictation conflict", {optCmdN, f13, false, true, true, system}, std::nullopt, busy},
        {"only the busy warning without a dictation key",
         {std::nullopt, std::nullopt, false, true, false, system},
         std::nullopt,
         busy},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NavigationSection::panelWarning(c.facts), c.panel) << c.name;
        EXPECT_EQ(NavigationSection::voiceWarning(c.facts), c.voice) << c.name;
    }
}

// Each case sets the system keys and both hot keys, then builds a fresh section. Taken combos
// vanish from both rows, and the dictation row also leaves out the panel's current key. In "five
// taken" only f14 is free and it is the panel key, so the panel row shows just "0:107*" and the
// dictation row is empty.
TEST_F(NavigationSectionTest, FreeListsAndChips) {
    struct Case {
        const char* name;
        QSet<Assignment> system;
        std::optional<HotKeyCombo> panel, voice;
        QStringList panelChips, voiceChips;
    };
    const std::vector<Case> cases{
        {"nothing taken",
         {},
         std::nullopt,
         std::nullopt,
         {"2304:45", "6144:49", "6144:42", "0:105"},
         {"2304:45", "6144:49", "6144:42", "0:105"}},
        {"panel key chosen from the list",
         {},
         ctlOptSpace,
         std::nullopt,
         {"2304:45", "6144:49*", "6144:42", "0:105"},
         {"2304:45", "6144:42", "0:105"}},
        {"the dictation key is still offered to the panel",
         {},
         std::nullopt,
         optCmdN,
         {"2304:45", "6144:49", "6144:42", "0:105"},
         {"2304:45*", "6144:49", "6144:42", "0:105"}},
        {"five taken",
         {taken(optCmdN), taken(ctlOptSpace), taken(ctlOptBackslash), taken(f13), taken(ctlOptJ)},
         f14,
         std::nullopt,
         {"0:107*"},
         {}},
        {"all six taken",
         {taken(optCmdN), taken(ctlOptSpace), taken(ctlOptBackslash), taken(f13), taken(ctlOptJ),
          taken(f14)},
         std::nullopt,
         std::nullopt,
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        systemKeys = c.system;
        appearance.setHotKey(c.panel);
        appearance.setVoiceHotKey(c.voice);
        auto section = make();
        // Shown at a tall size so the isVisible checks reflect the section's own hiding of empty
        // rows, not an unshown parent.
        section->resize(640, 1400);
        section->show();
        EXPECT_EQ(chips(section->panelSuggestions()), c.panelChips);
        EXPECT_EQ(chips(section->voiceSuggestions()), c.voiceChips);
        // An empty row must be hidden along with its divider, and a row with chips shown with it.
        EXPECT_EQ(section->panelSuggestions()->isVisible(), !c.panelChips.isEmpty());
        EXPECT_EQ(section->panelSuggestionDivider()->isVisible(), !c.panelChips.isEmpty());
        EXPECT_EQ(section->voiceSuggestions()->isVisible(), !c.voiceChips.isEmpty());
        EXPECT_EQ(section->voiceSuggestionDivider()->isVisible(), !c.voiceChips.isEmpty());
    }
}

TEST_F(NavigationSectionTest, ChipsAssignAndSelectionFollowsTheCombination) {
    auto section = make();
    // In the default list, index 2 is Control-Option-Backslash and index 0 is Option-Command-N.
    section->panelSuggestions()->chips()[2]->click();
    EXPECT_EQ(appearance.hotKey(), ctlOptBackslash);
    EXPECT_EQ(chips(section->panelSuggestions()),
              QStringList({"2304:45", "6144:49", "6144:42*", "0:105"}));
    // Picking the selected chip again keeps the key.
    section->panelSuggestions()->chips()[2]->click();
    EXPECT_EQ(appearance.hotKey(), ctlOptBackslash);
    // The panel key is picked for dictation in the panel card? No: only in its own card.
    section->voiceSuggestions()->chips()[0]->click();
    EXPECT_EQ(appearance.voiceHotKey(), optCmdN);
    // Picking the dictation key as the panel key makes the dictation card warn.
    harness.model.voiceToggleHandler = [] {};
    section->panelSuggestions()->chips()[0]->click();
    EXPECT_TRUE(section->voiceWarningLabel()->isVisibleTo(section.get()));
    EXPECT_TRUE(section->voiceWarningLabel()->text().startsWith("Это сочетание уже открывает"));
    // The panel field's label now shows optCmdN, since the chip made it the panel key.
    EXPECT_EQ(section->panelField()->label(), optCmdN.display());
}

// Every switch is clicked twice. The first click must move both the setting and the checked state
// away from the default, and the second click must restore the setting.
TEST_F(NavigationSectionTest, SwitchesAndStartPageWrite) {
    // Each switch shows and writes its own setting, off and on again from the defaults.
    const struct {
        QString title;
        std::function<bool()> read;
        bool byDefault;
    } expected[] = {
        {"Свайп двумя пальцами", [&] { return isEnabled(appearance.swipe()); }, true},
        {"↑ и перетаскивание вверх закрывают", [&] { return appearance.verticalGesture(); }, true},
        {"Стрелки ← и →", [&] { return appearance.arrowKeys(); }, true},
        {"Цифры", [&] { return appearance.numberKeys(); }, true},
        {"Колесо мыши", [&] { return appearance.scrollPaging(); }, true},
        {"Листать вкладки", [&] { return appearance.tabPaging(); }, true},
        {"Листать по кругу", [&] { return appearance.wrapsPages(); }, false},
    };
    auto section = make();
    const QList<SettingsRow*>& rows = section->switchRows();
    // Rows are matched to the table by index, so the section must list exactly these switches in
    // this order.
    ASSERT_EQ(rows.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const auto& e = expected[i];
        const std::string what = e.title.toStdString();
        SettingsSwitch* toggle = rows[qsizetype(i)]->toggleSwitch();
        EXPECT_EQ(toggle->accessibleName(), e.title) << i;
        EXPECT_EQ(toggle->isChecked(), e.byDefault) << what;
        toggle->click();
        EXPECT_EQ(e.read(), !e.byDefault) << what;
        EXPECT_EQ(toggle->isChecked(), !e.byDefault) << what;
        toggle->click();
        EXPECT_EQ(e.read(), e.byDefault) << what;
    }

    QComboBox* start = section->startRow()->picker();
    EXPECT_EQ(start->currentText(), "Последняя открытая");
    const int shelf = start->findData("shelf");
    start->setCurrentIndex(shelf);
    // setCurrentIndex alone does not emit activated, which Qt emits only for a user's choice, so
    // the signal is emitted by hand to run the section's handler.
    emit start->activated(shelf);
    EXPECT_EQ(appearance.startPage(), StartPage::shelf);
    // With no panel key and no conflict set, no warning shows and the field reads as off.
    EXPECT_FALSE(section->panelWarningLabel()->isVisibleTo(section.get()));
    EXPECT_EQ(section->panelField()->label(), "Выключена");
}

// This desktop cannot click the trackpad: no switch offers it, in either language, and the
// stored choice keeps its value.
TEST_F(NavigationSectionTest, NoTrackpadFeedbackSwitch) {
    LanguageReset language;
    for (const L10n::Language lang : {L10n::Language::russian, L10n::Language::english}) {
        L10n::setLanguage(lang);
        // Haptics is set false before each section is built and must still be false afterwards, so
        // building the section does not write it.
        appearance.setHaptics(false);
        auto section = make();
        // The title is looked up through L10n in the current language, with the Russian text as
        // fallback. No widget's accessible name and no row title may equal it.
        const QString title =
            L10n::text(QStringLiteral("navigation.haptics"), QStringLiteral("Отклик трекпада"));
        for (QWidget* widget : section->findChildren<QWidget*>()) {
            EXPECT_NE(widget->accessibleName(), title);
        }
        for (SettingsRowText* text : section->findChildren<SettingsRowText*>()) {
            EXPECT_NE(text->title(), title);
        }
        EXPECT_FALSE(appearance.haptics());
    }
}

// Flags set on the model after the section is built must show or hide the warnings at once,
// without rebuilding the section.
TEST_F(NavigationSectionTest, ConflictFlagsShowAsTheyChange) {
    auto section = make();
    EXPECT_FALSE(section->panelWarningLabel()->isVisibleTo(section.get()));
    harness.model.setHotKeyConflict(true);
    EXPECT_TRUE(section->panelWarningLabel()->isVisibleTo(section.get()));
    harness.model.setVoiceHotKeyConflict(true);
    EXPECT_TRUE(section->voiceWarningLabel()->isVisibleTo(section.get()));
    harness.model.setHotKeyConflict(false);
    EXPECT_FALSE(section->panelWarningLabel()->isVisibleTo(section.get()));
}

TEST_F(NavigationSectionTest, NeverWaitsForTheDesktopsShortcuts) {
    // A reader that takes a long time does not hold the section up. The reader runs on a queue
    // that outlives this test: it shares its flag rather than reading this frame, and the flag is
    // raised on every way out, so the reader neither reads a dead frame nor waits forever.
    const auto release = std::make_shared<std::atomic<bool>>(false);
    const auto raise = qScopeGuard([release] { *release = true; });
    NavigationSection section(appearance, harness.model, [release] {
        while (!*release) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return QSet<Assignment>{taken(optCmdN)};
    });
    // Right after construction, nothing is known to be taken, and the panel row holds the default
    // four chips.
    EXPECT_TRUE(section.taken().isEmpty());
    EXPECT_EQ(section.panelSuggestions()->chips().size(), 4);
    QSignalSpy spy(&section, &NavigationSection::systemKeysRead);
    *release = true;
    ASSERT_TRUE(spy.wait(20000));
    EXPECT_EQ(section.panelSuggestions()->chips().first()->combo(), ctlOptSpace);
}

TEST_F(NavigationSectionTest, Snapshots) {
    struct Case {
        const char* name;
        bool dark;
        L10n::Language language;
    };
    // Panel and dictation share ctlOptSpace while the system holds optCmdN. Both snapshots
    // therefore show the same-key warning on the dictation card and a chip list without optCmdN.
    systemKeys = {taken(optCmdN)};
    appearance.setHotKey(ctlOptSpace);
    appearance.setVoiceHotKey(ctlOptSpace);
    harness.model.setHotKeyConflict(false);
    for (const Case& c : {Case{"settings-navigation-dark-ru", true, L10n::Language::russian},
                          Case{"settings-navigation-light-en", false, L10n::Language::english}}) {
        L10n::setLanguage(c.language);
        appearance.setTheme(c.dark ? NotchTheme::black : NotchTheme::system);
        appearance.setSystemIsDark(c.dark);
        QWidget window;
        WindowChrome::apply(&window);
        auto section = make();
        section->setParent(&window);
        section->setGeometry(0, 0, 640, section->sizeHint().height() + 40);
        window.resize(section->size());
        window.show();
        EXPECT_TRUE(
            saveSnapshot(render(window, c.dark ? Qt::black : QColor(247, 247, 247)), c.name));
        // Destroyed explicitly while the window still exists, and the language goes back to
        // Russian for the next case and for later tests.
        section.reset();
        L10n::setLanguage(L10n::Language::russian);
    }
}

TEST_F(NavigationSectionTest, DesktopBindingsFromGsettingsShowAsTaken) {
    // The desktop's own settings, kept in a key file under the test's private config folder.
    qputenv("GSETTINGS_BACKEND", "keyfile");
    qunsetenv("GSETTINGS_SCHEMA_DIR");
    ASSERT_EQ(QProcess::execute(QStringLiteral("/usr/bin/gsettings"),
                                {QStringLiteral("set"),
                                 QStringLiteral("org.gnome.desktop.wm.keybindings"),
                                 QStringLiteral("minimize"), QStringLiteral("['<Super><Alt>n']")}),
              0);
    // The panel key is set to the combination the desktop now holds. The section must both drop it
    // from the chips and warn that the system holds it.
    appearance.setHotKey(optCmdN);
    // This uses the real SystemHotKeys::current(), which must turn the desktop's '<Super><Alt>n'
    // binding into optCmdN's assignment.
    NavigationSection section(appearance, harness.model, [] { return SystemHotKeys::current(); });
    QSignalSpy read(&section, &NavigationSection::systemKeysRead);
    ASSERT_TRUE(read.wait(20000));
    EXPECT_TRUE(section.taken().contains(taken(optCmdN)));
    // With "2304:45" taken, the panel list starts at "6144:49".
    EXPECT_EQ(chips(section.panelSuggestions()).first(), "6144:49");
    EXPECT_FALSE(chips(section.panelSuggestions()).contains("2304:45"));
    EXPECT_TRUE(
        section.panelWarningLabel()->text().startsWith("Это сочетание занято самой системой"));
    qunsetenv("GSETTINGS_BACKEND");
}
