/*
 * Checks that DateTime counts seconds from 2001-01-01 UTC and converts both ways with QDateTime
 * and Unix time. It also checks that the shared SystemClock's wall time is within a second of
 * Qt's, and that its monotonic reading never goes back.
 */
#include "NotchCore/Support/Date.h"
#include "NotchCore/Support/SystemClock.h"
#include "QtPrinters.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace quillmere;

TEST(Date, CountsFromTheReferenceDate) {
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    EXPECT_EQ(DateTime::fromQDateTime(reference), 0.0);
    // 86400.5 seconds is one day and half a second after the reference, so 86400500 ms.
    EXPECT_EQ(DateTime::toQDateTime(86400.5), reference.addMSecs(86400500));
    EXPECT_EQ(DateTime::fromUnix(0), -978307200.0);
    EXPECT_EQ(DateTime::toUnix(DateTime::fromUnix(1234.25)), 1234.25);
    // Out-of-range input stays defined.
    EXPECT_TRUE(DateTime::toQDateTime(std::nan("")).isValid());
    EXPECT_TRUE(DateTime::toQDateTime(1e300).isValid());
}

TEST(SystemClock, AgreesWithQtAndMovesForward) {
    const Date now = SystemClock::shared().now();
    EXPECT_NEAR(now, DateTime::fromQDateTime(QDateTime::currentDateTimeUtc()), 1.0);
    const double a = SystemClock::shared().monotonic();
    const double b = SystemClock::shared().monotonic();
    EXPECT_LE(a, b);
}
