/*
 * Exercises the planner page as a whole. Its header chips switch between a tasks tab and a day
 * tab, its count follows the open tasks, and its find-an-hour button books focus blocks or flashes
 * a no-hour label. The tasks tab is checked for states, sections, check-offs, refusals, tooltips,
 * virtualised rows and scrolling that rests on whole rows. The day tab is checked for its event
 * summary and block list, with the animations driven by a test clock. The fixture builds each page
 * on a ModelHarness whose clock and scheduler the tests move by hand. Handlers on the model record
 * every completion write and every saved focus-block list, and they refuse chosen ids.
 */
#include "NotchCore/PlannerKit/DayPlan.h"
#include "NotchCore/State/NotchState.h"
#include "NotchUI/Components/FadingScrollView.h"
#include "NotchUI/Components/PillButton.h"
#include "NotchUI/Design/AnimatedValue.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/NotchRootView.h"
#include "NotchUI/PageContent.h"
#include "NotchUI/Pages/DayStrip.h"
#include "NotchUI/Pages/PlannerDayTab.h"
#include "NotchUI/Pages/PlannerPage.h"
#include "NotchUI/Pages/PlannerTasksTab.h"
#include "NotchUI/Pages/ToolsChip.h"

#include "../Pages/WholeRows.h"
#include "ModelHarness.h"
#include "PaintCounter.h"
#include "PlannerTesting.h"
#include "TextFit.h"

#include <QEnterEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <limits>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;
using Tab = AppModel::PlannerTab;

namespace {

class PlannerPageTest : public testing::Test {
protected:
    // Motion is off by default, so model changes show at once; the motion tests switch to regular
    // speed themselves. The tick matches the harness start of 10:07.
    PlannerPageTest() {
        Appearance::shared().setSpeed(MotionSpeed::off);
        model().setTick(at(10, 7));
        // Records each write as "id=1" or "id=0" and returns false for ids listed in refused.
        // Returning false is how a test makes a check-off fail to save.
        model().taskCompleteHandler = [this](const QString& id, bool completed) {
            writes << QStringLiteral("%1=%2").arg(id).arg(completed);
            return !refused.contains(id);
        };
        // Keeps the last list of blocks the page asked to store, so tests can compare it with the
        // model.
        model().focusBlocksHandler = [this](const QList<FocusBlock>& blocks) { saved = blocks; };
    }

    AppModel& model() { return harness.model; }

    // The harness clock is passed in, so the page's animations advance only through
    // advanceAnimations. processEvents lets the first layout settle before any geometry is read.
    std::unique_ptr<PlannerPage> makePage() {
        auto page = std::make_unique<PlannerPage>(model(), harness.scheduler, &harness.clock);
        page->resize(470, 200);
        page->show();
        QCoreApplication::processEvents();
        return page;
    }

    // Access is granted before the tasks are set, because without granted access the tasks tab
    // shows a placeholder instead of the list.
    void grantTasks(const QList<NotchTask>& tasks) {
        model().setReminderAccess(ReminderAccess::granted);
        model().setTasks(tasks);
    }

    // Each chip's accessible name serves as its title, in chip order.
    static QStringList chipTitles(const PlannerPage& page) {
        QStringList out;
        for (ToolsChip* chip : page.chips()) {
            out << chip->accessibleName();
        }
        return out;
    }

