/*
 * Tests check the text Format gives for clocks, durations, uptimes, ages, speeds, byte counts and
 * dates in Russian and in English, and that negative, NaN, infinite and huge inputs still give a
 * defined text. Language and locale are process-wide settings. The fixture's TearDown puts
 * Russian, ru_RU and Moscow back after each test, so a test that calls useEnglish leaves nothing
 * behind for the next. Tests that expect Russian text assume that setting is in force when they
 * start.
 */
#include "NotchCore/Support/Format.h"
#include "NotchCore/Support/L10n.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quillmere;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
// Any ordered comparison with NaN is false, so these cases show that NaN input gets the same text
// as other invalid input.
const double notANumber = std::nan("");

// Restores Russian texts after tests that switch the language.
class FormatTest : public ::testing::Test {
protected:
    // Both calls are needed: L10n supplies the unit words, and Format::configure sets the locale
    // and time zone separately.
    void TearDown() override {
        L10n::setLanguage(L10n::Language::russian);
        Format::configure(QStringLiteral("ru_RU"), QStringLiteral("Europe/Moscow"));
    }
    static void useEnglish() {
        L10n::setLanguage(L10n::Language::english);
        Format::configure(QStringLiteral("en_US"), QStringLiteral("Europe/Moscow"));
    }
};

// 2026-03-05 14:07:00 in Moscow (UTC+3), a Thursday.
const Date afternoon = DateTime::fromUnix(1772708820.0);

} // namespace

