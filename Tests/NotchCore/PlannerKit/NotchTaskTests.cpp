/*
 * Checks NotchTask's overdue, priority and due-label logic, and FocusBlock's duration floor and
 * JSON decoding, all in Moscow time. dueLabel's wording follows the language set through L10n,
 * which is global, so a test that switches it switches it back.
 */
#include "NotchCore/PlannerKit/NotchTask.h"
#include "NotchCore/Support/L10n.h"
#include "PlannerFixtures.h"
#include "QtPrinters.h"
#include <QJsonArray>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;

// A task with a time is overdue once now passes that exact second. One without a time is overdue
// only from the next day. Completed and undated tasks never are.
TEST(NotchTask, IsOverdueByTimeOrFromTheNextDay) {
    const struct {
        NotchTask task;
        bool completed;
        Date now;
        bool overdue;
        const char* why;
    } cases[] = {
        {task("a", june(9, 0), false), false, june(10, 0), true, "due yesterday, no time"},
        {task("a", june(10, 0), false), false, june(10, 23, 59, 59), false, "due today, no time"},
        {task("a", june(10, 9), true), false, june(10, 9, 0, 1), true, "a second after its time"},
        {task("a", june(10, 9), true), false, june(10, 9), false, "exactly at its time"},
        {task("a", june(3, 9), true), true, june(10, 9), false, "completed"},
        {task("a", std::nullopt, false), false, june(10, 9), false, "undated"},
    };
    for (const auto& c : cases) {
        NotchTask t = c.task;
        t.isCompleted = c.completed;
        EXPECT_EQ(t.isOverdue(c.now, moscow()), c.overdue) << c.why;
    }
}

// Priorities 1 and 4 give "!!!", 5 gives "!!", and 6 and 9 give "!", each ranking as itself.
// Priorities 0, 12 and -1 rank 10 with no mark.
TEST(NotchTask, RankAndPriorityMark) {
    const struct {
        int priority;
        int rank;
        std::optional<QString> mark;
    } cases[] = {
        {0, 10, std::nullopt}, {1, 1, "!!!"}, {4, 4, "!!!"},          {5, 5, "!!"},
        {6, 6, "!"},           {9, 9, "!"},   {12, 10, std::nullopt}, {-1, 10, std::nullopt},
    };
    for (const auto& c : cases) {
        NotchTask t = task("a", std::nullopt, false, c.priority);
        EXPECT_EQ(t.rank(), c.rank) << c.priority;
        EXPECT_EQ(t.priorityMark(), c.mark) << c.priority;
    }
}

// Today's untimed task has no label, and a timed one shows only its time. Tomorrow and yesterday
// get relative words, with the time after a comma when set, and other days show day and month.
TEST(NotchTask, DueLabelRelativeToToday) {
    const Date now = june(10, 10);
    const struct {
        std::optional<Date> due;
        bool hasTime;
        std::optional<QString> label;
    } cases[] = {
        {std::nullopt, false, std::nullopt},     {june(10, 0), false, std::nullopt},
        {june(10, 14, 30), true, "14:30"},       {june(11, 0), false, "завтра"},
        {june(11, 9, 5), true, "завтра, 09:05"}, {june(9, 0), false, "вчера"},
        {june(9, 18), true, "вчера, 18:00"},     {june(12, 0), false, "12 июня"},
        {june(3, 9), true, "3 июня, 09:00"},
    };
    for (const auto& c : cases) {
        const NotchTask t = task("a", c.due, c.hasTime);
        EXPECT_EQ(t.dueLabel(now, moscow()), c.label) << c.label.value_or("(none)").toStdString();
    }
    // Language is global state, so it is set back to Russian for the tests that follow.
    L10n::setLanguage(L10n::Language::english);
    EXPECT_EQ(task("a", june(9, 18), true).dueLabel(now, moscow()),
              QStringLiteral("yesterday, 18:00"));
    L10n::setLanguage(L10n::Language::russian);
}

// Construction raises any duration below 60 s, NaN included, to 60, and 90 stays. Assigning the
// field skips the floor, and end() is start plus duration: 100 + 30 = 130.
TEST(FocusBlock, ConstructionAndDecodingRaiseShortDurations) {
    for (double duration : {30.0, 0.0, -5.0, std::nan("")}) {
        EXPECT_EQ(FocusBlock(QStringLiteral("b"), QStringLiteral("Focus"), 100, duration).duration,
                  60)
            << duration;
    }
    EXPECT_EQ(FocusBlock(QStringLiteral("b"), QStringLiteral("Focus"), 100, 90).duration, 90);
    FocusBlock block(QStringLiteral("b"), QStringLiteral("Focus"), 100, 3600);
    block.duration = 30;
    EXPECT_EQ(block.duration, 30) << "the field itself takes any value";
    EXPECT_EQ(block.end(), 130);

    const auto decoded = FocusBlock::fromJson(
        QJsonObject{{"id", "b"}, {"title", "Focus"}, {"start", 100.5}, {"duration", 30}});
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, FocusBlock(QStringLiteral("b"), QStringLiteral("Focus"), 100.5, 60));
}

// fromJson needs all four members with the right JSON types. It rejects missing or null ones and a
// string start, ignores extra members, and gives nothing for any value that is not an object.
TEST(FocusBlock, DecodingRejectsMissingAndMistypedMembers) {
    const QJsonObject good{{"id", "b"}, {"title", "Focus"}, {"start", 100}, {"duration", 600}};
    EXPECT_TRUE(FocusBlock::fromJson(good));
    QJsonObject extra = good;
    extra.insert("colour", "red");
    EXPECT_TRUE(FocusBlock::fromJson(extra));
    for (const char* member : {"id", "title", "start", "duration"}) {
        QJsonObject missing = good;
        missing.remove(QString::fromLatin1(member));
        EXPECT_FALSE(FocusBlock::fromJson(missing)) << "without " << member;
        QJsonObject mistyped = good;
        mistyped.insert(QString::fromLatin1(member), QJsonValue(QJsonValue::Null));
        EXPECT_FALSE(FocusBlock::fromJson(mistyped)) << "null " << member;
    }
    QJsonObject textStart = good;
    textStart.insert("start", "100");
    EXPECT_FALSE(FocusBlock::fromJson(textStart));
    EXPECT_FALSE(FocusBlock::fromJson(QJsonValue(42)));
    EXPECT_FALSE(FocusBlock::fromJson(QJsonArray{good}));
}
