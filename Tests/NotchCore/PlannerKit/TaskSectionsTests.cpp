/*
 * Checks how DayPlan::sections splits open tasks into overdue, today, later and undated sections
 * for a given moment and zone. It also checks how each section is ordered, that completed tasks
 * are left out and that not-a-number due dates lose no task. describe flattens each result into
 * one string, so each case is a single comparison. The file further checks TaskBucket's raw values
 * and titles and the code-point order of UnicodeOrder::compare.
 */
#include "NotchCore/PlannerKit/DayPlan.h"
#include "NotchCore/PlannerKit/UnicodeOrder.h"
#include "NotchCore/Support/L10n.h"
#include "PlannerFixtures.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// "bucket: id id | bucket: id" for compact expectations.
QString describe(const QList<TaskSection>& sections) {
    // Joins each section's id with its task ids in order. No sections gives the empty string.
    QStringList parts;
    for (const TaskSection& section : sections) {
        QStringList ids;
        for (const NotchTask& t : section.tasks) {
            ids << t.id;
        }
        parts << section.id() + QStringLiteral(": ") + ids.join(u' ');
    }
    return parts.join(QStringLiteral(" | "));
}

} // namespace

// Against 10:00 on the 10th, a task due at 9:59 that day is overdue. One due at exactly 10:00 or
// at 23:59 is today, and one at 00:05 the next day is later. At 23:59, a task due on the day with
// false as its third argument stays in today. Sections come in the fixed order overdue, today,
// later, undated, whatever the input order, and a bucket without tasks gets no section.
TEST(TaskSections, BucketsByDueDate) {
    const struct {
        Date now;
        QList<NotchTask> tasks;
        const char* expected;
    } cases[] = {
        {june(10, 10), {}, ""},
        {june(10, 10),
         {task("u1", std::nullopt, false), task("u2", std::nullopt, true)},
         "undated: u1 u2"},
        {june(10, 10),
         {task("past", june(10, 9, 59), true), task("now", june(10, 10), true),
          task("late", june(10, 23, 59), true), task("tomorrow", june(11, 0, 5), true)},
         "overdue: past | today: now late | later: tomorrow"},
        {june(10, 23, 59),
         {task("today", june(10, 0), false), task("yesterday", june(9, 0), false),
          task("tomorrow", june(11, 0), false)},
         "overdue: yesterday | today: today | later: tomorrow"},
        {june(10, 10),
         {task("u", std::nullopt, false), task("l", june(12, 9), true),
          task("t", june(10, 0), false), task("o", june(1, 9), false)},
         "overdue: o | today: t | later: l | undated: u"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe(DayPlan::sections(c.tasks, c.now, moscow())),
                  QString::fromLatin1(c.expected));
    }
}

// A completed task is left out even when its due time is still ahead. With nothing else in the
// list, no section is made at all.
TEST(TaskSections, LeavesCompletedTasksOut) {
    NotchTask done = task("done", june(10, 12), true);
    done.isCompleted = true;
    EXPECT_TRUE(DayPlan::sections({done}, june(10, 10), moscow()).isEmpty());
    EXPECT_EQ(describe(DayPlan::sections({done, task("open", std::nullopt, false)}, june(10, 10),
                                         moscow())),
              QStringLiteral("undated: open"));
}

