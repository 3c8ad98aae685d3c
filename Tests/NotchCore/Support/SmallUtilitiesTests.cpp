#include "FakeScheduler.h"
#include "NotchCore/Support/Attribution.h"
#include "NotchCore/Support/CachedAnswer.h"
#include "NotchCore/Support/DebugSwitch.h"
#include "NotchCore/Support/MemoCache.h"
#include "NotchCore/Support/RussianPlural.h"
#include "NotchCore/Support/TextMetrics.h"
#include "QtPrinters.h"

#include <QString>

#include <gtest/gtest.h>

using namespace quillmere;

// The clock, scheduler and reader are lambdas over locals. The test moves time by assigning `now`
// and runs the queued re-read itself. With a maximum age of 1.0, a value read at 0 turns stale at
// 1.0.
TEST(CachedAnswer, ReadsOnceThenRefreshesInTheBackgroundWhenStale) {
    double now = 0;
    int reads = 0;
    std::vector<std::function<void()>> scheduled;
    CachedAnswer<int> answer(
        1.0, [&] { return now; }, [&](std::function<void()> work) { scheduled.push_back(work); },
        [&] { return ++reads * 10; });

    EXPECT_EQ(answer.value(), 10); // synchronous first read
    now = 0.5;
    EXPECT_EQ(answer.value(), 10);
    EXPECT_TRUE(scheduled.empty());
    // Staleness begins exactly at the age: nothing was scheduled at 0.5, and one re-read is
    // scheduled at 1.0.
    now = 1.0;
    EXPECT_EQ(answer.value(), 10); // stale: returned while one re-read is scheduled
    ASSERT_EQ(scheduled.size(), 1u);
    now = 5.0;
    EXPECT_EQ(answer.value(), 10); // still pending: no second re-read
    EXPECT_EQ(scheduled.size(), 1u);
    EXPECT_EQ(reads, 1);

    // The re-read runs while `now` is 5.0 and stores 20. Its age counts from 5.0, so it is still
    // fresh at 5.9, and a new re-read is scheduled at 6.0.
    scheduled.front()();
    EXPECT_EQ(reads, 2);
    now = 5.9;
    EXPECT_EQ(answer.value(), 20);
    EXPECT_EQ(scheduled.size(), 1u);
    now = 6.0;
    EXPECT_EQ(answer.value(), 20);
    EXPECT_EQ(scheduled.size(), 2u);
}

// Over three rounds each key loads only once, so `loads` ends at 2. A nullopt answer is kept just
// like a value.
TEST(MemoCache, RemembersAbsentAnswers) {
    MemoCache<QString, int> cache;
    int loads = 0;
    auto loader = [&](const QString& key) -> std::optional<int> {
        ++loads;
        return key == QStringLiteral("known") ? std::optional<int>(7) : std::nullopt;
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(cache.value(QStringLiteral("missing"), loader), std::nullopt);
        EXPECT_EQ(cache.value(QStringLiteral("known"), loader), 7);
    }
    EXPECT_EQ(loads, 2);
}

// The cases follow the last two digits. 1, 21, 101 and -1 take the first form; 2, 4, 22 and 1004
// take the second; 0, 5, 11–14 and 111 take the third.
TEST(RussianPlural, AgreesWithTheCount) {
    const struct {
        qint64 count;
        const char* text;
    } cases[] = {
        {0, "0 файлов"},      {1, "1 файл"},     {2, "2 файла"},      {4, "4 файла"},
        {5, "5 файлов"},      {11, "11 файлов"}, {12, "12 файлов"},   {14, "14 файлов"},
        {21, "21 файл"},      {22, "22 файла"},  {111, "111 файлов"}, {101, "101 файл"},
        {1004, "1004 файла"}, {-1, "-1 файл"},
    };
    for (const auto& c : cases) {
        const QString expected = QString::fromUtf8(c.text);
        const QString got =
            RussianPlural::form(c.count, QStringLiteral("%1 файл"), QStringLiteral("%1 файла"),
                                QStringLiteral("%1 файлов"));
        EXPECT_EQ(got, expected) << c.count;
    }
}

