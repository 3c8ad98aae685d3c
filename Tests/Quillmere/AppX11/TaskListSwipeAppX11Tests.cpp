// The planner's tasks tab in the notch window on the X server, scrolled the way a touchpad does
// it: many steps of a few pixels, without phases, as the X server reports smooth scrolling. The
// server's test extension has the wheel's buttons only and no smooth scrolling, so the steps go to
// the window as Qt gets them from the server (wheel events on the window, which the window's own
// filter takes: the pager, the inferred end of the gesture, then the list). The swipe moves the
// list as far as a wheel notch of the same length does, and it rests on whole rows once the
// gesture's end comes, where the notch goes at once.
#include "NotchCore/Geometry/NotchGeometry.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/State/NotchState.h"
#include "NotchCore/Support/LocalCalendar.h"
#include "NotchCore/Support/MemoryDefaultsStore.h"
#include "NotchUI/Components/FadingScrollView.h"
#include "NotchUI/NotchPanel.h"
#include "NotchUI/NotchRootView.h"
#include "NotchUI/NotchWindowController.h"
#include "NotchUI/PageContent.h"
#include "NotchUI/Pages/PlannerPage.h"
#include "NotchUI/Pages/PlannerTasksTab.h"

#include "FakeScheduler.h"
#include "FakeSystemBridge.h"
#include "ManualClock.h"
#include "QuietLoadSource.h"
#include "RecordingSoundPlayer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QThread>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

using namespace quillmere;

namespace {

bool swipePumpUntil(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return done();
}

// Generous: the machine may be busy with other tests.
constexpr int swipeTimeout = 20000;

class TaskListSwipeAppX11 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
        Appearance::shared().reset();
        Appearance::shared().setSystemIsDark(true);
        state = std::make_unique<NotchState>(NotchGeometry::shared().currentMetrics(),
                                             Appearance::shared());
        model = std::make_unique<AppModel>(
            *state, AppModel::Environment{clock, scheduler, Appearance::shared(), defaults,
                                          sounds.player, std::make_shared<test::QuietLoadSource>(),
                                          std::make_unique<test::FakeSystemBridge>()});
        model->loadSampleData(clock.now());
        // More to-dos than the tab can show, none due: one section of equal rows.
        QList<NotchTask> tasks;
        for (int i = 0; i < 40; ++i) {
            NotchTask task;
            task.id = QStringLiteral("swipe-%1").arg(i);
            task.title = QStringLiteral("Дело %1").arg(i);
            tasks << task;
        }
        model->setTasks(tasks);
        model->setPlannerTab(AppModel::PlannerTab::tasks);
        // The page's own timers on the manual clock, which the test never moves: the list can
        // only come to rest through the end of the gesture that the window tells it.
        PageContent::setMaker(NotchPage::planner, [this](AppModel& shown) -> QWidget* {
            return new PlannerPage(shown, scheduler, &clock);
        });
        root = new NotchRootView(*model);
        controller = std::make_unique<NotchWindowController>(*state, root);
        ASSERT_TRUE(swipePumpUntil([&] { return controller->panel()->windowHandle()->isExposed(); },
                                   swipeTimeout));
        controller->show(NotchPage::planner);
        ASSERT_TRUE(swipePumpUntil([&] { return list() && list()->isVisible(); }, swipeTimeout))
            << "the tasks tab never shows";
        // Past the opening motion.
        swipePumpUntil([] { return false; }, 800);
    }
    void TearDown() override {
        controller.reset();
        model.reset();
        state.reset();
        PageContent::setMaker(NotchPage::planner, {});
        Appearance::shared().reset();
    }

    FadingScrollView* list() const {
        auto* page = root ? root->findChild<PlannerPage*>() : nullptr;
        return page ? page->tasksTab()->findChild<FadingScrollView*>() : nullptr;
    }

    // One wheel event on the window, at the middle of the list, as the server's input arrives.
    void wheel(QPoint pixels, QPoint angle) {
        NotchPanel* panel = controller->panel();
        FadingScrollView* view = list();
        const QPointF at = view->viewport()->mapTo(panel, view->viewport()->rect().center());
        QWheelEvent event(at, panel->mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(panel->windowHandle(), &event);
    }

    test::ManualClock clock{LocalCalendar::current().date(2024, 3, 12, 11, 0).value()};
    test::FakeScheduler scheduler{clock};
    MemoryDefaultsStore defaults;
    test::RecordingSoundPlayer sounds;
    std::unique_ptr<NotchState> state;
    std::unique_ptr<AppModel> model;
    NotchRootView* root = nullptr;
    std::unique_ptr<NotchWindowController> controller;
};

} // namespace

TEST_F(TaskListSwipeAppX11, ASwipeMovesTheTasksAsFarAsAWheelNotch) {
    FadingScrollView* view = list();
    QScrollBar* bar = view->verticalScrollBar();
    ASSERT_EQ(bar->value(), 0);
    const int row = PlannerTaskRow::rowHeight();
    const int notch = bar->singleStep() * QApplication::wheelScrollLines();

    // A notch's length in 15 steps of 8 pixels, with nothing between them.
    for (int step = 0; step < 15; ++step) {
        wheel(QPoint(0, -8), QPoint(0, -8));
    }
    EXPECT_EQ(bar->value(), notch) << "the list follows the fingers point by point";
    ASSERT_TRUE(swipePumpUntil([&] { return !view->isScrolling(); }, swipeTimeout))
        << "the end of the gesture never reaches the list";
    const int swiped = bar->value();
    EXPECT_LE(std::abs(swiped - notch), row / 2) << "moved " << swiped << ", a notch is " << notch;

    QImage picture = view->window()->grab().toImage();
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../snapshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(picture.save(folder + QStringLiteral("/walk-tasks-swiped.png")));

    // A notch of the wheel from the top moves it to the same place at once, and it stays there
    // once the wheel is still.
    bar->setValue(0);
    wheel(QPoint(), QPoint(0, -120));
    EXPECT_FALSE(view->isScrolling());
    EXPECT_EQ(bar->value(), swiped);
    scheduler.advance(1);
    EXPECT_EQ(bar->value(), swiped);
}