// The fourth task argument is the priority and the fifth the title. Priority 0 sorts after 9, and
// a timed task comes before an untimed one on the same day. Titles compare by code point, so
// Banana (B is 66) comes before apple (a is 97), and Latin before Cyrillic. Equal titles fall back
// to the id.
TEST(TaskSections, OrdersEachBucketByItsRule) {
    const Date now = june(10, 10);
    const struct {
        QList<NotchTask> tasks;
        const char* expected;
        const char* why;
    } cases[] = {
        {{task("untimed-p1", june(10, 0), false, 1), task("timed-15", june(10, 15), true)},
         "today: timed-15 untimed-p1",
         "a time comes before priority"},
        {{task("p5", june(10, 0), false, 5), task("p1", june(10, 0), false, 1)},
         "today: p1 p5",
         "untimed tasks by priority"},
        {{task("t16", june(10, 16), true, 1), task("t12", june(10, 12), true, 9)},
         "today: t12 t16",
         "timed tasks by time first"},
        {{task("yesterday-p1", june(9, 9), true, 1), task("3-days-ago", june(7, 9), true, 9)},
         "overdue: 3-days-ago yesterday-p1",
         "oldest overdue first"},
        {{task("none", std::nullopt, false, 0), task("p9", std::nullopt, false, 9)},
         "undated: p9 none",
         "no priority comes last"},
        {{task("b", june(20, 9), true, 0, "apple"), task("a", june(20, 9), true, 0, "Banana")},
         "later: a b",
         "upper case before lower case"},
        {{task("z", std::nullopt, false, 0, "Same"), task("y", std::nullopt, false, 0, "Same")},
         "undated: y z",
         "then by id"},
        {{task("cyr", std::nullopt, false, 0, "Арбуз"),
          task("lat", std::nullopt, false, 0, "zebra")},
         "undated: lat cyr",
         "Latin before Cyrillic"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe(DayPlan::sections(c.tasks, now, moscow())),
                  QString::fromLatin1(c.expected))
            << c.why;
    }
}

// Every third task, 14 of the 40, gets a NaN due date. NaN compares false against every value,
// which can upset a sort's ordering, so the test asks only that all 40 tasks come out in some
// section.
TEST(TaskSections, NotANumberDueDateDoesNotBreakTheSort) {
    QList<NotchTask> tasks;
    for (int i = 0; i < 40; ++i) {
        tasks << task(QByteArray::number(i).constData(),
                      i % 3 == 0 ? std::nan("") : june(12 + i % 5, 9), true);
    }
    const auto sections = DayPlan::sections(tasks, june(10, 10), moscow());
    qsizetype total = 0;
    for (const auto& section : sections) {
        total += section.tasks.size();
    }
    EXPECT_EQ(total, 40);
}

// Raw values must round-trip, and the lookup is exact: Today with a capital letter and the empty
// string give no bucket.
TEST(TaskBucket, RawValuesAndTitles) {
    const struct {
        TaskBucket bucket;
        const char* raw;
        const char* title;
    } cases[] = {
        {TaskBucket::overdue, "overdue", "Просрочено"},
        {TaskBucket::today, "today", "Сегодня"},
        {TaskBucket::later, "later", "Дальше"},
        {TaskBucket::undated, "undated", "Без срока"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rawValue(c.bucket), QString::fromLatin1(c.raw));
        EXPECT_EQ(taskBucketFromRawValue(QString::fromLatin1(c.raw)), c.bucket);
        EXPECT_EQ(title(c.bucket), QString::fromUtf8(c.title));
    }
    EXPECT_FALSE(taskBucketFromRawValue(QStringLiteral("Today")));
    EXPECT_FALSE(taskBucketFromRawValue(QString()));
}

// The decomposed e with a combining acute must equal the single é, so the comparison works on
// composed text. U+FFFD against U+1F600 tells code-point order from UTF-16 order. The emoji's
// first UTF-16 unit is a surrogate below 0xFFFD and would sort first, but its code point is
// larger.
TEST(UnicodeOrder, ComparesComposedTextByCodePoint) {
    const struct {
        QString a;
        QString b;
        int sign;
    } cases[] = {
        {"Z", "a", -1},
        {"zebra", "Арбуз", -1},
        {QString::fromUtf8("e\u0301"), QString::fromUtf8("\u00e9"), 0}, // decomposed é equals é
        {QString::fromUtf8("\uFFFD"), QString::fromUtf8("\U0001F600"), -1}, // beyond the BMP last
        {"ab", "abc", -1},
        {"", "", 0},
    };
    for (const auto& c : cases) {
        const int result = UnicodeOrder::compare(c.a, c.b);
        // Reduces any result to -1, 0 or 1. The swapped call must then give the opposite sign.
        EXPECT_EQ((result > 0) - (result < 0), c.sign)
            << c.a.toStdString() << " / " << c.b.toStdString();
        const int reverse = UnicodeOrder::compare(c.b, c.a);
        EXPECT_EQ((reverse > 0) - (reverse < 0), -c.sign);
    }
}