    // Sends a synthetic enter event straight to the row, so hover logic runs without a real
    // pointer. leave below does the same for exit.
    static void enter(QWidget* row) {
        QEnterEvent event(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(row, &event);
    }
    static void leave(QWidget* row) {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(row, &event);
    }

    // Moves the animations' clock on and gives every animation of the page a frame.
    void advanceAnimations(PlannerPage& page, double seconds) {
        // Moving the clock alone changes nothing on screen; each AnimatedValue under the page must
        // be ticked to take up the new time.
        harness.clock.advance(seconds);
        for (AnimatedValue* value : page.findChildren<AnimatedValue*>()) {
            value->tick();
        }
    }
    // The page's own animations (the chips run on the system clock).
    static bool anyAnimating(const PlannerPage& page) {
        // findChildren searches recursively, so the rows' own hover and presence values count too.
        const QList<AnimatedValue*> values = page.findChildren<AnimatedValue*>();
        return std::any_of(values.cbegin(), values.cend(), [](const AnimatedValue* value) {
            return value->isAnimating() && !qobject_cast<ToolsChip*>(value->parent());
        });
    }

    AppearanceReset reset;
    // The fake clock starts at the same 10:07 as the model tick, so the page's idea of now and the
    // model's agree.
    ModelHarness harness{at(10, 7)};
    // Completion writes in call order, each formatted as id=0 or id=1.
    QStringList writes;
    // Ids whose completion write the handler reports as failed.
    QStringList refused;
    // The focus blocks most recently handed to the save handler.
    QList<FocusBlock> saved;
};

} // namespace

// ---- Frame.

TEST_F(PlannerPageTest, ChipsFollowTheEnabledTabs) {
    // When none of the enabled tabs belongs to the planner, the page still offers both chips
    // rather than none. Clicking a chip sets the model's planner tab and moves the selection.
    auto page = makePage();
    struct Case {
        TabSet tabs;
        QStringList chips;
    } cases[] = {
        {{ModuleTab::tasks, ModuleTab::day}, {"Задачи", "День"}},
        {{ModuleTab::tasks}, {"Задачи"}},
        {{ModuleTab::files}, {"Задачи", "День"}}, // none of the planner's: both
    };
    for (const Case& c : cases) {
        model().setEnabledTabs(c.tabs);
        EXPECT_EQ(chipTitles(*page), c.chips);
    }
    model().setEnabledTabs({ModuleTab::tasks, ModuleTab::day});
    page->chips()[1]->click();
    EXPECT_EQ(model().plannerTab(), Tab::day);
    EXPECT_TRUE(page->chips()[1]->isSelected());
    EXPECT_FALSE(page->chips()[0]->isSelected());
}

// Five open tasks count 5; ticking one off leaves 4. The count is empty when access is unknown or
// denied, on the day tab, and when there are no tasks at all.
TEST_F(PlannerPageTest, CountOnlyOnTheTasksTabWithAccess) {
    grantTasks({task("1", "Один", at(9), true), task("2", "Два"), task("3", "Три"),
                task("4", "Четыре", at(12, 0, 2)), task("5", "Пять")});
    auto page = makePage();
    EXPECT_EQ(page->countText(), QStringLiteral("5"));
    page->toggle(model().tasks().first());
    EXPECT_EQ(page->countText(), QStringLiteral("4")); // ticked ones do not count
    for (const ReminderAccess access : {ReminderAccess::unknown, ReminderAccess::denied}) {
        model().setReminderAccess(access);
        EXPECT_EQ(page->countText(), QString());
    }
    model().setReminderAccess(ReminderAccess::granted);
    model().setPlannerTab(Tab::day);
    EXPECT_EQ(page->countText(), QString());
    EXPECT_TRUE(page->findHourButton()->isVisible());
    model().setPlannerTab(Tab::tasks);
    model().setTasks({});
    model().forgetCompletedTasks();
    EXPECT_EQ(page->countText(), QString());
}

// With the tick at 10:07, the test expects the hour booked from 10:10 to 11:10. It also expects
// the same list to reach the save handler, and the button label to stay on its normal text.
TEST_F(PlannerPageTest, FindAnHourBooksTheNextFreeHour) {
    model().setPlannerTab(Tab::day);
    auto page = makePage();
    page->findHourButton()->click();
    ASSERT_EQ(model().focusBlocks().size(), 1);
    EXPECT_EQ(model().focusBlocks()[0].start, at(10, 10));
    EXPECT_EQ(model().focusBlocks()[0].end(), at(11, 10));
    EXPECT_EQ(saved, model().focusBlocks());
    EXPECT_EQ(page->findHourButton()->label(), QStringLiteral("Найти час"));
    ASSERT_EQ(page->dayTab()->blockRows().size(), 1);
    EXPECT_EQ(page->dayTab()->blockRows()[0]->rangeText(), QStringLiteral("10:10 – 11:10"));
}

// At 21:30 no free hour is left today, so a press books nothing and flashes the no-hour label
// instead.
TEST_F(PlannerPageTest, NoHourFlashLastsFromTheLastPress) {
    model().setPlannerTab(Tab::day);
    model().setTick(at(21, 30));
    harness.clock.setNow(at(21, 30));
    auto page = makePage();
    const QString noRoom = QStringLiteral("Часа сегодня нет");
    page->findHourButton()->click();
    EXPECT_EQ(page->findHourButton()->label(), noRoom);
    EXPECT_TRUE(model().focusBlocks().isEmpty());
    // The second press, 1.0 s after the first, restarts the flash. The label still shows 1.35 s
    // after that press and is gone at 1.45 s, so the flash lasts about 1.4 s from the last press.
    harness.scheduler.advance(1.0);
    page->findHourButton()->click();
    harness.scheduler.advance(0.5); // 1.5 s after the first press
    EXPECT_EQ(page->findHourButton()->label(), noRoom);
    harness.scheduler.advance(0.85); // 2.35 s
    EXPECT_EQ(page->findHourButton()->label(), noRoom);
    harness.scheduler.advance(0.1); // 2.45 s
    EXPECT_EQ(page->findHourButton()->label(), QStringLiteral("Найти час"));
    snapshotBoth(*page, QStringLiteral("planner-day-late"));

    // A booking while the flash shows clears it at once.
    page->findHourButton()->click();
    // Moving the tick back to 9:00 leaves room again, so this press books an hour and the label
    // reverts immediately.
    model().setTick(at(9, 0));
    page->findHourButton()->click();
    EXPECT_EQ(page->findHourButton()->label(), QStringLiteral("Найти час"));
}

// The page is destroyed while both a no-hour flash and a refusal flash still have clears queued on
// the scheduler. Running those clears afterwards must not touch the dead page.
TEST_F(PlannerPageTest, LateFlashClearAfterThePageIsGone) {
    model().setPlannerTab(Tab::day);
    model().setTick(at(21, 30));
    grantTasks({task("1", "Один")});
    refused << QStringLiteral("1");
    {
        auto page = makePage();
        page->findHourButton()->click();
        page->toggle(model().tasks().first());
    }
    // Both waits end after the page: nothing happens.
    harness.scheduler.advance(2);
    // Reaching this line without a crash is the whole check.
    SUCCEED();
}

// Row exits can arrive after the next row's enter. An exit from a row that is no longer the
// hovered one must leave the hover alone.
TEST_F(PlannerPageTest, HoverHandsOverBetweenRows) {
    auto page = makePage();
    page->hover(QStringLiteral("task:a"), true);
    page->hover(QStringLiteral("task:b"), true);
    page->hover(QStringLiteral("task:a"), false); // the first row's exit comes late
    EXPECT_EQ(page->hovered(), QStringLiteral("task:b"));
    page->hover(QStringLiteral("task:b"), false);
    EXPECT_FALSE(page->hovered());
}

// ---- Tasks tab.

TEST_F(PlannerPageTest, TasksTabStates) {
    // With access unknown, a non-empty task list still shows the unknown placeholder. Only granted
    // access lets the list or the empty state show.
    model().setTasks({task("1", "Один")});
    auto page = makePage();
    PlannerTasksTab* tab = page->tasksTab();
    struct Case {
        ReminderAccess access;
        QList<NotchTask> tasks;
        PlannerTasksTab::Shown shown;
        QString title;
        QString snapshot;
    } cases[] = {
        {ReminderAccess::unknown,
         {task("1", "Один")},
         PlannerTasksTab::Shown::unknown,
         "Папки задач пока нет",
         "planner-tasks-unknown"},
        {ReminderAccess::denied,
         {},
         PlannerTasksTab::Shown::noAccess,
         "Нет доступа к папке задач",
         "planner-tasks-denied"},
        {ReminderAccess::granted,
         {},
         PlannerTasksTab::Shown::empty,
         "Открытых дел нет",
         "planner-tasks-empty"},
        {ReminderAccess::granted, {task("1", "Один")}, PlannerTasksTab::Shown::list, {}, {}},
    };
    // Rows with a title also compare the first placeholder text and take a snapshot; the list case
    // has no title and only checks which view is shown.
    for (const Case& c : cases) {
        model().setReminderAccess(c.access);
        model().setTasks(c.tasks);
        EXPECT_EQ(tab->shown(), c.shown);
        if (!c.title.isEmpty()) {
            EXPECT_EQ(tab->placeholderTexts().value(0), c.title);
            snapshotBoth(*page, c.snapshot);
        }
    }
}

// A list over the item limit: a small line says tasks were left out, under the empty state or
// the list alike; only while the folder can be read.
TEST_F(PlannerPageTest, TasksTabSaysWhenTasksWereLeftOut) {
    // Granted access with no tasks shows the empty state, which the left-out line must appear
    // under.
    grantTasks({});
    auto page = makePage();
    PlannerTasksTab* tab = page->tasksTab();
    EXPECT_EQ(tab->leftOutText(), QString());
    // Any count above zero shows the same fixed line; the number 7 itself is not shown.
    model().setTasksLeftOut(7);
    const QString line =
        QStringLiteral("Показаны не все задачи: в списке больше 20\u00a0000 файлов");
    EXPECT_EQ(tab->shown(), PlannerTasksTab::Shown::empty);
    EXPECT_EQ(tab->leftOutText(), line);
    snapshotBoth(*page, QStringLiteral("planner-tasks-left-out"));
    model().setTasks({task("1", "Один")});
    EXPECT_EQ(tab->shown(), PlannerTasksTab::Shown::list);
    EXPECT_EQ(tab->leftOutText(), line);

    // Denied access hides the line even though the count is still 7. A count of 0 hides it as
    // well.
    model().setReminderAccess(ReminderAccess::denied);
    EXPECT_EQ(tab->leftOutText(), QString());
    model().setReminderAccess(ReminderAccess::granted);
    model().setTasksLeftOut(0);
    EXPECT_EQ(tab->leftOutText(), QString());
}

TEST_F(PlannerPageTest, SectionHeadersTintsAndMargins) {
    // The first header has no top margin, and each later one takes padding(6). Only the overdue
    // section is drawn as a danger.
    grantTasks({task("late", "Просроченная", at(9, 0, -1), true, 1),
                task("free", "Без срока", std::nullopt, false, 0, NotchColor::markGreen)});
    auto page = makePage();
    const QList<PlannerSectionHeader*> headers = page->tasksTab()->headers();
    ASSERT_EQ(headers.size(), 2);
    EXPECT_EQ(headers[0]->title(), QStringLiteral("Просрочено"));
    EXPECT_TRUE(headers[0]->isDanger());
    EXPECT_EQ(headers[0]->topMargin(), 0);
    EXPECT_EQ(headers[1]->title(), QStringLiteral("Без срока"));
    EXPECT_FALSE(headers[1]->isDanger());
    EXPECT_EQ(headers[1]->tint(), Palette::textTertiary());
    EXPECT_EQ(headers[1]->topMargin(), Appearance::shared().padding(6));
    PlannerTaskRow* row = page->tasksTab()->row(QStringLiteral("late"), false);
    ASSERT_TRUE(row);
    // The fifth task() argument of 1 on the overdue task shows as the three-mark text. The overdue
    // due label is painted in the danger colour.
    EXPECT_EQ(row->markShown(), QStringLiteral("!!!"));
    EXPECT_TRUE(row->dueShown());
    EXPECT_EQ(row->dueColor(), Palette::danger());
}

TEST_F(PlannerPageTest, TickOffAndReopen) {
    // A single open task, ticked off, leaves the open list empty while the done group still holds
    // it.
    grantTasks({task("only", "Единственная", at(12), true, 1)});
    auto page = makePage();
    PlannerTaskRow* open = page->tasksTab()->row(QStringLiteral("only"), false);
    ASSERT_TRUE(open);
    // processEvents lets any posted work from the click run before the write and the layout are
    // checked.
    open->checkButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(writes, QStringList{"only=1"});
    // The done group, not the empty placeholder.
    EXPECT_EQ(page->tasksTab()->shown(), PlannerTasksTab::Shown::list);
    const QList<PlannerSectionHeader*> headers = page->tasksTab()->headers();
    ASSERT_EQ(headers.size(), 1);
    EXPECT_EQ(headers[0]->title(), QStringLiteral("Выполнено"));
    EXPECT_EQ(headers[0]->topMargin(), 0);
    PlannerTaskRow* done = page->tasksTab()->row(QStringLiteral("only"), true);
    ASSERT_TRUE(done);
    EXPECT_TRUE(done->isStruck());
    EXPECT_EQ(done->titleColor(), Palette::textTertiary());
    EXPECT_FALSE(done->markShown());
    EXPECT_FALSE(done->dueShown());
    snapshotBoth(*page, QStringLiteral("planner-tasks-done"));

    // Unticking writes "only=0" and the task returns to the open list; ticking it there again
    // moves it back to the done group.
    done->checkButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(writes, (QStringList{"only=1", "only=0"}));
    ASSERT_TRUE(page->tasksTab()->row(QStringLiteral("only"), false));
    page->tasksTab()->row(QStringLiteral("only"), false)->checkButton()->click();
    EXPECT_TRUE(page->tasksTab()->row(QStringLiteral("only"), true));
}

// Every write fails here, because both ids are in refused.
TEST_F(PlannerPageTest, RefusalsFlashAndAreReplacedOrExtended) {
    grantTasks({task("a", "Задача А", at(15), true, 5), task("b", "Задача Б")});
    refused << "a"
            << "b";
    auto page = makePage();
    PlannerTaskRow* a = page->tasksTab()->row("a", false);
    PlannerTaskRow* b = page->tasksTab()->row("b", false);
    const QString refusal = QStringLiteral("Отметка не сохранилась");

    // A failed write replaces the title with the refusal text in the secondary colour and keeps
    // the row in the open list.
    a->checkButton()->click();
    EXPECT_EQ(a->titleShown(), refusal);
    EXPECT_EQ(a->titleColor(), Palette::textSecondary());
    EXPECT_TRUE(a->markShown()); // mark and due label stay
    EXPECT_TRUE(a->dueShown());
    snapshotBoth(*page, QStringLiteral("planner-tasks-refused"));
    // A second failed press at 1.0 s restarts the flash. It still shows at 2.0 s and has cleared
    // by 2.5 s, which is 1.5 s after the second press.
    harness.scheduler.advance(1.0);
    a->checkButton()->click(); // extended
    harness.scheduler.advance(1.0);
    EXPECT_EQ(a->titleShown(), refusal);
    harness.scheduler.advance(0.5);
    EXPECT_EQ(a->titleShown(), QStringLiteral("Задача А"));

    // A refusal on b replaces a's flash at once instead of queuing behind it.
    a->checkButton()->click();
    b->checkButton()->click(); // replaces
    EXPECT_EQ(a->titleShown(), QStringLiteral("Задача А"));
    EXPECT_EQ(b->titleShown(), refusal);
    harness.scheduler.advance(1.3);
    EXPECT_EQ(b->titleShown(), refusal);

    // A successful retry clears the refusal at once and moves the row.
    refused.clear();
    // The retry now succeeds: the flash clears at once and the row moves to the done group.
    b->checkButton()->click();
    EXPECT_FALSE(page->failed());
    EXPECT_TRUE(page->tasksTab()->row("b", true));
}

// Both writes fail, but the repeating task gets its own refusal text while the one-off task gets
// the generic one.
TEST_F(PlannerPageTest, ARepeatingTaskSaysItCannotBeCheckedOffHere) {
    NotchTask series = task("r", "Полить цветы");
    series.isRepeating = true;
    grantTasks({series, task("p", "Разово")});
    refused << "r"
            << "p";
    auto page = makePage();
    PlannerTaskRow* repeating = page->tasksTab()->row("r", false);
    PlannerTaskRow* plain = page->tasksTab()->row("p", false);

    repeating->checkButton()->click();
    EXPECT_EQ(repeating->titleShown(), QStringLiteral("Повторяющуюся задачу здесь не отметить"));
    snapshotBoth(*page, QStringLiteral("planner-tasks-refused-repeating"));
    plain->checkButton()->click();
    EXPECT_EQ(plain->titleShown(), QStringLiteral("Отметка не сохранилась"));
}

// Both tasks share one list, so no row carries a tooltip.
TEST_F(PlannerPageTest, ListTitlesAsPlainTooltipsOnlyWithSeveralLists) {
    grantTasks({task("1", "Один", {}, false, 0, NotchColor::markAmber, "Дом"),
                task("2", "Два", {}, false, 0, NotchColor::markAmber, "Дом")});
    auto page = makePage();
    EXPECT_TRUE(page->tasksTab()->row("1", false)->toolTip().isEmpty());
    model().setTasks({task("1", "Один", {}, false, 0, NotchColor::markAmber, "Дом"),
                      task("2", "Два", {}, false, 0, NotchColor::markBlue,
                           "<img src=\"file:///tmp/x.png\">Работа\nи\tещё")});
    // With two lists, each row's tooltip holds its list title. The title is HTML-escaped, its
    // newline and tab become spaces, and it is wrapped in a white-space:pre paragraph, so markup
    // in the title stays literal text.
    const QString tip = page->tasksTab()->row("2", false)->toolTip();
    EXPECT_EQ(tip, QStringLiteral("<p style='white-space:pre'>&lt;img "
                                  "src=&quot;file:///tmp/x.png&quot;&gt;Работа и ещё</p>"));
    EXPECT_FALSE(page->tasksTab()->row("1", false)->toolTip().isEmpty());
}

// Dues of at(0) and at(0, 0, 1) place tasks at today's and tomorrow's midnight. The sixth task's
// long title checks eliding, and the hovered row shows the hover background in the picture.
TEST_F(PlannerPageTest, TasksListPicture) {
    grantTasks({task("1", "Забрать объектив", at(9), true, 1),
                task("2", "Подтвердить смету", at(0), false, 5, NotchColor::markBlue),
                task("3", "Отправить правки монтажёру", at(14), true, 0, NotchColor::markViolet),
                task("4", "Оплатить студию", at(0, 0, 1), false, 0), task("5", "Купить батарейки"),
                task("6", "Очень длинное название задачи, которое никак не помещается в строку", {},
                     false, 9, NotchColor::markGreen)});
    auto page = makePage();
    page->hover(QStringLiteral("task:3"), true);
    snapshotBoth(*page, QStringLiteral("planner-tasks"));
}

// A line of the tasks tab shows whole or not at all, in both languages and at any height of the
// page: the list ends just below the last line that fits whole, its bottom fade lies over the
// blank below that line's content, and the list still scrolls to its last row, which then
// shows whole.
TEST_F(PlannerPageTest, TheTasksTabNeverCutsALineUnderTheFade) {
    // Tasks 0 to 2 are overdue from yesterday, tasks 3 to 5 are due at 18:00, and the rest have no
    // due date. That gives three sections with headings, which both languages lay out at different
    // widths.
    LanguageReset language;
    QList<NotchTask> tasks;
    for (int i = 0; i < 12; ++i) {
        const std::optional<Date> due = i < 3   ? std::optional(at(8, 0, -1))
                                        : i < 6 ? std::optional(at(18))
                                                : std::nullopt;
        tasks << task(QString::number(i), QStringLiteral("Дело %1").arg(i), due, i < 6);
    }
    grantTasks(tasks);
    for (const L10n::Language shown : {L10n::Language::russian, L10n::Language::english}) {
        L10n::setLanguage(shown);
        auto page = makePage();
        PlannerTasksTab* tab = page->tasksTab();
        auto* list = tab->findChild<FadingScrollView*>();
        ASSERT_TRUE(list);
        // Keeping the fade no taller than the gap under a row's content means the fade only ever
        // covers blank space.
        EXPECT_LE(list->fade(), PlannerTaskRow::footGap());
        QWidget* viewport = list->viewport();
        // Items include headings as well as rows; each must end at or above the viewport bottom or
        // start at or below it. At least two must show whole at every height.
        const auto checkLines = [&](const std::string& when) {
            SCOPED_TRACE(when);
            const int bottom = viewport->height();
            int whole = 0;
            // Only the bottom edge matters: the top has no fade, and a list scrolled part way
            // may cut a line there.
            for (QWidget* line : tab->items()) {
                const QRect rect(line->mapTo(viewport, QPoint(0, 0)), line->size());
                const int end = rect.top() + rect.height();
                EXPECT_TRUE(rect.top() >= bottom || end <= bottom)
                    << "a line spans " << rect.top() << ".." << end << " of " << bottom;
                whole += rect.top() >= 0 && end <= bottom ? 1 : 0;
            }
            EXPECT_GE(whole, 2);
        };
        // Heights run from 150 to 330 in steps of 3, so many remainders of the row height are
        // covered.
        for (int height = 150; height <= 330; height += 3) {
            page->resize(470, height);
            QCoreApplication::processEvents();
            checkLines("at rest, " + std::to_string(height) + " high");
        }
        page->resize(470, 200);
        QCoreApplication::processEvents();
        // Scrolled to its maximum, the list must still show whole lines, and its last row must be
        // the last task of the last section, ending within the viewport.
        QScrollBar* bar = list->verticalScrollBar();
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        checkLines("scrolled to the end");
        ASSERT_FALSE(tab->rows().isEmpty());
        PlannerTaskRow* last = tab->rows().last();
        EXPECT_EQ(last->task().id, model().taskSections().last().tasks.last().id);
        EXPECT_LE(last->mapTo(viewport, QPoint(0, last->height())).y(), viewport->height());
        bar->setValue(0);
        QCoreApplication::processEvents();
        snapshotBoth(*page, shown == L10n::Language::russian
                                ? QStringLiteral("planner-tasks-whole-lines")
                                : QStringLiteral("planner-tasks-whole-lines-en"));
    }
}

// Wherever the tasks tab comes to rest, as first shown at any height or after any notch of the
// wheel or touchpad swipe of a notch's length, down to the end of the list and back up, it shows
// whole lines: its top edge starts a line, its bottom edge ends a row, and no section heading is
// the last line shown without its first row. A notch and a swipe of the same length come to rest
// at the same places.
TEST_F(PlannerPageTest, TheTasksTabRestsOnWholeRowsWhereverItIsScrolled) {
    // The three cases vary the section sizes, including sections of one task, where a heading left
    // alone at the bottom is most likely.
    struct Sections {
        const char* name;
        int overdue;
        int today;
        int undated;
    };
    const Sections cases[] = {
        {"six, one of them undated", 2, 3, 1},
        {"eighteen", 3, 6, 9},
        {"one in each section", 1, 1, 1},
    };
    for (const Sections& sections : cases) {
        SCOPED_TRACE(sections.name);
        QList<NotchTask> tasks;
        const auto add = [&](int count, std::optional<Date> due, bool hasTime) {
            for (int i = 0; i < count; ++i) {
                const QString id = QString::number(tasks.size());
                tasks << task(id, QStringLiteral("Дело %1").arg(id), due, hasTime);
            }
        };
        add(sections.overdue, at(8, 0, -1), true);
        add(sections.today, at(18), true);
        add(sections.undated, std::nullopt, false);
        grantTasks(tasks);
        auto page = makePage();
        PlannerTasksTab* tab = page->tasksTab();
        auto* list = tab->findChild<FadingScrollView*>();
        ASSERT_TRUE(list);
        QWidget* viewport = list->viewport();
        QScrollBar* bar = list->verticalScrollBar();
        // Unlike the check above, this one also rejects a line cut at the top, because every
        // resting place must begin on a line.
        const auto checkEdges = [&](const std::string& when) {
            SCOPED_TRACE(when);
            const int bottom = viewport->height();
            QWidget* lastShown = nullptr;
            int lastTop = std::numeric_limits<int>::min();
            for (QWidget* line : tab->items()) {
                const QRect rect(line->mapTo(viewport, QPoint(0, 0)), line->size());
                EXPECT_TRUE(rect.top() >= bottom || rect.bottom() < bottom)
                    << "a line spans " << rect.top() << ".." << rect.bottom() + 1 << " of "
                    << bottom;
                EXPECT_TRUE(rect.bottom() < 0 || rect.top() >= 0)
                    << "a line cut at the top: " << rect.top() << ".." << rect.bottom() + 1;
                // Keeps the item with the greatest top that still starts above the bottom, which
                // is the lowest line at least partly shown.
                if (rect.top() < bottom && rect.top() > lastTop) {
                    lastTop = rect.top();
                    lastShown = line;
                }
            }
            ASSERT_TRUE(lastShown);
            EXPECT_FALSE(qobject_cast<PlannerSectionHeader*>(lastShown))
                << "the list ends on a heading";
        };
        // A notch of the wheel, or a touchpad's swipe as long, in steps of 8 without phases as
        // X11 gives them; either comes to rest after a quiet spell.
        const auto scroll = [&](bool touchpad, int direction) {
            // A notch is one event with an angle delta of 120 and no pixel delta. A swipe is 15
            // events of 8 pixels each, 120 in all. Steps are 10 ms apart, and a 1 s wait
            // afterwards lets the list settle.
            const QPointF at(40, 20);
            for (int step = 0; step < (touchpad ? 15 : 1); ++step) {
                const int delta = direction * (touchpad ? 8 : 120);
                QWheelEvent event(at, viewport->mapToGlobal(at),
                                  touchpad ? QPoint(0, delta) : QPoint(), QPoint(0, delta),
                                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                QCoreApplication::sendEvent(viewport, &event);
                harness.scheduler.advance(0.01);
            }
            harness.scheduler.advance(1);
            QCoreApplication::processEvents();
        };
        // Steps of 9 keep the run shorter than the 3-point sweep of the earlier test.
        for (int height = 150; height <= 330; height += 9) {
            page->resize(470, height);
            QCoreApplication::processEvents();
            const std::string high = std::to_string(height) + " high";
            // Rest positions by input kind: index 0 for notches, 1 for swipes. They must match
            // step for step.
            std::vector<int> places[2];
            for (const bool touchpad : {false, true}) {
                const std::string by = touchpad ? " by swipes, " : " by notches, ";
                bar->setValue(0);
                QCoreApplication::processEvents();
                checkEdges("at rest, " + high);
                // Stops after 40 notches, at the maximum, or as soon as a notch leaves the value
                // unchanged.
                for (int notch = 0; notch < 40 && bar->value() < bar->maximum(); ++notch) {
                    const int before = bar->value();
                    scroll(touchpad, -1);
                    checkEdges("down " + std::to_string(notch + 1) + by + high);
                    places[touchpad].push_back(bar->value());
                    // One snapshot only: the eighteen-task case at 204 high, after the third
                    // swipe.
                    if (touchpad && notch == 2 && height == 204 && tasks.size() == 18) {
                        snapshotBoth(*page, QStringLiteral("planner-tasks-swiped"));
                    }
                    // A notch that moves nothing ends the descent, to keep the loop from spinning.
                    if (bar->value() == before) {
                        break;
                    }
                }
                // After the descent the last row of the list must show whole, whichever input got
                // it there.
                ASSERT_FALSE(tab->rows().isEmpty());
                PlannerTaskRow* last = tab->rows().last();
                EXPECT_EQ(last->task().id, model().taskSections().last().tasks.last().id);
                EXPECT_LE(last->mapTo(viewport, QPoint(0, last->height())).y(), viewport->height())
                    << "the last row shows whole" << by << high;
                // The climb back must reach the very top, recording its rest positions too.
                for (int notch = 0; notch < 40 && bar->value() > 0; ++notch) {
                    scroll(touchpad, 1);
                    checkEdges("up " + std::to_string(notch + 1) + by + high);
                    places[touchpad].push_back(bar->value());
                }
                EXPECT_EQ(bar->value(), 0);
            }
            // Both the descent and the climb must rest at the same values for notches and swipes.
            EXPECT_EQ(places[0], places[1]) << "notches and swipes part ways, " << high;
        }
    }
}

// ---- Day tab.

TEST_F(PlannerPageTest, DayTabAllDayNowAndNext) {
    // Five all-day events today, plus one tomorrow. The expected list names only the first three
    // of today's, and tomorrow's is left out.
    model().setPlannerTab(Tab::day);
    QList<NotchEvent> events;
    for (int i = 0; i < 5; ++i) {
        events << event(QStringLiteral("d%1").arg(i), QStringLiteral("Весь день %1").arg(i), at(0),
                        at(0, 0, 1), NotchColor::markGreen, true);
    }
    events << event("tomorrow", "Завтра", at(0, 0, 1), at(0, 0, 2), NotchColor::markAmber, true)
           << event("now", "Съёмка", at(9, 45), at(10, 30), NotchColor::markViolet)
           << event("later", "Монтаж", at(16), at(17), NotchColor::markBlue);
    model().setEvents(events);
    model().setFocusBlocks({FocusBlock("f", "Фокус", at(10), 3600)});
    auto page = makePage();
    PlannerDayTab* tab = page->dayTab();
    // At 10:07 both the 9:45 to 10:30 event and the 10:00 to 11:00 block cover now.
    EXPECT_EQ(tab->allDayTitles(), (QStringList{"Весь день 0", "Весь день 1", "Весь день 2"}));
    // An event and a block both on: the event shows.
    ASSERT_TRUE(tab->currentSlot());
    EXPECT_EQ(tab->currentSlot()->title, QStringLiteral("Съёмка"));
    EXPECT_EQ(tab->nowAndNextTexts(),
              (QStringList{"Съёмка", "до 10:30", "Следом", "16:00", "Монтаж"}));
    snapshotBoth(*page, QStringLiteral("planner-day"));

    // By 17:30 the 16:00 event has ended and nothing else follows today, so only the closing line
    // remains.
    model().setTick(at(17, 30));
    EXPECT_EQ(tab->nowAndNextTexts(), QStringList{"Дальше сегодня ничего нет"});
}

TEST_F(PlannerPageTest, DayTabListsBlocksNotYetEndedByStart) {
    model().setPlannerTab(Tab::day);
    // At 10:07 the block that started at 9:07 ends exactly now and is left out. The rest are
    // ordered by start, and the two noon blocks keep their given order; tomorrow's block is still
    // listed.
    model().setFocusBlocks({FocusBlock("late", "Поздний", at(15), 3600),
                            FocusBlock("ended", "Закончился", at(9, 7), 3600),
                            FocusBlock("same1", "Первый", at(12), 1800),
                            FocusBlock("same2", "Второй", at(12), 1800),
                            FocusBlock("tomorrow", "Завтра", at(9, 0, 1), 3600)});
    auto page = makePage();
    QStringList ids;
    for (PlannerBlockRow* row : page->dayTab()->blockRows()) {
        ids << row->block().id;
    }
    // The block that ends at this very tick is gone.
    EXPECT_EQ(ids, (QStringList{"same1", "same2", "late", "tomorrow"}));
    // The hint stays hidden while at least one block row exists.
    EXPECT_FALSE(page->dayTab()->showsHint());

    // Hover shows the remove button of that row alone.
    PlannerBlockRow* first = page->dayTab()->blockRows()[0];
    PlannerBlockRow* second = page->dayTab()->blockRows()[1];
    // Entering the second row before leaving the first hands the remove button over to it.
    enter(first);
    EXPECT_TRUE(first->removeButton()->isVisible());
    EXPECT_FALSE(second->removeButton()->isVisible());
    enter(second);
    leave(first);
    EXPECT_FALSE(first->removeButton()->isVisible());
    EXPECT_TRUE(second->removeButton()->isVisible());
    snapshotBoth(*page, QStringLiteral("planner-day-blocks"));

    // The model held five blocks, the ended one included. Removing one saves the other four, and
    // three rows remain on screen.
    second->removeButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(saved.size(), 4);
    EXPECT_EQ(page->dayTab()->blockRows().size(), 3);
}

// The day tab's blocks show whole or not at all at any height of the page, as the calendar's
// cards do: the list ends below the gap under the last whole block, and its fade lies over that
// gap.
TEST_F(PlannerPageTest, TheDayTabNeverCutsABlockUnderTheFade) {
    // Eight half-hour blocks, one each hour from 12:00, more than fit at the smaller heights.
    model().setPlannerTab(Tab::day);
    QList<FocusBlock> blocks;
    for (int i = 0; i < 8; ++i) {
        blocks << FocusBlock(QStringLiteral("b%1").arg(i), QStringLiteral("Блок %1").arg(i),
                             at(12 + i), 1800);
    }
    model().setFocusBlocks(blocks);
    auto page = makePage();
    PlannerDayTab* tab = page->dayTab();
    auto* list = tab->findChild<FadingScrollView*>();
    ASSERT_TRUE(list);
    QWidget* viewport = list->viewport();
    // Heights run from 220 to 420 in steps of 4.
    for (int height = 220; height <= 420; height += 4) {
        SCOPED_TRACE(height);
        page->resize(470, height);
        QCoreApplication::processEvents();
        const int bottom = viewport->height();
        // This test is stricter than the tasks tab: a block must end above the top of the fade
        // band, not merely above the viewport bottom.
        const double bandTop = bottom - list->fade();
        int whole = 0;
        for (PlannerBlockRow* row : tab->blockRows()) {
            const QRect rect(row->mapTo(viewport, QPoint(0, 0)), row->size());
            const int end = rect.top() + rect.height();
            EXPECT_TRUE(rect.top() >= bottom || end <= bandTop)
                << "a block spans " << rect.top() << ".." << end << ", fade " << bandTop << ".."
                << bottom;
            whole += rect.top() >= 0 && end <= bandTop ? 1 : 0;
        }
        EXPECT_GE(whole, 1);
    }
    page->resize(470, 300);
    QCoreApplication::processEvents();
    snapshotBoth(*page, QStringLiteral("planner-day-whole-blocks"));

    // Swiped down by the length of a wheel notch and more, the list rests with a whole block at
    // its top edge as at its bottom.
    for (int swipe = 1; swipe <= 3; ++swipe) {
        // Each swipe is 15 steps of -8 pixels, one notch's length. The list must scroll and still
        // come to rest on whole blocks.
        test::swipeList(*list, 15, -8);
        test::expectWholeRows(*list, tab->blockRows(), "swipe " + std::to_string(swipe));
        EXPECT_GT(list->verticalScrollBar()->value(), 0);
    }
    snapshotBoth(*page, QStringLiteral("planner-day-swiped"));
}

TEST_F(PlannerPageTest, DayTabWarningAndHint) {
    // Denied calendar access shows a warning together with the hint, and no block rows. Unknown
    // access shows no warning.
    model().setPlannerTab(Tab::day);
    model().setCalendarAccess(CalendarAccess::denied);
    auto page = makePage();
    EXPECT_TRUE(page->dayTab()->showsWarning());
    EXPECT_TRUE(page->dayTab()->showsHint());
    EXPECT_TRUE(page->dayTab()->blockRows().isEmpty());
    snapshotBoth(*page, QStringLiteral("planner-day-denied"));
    model().setCalendarAccess(CalendarAccess::unknown);
    EXPECT_FALSE(page->dayTab()->showsWarning());
}

// ---- In the panel.

TEST_F(PlannerPageTest, DoneGroupSurvivesPageTurnsNotACollapse) {
    // A raw pointer is captured, because the maker closure outlives this scope in PageContent's
    // registry until it is reset below.
    Scheduler* scheduler = &harness.scheduler;
    // This maker builds the page without the harness clock, unlike the page made in makePage.
    PageContent::setMaker(NotchPage::planner, [scheduler](AppModel& model) -> QWidget* {
        return new PlannerPage(model, *scheduler);
    });
    grantTasks({task("1", "Один"), task("2", "Два")});
    NotchState& state = harness.state;
    state.setPages({NotchPage::player, NotchPage::planner, NotchPage::tools});
    NotchRootView root(model());
    root.resize(620, 360);
    state.expand(NotchPage::planner);
    QCoreApplication::processEvents();

    // Looks the planner view up again each time, so the test can tell whether the same page object
    // survived.
    const auto plannerView = [&root]() -> PlannerPage* {
        for (PageContent* content : root.pageViews()) {
            if (content->page() == NotchPage::planner) {
                return qobject_cast<PlannerPage*>(content->view());
            }
        }
        return nullptr;
    };
    PlannerPage* page = plannerView();
    ASSERT_TRUE(page);
    // One task is ticked off and a hover is set, so both kinds of page state can be checked after
    // the page turns.
    page->toggle(model().tasks().first());
    page->hover(QStringLiteral("task:2"), true);
    ASSERT_EQ(model().completedTasks().size(), 1);

    // Turning pages and another page going away keep the page and its state.
    model().showPage(NotchPage::player);
    state.setPages({NotchPage::player, NotchPage::planner});
    QCoreApplication::processEvents();
    EXPECT_EQ(plannerView(), page);
    EXPECT_EQ(page->hovered(), QStringLiteral("task:2"));
    EXPECT_EQ(model().completedTasks().size(), 1);

    // A collapse forgets the done group.
    state.collapse();
    // Collapsing the panel clears the model's completed tasks, while turning pages did not.
    QCoreApplication::processEvents();
    EXPECT_TRUE(model().completedTasks().isEmpty());
    PageContent::setMaker(NotchPage::planner, nullptr);
}

// Every third of the 30 tasks carries a due time, so ticks have labels to update.
TEST_F(PlannerPageTest, TicksMakeNoWidgets) {
    QList<NotchTask> tasks;
    for (int i = 0; i < 30; ++i) {
        tasks << task(QStringLiteral("t%1").arg(i), QStringLiteral("Задача %1").arg(i),
                      i % 3 == 0 ? std::optional<Date>(at(9 + i % 12)) : std::nullopt, true);
    }
    grantTasks(tasks);
    model().setFocusBlocks({FocusBlock("f", "Фокус", at(13), 3600)});
    model().setEvents({event("e", "Встреча", at(15), at(16))});
    auto page = makePage();
    for (const Tab tab : {Tab::tasks, Tab::day}) {
        model().setPlannerTab(tab);
        const qsizetype widgets = page->findChildren<QWidget*>().size();
        // Twenty ticks half a second apart, from 10:07:00.5 to 10:07:10.
        for (int i = 1; i <= 20; ++i) {
            model().setTick(at(10, 7) + i * 0.5);
        }
        // Ticks update rows in place, so the widget count on each tab is unchanged.
        EXPECT_EQ(page->findChildren<QWidget*>().size(), widgets);
    }
}

// ---- Ticks.

TEST_F(PlannerPageTest, TicksMoveDueLabelsSectionsAndOverdueMarksOnTime) {
    // Each case: a task, two ticks, and what its row shows at each.
    struct Case {
        // Label for SCOPED_TRACE.
        const char* name;
        NotchTask task;
        Date first;
        Date second;
        std::optional<QString> dueBefore;
        std::optional<QString> dueAfter;
        bool overdueAfter;
        QString sectionAfter;
    } cases[] = {
        {"timed task comes due", task("t", "Созвон", at(10, 30), true), at(10, 29) + 59.5,
         at(10, 30) + 0.5, QStringLiteral("10:30"), QStringLiteral("10:30"), true, "Просрочено"},
        {"exactly at its time it is not late yet", task("t", "Созвон", at(10, 30), true),
         at(10, 29) + 59.5, at(10, 30), QStringLiteral("10:30"), QStringLiteral("10:30"), false,
         "Сегодня"},
        {"tomorrow becomes today at midnight", task("t", "Отчёт", at(0, 0, 1)), at(23, 59) + 59.5,
         at(0, 0, 1) + 0.5, QStringLiteral("завтра"), std::nullopt, false, "Сегодня"},
        {"today becomes yesterday", task("t", "Отчёт", at(0)), at(23, 59) + 59.5, at(0, 0, 1) + 0.5,
         std::nullopt, QStringLiteral("вчера"), true, "Просрочено"},
    };
    // Each case builds a fresh page, so state from one case never leaks into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tick is set before grantTasks and makePage, so the page is first built at the case's
        // first moment.
        model().setTick(c.first);
        grantTasks({c.task, task("other", "Без срока")});
        auto page = makePage();
        PlannerTaskRow* row = page->tasksTab()->row("t", false);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->dueShown(), c.dueBefore);
        model().setTick(c.second);
        EXPECT_EQ(row->dueShown(), c.dueAfter);
        EXPECT_EQ(row->dueColor(), c.overdueAfter ? Palette::danger() : Palette::textTertiary());
        EXPECT_EQ(page->tasksTab()->headers().value(0)->title(), c.sectionAfter);
    }
}

