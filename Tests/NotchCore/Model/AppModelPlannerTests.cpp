/*
 * Exercises the planner side of AppModel through the shared ModelTest fixture: which events fall
 * on a day, which one is ongoing, how ticking tasks off goes through taskCompleteHandler, and how
 * daySlots, freeSlots and proposeFocusBlock combine events, open tasks, focus blocks and the tick.
 * Small helpers build events and tasks from short ids and reduce lists to their ids, so orders can
 * be compared. Dates come from the fixture's at(day, hour, minute) and count in seconds, so now -
 * 60 is a minute earlier. Handlers are lambdas over test locals that record every write the model
 * hands out.
 */
#include "ModelFixture.h"
#include "QtPrinters.h"

#include <QSignalSpy>

using namespace quillmere;
using quillmere::test::ModelTest;

namespace {

// Builds an event whose id also fills the second field, with the two trailing fields empty. An
// omitted end stays an empty optional, which the ongoing-event rules never count.
NotchEvent event(const char* id, Date start, std::optional<Date> end, bool allDay = false) {
    return {QString::fromUtf8(id), QString::fromUtf8(id), start, end, allDay, {}, {}};
}

// Builds an open task titled with a fixed prefix plus its id; a due date and hasTime are what give
// it a slot on the day.
NotchTask task(const char* id, std::optional<Date> due = std::nullopt, bool hasTime = false) {
    NotchTask task;
    task.id = QString::fromUtf8(id);
    task.title = QStringLiteral("Задача ") + task.id;
    task.due = due;
    task.hasTime = hasTime;
    return task;
}

// Reduces events to their ids in list order, so a failed EXPECT_EQ shows which events came back
// and in what order.
QStringList ids(const QList<NotchEvent>& events) {
    QStringList out;
    for (const NotchEvent& event : events) {
        out << event.id;
    }
    return out;
}

QStringList ids(const QList<NotchTask>& tasks) {
    QStringList out;
    for (const NotchTask& task : tasks) {
        out << task.id;
    }
    return out;
}

} // namespace

// The query takes any moment of a day. At 23:59 on day 12 it returns the all-day event (midnight),
// early (08:00) and both 15:00 events, with late before sameStart as given. The all-day event ends
// exactly at midnight of day 13, so that day holds only tomorrow, and day 14 holds nothing.
TEST_F(ModelTest, TheEventsOfADayComeByStartKeepingTheirOrderOnEqualStarts) {
    model.setEvents({event("late", at(12, 15), at(12, 16)), event("tomorrow", at(13, 9), {}),
                     event("allday", at(12, 0), at(13, 0), true), event("early", at(12, 8), {}),
                     event("sameStart", at(12, 15), {})});

    EXPECT_EQ(ids(model.events(at(12, 23, 59))),
              (QStringList{"allday", "early", "late", "sameStart"}));
    EXPECT_EQ(ids(model.events(at(13, 0))), QStringList{"tomorrow"});
    EXPECT_TRUE(model.events(at(14, 12)).isEmpty());
}

// With the tick fixed at 10:00 on day 12, each case isolates one rule: an event without an end
// never counts, the end is exclusive and the start inclusive, all-day events never count, and
// among overlapping events the one listed first is returned.
TEST_F(ModelTest, TheOngoingEventIsTheFirstTimedOneAroundTheTick) {
    struct Case {
        const char* name;
        QList<NotchEvent> events;
        std::optional<QString> ongoing;
    };
    const Date now = at(12, 10);
    const QList<Case> cases{
        {"no end", {event("open", now - 60, {})}, std::nullopt},
        {"ends now", {event("over", now - 60, now)}, std::nullopt},
        {"starts now", {event("starting", now, now + 60)}, QStringLiteral("starting")},
        {"all day", {event("day", at(12, 0), at(13, 0), true)}, std::nullopt},
        {"first in list order",
         {event("second", now - 600, now + 600), event("first", now - 60, now + 60)},
         QStringLiteral("second")},
    };
    // The tick is set once, so every case is measured against the same moment; setEvents replaces
    // the whole list each time.
    model.setTick(now);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.setEvents(c.events);
        const std::optional<NotchEvent> ongoing = model.ongoingEvent();
        EXPECT_EQ(ongoing ? std::optional(ongoing->id) : std::nullopt, c.ongoing);
    }
}

