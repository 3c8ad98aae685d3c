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

// A rule cut short because earlier rules spent the budget is tried again at the next read; one
// that does not fit the whole budget is given up on for the day and costs nothing after that.
// Once the flood is given up on, a weekly meeting behind it shows.
TEST(CalendarReaderBudget, RulesCutShortAreTriedAgainAndHopelessOnesGivenUp) {
    VdirFixture store;
    store.calendar(QStringLiteral("c"));
    const Date now = *moscow.date(2024, 5, 14, 7);
    const Date today = *moscow.date(2024, 5, 14);
    store.item(QStringLiteral("c/a-flood.ics"), everySecond(3, today));
    store.item(QStringLiteral("c/b-weekly.ics"),
               VdirFixture::event(QStringLiteral("weekly"),
                                  {QStringLiteral("SUMMARY:weekly"),
                                   QStringLiteral("DTSTART;TZID=Europe/Moscow:20230516T090000"),
                                   QStringLiteral("DTEND;TZID=Europe/Moscow:20230516T093000"),
                                   QStringLiteral("RRULE:FREQ=WEEKLY")}));

    TickingClock clock(0);
    CalendarReader reader(clock);
    for (int read = 0; read < 3; ++read) {
        const auto result = reader.read(store.root(), now, moscow);
        ASSERT_TRUE(result);
        EXPECT_TRUE(titlesOf(result->events).isEmpty()) << read;
    }
    const auto settled = reader.read(store.root(), now, moscow);
    ASSERT_TRUE(settled);
    EXPECT_EQ(titlesOf(settled->events), QStringList{QStringLiteral("weekly")});
    EXPECT_EQ(settled->events[0].start, *moscow.date(2024, 5, 14, 9));

    // Worked out for this window: the next read takes no steps.
    const qint64 before = clock.reads;
    const auto again = reader.read(store.root(), now, moscow);
    ASSERT_TRUE(again);
    EXPECT_EQ(titlesOf(again->events), QStringList{QStringLiteral("weekly")});
    EXPECT_EQ(clock.reads, before + 1); // the budget's start alone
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
