// HTTP dates as Last-Modified carries them: the fixed form and the two older forms, and nothing
// else.
#include "QtPrinters.h"
#include "QuillmereModelFetch/HttpDate.h"

#include <gtest/gtest.h>

using namespace quillmere;

// Failures name the moment, not the object's bytes.
void PrintTo(const QDateTime& value, std::ostream* out) {
    *out << value.toString(Qt::ISODate).toStdString();
}

namespace {

QDateTime utc(int year, int month, int day, int hour, int minute, int second) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

} // namespace

TEST(HttpDate, ReadsTheThreeFormsAndNothingElse) {
    const QDateTime now = utc(2026, 12, 15, 12, 0, 0);
    const struct {
        const char* text;
        std::optional<QDateTime> moment;
    } cases[] = {
        // The fixed form, which Qt's RFC 2822 reading refuses for its "GMT".
        {"Sun, 06 Nov 1994 08:49:37 GMT", utc(1994, 11, 6, 8, 49, 37)},
        {"Mon, 07 Dec 2026 10:00:00 GMT", utc(2026, 12, 7, 10, 0, 0)},
        {"Thu, 29 Feb 2024 23:59:59 GMT", utc(2024, 2, 29, 23, 59, 59)},
        {"Wed, 31 Dec 2025 23:59:60 GMT", utc(2026, 1, 1, 0, 0, 0)},
        // The two-digit-year form: a year more than 50 years ahead is the century before.
        {"Sunday, 06-Nov-94 08:49:37 GMT", utc(1994, 11, 6, 8, 49, 37)},
        {"Monday, 07-Dec-26 10:00:00 GMT", utc(2026, 12, 7, 10, 0, 0)},
        {"Wednesday, 15-Dec-76 12:00:00 GMT", utc(2076, 12, 15, 12, 0, 0)},
        {"Wednesday, 15-Dec-76 12:00:01 GMT", utc(1976, 12, 15, 12, 0, 1)},
        // The C library's form, the day padded with a space or not.
        {"Sun Nov  6 08:49:37 1994", utc(1994, 11, 6, 8, 49, 37)},
        {"Mon Dec 07 10:00:00 2026", utc(2026, 12, 7, 10, 0, 0)},
        {"Wed Dec 16 10:00:00 2026", utc(2026, 12, 16, 10, 0, 0)},
        // Not dates.
        {"", std::nullopt},
        {"\"v1\"", std::nullopt},
        {"W/\"Mon, 07 Dec 2026 10:00:00 GMT\"", std::nullopt},
        {"Mon, 07 Dec 2026 10:00:00 UTC", std::nullopt},
        {"Mon, 07 Dec 2026 10:00:00 +0000", std::nullopt},
        {"Mon, 07 Dec 2026 10:00:00 GMT extra", std::nullopt},
        {"Mon, 7 Dec 2026 10:00:00 GMT", std::nullopt},
        {"mon, 07 dec 2026 10:00:00 GMT", std::nullopt},
        {"Mon, 07 Dec 26 10:00:00 GMT", std::nullopt},
        {"Mon, 31 Nov 2026 10:00:00 GMT", std::nullopt},
        {"Mon, 29 Feb 2026 10:00:00 GMT", std::nullopt},
        {"Mon, 07 Dec 2026 24:00:00 GMT", std::nullopt},
        {"Mon, 07 Dec 2026 10:60:00 GMT", std::nullopt},
        {"Mon, 07 Dec 2026 10:00:61 GMT", std::nullopt},
        {"Mon, 07 Xyz 2026 10:00:00 GMT", std::nullopt},
        {"Mon, 07 Dec 2026 10:00 GMT", std::nullopt},
        {"Monday, 07-Dec-2026 10:00:00 GMT", std::nullopt},
        {"Mon, 07-Dec-26 10:00:00 GMT", std::nullopt},
        {"Mon Dec  7 10:00:00 2026 GMT", std::nullopt},
        {"Mon Dec 7 10:00:00 2026", std::nullopt},
        {"2026-12-07T10:00:00Z", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HttpDate::parse(QByteArrayView(c.text), now), c.moment) << c.text;
    }
}
