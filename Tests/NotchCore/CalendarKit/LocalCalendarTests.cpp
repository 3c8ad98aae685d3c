/*
 * Checks LocalCalendar against real zones: wall times that fall in a daylight-saving gap or
 * repeat, local days of 23 or 25 hours, adding and counting calendar days, weekdays and
 * components, refusal of unusable instants, the process calendar, and two zones used at once from
 * several threads. Every expected instant is written in UTC through utc(), so no expectation
 * passes through the calendar under test. Table-driven cases stream their zone or reason on
 * failure.
 */
#include "NotchCore/Support/LocalCalendar.h"
#include "QtPrinters.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using namespace quillmere;

namespace {

// Builds the instant of a UTC wall time without any LocalCalendar, so it can serve as an
// independent expected value.
Date utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return DateTime::fromQDateTime(
        QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc()));
}

// Seconds in an hour, since Date differences are in seconds: a spring-forward day is 23 * hour =
// 82800.
constexpr double hour = 3600;

} // namespace

// Berlin's 02:30 on 31 March does not exist, so the next existing time, 03:00 CEST = 01:00 UTC, is
// expected. On 27 October 02:30 occurs at 00:30 and at 01:30 UTC, and the first is expected.
// Moscow's 32 January is 1 February 00:00, that is 31 January 21:00 UTC.
TEST(LocalCalendar, ResolvesWallTimesAcrossDaylightSavingChanges) {
    const struct {
        const char* zone;
        int year, month, day, h, m;
        Date expected;
        const char* why;
    } cases[] = {
        {"Europe/Moscow", 2024, 3, 31, 8, 0, utc(2024, 3, 31, 5), "no DST, UTC+3"},
        {"Europe/Berlin", 2024, 3, 31, 2, 30, utc(2024, 3, 31, 1), "gap: next existing time"},
        {"Europe/Berlin", 2024, 10, 27, 2, 30, utc(2024, 10, 27, 0, 30), "repeated: the first"},
        {"America/Sao_Paulo", 2018, 11, 4, 0, 0, utc(2018, 11, 4, 3), "midnight skipped"},
        {"America/Havana", 2023, 11, 5, 0, 30, utc(2023, 11, 5, 4, 30), "midnight repeated"},
        {"Europe/Moscow", 2024, 1, 32, 0, 0, utc(2024, 1, 31, 21), "day 32 rolls over"},
    };
    for (const auto& c : cases) {
        const LocalCalendar calendar(QString::fromLatin1(c.zone));
        EXPECT_EQ(calendar.date(c.year, c.month, c.day, c.h, c.m), c.expected) << c.why;
    }
}

// Moscow 20:59 UTC on 1 June is 23:59 local, so its day began at 31 May 21:00 UTC. Berlin's 31
// March begins at 00:00 CET = 30 March 23:00 UTC and lasts 23 hours.
TEST(LocalCalendar, DaysStartAtTheirFirstInstantAndMayBeShortOrLong) {
    const struct {
        const char* zone;
        Date inside;
        Date start;
        double length;
    } cases[] = {
        {"Europe/Moscow", utc(2024, 6, 1, 20, 59), utc(2024, 5, 31, 21), 24 * hour},
        {"Europe/Moscow", utc(2024, 6, 1, 21), utc(2024, 6, 1, 21), 24 * hour},
        {"Europe/Berlin", utc(2024, 3, 31, 12), utc(2024, 3, 30, 23), 23 * hour},
        {"Europe/Berlin", utc(2024, 10, 27, 12), utc(2024, 10, 26, 22), 25 * hour},
        // The clocks went from 00:00 straight to 01:00: the day begins at 01:00.
        {"America/Sao_Paulo", utc(2018, 11, 4, 15), utc(2018, 11, 4, 3), 23 * hour},
        {"America/Sao_Paulo", utc(2018, 11, 3, 15), utc(2018, 11, 3, 3), 24 * hour},
        {"America/Havana", utc(2023, 3, 12, 15), utc(2023, 3, 12, 5), 23 * hour},
        // Midnight occurs twice: the day begins at the first one.
        {"America/Havana", utc(2023, 11, 5, 15), utc(2023, 11, 5, 4), 25 * hour},
    };
    for (const auto& c : cases) {
        const LocalCalendar calendar(QString::fromLatin1(c.zone));
        const auto start = calendar.startOfDay(c.inside);
        ASSERT_TRUE(start) << c.zone;
        EXPECT_EQ(*start, c.start) << c.zone;
        // A day's first instant belongs to the day it opens, so startOfDay applied to it returns
        // it unchanged.
        EXPECT_EQ(calendar.startOfDay(c.start), c.start) << c.zone;
        const auto next = calendar.startOfNextDay(c.inside);
        ASSERT_TRUE(next) << c.zone;
        // Day length is measured as the next day's start minus this day's start, in seconds.
        EXPECT_EQ(*next - *start, c.length) << c.zone;
    }
}