// Ticking a off moves it from tasks into completedTasks, marked completed. The handler sees each
// write with its new state, and its return value decides whether the model changes.
TEST_F(ModelTest, TickingATaskOffAndBackOnGoesThroughTheReminderStore) {
    model.setTasks({task("a"), task("b"), task("c")});
    QList<std::pair<QString, bool>> written;
    bool accept = true;
    // accept is read at each call, so flipping it later makes the next write fail.
    model.taskCompleteHandler = [&](const QString& id, bool completed) {
        written.append({id, completed});
        return accept;
    };

    EXPECT_TRUE(model.toggleTask(QStringLiteral("a")));
    EXPECT_EQ(ids(model.tasks()), (QStringList{"b", "c"}));
    ASSERT_EQ(model.completedTasks().size(), 1);
    EXPECT_TRUE(model.completedTasks().first().isCompleted);

    // The store delivers the ticked task again before it sees the completion.
    model.setTasks({task("a"), task("b"), task("c")});
    // a is still in completedTasks, so openTasks and the first task section leave it out even
    // though the store listed it again.
    EXPECT_EQ(ids(model.openTasks()), (QStringList{"b", "c"}));
    EXPECT_EQ(ids(model.taskSections().first().tasks), (QStringList{"b", "c"}));

    // Toggling the completed a again unticks it: it returns at the end of tasks, not completed,
    // and leaves completedTasks.
    EXPECT_TRUE(model.toggleTask(QStringLiteral("a")));
    EXPECT_EQ(ids(model.tasks()), (QStringList{"b", "c", "a"}));
    EXPECT_FALSE(model.tasks().last().isCompleted);
    EXPECT_TRUE(model.completedTasks().isEmpty());
    EXPECT_EQ(written, (QList<std::pair<QString, bool>>{{"a", true}, {"a", false}}));

    accept = false;
    // The handler refuses, so the toggle reports false and neither list changes.
    EXPECT_FALSE(model.toggleTask(QStringLiteral("b")));
    EXPECT_EQ(ids(model.tasks()), (QStringList{"b", "c", "a"}));
    EXPECT_TRUE(model.completedTasks().isEmpty());
}

// With no handler, toggling fails. With one, an unknown id fails before the handler is consulted,
// because this handler would accept every call.
TEST_F(ModelTest, TasksStayPutWhenNothingCanWriteThem) {
    model.setTasks({task("a")});
    EXPECT_FALSE(model.toggleTask(QStringLiteral("a")));

    int calls = 0;
    model.taskCompleteHandler = [&](const QString&, bool) { return ++calls > 0; };
    EXPECT_FALSE(model.toggleTask(QStringLiteral("missing")));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(ids(model.tasks()), QStringList{"a"});
}

// Forgetting an empty list stays quiet. setCompletedTasks publishes once and forgetting publishes
// again, so the count is two.
TEST_F(ModelTest, ForgettingCompletedTasksPublishesOnlyWhenThereWereSome) {
    QSignalSpy spy(&model, &AppModel::completedTasksChanged);
    model.forgetCompletedTasks();
    EXPECT_EQ(spy.count(), 0);

    model.setCompletedTasks({task("a")});
    model.forgetCompletedTasks();
    EXPECT_EQ(spy.count(), 2);
    EXPECT_TRUE(model.completedTasks().isEmpty());
}

// Tick 09:07, meeting 09:30–11:00, focus block 12:00–13:00, and two timed tasks. done is
// completed, so only call gets a slot.
TEST_F(ModelTest, TheTimelineAndFreeTimeUseTheOpenTasksBlocksAndTheTick) {
    model.setTick(at(12, 9, 7));
    model.setEvents({event("meeting", at(12, 9, 30), at(12, 11))});
    model.setTasks({task("call", at(12, 14), true), task("done", at(12, 15), true)});
    model.setCompletedTasks({task("done")});
    model.setFocusBlocks(
        {FocusBlock(QStringLiteral("f"), QStringLiteral("Фокус"), at(12, 12), 3600)});

    QStringList slotIDs;
    for (const DaySlot& slot : model.daySlots()) {
        slotIDs << slot.id;
    }
    EXPECT_EQ(slotIDs, (QStringList{"event:" + model.events().first().occurrenceID(), "focus:f",
                                    "task:call"}));

    // Free time counts from the tick and around both events and focus blocks. After the short
    // opening gap, the first slot fills 11:00–12:00 and the second starts at 13:00, when the focus
    // block ends; its end is not checked.
    const QList<DaySlot> free = model.freeSlots();
    ASSERT_EQ(free.size(), 2) << "09:07 to 09:30 is too short";
    EXPECT_EQ(free[0].start, at(12, 11));
    EXPECT_EQ(free[0].end, at(12, 12));
    EXPECT_EQ(free[1].start, at(12, 13));
}

