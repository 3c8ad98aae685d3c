#include "NotchCore/Support/L10n.h"
#include "QtPrinters.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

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
    const QString sources =
        qEnvironmentVariable("QUILLMERE_SOURCE_DIR") + QStringLiteral("/Sources");
    ASSERT_TRUE(QFileInfo(sources).isDir()) << sources.toStdString();
    static const QRegularExpression lookup(
        QStringLiteral(R"(L10n::(?:text|format)\(\s*(?:QStringLiteral\(\s*)?(?:u8?)?"([^"]+)\")"));
    QSet<QString> missing;
    int seen = 0;
    QDirIterator files(sources, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        auto matches = lookup.globalMatch(text);
        while (matches.hasNext()) {
            const QString key = matches.next().captured(1);
            ++seen;
            if (!L10n::englishText(key)) {
                missing.insert(key);
            }
        }
    }
    EXPECT_GT(seen, 0);
    EXPECT_TRUE(missing.isEmpty()) << QStringList(missing.values()).join(", ").toStdString();
}
