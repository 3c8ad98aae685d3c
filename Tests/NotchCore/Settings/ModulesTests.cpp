/*
 * Checks the enumerations behind the notch modules, their tabs and the app language. It covers
 * exact raw values, the fixed order of the modules, and the one-to-one link between each module
 * and a notch page. It also covers which tabs each module holds, and that titles follow the
 * current L10n language at the moment they are read.
 */
#include "NotchCore/Settings/AppLanguage.h"
#include "NotchCore/Settings/ModuleTab.h"
#include "NotchCore/Settings/NotchModule.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Support/MemoryDefaultsStore.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace quillmere;

// Raw values match only the exact text; a differently cased or prefixed value, or a regional code,
// gives nullopt.
TEST(NotchModule, RawValuesAreExact) {
    EXPECT_EQ(fromRawValue<NotchModule>(QStringLiteral("media")), NotchModule::media);
    EXPECT_EQ(fromRawValue<NotchModule>(QStringLiteral("Media")), std::nullopt);
    EXPECT_EQ(fromRawValue<ModuleTab>(QStringLiteral("timer")), ModuleTab::timer);
    EXPECT_EQ(fromRawValue<ModuleTab>(QStringLiteral("tools.timer")), std::nullopt);
    EXPECT_EQ(fromRawValue<AppLanguage>(QStringLiteral("en")), AppLanguage::en);
    EXPECT_EQ(fromRawValue<AppLanguage>(QStringLiteral("en-US")), std::nullopt);
    QStringList ids;
    // allCases yields the modules in this fixed order, which the page test below ties to page
    // numbers.
    for (NotchModule module : allCases<NotchModule>()) {
        ids << id(module);
    }
    EXPECT_EQ(ids, (QStringList{"media", "calendar", "planner", "control", "shelf", "tools",
                                "notifications", "voice", "notes"}));
}

// A module's page has the same integer as the module and owner() maps it back, so the nine pages
// follow module order; 9 and -1 fall outside and give nullopt.
TEST(NotchModule, EachModuleOwnsThePageAtItsPosition) {
    for (NotchModule module : allCases<NotchModule>()) {
        EXPECT_EQ(static_cast<int>(page(module)), static_cast<int>(module));
        EXPECT_EQ(owner(page(module)), module);
    }
    EXPECT_EQ(owner(NotchPage::player), NotchModule::media);
    EXPECT_EQ(owner(NotchPage::notes), NotchModule::notes);
    EXPECT_EQ(notchPage(3), NotchPage::control);
    EXPECT_EQ(notchPage(9), std::nullopt);
    EXPECT_EQ(notchPage(-1), std::nullopt);
}

TEST(NotchModule, TabsBelongToTheirModules) {
    for (NotchModule module :
         {NotchModule::media, NotchModule::calendar, NotchModule::control,
          NotchModule::notifications, NotchModule::voice, NotchModule::notes}) {
        EXPECT_TRUE(tabs(module).isEmpty()) << id(module).toStdString();
    }
    EXPECT_EQ(tabs(NotchModule::tools),
              (QList<ModuleTab>{ModuleTab::calculator, ModuleTab::timer, ModuleTab::load}));
    EXPECT_EQ(tabs(NotchModule::shelf), (QList<ModuleTab>{ModuleTab::files, ModuleTab::clipboard}));
    EXPECT_EQ(tabs(NotchModule::planner), (QList<ModuleTab>{ModuleTab::tasks, ModuleTab::day}));
    EXPECT_EQ(module(ModuleTab::day), NotchModule::planner);
}

// The language is global state: it is switched to English midway and set back to Russian at the
// end so later tests still see Russian texts.
TEST(NotchModule, TextsAreLookedUpOnEveryRead) {
    EXPECT_EQ(title(NotchModule::media), QStringLiteral("Плеер"));
    EXPECT_EQ(symbol(NotchModule::control), QStringLiteral("slider.horizontal.3"));
    EXPECT_EQ(title(ModuleTab::calculator), QStringLiteral("Счёт"));
    EXPECT_EQ(symbol(ModuleTab::load), QStringLiteral("gauge.with.dots.needle.33percent"));
    EXPECT_EQ(title(AppLanguage::system), QStringLiteral("Как в системе"));
    L10n::setLanguage(L10n::Language::english);
    EXPECT_EQ(title(NotchModule::media), QStringLiteral("Player"));
    EXPECT_EQ(summary(NotchModule::shelf),
              QStringLiteral("Files at hand and the clipboard history."));
    EXPECT_EQ(title(ModuleTab::calculator), QStringLiteral("Calc"));
    EXPECT_EQ(title(AppLanguage::ru), QStringLiteral("Русский"));
    L10n::setLanguage(L10n::Language::russian);
    EXPECT_EQ(title(AppLanguage::en), QStringLiteral("English"));
    EXPECT_EQ(title(NotchPage::tools), QStringLiteral("Инструменты"));
}

// preferredLanguages returns the list stored under AppleLanguages when it is non-empty and the
// desktop list otherwise, so an empty stored list behaves like a missing one.
TEST(AppLanguage, CodesAndThePreferredList) {
    EXPECT_EQ(codes(AppLanguage::system), std::nullopt);
    EXPECT_EQ(codes(AppLanguage::ru), QStringList{"ru"});
    EXPECT_EQ(codes(AppLanguage::en), QStringList{"en"});

    MemoryDefaultsStore store;
    const QStringList desktop{QStringLiteral("de-DE"), QStringLiteral("en-GB")};
    EXPECT_EQ(preferredLanguages(store, desktop), desktop);
    store.setValue(QStringLiteral("AppleLanguages"), QStringList{QStringLiteral("ru")});
    EXPECT_EQ(preferredLanguages(store, desktop), QStringList{"ru"});
    store.setValue(QStringLiteral("AppleLanguages"), QStringList{});
    EXPECT_EQ(preferredLanguages(store, desktop), desktop);
}