// A NaN due and an infinite due must not stop the ticks from turning the real 10:30 task overdue.
TEST_F(PlannerPageTest, DueMomentsThatAreNotFiniteLeaveTheTicksAlone) {
    model().setTick(at(10, 29));
    grantTasks({task("nan", "Сломанная", std::numeric_limits<double>::quiet_NaN(), true),
                task("inf", "Бесконечная", std::numeric_limits<double>::infinity(), true),
                task("t", "Созвон", at(10, 30), true)});
    auto page = makePage();
    // Half a second past 10:30, the timed task is overdue. All three rows, the non-finite ones
    // included, are still listed.
    model().setTick(at(10, 30) + 0.5);
    ASSERT_TRUE(page->tasksTab()->row("t", false));
    EXPECT_EQ(page->tasksTab()->row("t", false)->dueColor(), Palette::danger());
    EXPECT_EQ(page->tasksTab()->rows().size(), 3);
}

// ---- Motion.

TEST_F(PlannerPageTest, AChipPressCrossFadesTheTabs) {
    // Regular speed; the chips' own animations run on the system clock, not on the harness clock.
    Appearance::shared().setSpeed(MotionSpeed::regular);
    grantTasks({task("1", "Один")});
    auto page = makePage();
    // The press starts a cross-fade from the tasks tab to the day tab.
    page->chips()[1]->click();
    // Start: pictures of both tabs cross-fade over them, the tasks tab's in full.
    EXPECT_EQ(page->leavingTab(), page->tasksTab());
    EXPECT_EQ(page->tabFade(), 0);
    ASSERT_NE(page->tabPictures(), nullptr);
    EXPECT_TRUE(page->tabPictures()->isVisible());
    EXPECT_EQ(page->tabPictures()->geometry(), page->dayTab()->geometry());
    EXPECT_FALSE(page->dayTab()->isVisible());
    EXPECT_FALSE(page->tasksTab()->isVisible());
    // No graphics effect over the tabs, whose lists fade their bottom edge with one.
    EXPECT_EQ(page->dayTab()->graphicsEffect(), nullptr);
    EXPECT_EQ(page->tasksTab()->graphicsEffect(), nullptr);
    // 0.09 s in, the fade is part way; after another 0.2 s it is complete.
    advanceAnimations(*page, 0.09);
    EXPECT_GT(page->tabFade(), 0);
    EXPECT_LT(page->tabFade(), 1);
    QCoreApplication::processEvents(); // the toolbar's new button
    // Finishes the chip animations separately, because advanceAnimations cannot move them.
    finishAnimations(*page, [](const AnimatedValue& value) {
        return qobject_cast<ToolsChip*>(value.parent()) != nullptr;
    });
    EXPECT_TRUE(saveSnapshot(render(*page, QColor(18, 18, 20)), "planner-tab-fade-dark"));
    // End: the tasks tab is gone and nothing stays over the day tab.
    advanceAnimations(*page, 0.2);
    // At the end the picture widget is gone and the live day tab shows.
    EXPECT_EQ(page->tabFade(), 1);
    EXPECT_EQ(page->leavingTab(), nullptr);
    EXPECT_FALSE(page->tasksTab()->isVisible());
    EXPECT_TRUE(page->dayTab()->isVisible());
    EXPECT_EQ(page->tabPictures(), nullptr);
    EXPECT_FALSE(anyAnimating(*page));

    // A tab set from elsewhere (tab paging) simply shows, as does every switch without motion.
    model().setPlannerTab(Tab::tasks);
    // A tab set through the model shows at once, with no leaving tab.
    EXPECT_EQ(page->leavingTab(), nullptr);
    EXPECT_FALSE(page->dayTab()->isVisible());
    // With motion off, a chip press also switches at once.
    Appearance::shared().setSpeed(MotionSpeed::off);
    page->chips()[1]->click();
    EXPECT_EQ(page->leavingTab(), nullptr);
    EXPECT_FALSE(page->tasksTab()->isVisible());
    EXPECT_TRUE(page->dayTab()->isVisible());
}

