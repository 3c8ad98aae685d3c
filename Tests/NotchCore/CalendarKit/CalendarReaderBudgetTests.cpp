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
// another calendar, at any read. Those rules go on where they stopped at the next reads until
// each has shown that it needs more than the whole budget; then it is given up, on later days
// too, and costs nothing until its file changes.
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
               VdirFixture::event(QStringLiteral("standup"),
                                  {QStringLiteral("SUMMARY:standup"),
                                   QStringLiteral("DTSTART;TZID=Europe/Moscow:20240501T100000"),
                                   QStringLiteral("DTEND;TZID=Europe/Moscow:20240501T101500"),
                                   QStringLiteral("RRULE:FREQ=DAILY")}));
    const QStringList standups{QStringLiteral("standup"), QStringLiteral("standup")};

    TickingClock clock(0);
    CalendarReader reader(clock);
    test::CategoryLog log(calendarCategory);
    int reads = 0;
    for (;; ++reads) {
        ASSERT_LT(reads, 1000) << "the endless rules are never given up";
        const auto result = reader.read(store.root(), now, moscow);
        ASSERT_TRUE(result);
        ASSERT_EQ(titlesOf(result->events), standups) << "read " << reads;
        if (log.count(overBudgetLine) == 0) {
            EXPECT_EQ(result->skipped, floods); // each given-up file still counts
            break;
        }
        log.clear();
    }
    EXPECT_GT(reads, 1);

    // Given up: the next reads, on this day or the next, take no steps for them.
    const qint64 before = clock.reads;
    const auto again = reader.read(store.root(), now, moscow);
    ASSERT_TRUE(again);
    EXPECT_EQ(titlesOf(again->events), standups);
    EXPECT_EQ(clock.reads, before);
    const Date tomorrow = now + 86400;
    const auto nextDay = reader.read(store.root(), tomorrow, moscow);
    ASSERT_TRUE(nextDay);
    EXPECT_EQ(titlesOf(nextDay->events), standups);
    EXPECT_LE(clock.reads, before + 100); // the stand-up's steps to the new day alone
    EXPECT_EQ(log.count(overBudgetLine), 0);

    // A changed file is read anew.
    store.item(QStringLiteral("a-flood/000.ics"),
               VdirFixture::event(QStringLiteral("lunch"),
                                  {QStringLiteral("SUMMARY:lunch"),
                                   QStringLiteral("DTSTART;TZID=Europe/Moscow:20240501T130000"),
                                   QStringLiteral("RRULE:FREQ=DAILY")}));
    const auto changed = reader.read(store.root(), tomorrow, moscow);
    ASSERT_TRUE(changed);
    EXPECT_EQ(titlesOf(changed->events),
              (QStringList{QStringLiteral("standup"), QStringLiteral("lunch"),
                           QStringLiteral("standup"), QStringLiteral("lunch")}));
}

// The time of the budget is on the monotonic clock: a rule that needs more time than one read
// has is given up on, and the read still returns the rest.
TEST(CalendarReaderBudget, TimeRunsOutOnTheMonotonicClock) {
    VdirFixture store;
    store.calendar(QStringLiteral("c"));
    const Date now = *moscow.date(2024, 5, 14, 7);
    store.item(QStringLiteral("c/a-daily.ics"),
               VdirFixture::event(QStringLiteral("daily"),
                                  {QStringLiteral("SUMMARY:daily"),
                                   QStringLiteral("DTSTART;TZID=Europe/Moscow:20200101T080000"),
                                   QStringLiteral("RRULE:FREQ=DAILY")}));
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
