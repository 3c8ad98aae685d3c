// Repeating events share one budget per read: a store full of rules that flood the window or
// cannot reach it costs one budget, and the rest of the store is still read.
#include "CategoryLog.h"
#include "Moscow.h"
#include "NotchCore/CalendarKit/CalendarReader.h"
#include "QtPrinters.h"
#include "VdirFixture.h"

#include <gtest/gtest.h>

using namespace quillmere;
using test::moscow;
using test::VdirFixture;

namespace {

// A monotonic clock that moves `tick` seconds each time it is read, and counts the reads.
class TickingClock final : public Clock {
public:
    explicit TickingClock(double tick) : tick_(tick) {}
    Date now() const override { return 0; }
    double monotonic() const override {
        ++reads;
        return reads * tick_;
    }
    mutable qint64 reads = 0;

private:
    double tick_;
};

QString stampOf(Date date) {
    return DateTime::toQDateTime(date).toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

// `count` events in one file that repeat every second from `start`.
QStringList everySecond(int count, Date start) {
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        lines += VdirFixture::event(QStringLiteral("flood-%1").arg(i),
                                    {QStringLiteral("SUMMARY:flood %1").arg(i),
                                     QStringLiteral("DTSTART:") + stampOf(start),
                                     QStringLiteral("RRULE:FREQ=SECONDLY")});
    }
    return lines;
}

// An event that repeats every day from `start`, Moscow time ("yyyyMMddTHHmmss"), with `more` of
// its properties.
QStringList daily(const QString& uid, const QString& title, const QString& start,
                  const QStringList& more = {}) {
    return VdirFixture::event(uid,
                              QStringList{QStringLiteral("SUMMARY:") + title,
                                          QStringLiteral("DTSTART;TZID=Europe/Moscow:") + start,
                                          QStringLiteral("RRULE:FREQ=DAILY")} +
                                  more);
}

QStringList titlesOf(const QList<NotchEvent>& events) {
    QStringList out;
    for (const NotchEvent& event : events) {
        out << event.title;
    }
    return out;
}

const char* const calendarCategory = "com.orvak.notch.calendar";
const QString overBudgetLine = QStringLiteral("не уложились в бюджет чтения");

} // namespace

TEST(CalendarReaderBudget, AFloodOfRepeatsCostsOneBudgetAndTheRestIsRead) {
    VdirFixture store;
    store.calendar(QStringLiteral("c"));
    const Date now = *moscow.date(2024, 5, 14, 7);
    const Date today = *moscow.date(2024, 5, 14);
    store.item(QStringLiteral("c/a-flood.ics"), everySecond(100, today));
    store.item(QStringLiteral("c/b-single.ics"),
               VdirFixture::event(QStringLiteral("single"),
                                  {QStringLiteral("SUMMARY:single"),
                                   QStringLiteral("DTSTART;TZID=Europe/Moscow:20240514T100000")}));

    TickingClock clock(0); // counts the steps taken: about one per occurrence here
    CalendarReader reader(clock);
    test::CategoryLog log(calendarCategory);
    const auto result = reader.read(store.root(), now, moscow);
    ASSERT_TRUE(result);
    EXPECT_EQ(titlesOf(result->events), QStringList{QStringLiteral("single")});
    EXPECT_GE(result->skipped, 1);
    EXPECT_LE(clock.reads, CalendarReader::maxWindowOccurrences + 200);
    EXPECT_EQ(log.count(overBudgetLine), 1);
}

// Every file with repeating events gets an equal share of the budget before any gets more: a
// calendar of endless every-second rules that sorts first cannot hide a daily stand-up in
// another calendar. What each of those rules does with its share shows that it needs more than
// the whole budget, so the first read gives them all up together; they stay given up, on later
// days too, and cost nothing until their file changes.
TEST(CalendarReaderBudget, EachFileGetsAFairShareAndHopelessRulesStayGivenUp) {
    VdirFixture store;
    store.calendar(QStringLiteral("a-flood"));
    store.calendar(QStringLiteral("b-work"));
    const Date now = *moscow.date(2024, 5, 14, 7);
    const Date today = *moscow.date(2024, 5, 14);
    constexpr int floods = 300;
    for (int i = 0; i < floods; ++i) {
        store.item(QStringLiteral("a-flood/%1.ics").arg(i, 3, 10, QLatin1Char('0')),
                   everySecond(1, today));
    }
    store.item(QStringLiteral("b-work/standup.ics"),
               daily(QStringLiteral("standup"), QStringLiteral("standup"),
                     QStringLiteral("20240501T100000"),
                     {QStringLiteral("DTEND;TZID=Europe/Moscow:20240501T101500")}));
    const QStringList standups{QStringLiteral("standup"), QStringLiteral("standup")};

    TickingClock clock(0);
    CalendarReader reader(clock);
    test::CategoryLog log(calendarCategory);
    const auto first = reader.read(store.root(), now, moscow);
    ASSERT_TRUE(first);
    EXPECT_EQ(titlesOf(first->events), standups);
    EXPECT_EQ(first->skipped, floods);
    EXPECT_EQ(log.count(overBudgetLine), 1);
    EXPECT_EQ(log.count(QStringLiteral(": %1 ").arg(floods)), 1)
        << log.messages().join('\n').toStdString();
    log.clear();

    // Given up: the next reads, on this day or the next, take no steps for them.
    const qint64 before = clock.reads;
    const auto again = reader.read(store.root(), now, moscow);
    ASSERT_TRUE(again);
    EXPECT_EQ(titlesOf(again->events), standups);
    EXPECT_EQ(again->skipped, floods); // each given-up file still counts
    EXPECT_EQ(clock.reads, before);
    const Date tomorrow = now + 86400;
    const auto nextDay = reader.read(store.root(), tomorrow, moscow);
    ASSERT_TRUE(nextDay);
    EXPECT_EQ(titlesOf(nextDay->events), standups);
    EXPECT_LE(clock.reads, before + 100); // the stand-up's steps to the new day alone
    EXPECT_EQ(log.count(overBudgetLine), 0);

    // A changed file is read anew.
    store.item(
        QStringLiteral("a-flood/000.ics"),
        daily(QStringLiteral("lunch"), QStringLiteral("lunch"), QStringLiteral("20240501T130000")));
    const auto changed = reader.read(store.root(), tomorrow, moscow);
    ASSERT_TRUE(changed);
    EXPECT_EQ(titlesOf(changed->events),
              (QStringList{QStringLiteral("standup"), QStringLiteral("lunch"),
                           QStringLiteral("standup"), QStringLiteral("lunch")}));
}

