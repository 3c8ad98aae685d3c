/*
 * Tests the L10n lookup: the Russian text given at the call is the default, and English comes from
 * a table by key. format puts each %n argument in once, and resolve picks a language from a stored
 * setting and a preferred-language list. It also tests the SourceTexts scanner, which collects
 * keys and Russian defaults from the sources. Further tests check that each found key has an
 * English text in exactly one table, and that a word search finds no other platform's words in
 * either language. The language is global, so LanguageGuard puts Russian back after each test.
 */
#include "NotchCore/Support/L10n.h"
#include "PlatformWords.h"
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
    // Resets on destruction, so whichever way a test ends, English is not left set for the next
    // one.
    ~LanguageGuard() { L10n::setLanguage(L10n::Language::russian); }
};

} // namespace

TEST(L10n, RussianIsTheDefaultAndEnglishComesFromTheTable) {
    LanguageGuard guard;
    L10n::setLanguage(L10n::Language::russian);
    // With Russian set, the text passed at the call is returned as is.
    EXPECT_EQ(L10n::text("time.now", "сейчас"), QStringLiteral("сейчас"));
    L10n::setLanguage(L10n::Language::english);
    EXPECT_EQ(L10n::text("time.now", "сейчас"), QStringLiteral("now"));
    // A key the table lacks falls back to the Russian text.
    EXPECT_EQ(L10n::text("test.absent.key", "нет"), QStringLiteral("нет"));
    // In English the table's pattern is used, and "3 MB" goes in for %1.
    EXPECT_EQ(L10n::format("load.perSecond", "%1/с", {"3 MB"}), QStringLiteral("3 MB/s"));
}

TEST(L10n, FormatPutsEveryArgumentInOnce) {
    LanguageGuard guard;
    L10n::setLanguage(L10n::Language::russian);
    // An argument holding "%2" is not expanded again. "%1%%1" with "x" gives "x%x". An unmatched
    // "%3" and a lone "%" stay as written.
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
        // The absent key makes format use the pattern passed here, since a missing key falls back
        // to the Russian text.
        EXPECT_EQ(L10n::format("test.absent.key", QString::fromUtf8(c.pattern), c.args),
                  QString::fromUtf8(c.expected))
            << c.pattern;
    }
}

TEST(L10n, ResolvesTheStoredSetting) {
    using L = L10n::Language;
    // An explicit "ru" or "en" wins over the list. For "system", whichever of ru or en comes first
    // in the list decides: "de-DE", "en-GB", "ru" gives English, and neither or an empty list
    // gives Russian. "ru_RU" counts as ru while "rue" does not, and "bogus" with {"en"} gives
    // English.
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
    // Fails at once if the source folder is missing, rather than letting an empty scan pass the
    // check below.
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
    // Guards against a scan that found nothing and so reported nothing missing.
    EXPECT_GT(seen, 0);
    EXPECT_TRUE(missing.isEmpty()) << QStringList(missing.values()).join(", ").toStdString();
}

// A key in two tables shows only one of its texts; the other would be edited in vain.
TEST(L10n, EveryEnglishKeyLivesInOneTable) {
    // Maps each key to the first table it appeared in. A second sighting records the key with both
    // tables.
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
    // Three of the four calls yield a text. Adjacent literals are joined, escapes are undone, and
    // the call with a variable key is skipped. A default that is not a literal gives an empty
    // text.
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
    // "not this" is an argument to .arg, not the default, so a.three has no Russian text.
    EXPECT_EQ(byKey.value(QStringLiteral("a.three")), QString());
}

// The texts of both languages speak of this desktop.
TEST(L10n, TextsNameNoOtherPlatform) {
    QStringList found;
    // Records where the text came from, with the word found and its note. english selects which
    // language's entries apply.
    const auto check = [&](const QString& text, bool english, const QString& where) {
        if (const auto word = test::platformWords().find(text, english)) {
            found << QStringLiteral("%1: «%2» (%3)").arg(where, word->first, word->second);
        }
    };
    for (const auto& text : test::SourceTexts::all()) {
        // Russian defaults are checked by Russian rules and English table texts by English rules.
        check(text.russian, false,
              QStringLiteral("%1:%2 %3").arg(text.file).arg(text.line).arg(text.key));
    }
    for (const auto& text : test::SourceTexts::english()) {
        check(text.text, true, text.table + QLatin1Char(' ') + text.key);
    }
    EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
}

TEST(L10n, TheWordSearchFindsWordsStemsAndPhrases) {
    // A table of its own: the search works the same on any words.
    const test::WordSearch search({
        {{test::WordSearch::stemOf(QStringLiteral("~кофе"))}, QStringLiteral("a word in any case")},
        {{test::WordSearch::stemOf(QStringLiteral("Чайник*"))},
         QStringLiteral("a stem as written")},
        {{test::WordSearch::stemOf(QStringLiteral("Green")),
          test::WordSearch::stemOf(QStringLiteral("te*"))},
         QStringLiteral("a phrase")},
        {{test::WordSearch::stemOf(QStringLiteral("~лист")),
          test::WordSearch::stemOf(QStringLiteral("-")),
          test::WordSearch::stemOf(QStringLiteral("~чай"))},
         QStringLiteral("a hyphenated word")},
        {{test::WordSearch::stemOf(QStringLiteral("\u2615"))}, QStringLiteral("a glyph")},
        {{test::WordSearch::stemOf(QStringLiteral("~colour"))}, QStringLiteral("a spelling"), true},
    });
    // "~" matches a whole word in any case, so "Кофейник" misses "~кофе". "*" matches a stem case
    // for case, so "в чайниках" and the shorter "Чайни" miss. Several stems make a phrase whose
    // words must follow each other with only spaces between, so "Green, tea" and "tea green" miss.
    // "-" matches a hyphen. The entry marked true is found in the English check but not the
    // Russian one.
    const struct {
        const char* text;
        bool english;
        const char* found; // what it names; none: nothing
    } cases[] = {
        {"Налейте Кофе, пожалуйста.", false, "a word in any case"},
        {"кофе", false, "a word in any case"},
        {"Кофейник на плите", false, nullptr},
        {"В Чайниках вода", false, "a stem as written"},
        {"в чайниках вода", false, nullptr},
        {"Чайни", false, nullptr},
        {"Green  tea, please", true, "a phrase"},
        {"Green, tea", true, nullptr},
        {"tea green", true, nullptr},
        {"Лист-чай", false, "a hyphenated word"},
        {"Лист чай", false, nullptr},
        {"Нажмите \u2615 и пейте", false, "a glyph"},
        {"The Colour", true, "a spelling"},
        {"Цвет colour", false, nullptr},
    };
    for (const auto& c : cases) {
        const auto found = search.find(QString::fromUtf8(c.text), c.english);
        // A null expected name means no match, compared as an empty string.
        EXPECT_EQ(found ? found->second : QString(), QString::fromUtf8(c.found ? c.found : ""))
            << c.text;
    }
    // The platform's table lets this desktop's words through.
    for (const char* text :
         {"Считается на этом компьютере, без сети.", "нажмите Ctrl+V", "Favourites only",
          "Машина под нагрузкой", "Macro", "Ctrl+Alt+Space", "Alt+Super+N", "Центр экрана",
          "Системный монитор", "the system's notification server", "Tasks from your folders"}) {
        // Each of these words of this desktop must pass the platform table in the English check.
        EXPECT_FALSE(test::platformWords().find(QString::fromUtf8(text), true)) << text;
    }
}