// The hover share rises from 0 and reaches 1 within 0.29 s of enter, and falls back to 0 after
// leave.
TEST_F(PlannerPageTest, HoverBackgroundsFadeInAndOut) {
    Appearance::shared().setSpeed(MotionSpeed::regular);
    grantTasks({task("1", "Один"), task("2", "Два")});
    model().setFocusBlocks({FocusBlock("f", "Фокус", at(13), 3600)});
    auto page = makePage();
    PlannerTaskRow* row = page->tasksTab()->row("1", false);
    // The enter event alone moves nothing until the next animation tick.
    enter(row);
    EXPECT_EQ(row->hoverShare(), 0);
    advanceAnimations(*page, 0.09);
    EXPECT_GT(row->hoverShare(), 0);
    EXPECT_LT(row->hoverShare(), 1);
    advanceAnimations(*page, 0.2);
    EXPECT_EQ(row->hoverShare(), 1);
    // Leaving undoes the hover over the same span; no animation is left running afterwards.
    leave(row);
    advanceAnimations(*page, 0.2);
    EXPECT_EQ(row->hoverShare(), 0);
    EXPECT_FALSE(anyAnimating(*page));

    // Block rows on the day tab hover the same way, and their remove button fades with the
    // background.
    model().setPlannerTab(Tab::day);
    PlannerBlockRow* block = page->dayTab()->blockRows().value(0);
    ASSERT_TRUE(block);
    enter(block);
    EXPECT_EQ(block->hoverShare(), 0);
    advanceAnimations(*page, 0.09);
    EXPECT_GT(block->hoverShare(), 0);
    EXPECT_TRUE(block->removeButton()->isVisible());
    advanceAnimations(*page, 0.2);
    EXPECT_EQ(block->hoverShare(), 1);
    // Leaving: the button fades out with the background and takes no click meanwhile.
    leave(block);
    // Midway through the fade-out, the button is still visible but passes mouse events through.
    advanceAnimations(*page, 0.09);
    EXPECT_TRUE(block->removeButton()->isVisible());
    EXPECT_TRUE(block->removeButton()->testAttribute(Qt::WA_TransparentForMouseEvents));
    advanceAnimations(*page, 0.2);
    EXPECT_EQ(block->hoverShare(), 0);
    EXPECT_FALSE(block->removeButton()->isVisible());
    EXPECT_FALSE(anyAnimating(*page));
}