// 59.5 gives "1:00", so seconds are rounded before being split. Hours appear only from 3600. 1e300
// gives 876600 hours, which is 36525 days, the same ceiling that uptime and relative show.
TEST_F(FormatTest, Clock) {
    const std::pair<double, const char*> cases[] = {
        {0, "0:00"},     {59.5, "1:00"},          {247, "4:07"},
        {3599, "59:59"}, {3600, "1:00:00"},       {3723, "1:02:03"},
        {-1, "0:00"},    {inf, "0:00"},           {notANumber, "0:00"},
        {-inf, "0:00"},  {1e300, "876600:00:00"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(Format::clock(seconds), QString::fromUtf8(text)) << seconds;
    }
}

// Unlike clock, seconds are dropped and not rounded: 59 gives "0 мин". Zero and invalid input give
// a dash while 30 gives "0 мин", and whole hours omit the minutes.
TEST_F(FormatTest, Duration) {
    const std::pair<double, const char*> cases[] = {
        {0, "—"},          {30, "0 мин"},       {59, "0 мин"},       {3599, "59 мин"},
        {3600, "1 ч"},     {3900, "1 ч 5 мин"}, {7260, "2 ч 1 мин"}, {-5, "—"},
        {notANumber, "—"}, {inf, "—"},          {1e300, "876600 ч"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(Format::duration(seconds), QString::fromUtf8(text)) << seconds;
    }
}

// Uptime shows days with hours but no minutes: 89940 s is 1 day and 59 minutes and gives "1 дн".
// Anything under 60 s is a dash.
TEST_F(FormatTest, Uptime) {
    const std::pair<double, const char*> cases[] = {
        {59, "—"},       {60, "1 мин"},        {3599, "59 мин"},
        {3600, "1 ч"},   {5400, "1 ч 30 мин"}, {90000, "1 дн 1 ч"},
        {89940, "1 дн"}, {86400, "1 дн"},      {notANumber, "—"},
        {inf, "—"},      {1e300, "36525 дн"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(Format::uptime(seconds), QString::fromUtf8(text)) << seconds;
    }
}

// The age is now minus the time passed in. Future times, where the age is negative, and ages under
// a minute read "сейчас". 86340 s, which is 23 h 59 min, shows only "23 ч".
TEST_F(FormatTest, Relative) {
    const Date now = afternoon;
    const std::pair<double, const char*> ages[] = {
        {-30, "сейчас"},  {0, "сейчас"},   {59, "сейчас"},  {60, "1 мин"},
        {3599, "59 мин"}, {86340, "23 ч"}, {90000, "1 дн"}, {1e300, "36525 дн"},
    };
    for (const auto& [age, text] : ages) {
        EXPECT_EQ(Format::relative(now - age, now), QString::fromUtf8(text)) << age;
    }
    EXPECT_EQ(Format::relative(notANumber, now), QStringLiteral("сейчас"));
}

TEST_F(FormatTest, UnitWordsFollowTheLanguage) {
    useEnglish();
    EXPECT_EQ(Format::duration(3900), QStringLiteral("1 h 5 min"));
    EXPECT_EQ(Format::uptime(90000), QStringLiteral("1 d 1 h"));
    EXPECT_EQ(Format::relative(afternoon - 10, afternoon), QStringLiteral("now"));
}

// 1024 gives "1,02", so speeds are scaled by 1000: 1024/1000 = 1.024. The decimal comma comes from
// ru_RU and becomes a period under en_US. Anything below 1024, and any invalid input, gives a
// dash.
TEST_F(FormatTest, Speed) {
    EXPECT_EQ(Format::speed(1023), QStringLiteral("—"));
    EXPECT_EQ(Format::speed(notANumber), QStringLiteral("—"));
    EXPECT_EQ(Format::speed(inf), QStringLiteral("—"));
    EXPECT_EQ(Format::speed(-5000), QStringLiteral("—"));
    const QString kilo = Format::speed(1024);
    EXPECT_TRUE(kilo.endsWith(QStringLiteral("/с"))) << kilo.toStdString();
    EXPECT_TRUE(kilo.contains(QStringLiteral("1,02"))) << kilo.toStdString();
    EXPECT_TRUE(Format::speed(2.5e6).contains(QStringLiteral("2,5")))
        << Format::speed(2.5e6).toStdString();
    // Huge finite values still give a defined text in gigabytes.
    EXPECT_TRUE(Format::speed(1e300).endsWith(QStringLiteral("/с")));
    useEnglish();
    EXPECT_TRUE(Format::speed(1024).endsWith(QStringLiteral("/s")));
    EXPECT_TRUE(Format::speed(1024).contains(QStringLiteral("1.02")));
}

// Bytes scale by 1024, unlike speed: 1536*1024 = 1572864, and 1572864/1048576 gives "1.5".
TEST_F(FormatTest, Bytes) {
    useEnglish();
    EXPECT_EQ(Format::bytes(0), QStringLiteral("0 bytes"));
    EXPECT_EQ(Format::bytes(512), QStringLiteral("512 bytes"));
    EXPECT_TRUE(Format::bytes(2048).startsWith(QStringLiteral("2 ")))
        << Format::bytes(2048).toStdString();
    EXPECT_TRUE(Format::bytes(1536 * 1024).startsWith(QStringLiteral("1.5 ")));
    EXPECT_TRUE(Format::bytes(3ull << 30).startsWith(QStringLiteral("3 ")));
    // Counts past the signed range are clamped, not wrapped.
    EXPECT_EQ(Format::bytes(std::numeric_limits<std::uint64_t>::max()),
              Format::bytes(static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
}

TEST_F(FormatTest, DatesFollowTheLocaleAndZone) {
    EXPECT_EQ(Format::hm(afternoon), QStringLiteral("14:07"));
    EXPECT_EQ(Format::hour(afternoon), QStringLiteral("14"));
    EXPECT_EQ(Format::dayMonth(afternoon), QStringLiteral("5 марта"));
    EXPECT_EQ(Format::weekdayCaps(afternoon), QStringLiteral("ЧЕТВЕРГ"));
    EXPECT_EQ(Format::shortWeekdayCaps(afternoon), QStringLiteral("ЧТ"));
    EXPECT_EQ(Format::dayNumber(afternoon), QStringLiteral("5"));
    EXPECT_TRUE(Format::fullDate(afternoon).contains(QStringLiteral("четверг")));

    useEnglish();
    // en_US uses a 12-hour clock with a narrow no-break space (U+202F) before the PM marker.
    EXPECT_EQ(Format::hm(afternoon), QString::fromUtf8("2:07\u202FPM"));
    EXPECT_EQ(Format::dayMonth(afternoon), QStringLiteral("March 5"));
    EXPECT_EQ(Format::weekdayCaps(afternoon), QStringLiteral("THURSDAY"));

    // The same instant is another day in another zone.
    Format::configure(QStringLiteral("en_US"), QStringLiteral("Pacific/Kiritimati"));
    EXPECT_EQ(Format::dayNumber(DateTime::fromUnix(1772744400.0)), QStringLiteral("6"));
}

// Russian spelling picks the plural form by number (час, часа, минут). English joins the parts
// with a comma, and infinity falls back to the clock text "0:00".
TEST_F(FormatTest, SpelledDurations) {
    EXPECT_EQ(Format::spelled(3900), QStringLiteral("1 час 5 минут"));
    EXPECT_EQ(Format::spelled(7200), QStringLiteral("2 часа"));
    useEnglish();
    EXPECT_EQ(Format::spelled(3900), QStringLiteral("1 hour, 5 minutes"));
    EXPECT_EQ(Format::spelled(60), QStringLiteral("1 minute"));
    EXPECT_EQ(Format::spelled(0), QStringLiteral("0 minutes"));
    EXPECT_EQ(Format::spelled(inf), QStringLiteral("0:00"));
}