// One file of endless rules: each rule gets its part of the file's share, not one rule the whole
// share at each read, so the first read knows them all for hopeless and gives them up together.
TEST(CalendarReaderBudget, AFileOfEndlessRulesIsGivenUpWholeAtTheFirstRead) {
    VdirFixture store;
    store.calendar(QStringLiteral("c"));
    const Date now = *moscow.date(2024, 5, 14, 7);
    const Date today = *moscow.date(2024, 5, 14);
    constexpr int floods = 300;
    store.item(QStringLiteral("c/a-flood.ics"), everySecond(floods, today));
    store.item(
        QStringLiteral("c/b-daily.ics"),
        daily(QStringLiteral("daily"), QStringLiteral("daily"), QStringLiteral("20240501T100000")));
    const QStringList dailies{QStringLiteral("daily"), QStringLiteral("daily")};

    TickingClock clock(0);
    CalendarReader reader(clock);
    test::CategoryLog log(calendarCategory);
    const auto first = reader.read(store.root(), now, moscow);
    ASSERT_TRUE(first);
    EXPECT_EQ(titlesOf(first->events), dailies);
    EXPECT_EQ(log.count(QStringLiteral(": %1 ").arg(floods)), 1)
        << log.messages().join('\n').toStdString();
    log.clear();

    const qint64 before = clock.reads;
    const auto second = reader.read(store.root(), now, moscow);
    ASSERT_TRUE(second);
    EXPECT_EQ(titlesOf(second->events), dailies);
    EXPECT_EQ(second->skipped, 1);
    EXPECT_EQ(clock.reads, before);
    EXPECT_EQ(log.count(overBudgetLine), 0) << log.messages().join('\n').toStdString();
}

// Rules that need more than their share of one read but far less than the whole budget are not
// given up: the next read goes on where they stopped and shows them.
TEST(CalendarReaderBudget, RulesWithinTheBudgetGoOnAtTheNextRead) {
    VdirFixture store;
    store.calendar(QStringLiteral("c"));
    const Date now = *moscow.date(2024, 5, 14, 7);
    constexpr int files = 40; // about 3,400 steps each from 2015: more than one read holds
    for (int i = 0; i < files; ++i) {
        store.item(QStringLiteral("c/%1.ics").arg(i, 2, 10, QLatin1Char('0')),
                   daily(QStringLiteral("d%1").arg(i), QStringLiteral("daily"),
                         QStringLiteral("20150101T090000")));
    }
    TickingClock clock(0);
    CalendarReader reader(clock);
    test::CategoryLog log(calendarCategory);
    const auto first = reader.read(store.root(), now, moscow);
    ASSERT_TRUE(first);
    EXPECT_LT(first->events.size(), 2 * files);
    EXPECT_EQ(log.count(overBudgetLine), 1);
    log.clear();

    const auto second = reader.read(store.root(), now, moscow);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->events.size(), 2 * files);
    EXPECT_EQ(second->skipped, 0);
    EXPECT_EQ(log.count(overBudgetLine), 0) << log.messages().join('\n').toStdString();
}

// The time of the budget is on the monotonic clock: a rule that needs more time than one read
// has is given up on, and the read still returns the rest.
TEST(CalendarReaderBudget, TimeRunsOutOnTheMonotonicClock) {
    VdirFixture store;
    store.calendar(QStringLiteral("c"));
    const Date now = *moscow.date(2024, 5, 14, 7);
    store.item(
        QStringLiteral("c/a-daily.ics"),
        daily(QStringLiteral("daily"), QStringLiteral("daily"), QStringLiteral("20200101T080000")));
    store.item(QStringLiteral("c/b-single.ics"),
               VdirFixture::event(QStringLiteral("single"),
                                  {QStringLiteral("SUMMARY:single"),
                                   QStringLiteral("DTSTART;TZID=Europe/Moscow:20240514T100000")}));
    {
        // About 1,600 steps to today: plenty of steps, but each takes 10 ms.
        TickingClock slow(0.01);
        CalendarReader reader(slow);
        const auto result = reader.read(store.root(), now, moscow);
        ASSERT_TRUE(result);
        EXPECT_EQ(titlesOf(result->events), QStringList{QStringLiteral("single")});
        EXPECT_EQ(result->skipped, 1);
    }
    {
        TickingClock fast(0);
        CalendarReader reader(fast);
        const auto result = reader.read(store.root(), now, moscow);
        ASSERT_TRUE(result);
        EXPECT_EQ(titlesOf(result->events),
                  (QStringList{QStringLiteral("daily"), QStringLiteral("single"),
                               QStringLiteral("daily")}));
    }
}