// Three open tasks; ticking off the first should slide the second up into its place.
TEST_F(PlannerPageTest, ACheckOffMovesTheRowIntoTheDoneGroup) {
    Appearance::shared().setSpeed(MotionSpeed::regular);
    grantTasks({task("a", "Задача 1"), task("b", "Задача 2"), task("c", "Задача 3")});
    auto page = makePage();
    PlannerTasksTab* tab = page->tasksTab();
    PlannerTaskRow* a = tab->row("a", false);
    PlannerTaskRow* b = tab->row("b", false);
    ASSERT_LT(a->top(), b->top());
    const double bFrom = b->top();
    const double aTop = a->top();
    // Clicking starts the check-off motion.
    a->checkButton()->click();

    // Start: the open row is still there in full, the done row has not come in, "b" has not
    // moved yet.
    PlannerTaskRow* done = tab->row("a", true);
    // The done row exists at once with presence 0. The open row stays as a leaving item at full
    // presence, and b is marked moving but has not left its old top yet.
    ASSERT_TRUE(done);
    EXPECT_EQ(done->presence(), 0);
    EXPECT_EQ(tab->leavingItems(), QList<QWidget*>{a});
    EXPECT_EQ(a->presence(), 1);
    EXPECT_EQ(b->top(), bFrom);
    EXPECT_TRUE(b->isMoving());

    // 0.09 s in, both presences are part way, and b sits between its old top and a's.
    advanceAnimations(*page, 0.09);
    EXPECT_GT(done->presence(), 0);
    EXPECT_LT(done->presence(), 1);
    EXPECT_LT(a->presence(), 1);
    EXPECT_LT(b->top(), bFrom);
    EXPECT_GT(b->top(), aTop);
    QCoreApplication::processEvents(); // the list's new height
    EXPECT_TRUE(saveSnapshot(render(*page, QColor(18, 18, 20)), "planner-tasks-moving-dark"));

    // End: the open row is gone, the rest sit where the list puts them at rest.
    advanceAnimations(*page, 0.2);
    // At rest, b sits at a's old top and its integer y matches. The open row disappears only after
    // deferred deletes are flushed.
    EXPECT_TRUE(tab->leavingItems().isEmpty());
    EXPECT_EQ(done->presence(), 1);
    EXPECT_EQ(b->top(), aTop);
    EXPECT_EQ(b->y(), static_cast<int>(aTop));
    EXPECT_FALSE(anyAnimating(*page));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(tab->row("a", false), nullptr);

    // Back again: the same motion the other way; without motion it happens at once.
    done->checkButton()->click();
    // Reopening from the done group runs the same motion the other way.
    EXPECT_TRUE(tab->row("a", false));
    EXPECT_EQ(tab->row("a", false)->presence(), 0);
    advanceAnimations(*page, 0.3);
    EXPECT_EQ(tab->row("a", false)->presence(), 1);
    EXPECT_TRUE(tab->leavingItems().isEmpty());
    // With motion off, a check-off finishes at once, with no leaving items.
    Appearance::shared().setSpeed(MotionSpeed::off);
    tab->row("b", false)->checkButton()->click();
    EXPECT_TRUE(tab->leavingItems().isEmpty());
    EXPECT_EQ(tab->row("b", true)->presence(), 1);
    EXPECT_FALSE(anyAnimating(*page));

    // Changes from elsewhere (the files changed) never animate.
    Appearance::shared().setSpeed(MotionSpeed::regular);
    // Replacing the tasks through the model never animates, even at regular speed.
    model().setTasks({task("a", "Задача 1"), task("c", "Задача 3"), task("d", "Задача 4")});
    EXPECT_TRUE(tab->leavingItems().isEmpty());
    EXPECT_EQ(tab->row("d", false)->presence(), 1);
    EXPECT_FALSE(anyAnimating(*page));
}