// Zero, negative and NaN sizes, and an empty text, all measure 0. Adding tracking, or measuring at
// size 20 instead of Overline::size, makes the same text wider.
TEST(TextMetrics, MeasuresOnlyPositiveSizesAndNonEmptyTexts) {
    EXPECT_EQ(TextMetrics::width(QStringLiteral("Плеер"), 0, QFont::Normal, 0), 0);
    EXPECT_EQ(TextMetrics::width(QStringLiteral("Плеер"), -3, QFont::Normal, 0), 0);
    EXPECT_EQ(TextMetrics::width(QStringLiteral("Плеер"), std::nan(""), QFont::Normal, 0), 0);
    EXPECT_EQ(TextMetrics::width(QString(), 13, QFont::Bold, 1.2), 0);
    const double plain =
        TextMetrics::width(QStringLiteral("ПЛЕЕР"), Overline::size, QFont::Medium, 0);
    const double tracked = TextMetrics::width(QStringLiteral("ПЛЕЕР"), Overline::size,
                                              QFont::Medium, Overline::tracking);
    EXPECT_GT(plain, 0);
    EXPECT_GT(tracked, plain);
    EXPECT_GT(TextMetrics::width(QStringLiteral("ПЛЕЕР"), 20, QFont::Medium, 0), plain);
}

TEST(DebugSwitch, EverythingIsOff) {
    EXPECT_FALSE(DebugSwitch::isAvailable);
    EXPECT_EQ(DebugSwitch::value(QStringLiteral("anything")), std::nullopt);
    EXPECT_FALSE(DebugSwitch::value(QStringLiteral("anything"), QStringLiteral("1")));
    EXPECT_FALSE(DebugSwitch::isSet(QStringLiteral("anything")));
}

// line() joins title, author and licence but leaves out the url, while equality compares the url
// too. mandatory() keeps rows whose licence is exactly "CC-BY-4.0": a lowercase or space-led
// licence is dropped, as is Apache. Input order is kept, so two rows with the same line both stay.
TEST(Attribution, LinesAndMandatoryCredits) {
    using C = Attribution::Component;
    const C model{QStringLiteral("Parakeet TDT 0.6B v3"), QStringLiteral("NVIDIA"),
                  QStringLiteral("CC-BY-4.0"), QStringLiteral("https://example.org/a")};
    EXPECT_EQ(model.line(), QStringLiteral("Parakeet TDT 0.6B v3 — NVIDIA, CC-BY-4.0"));

    C otherUrl = model;
    otherUrl.url = QStringLiteral("https://example.org/b");
    EXPECT_EQ(otherUrl.line(), model.line());
    EXPECT_NE(otherUrl, model);

    C lower = model;
    lower.license = QStringLiteral("cc-by-4.0");
    C spaced = model;
    spaced.license = QStringLiteral(" CC-BY-4.0");
    C apache{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("Apache 2.0"), {}};
    const auto mandatory = Attribution::mandatory({model, apache, lower, otherUrl, spaced});
    EXPECT_EQ(mandatory, (QList<C>{model, otherUrl}));

    // What the build itself credits: every row complete and every title once; the speech model
    // comes first, then the export the program downloads, then the engine that runs it; both
    // model rows are credits their licence requires.
    QStringList titles;
    // Each row of components() must have all four fields set, and no two rows may share a title.
    for (const C& c : Attribution::components()) {
        EXPECT_FALSE(c.title.isEmpty() || c.author.isEmpty() || c.license.isEmpty() ||
                     c.url.isEmpty());
        EXPECT_FALSE(titles.contains(c.title)) << qPrintable(c.title);
        titles << c.title;
    }
    ASSERT_GE(titles.size(), 3);
    EXPECT_EQ(titles.mid(0, 3), (QStringList{QStringLiteral("Parakeet TDT 0.6B v3"),
                                             QStringLiteral("Parakeet TDT 0.6B v3 для ONNX"),
                                             QStringLiteral("ONNX Runtime")}));
    // The no-argument mandatory() equals filtering components(), and it is exactly their first two
    // rows.
    EXPECT_EQ(Attribution::mandatory(), Attribution::mandatory(Attribution::components()));
    EXPECT_EQ(Attribution::mandatory(), Attribution::components().mid(0, 2));
}