// A proposal rounds each gap's start up to the five-minute grid and takes the first gap that still
// holds the length. An accepted block is saved once through focusBlocksHandler; a refused one is
// neither stored nor saved.
TEST_F(ModelTest, AFocusBlockIsBookedInTheFirstGapThatHoldsItOnTheFiveMinuteGrid) {
    struct Case {
        const char* name;
        QList<NotchEvent> events;
        double duration;
        std::optional<Date> start;
    };
    // From the fixture's starting tick the first grid point is 09:10. Before the meeting only
    // 09:10–09:30 is free, 20 minutes, so the hour goes at 11:00. Zero and negative lengths are
    // refused outright.
    const QList<Case> cases{
        {"empty day", {}, 3600, at(12, 9, 10)},
        {"after the meeting", {event("m", at(12, 9, 30), at(12, 11))}, 3600, at(12, 11)},
        // 11:02 to 12:02 is an hour, but on the grid it starts at 11:05.
        {"rounded start leaves too little",
         {event("m", at(12, 9, 0), at(12, 11, 2)), event("n", at(12, 12, 2), at(12, 22))},
         3600,
         std::nullopt},
        {"no length", {}, 0, std::nullopt},
        {"negative length", {}, -60, std::nullopt},
    };
    int saves = 0;
    model.focusBlocksHandler = [&](const QList<FocusBlock>&) { ++saves; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.setFocusBlocks({});
        model.setEvents(c.events);
        // Reset after the setters, so only what proposeFocusBlock saves is counted.
        saves = 0;

        const std::optional<FocusBlock> block = model.proposeFocusBlock(c.duration);

        ASSERT_EQ(block.has_value(), c.start.has_value());
        EXPECT_EQ(saves, block ? 1 : 0);
        if (block) {
            EXPECT_EQ(block->start, *c.start);
            EXPECT_EQ(block->duration, c.duration);
            EXPECT_EQ(block->title, QStringLiteral("Фокус"));
            EXPECT_FALSE(QUuid::fromString(block->id).isNull());
            EXPECT_EQ(model.focusBlocks(), QList{*block});
        } else {
            EXPECT_TRUE(model.focusBlocks().isEmpty());
        }
    }
}

// Booking drops blocks whose end is at or before midnight of day 12. The 09:00 and 23:00 hour
// blocks go; 23:30 plus an hour runs to 00:30 and stays. Survivors keep their order, the new 09:10
// block is appended, and the saved list matches the model's.
TEST_F(ModelTest, BookingABlockDropsTheBlocksThatEndedBeforeToday) {
    const FocusBlock morning(QStringLiteral("y"), QStringLiteral("Вчера"), at(11, 9), 3600);
    const FocusBlock endedAtMidnight(QStringLiteral("m"), QStringLiteral("До полуночи"), at(11, 23),
                                     3600);
    const FocusBlock overnight(QStringLiteral("o"), QStringLiteral("Ночью"), at(11, 23, 30), 3600);
    const FocusBlock later(QStringLiteral("l"), QStringLiteral("Днём"), at(12, 15), 1800);
    model.setFocusBlocks({endedAtMidnight, overnight, morning, later});
    QList<FocusBlock> saved;
    model.focusBlocksHandler = [&](const QList<FocusBlock>& blocks) { saved = blocks; };

    const std::optional<FocusBlock> block = model.proposeFocusBlock(1800);

    ASSERT_TRUE(block);
    EXPECT_EQ(block->start, at(12, 9, 10));
    EXPECT_EQ(model.focusBlocks(), (QList{overnight, later, *block}));
    EXPECT_EQ(saved, model.focusBlocks());
}

// Removal matches by id, so both copies of a go in one pass with a single save. An unknown id
// changes nothing and saves nothing.
TEST_F(ModelTest, RemovingAFocusBlockRemovesEveryCopyAndSavesOnlyWhenOneWasThere) {
    const FocusBlock a(QStringLiteral("a"), QStringLiteral("А"), at(12, 12), 600);
    const FocusBlock b(QStringLiteral("b"), QStringLiteral("Б"), at(12, 13), 600);
    model.setFocusBlocks({a, b, a});
    int saves = 0;
    model.focusBlocksHandler = [&](const QList<FocusBlock>&) { ++saves; };

    model.removeFocusBlock(QStringLiteral("zzz"));
    EXPECT_EQ(saves, 0);
    model.removeFocusBlock(QStringLiteral("a"));
    EXPECT_EQ(model.focusBlocks(), QList{b});
    EXPECT_EQ(saves, 1);
}