// One thousand tasks with no due dates, all in one section.
TEST_F(PlannerPageTest, ALongTaskListMakesRowsOnlyForWhatShows) {
    QList<NotchTask> many;
    for (int i = 0; i < 1000; ++i) {
        // Zero-padded, so that the titles sort as the numbers do.
        many << task(QString::number(i),
                     QStringLiteral("Задача %1").arg(i, 4, 10, QLatin1Char('0')));
    }
    // grantTasks makes the harness hold every task, but the tab should build rows only for what
    // the viewport shows.
    grantTasks(many);
    auto page = makePage();
    PlannerTasksTab* tab = page->tasksTab();
    auto* scroller = tab->findChild<FadingScrollView*>();
    ASSERT_TRUE(scroller);
    // Flushes deferred deletes first, so rows already removed are not counted.
    const auto made = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return page->findChildren<PlannerTaskRow*>().size();
    };
    // Viewport height divided by row height, plus 2 for the rows cut at the top and bottom edges.
    const qsizetype screenful = scroller->viewport()->height() / PlannerTaskRow::rowHeight() + 2;
    ASSERT_FALSE(tab->rows().isEmpty());
    EXPECT_EQ(tab->headers().size(), 1);
    EXPECT_EQ(tab->rows()[0]->task().id, "0");
    EXPECT_LE(made(), screenful);

    // Scrolled to the end: the last tasks show, the rows made still a screenful.
    QScrollBar* bar = scroller->verticalScrollBar();
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    EXPECT_LE(made(), screenful);
    ASSERT_FALSE(tab->rows().isEmpty());
    PlannerTaskRow* last = tab->rows().last();
    EXPECT_EQ(last->task().id, "999");
    EXPECT_TRUE(last->isVisibleTo(page.get()));
    EXPECT_LE(last->mapTo(scroller->viewport(), QPoint(0, last->height())).y(),
              scroller->viewport()->height());
    // Scrolled to the end, the section heading is scrolled out of view and has no widget.
    EXPECT_TRUE(tab->headers().isEmpty());

    // Back at the top, a check-off: the row goes, one row comes up from below, the others stay.
    bar->setValue(0);
    // Back at the top, pointers are kept to the rows as they are now, so reuse can be checked
    // after the check-off.
    QCoreApplication::processEvents();
    QList<PlannerTaskRow*> before = tab->rows();
    ASSERT_GE(before.size(), 3);
    const qsizetype alive = made();
    QList<QPointer<PlannerTaskRow>> kept;
    for (PlannerTaskRow* row : before) {
        kept << row;
    }
    // Ticking off task 1 must reuse the existing rows. The following rows shift up one place, and
    // only one new row is made at the bottom.
    before[1]->checkButton()->click();
    EXPECT_EQ(writes, QStringList{"1=1"});
    EXPECT_EQ(made(), alive);
    const QList<PlannerTaskRow*> after = tab->rows();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after[0], before[0]);
    for (qsizetype i = 1; i + 1 < before.size(); ++i) {
        EXPECT_EQ(after[i], before[i + 1]) << i;
    }
    // The visible ids were 0 to n - 1, with n = before.size(). With 1 gone the list shows 0, 2 …
    // n, so the last id is n.
    EXPECT_EQ(after.last()->task().id, QString::number(before.size()));
    // The ticked row itself was deleted, so its guarded pointer is null.
    EXPECT_FALSE(kept[1]);

    // A task changed elsewhere: the rows stay, the changed one takes the new title.
    QCoreApplication::processEvents();
    // The paint counter is attached before the title change, so a repaint of the reused row can be
    // detected.
    PaintCounter paints(after[1]);
    QList<NotchTask> changed = model().tasks();
    for (NotchTask& one : changed) {
        if (one.id == "2") {
            one.title = QStringLiteral("Задача 0002, другая");
        }
    }
    model().setTasks(changed);
    QCoreApplication::processEvents();
    EXPECT_EQ(tab->rows(), after);
    EXPECT_EQ(after[1]->titleShown(), "Задача 0002, другая");
    // Same widgets, new title, and at least one repaint for the changed row.
    EXPECT_GE(paints.count, 1);
}

