#include "NotchCore/Support/L10n.h"
#include "QtPrinters.h"
#include "SourceTexts.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

using namespace quillmere;

namespace {

struct LanguageGuard {
    ~LanguageGuard() { L10n::setLanguage(L10n::Language::russian); }
};

} // namespace

TEST(L10n, RussianIsTheDefaultAndEnglishComesFromTheTable) {
    LanguageGuard guard;
    L10n::setLanguage(L10n::Language::russian);
    EXPECT_EQ(L10n::text("time.now", "сейчас"), QStringLiteral("сейчас"));
    L10n::setLanguage(L10n::Language::english);
    EXPECT_EQ(L10n::text("time.now", "сейчас"), QStringLiteral("now"));
    // A key the table lacks falls back to the Russian text.
    EXPECT_EQ(L10n::text("test.absent.key", "нет"), QStringLiteral("нет"));
    EXPECT_EQ(L10n::format("load.perSecond", "%1/с", {"3 MB"}), QStringLiteral("3 MB/s"));
}

TEST(L10n, FormatPutsEveryArgumentInOnce) {
    LanguageGuard guard;
    L10n::setLanguage(L10n::Language::russian);
    const struct {
        const char* pattern;
        QStringList args;
        const char* expected;
    } cases[] = {
        {"«%1» и «%2»", {"Вкл %2", "Выкл"}, "«Вкл %2» и «Выкл»"},
        {"%2 после %1", {"a", "b"}, "b после a"},
        {"%1%%1", {"x"}, "x%x"},
        {"нет %3 и 50 %", {"a"}, "нет %3 и 50 %"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(L10n::format("test.absent.key", QString::fromUtf8(c.pattern), c.args),
                  QString::fromUtf8(c.expected))
            << c.pattern;
    }
}

TEST(L10n, ResolvesTheStoredSetting) {
    using L = L10n::Language;
    const struct {
        const char* setting;
        QStringList preferred;
        L expected;
    } cases[] = {
        {"ru", {"en-US"}, L::russian},
        {"en", {"ru-RU"}, L::english},
        {"system", {"de-DE", "en-GB", "ru"}, L::english},
        {"system", {"ru_RU", "en"}, L::russian},
        {"system", {"de-DE"}, L::russian},
        {"system", {}, L::russian},
        {"bogus", {"en"}, L::english},
        {"system", {"rue"}, L::russian},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(L10n::resolve(QString::fromLatin1(c.setting), c.preferred), c.expected)
            << c.setting;
    }
}

// Every key the code looks up must have an English text.
TEST(L10n, EveryKeyUsedInTheSourcesHasAnEnglishText) {
    ASSERT_TRUE(QFileInfo(test::SourceTexts::sourceFolder()).isDir())
        << test::SourceTexts::sourceFolder().toStdString();
    QSet<QString> missing;
    int seen = 0;
    for (const test::SourceText& text : test::SourceTexts::all()) {
        ++seen;
        if (!L10n::englishText(text.key)) {
            missing.insert(text.key);
        }
    }
    EXPECT_GT(seen, 0);
    EXPECT_TRUE(missing.isEmpty()) << QStringList(missing.values()).join(", ").toStdString();
}

// A key in two tables shows only one of its texts; the other would be edited in vain.
TEST(L10n, EveryEnglishKeyLivesInOneTable) {
    QHash<QString, QString> tableOf;
    QStringList twice;
    for (const test::EnglishText& text : test::SourceTexts::english()) {
        const auto it = tableOf.constFind(text.key);
        if (it != tableOf.constEnd()) {
            twice << QStringLiteral("%1 (%2, %3)").arg(text.key, *it, text.table);
        }
        tableOf.insert(text.key, text.table);
    }
    EXPECT_FALSE(tableOf.isEmpty());
    EXPECT_TRUE(twice.isEmpty()) << twice.join(QLatin1Char('\n')).toStdString();
}

TEST(L10n, TheScannerReadsDefaultsAsTheCompilerJoinsThem) {
    const QString code = QStringLiteral(
        "L10n::text(QStringLiteral(\"a.one\"), QStringLiteral(\"Первая \"\n \"часть\"));\n"
        "L10n::format(\"a.two\", u8\"«%1» \\\"x\\\", y\", {name(\"z\"), ','});\n"
        "L10n::text(key, fallback);\n"
        "L10n::text(\"a.three\", someText()).arg(\"not this\");\n");
    const QList<test::SourceText> found = test::SourceTexts::scan(QStringLiteral("x.cpp"), code);
    ASSERT_EQ(found.size(), 3);
    QHash<QString, QString> byKey;
    for (const auto& text : found) {
        byKey.insert(text.key, text.russian);
    }
    EXPECT_EQ(byKey.value(QStringLiteral("a.one")), QStringLiteral("Первая часть"));
    EXPECT_EQ(byKey.value(QStringLiteral("a.two")), QStringLiteral("«%1» \"x\", y"));
    EXPECT_EQ(byKey.value(QStringLiteral("a.three")), QString());
}

namespace {

// Words that belong to another platform's products, settings or keys, or to a spelling the
// English texts do not use. Russian defaults and English texts must hold none of them.
struct ForeignWord {
    const char* pattern;
    const char* what;
    bool englishOnly = false;
};

const ForeignWord foreignWords[] = {
    {R"(\bMac(Book)?\b|\bmacOS\b|\bMacBook)", "a computer or system of another maker"},
    {R"(\biPhone\b|\biPad\b|\bSiri\b|\bApple\b|\biCloud\b)", "another maker's products"},
    {"[\u2318\u2325\u2303\u21E7]", "modifier glyphs of another keyboard"},
    {R"(Центр\w* уведомлений|Notification Cent(er|re))", "another system's notification centre"},
    {R"(Напоминани|\bReminders\b)", "another system's task program"},
    {R"((?i)полн\w* доступ\w* к диску|full disk access)", "a permission this desktop lacks"},
    {R"((?i)систем\w* настро|настройк\w* систем|System (Settings|Preferences))",
     "another system's settings program"},
    {R"(\bFinder\b|\bDock\b|\bSpotlight\b|\bLaunchpad\b)", "another system's shell"},
    {R"((?i)menu bar|меню-бар|строк\w* меню)", "a menu bar this desktop does not have"},
    {R"(Быстры\w* команд|Shortcuts app)", "another system's shortcuts program"},
    {R"((?i)\bfavorit)", "the spelling the English texts do not use (favourite)", true},
};

// The first foreign word in `text`: what matched and what it is.
std::optional<std::pair<QString, QString>> foreignWord(const QString& text, bool english) {
    static const auto patterns = [] {
        std::vector<QRegularExpression> out;
        for (const ForeignWord& word : foreignWords) {
            out.emplace_back(QString::fromUtf8(word.pattern),
                             QRegularExpression::UseUnicodePropertiesOption);
        }
        return out;
    }();
    for (size_t i = 0; i < patterns.size(); ++i) {
        if (foreignWords[i].englishOnly && !english) {
            continue;
        }
        const auto match = patterns[i].match(text);
        if (match.hasMatch()) {
            return std::pair{match.captured(0), QString::fromUtf8(foreignWords[i].what)};
        }
    }
    return std::nullopt;
}

} // namespace

// The texts of both languages speak of this desktop.
TEST(L10n, TextsNameNoOtherPlatform) {
    QStringList found;
    const auto check = [&](const QString& text, bool english, const QString& where) {
        if (const auto word = foreignWord(text, english)) {
            found << QStringLiteral("%1: «%2» (%3)").arg(where, word->first, word->second);
        }
    };
    for (const auto& text : test::SourceTexts::all()) {
        check(text.russian, false,
              QStringLiteral("%1:%2 %3").arg(text.file).arg(text.line).arg(text.key));
    }
    for (const auto& text : test::SourceTexts::english()) {
        check(text.text, true, text.table + QLatin1Char(' ') + text.key);
    }
    EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
}

TEST(L10n, TheWordSearchCatchesEachWord) {
    // One text per word, in the language it is looked for in.
    const struct {
        const char* text;
        bool english;
    } cases[] = {
        {"Считается на этом Mac, без сети.", false},
        {"Always the built-in display of the MacBook.", true},
        {"в Напоминаниях на iPhone и у Siri", false},
        {"Добавьте ⌘, ⌥ или ⌃", false},
        {"базу Центра уведомлений", false},
        {"Нужен полный доступ к диску.", false},
        {"Needs full disk access.", true},
        {"Откройте «Системные настройки»", false},
        {"the screen that has the menu bar", true},
        {"Экран, на котором сейчас меню-бар.", false},
        {"Создайте в приложении «Быстрые команды»", false},
        {"Favorites only", true},
        {"Open System Settings", true},
        {"Tasks from Reminders", true},
        {"banners of the Notification Center", true},
        {"Keep it in the Dock or the Finder", true},
        {"In the Shortcuts app, create two shortcuts", true},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(foreignWord(QString::fromUtf8(c.text), c.english)) << c.text;
    }
    // And lets this desktop's words through.
    for (const char* text :
         {"Считается на этом компьютере, без сети.", "нажмите Ctrl+V", "Favourites only",
          "Машина под нагрузкой", "Macro", "Ctrl+Alt+Space"}) {
        EXPECT_FALSE(foreignWord(QString::fromUtf8(text), true)) << text;
    }
}