TEST(LocalCalendar, AddsCalendarDaysKeepingTheWallTime) {
    const LocalCalendar berlin(QStringLiteral("Europe/Berlin"));
    // 12:00 before the spring change plus one day is 12:00 after it, 23 hours later.
    EXPECT_EQ(berlin.addingDays(utc(2024, 3, 30, 11), 1), utc(2024, 3, 31, 10));
    EXPECT_EQ(berlin.addingDays(utc(2024, 3, 31, 10), -1), utc(2024, 3, 30, 11));
    // 2024 is a leap year, so 31 January plus 30 days is 1 March, not 2 March.
    EXPECT_EQ(berlin.addingDays(utc(2024, 1, 31, 11), 30), utc(2024, 3, 1, 11));
    // A fraction of a second survives the day arithmetic.
    EXPECT_EQ(berlin.addingDays(utc(2024, 1, 31, 11) + 0.25, 1), utc(2024, 2, 1, 11) + 0.25);
    // 02:30 plus one day lands in the gap and moves to 03:00.
    EXPECT_EQ(berlin.addingDays(utc(2024, 3, 30, 1, 30), 1), utc(2024, 3, 31, 1));
    const LocalCalendar saoPaulo(QStringLiteral("America/Sao_Paulo"));
    // Midnight on 4 November does not exist in São Paulo; the result is 01:00 local at UTC−2,
    // which is 03:00 UTC.
    EXPECT_EQ(saoPaulo.addingDays(utc(2018, 11, 3, 3), 1), utc(2018, 11, 4, 3));
}

// Days are counted between local dates, not in 24-hour spans. 20:59 and 21:00 UTC are one minute
// apart but are 23:59 and 00:00 in Moscow, so they are one day apart. The count is negative when
// the second instant is earlier.
TEST(LocalCalendar, CountsAndComparesCalendarDays) {
    const LocalCalendar moscow(QStringLiteral("Europe/Moscow"));
    EXPECT_EQ(moscow.daysBetween(utc(2024, 6, 1, 20, 59), utc(2024, 6, 1, 21)), 1);
    EXPECT_EQ(moscow.daysBetween(utc(2024, 6, 10, 12), utc(2024, 6, 1, 12)), -9);
    EXPECT_EQ(moscow.daysBetween(utc(2023, 12, 31, 12), utc(2024, 1, 1, 12)), 1);
    EXPECT_TRUE(moscow.isSameDay(utc(2024, 5, 31, 21), utc(2024, 6, 1, 20, 59, 59)));
    EXPECT_FALSE(moscow.isSameDay(utc(2024, 5, 31, 20, 59, 59), utc(2024, 5, 31, 21)));

    const LocalCalendar berlin(QStringLiteral("Europe/Berlin"));
    // Across the 23-hour day, noon to noon is still one day.
    EXPECT_EQ(berlin.daysBetween(utc(2024, 3, 30, 11), utc(2024, 3, 31, 10)), 1);
    // Weekdays count Sunday as 1 and Saturday as 7.
    EXPECT_EQ(berlin.weekday(utc(2024, 3, 31, 10)), 1); // a Sunday
    EXPECT_EQ(berlin.weekday(utc(2024, 3, 30, 10)), 7);
    const auto parts = berlin.components(utc(2024, 10, 27, 1, 30));
    ASSERT_TRUE(parts);
    // 01:30 UTC falls after the fall-back at 01:00 UTC, so it is the second 02:30 CET. The
    // components carry the wall time and do not say which of the two it is.
    EXPECT_EQ(*parts, (LocalCalendar::Components{2024, 10, 27, 2, 30, 0, 1}));
}

TEST(LocalCalendar, UnusableInputGivesNoAnswer) {
    const LocalCalendar moscow(QStringLiteral("Europe/Moscow"));
    EXPECT_TRUE(moscow.isKnownZone());
    // NaN, both infinities and 1e300 seconds each give an empty answer from every query.
    for (double bad : {std::nan(""), double(INFINITY), -double(INFINITY), 1e300}) {
        EXPECT_FALSE(moscow.startOfDay(bad));
        EXPECT_FALSE(moscow.addingDays(bad, 1));
        EXPECT_FALSE(moscow.daysBetween(0, bad));
        EXPECT_FALSE(moscow.isSameDay(bad, bad));
        EXPECT_FALSE(moscow.components(bad));
    }
    const LocalCalendar unknown(QStringLiteral("Nowhere/Atlantis"));
    EXPECT_FALSE(unknown.isKnownZone());
    // An unknown zone is reported as unknown, yet it still answers, with days that start at UTC
    // midnight.
    EXPECT_EQ(unknown.startOfDay(utc(2024, 6, 1, 12)), utc(2024, 6, 1));
}

TEST(LocalCalendar, CurrentFollowsTheProcessZone) {
    // The test main runs in Europe/Moscow.
    EXPECT_EQ(LocalCalendar::current().zoneId(), QStringLiteral("Europe/Moscow"));
    EXPECT_EQ(LocalCalendar::current().startOfDay(utc(2024, 6, 1, 12)), utc(2024, 5, 31, 21));
}

// Evening is 01:00 on 2 June in Moscow but 18:00 on 1 June in New York (UTC−4), whose day began at
// 04:00 UTC. Four threads each make 2000 rounds, and any wrong answer bumps the atomic counter.
TEST(LocalCalendar, CalendarsOfTwoZonesTakenInTurnOnSeveralThreadsKeepTheirOwnDays) {
    // Each answer must come from its own zone, whichever calendar was asked last on the thread.
    const LocalCalendar moscow(QStringLiteral("Europe/Moscow"));
    const LocalCalendar newYork(QStringLiteral("America/New_York"));
    const Date evening = utc(2024, 6, 1, 22); // June 2 in Moscow, June 1 in New York
    std::atomic<int> wrong{0};
    auto work = [&] {
        for (int i = 0; i < 2000; ++i) {
            if (moscow.startOfDay(evening) != utc(2024, 6, 1, 21) ||
                newYork.startOfDay(evening) != utc(2024, 6, 1, 4) ||
                moscow.daysBetween(utc(2024, 6, 1, 12), evening) != 1 ||
                newYork.daysBetween(utc(2024, 6, 1, 12), evening) != 0) {
                ++wrong;
            }
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back(work);
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}