// One block at 15:00; booking at 10:07 will put a new row ahead of it.
TEST_F(PlannerPageTest, BookedAndRemovedBlocksFadeInAndOut) {
    Appearance::shared().setSpeed(MotionSpeed::regular);
    model().setPlannerTab(Tab::day);
    model().setFocusBlocks({FocusBlock("late", "Поздний", at(15), 3600)});
    auto page = makePage();
    PlannerDayTab* tab = page->dayTab();
    QPointer<PlannerBlockRow> late = tab->blockRows().value(0);
    ASSERT_TRUE(late);
    const double lateFrom = late->top();

    // Booking 10:10-11:10 puts a row ahead of the later block. Start: it has not come in, the
    // later row has not moved yet.
    page->findHourButton()->click();
    // The booked row comes first at presence 0. The later row is marked moving but has not moved
    // down yet.
    ASSERT_EQ(tab->blockRows().size(), 2);
    QPointer<PlannerBlockRow> booked = tab->blockRows()[0];
    EXPECT_EQ(booked->block().start, at(10, 10));
    EXPECT_EQ(booked->presence(), 0);
    EXPECT_EQ(late->top(), lateFrom);
    EXPECT_TRUE(late->isMoving());
    advanceAnimations(*page, 0.09);
    EXPECT_GT(booked->presence(), 0);
    EXPECT_LT(booked->presence(), 1);
    EXPECT_GT(late->top(), lateFrom);
    QCoreApplication::processEvents(); // the list's new height
    EXPECT_TRUE(saveSnapshot(render(*page, QColor(18, 18, 20)), "planner-day-booking-dark"));
    advanceAnimations(*page, 0.2);
    EXPECT_EQ(booked->presence(), 1);
    // At rest the later row sits below the booked row, with a padding(6) gap between them.
    const double lateTo = booked->top() + booked->height() + Appearance::shared().padding(6);
    EXPECT_EQ(late->top(), lateTo);
    EXPECT_EQ(late->y(), static_cast<int>(lateTo));
    EXPECT_FALSE(anyAnimating(*page));

    // Removing: the row fades out where it was and takes no clicks, the next one slides up.
    enter(booked);
    // Hovering until the fade-in completes makes the remove button clickable.
    advanceAnimations(*page, 0.3);
    booked->removeButton()->click();
    EXPECT_EQ(tab->blockRows(), QList<PlannerBlockRow*>{late.data()});
    EXPECT_EQ(tab->leavingItems(), QList<QWidget*>{booked.data()});
    EXPECT_EQ(booked->presence(), 1);
    // The leaving row and its button pass mouse events through, so a second click cannot reach
    // them.
    EXPECT_TRUE(booked->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(booked->removeButton()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // One block is left after the removal, and that list is saved.
    EXPECT_EQ(saved.size(), 1);
    advanceAnimations(*page, 0.09);
    EXPECT_GT(booked->presence(), 0);
    EXPECT_LT(booked->presence(), 1);
    EXPECT_LT(late->top(), lateTo);
    EXPECT_GT(late->top(), lateFrom);
    advanceAnimations(*page, 0.2);
    EXPECT_TRUE(tab->leavingItems().isEmpty());
    EXPECT_EQ(late->top(), lateFrom);
    EXPECT_FALSE(anyAnimating(*page));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(booked);

    // The last block: the hint fades in where the row fades out.
    enter(late);
    // Removing the last block brings the hint in where the row fades out.
    advanceAnimations(*page, 0.3);
    late->removeButton()->click();
    ASSERT_TRUE(tab->showsHint());
    EXPECT_EQ(tab->hint()->presence(), 0);
    EXPECT_EQ(tab->leavingItems(), QList<QWidget*>{late.data()});
    advanceAnimations(*page, 0.09);
    EXPECT_GT(tab->hint()->presence(), 0);
    EXPECT_LT(tab->hint()->presence(), 1);
    advanceAnimations(*page, 0.2);
    EXPECT_EQ(tab->hint()->presence(), 1);
    EXPECT_TRUE(tab->leavingItems().isEmpty());
    EXPECT_FALSE(anyAnimating(*page));

    // And gives its place up to the next booking.
    QPointer<PlannerListItem> hint = tab->hint();
    // The next booking hides the hint, which leaves as a fading item.
    page->findHourButton()->click();
    EXPECT_FALSE(tab->showsHint());
    EXPECT_EQ(tab->leavingItems(), QList<QWidget*>{hint.data()});
    advanceAnimations(*page, 0.3);
    EXPECT_TRUE(tab->leavingItems().isEmpty());
    EXPECT_EQ(tab->blockRows().value(0)->presence(), 1);
    EXPECT_FALSE(anyAnimating(*page));

    // Blocks that come from elsewhere, or end with the clock, simply show and vanish.
    model().setFocusBlocks({FocusBlock("a", "Пришёл", at(12), 1800)});
    // Blocks set through the model appear at full presence, and a block ended by a tick vanishes
    // at once, with the hint shown at full presence.
    ASSERT_EQ(tab->blockRows().size(), 1);
    EXPECT_EQ(tab->blockRows()[0]->presence(), 1);
    EXPECT_TRUE(tab->leavingItems().isEmpty());
    model().setTick(at(12, 30));
    EXPECT_TRUE(tab->blockRows().isEmpty());
    EXPECT_TRUE(tab->leavingItems().isEmpty());
    ASSERT_TRUE(tab->showsHint());
    EXPECT_EQ(tab->hint()->presence(), 1);
    EXPECT_FALSE(anyAnimating(*page));

    // Without motion a booking shows at once.
    Appearance::shared().setSpeed(MotionSpeed::off);
    // With motion off, a booking at 12:30 shows its row at once.
    page->findHourButton()->click();
    ASSERT_EQ(tab->blockRows().size(), 1);
    EXPECT_EQ(tab->blockRows()[0]->presence(), 1);
    EXPECT_TRUE(tab->leavingItems().isEmpty());
    EXPECT_FALSE(anyAnimating(*page));
}

// At 21:30 no hour is free, so every press flashes the no-hour label.
TEST_F(PlannerPageTest, TheNoHourLabelCrossFades) {
    Appearance::shared().setSpeed(MotionSpeed::regular);
    model().setPlannerTab(Tab::day);
    model().setTick(at(21, 30));
    harness.clock.setNow(at(21, 30));
    auto page = makePage();
    PillButton* button = page->findHourButton();
    const int findWidth = button->width();

    // Start: the new label is set and has not come in; the capsule keeps its width.
    button->click();
    // The label text switches at once while its fade starts at 0.
    EXPECT_EQ(button->label(), QStringLiteral("Часа сегодня нет"));
    EXPECT_EQ(page->findHourFade(), 0);
    // At the start the capsule keeps the old label's width.
    EXPECT_EQ(button->sizeHint().width(), findWidth);
    advanceAnimations(*page, 0.09);
    EXPECT_GT(page->findHourFade(), 0);
    EXPECT_LT(page->findHourFade(), 1);
    const int midWidth = button->sizeHint().width();
    // Midway the width lies strictly between the two labels' widths.
    EXPECT_NE(midWidth, findWidth);
    QCoreApplication::processEvents(); // the toolbar's layout
    EXPECT_TRUE(saveSnapshot(render(*page, QColor(18, 18, 20)), "planner-day-no-hour-fade-dark"));
    // End: the new label's own width.
    advanceAnimations(*page, 0.2);
    EXPECT_EQ(page->findHourFade(), 1);
    EXPECT_FALSE(anyAnimating(*page));
    QCoreApplication::processEvents();
    const int noRoomWidth = button->width();
    EXPECT_EQ(button->sizeHint().width(), noRoomWidth);
    EXPECT_NE(noRoomWidth, findWidth);
    // Checks that the width moved between the two widths instead of jumping.
    EXPECT_TRUE(midWidth > std::min(findWidth, noRoomWidth) &&
                midWidth < std::max(findWidth, noRoomWidth));

    // The clear after 1.4 s fades back the same way.
    harness.scheduler.advance(1.45);
    // After 1.45 s the label returns to its normal text and runs the same fade back.
    EXPECT_EQ(button->label(), QStringLiteral("Найти час"));
    EXPECT_EQ(page->findHourFade(), 0);
    advanceAnimations(*page, 0.3);
    EXPECT_EQ(page->findHourFade(), 1);
    EXPECT_FALSE(anyAnimating(*page));
    QCoreApplication::processEvents();
    EXPECT_EQ(button->width(), findWidth);

    // A theme change restyles the label at once, and without motion the flash does too.
    Appearance::shared().setSystemIsDark(false);
    // A theme change snaps the fade to 1 instead of animating.
    Appearance::shared().setTheme(NotchTheme::system);
    EXPECT_EQ(page->findHourFade(), 1);
    EXPECT_FALSE(anyAnimating(*page));
    // With motion off, the flash shows at full fade at once.
    Appearance::shared().setSpeed(MotionSpeed::off);
    button->click();
    EXPECT_EQ(button->label(), QStringLiteral("Часа сегодня нет"));
    EXPECT_EQ(page->findHourFade(), 1);
    EXPECT_FALSE(anyAnimating(*page));
}

// The full panel, with the page built by the registered maker using the harness scheduler and
// clock.
TEST_F(PlannerPageTest, TabsCrossFadeInThePanelWithoutBrokenPaints) {
    // The page in the open panel, as the program shows it; any painter warning fails the test.
    grantTasks({task("1", "Один")});
    // The maker is reset at the end, so later tests get the default page.
    PageContent::setMaker(NotchPage::planner, [this](AppModel& m) {
        return new PlannerPage(m, harness.scheduler, &harness.clock);
    });
    NotchRootView view(model());
    view.resize(700, 400);
    view.show();
    harness.state.expand(NotchPage::planner);
    QCoreApplication::processEvents();
    auto* page = view.findChild<PlannerPage*>();
    ASSERT_NE(page, nullptr);
    // Each frame moves the clock 20 ms, ticks the page's animations and repaints the whole view.
    const auto frames = [&](int count) {
        for (int i = 0; i < count; ++i) {
            advanceAnimations(*page, 0.02);
            view.repaint();
            QCoreApplication::processEvents();
        }
    };
    Appearance::shared().setSpeed(MotionSpeed::regular);
    // A chip press, and while the tabs cross-fade, "Найти час" books a block on the day tab.
    page->chips()[1]->click();
    // Three frames into the tab cross-fade, a booking changes the day tab's content while the fade
    // is still running.
    frames(3);
    page->findHourButton()->click();
    frames(20);
    EXPECT_EQ(saved.size(), 1);
    // The fade ends with the live day tab, whatever its last frame looked like.
    EXPECT_TRUE(page->dayTab()->isVisible());
    // Once the fade is over, the picture widget is deleted and the live day tab shows.
    EXPECT_EQ(page->tabPictures(), nullptr);
    PageContent::setMaker(NotchPage::planner, nullptr);
}
