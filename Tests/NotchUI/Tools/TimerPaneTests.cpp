/*
 * Tests the timer pane against the model's TimerService. The fixture opens the timer tab and
 * records every finished stage in `rung` through the model's finish handler. Tests start, pause
 * and change timers through the pane's buttons or the service, step time with `advance`, and then
 * read the dial's arc, clock, state line and tint and which buttons are enabled. The last tests
 * check that the ring's animation follows the motion setting and page visibility, and that a tick
 * repaints only the dial.
 */
#include "PaintCounter.h"
#include "ToolsTesting.h"

#include "NotchCore/Tools/TimerService.h"
#include "NotchUI/Components/GlyphButton.h"
#include "NotchUI/Components/PillButton.h"
#include "NotchUI/Pages/TimerDial.h"
#include "NotchUI/Pages/TimerPane.h"

#include <QPointer>

#include <list>

using namespace quillmere;
using namespace quillmere::test;

namespace {

class TimerPaneTest : public ToolsPageFixture {
protected:
    TimerPaneTest() {
        model.setToolsTab(AppModel::ToolsTab::timer);
        // Each finish appends its stage, so the tests see both how many rang and in what order.
        model.timerFinishHandler = [this](TimerInfo::Stage stage) { rung << stage; };
    }
    TimerPane& pane() { return *openPage().timerPane(); }

    TimerService& timers = model.timers();
    QList<TimerInfo::Stage> rung;
};

// The arc is remaining/total: 240/300 = 0.8 after 60 s, and a 30 s pause keeps it. When the timer
// finishes, the arc is 0.001, the tint turns to warning, and minus is disabled while stop stays
// enabled. Stop returns everything to the idle state.
TEST_F(TimerPaneTest, TheFourStates) {
    Appearance::shared().setSpeed(MotionSpeed::off);
    TimerPane& shown = pane();
    const auto expect = [&](const char* state, double arc, const QString& clock,
                            const QString& line, const QColor& tint, const QString& play,
                            bool minus, bool stop) {
        SCOPED_TRACE(state);
        EXPECT_NEAR(shown.dial()->arc(), arc, 1e-9);
        EXPECT_EQ(shown.dial()->clockText(), clock);
        EXPECT_EQ(shown.dial()->stateText(), line);
        EXPECT_EQ(shown.dial()->tint(), tint);
        EXPECT_EQ(shown.playButton()->symbol(), play);
        EXPECT_EQ(shown.minusButton()->isEnabled(), minus);
        EXPECT_EQ(shown.stopButton()->isEnabled(), stop);
        EXPECT_TRUE(shown.plusButton()->isEnabled());
        EXPECT_TRUE(shown.playButton()->isEnabled());
    };
    expect("idle", 1, "0:00", QStringLiteral("Не запущен"), Palette::accent(), "play.fill", false,
           false);
    snapshots(QStringLiteral("timer-idle"));

    timers.start(300);
    advance(60);
    expect("running", 0.8, "4:00", QStringLiteral("Таймер"), Palette::accent(), "pause.fill", true,
           true);

    click(shown.playButton());
    advance(30);
    expect("paused", 0.8, "4:00", QStringLiteral("Таймер"), Palette::accent(), "play.fill", true,
           true);

    click(shown.playButton());
    advance(240);
    expect("finished", 0.001, "0:00", QStringLiteral("Время вышло"), Palette::warning(),
           "play.fill", false, true);
    EXPECT_EQ(rung, QList<TimerInfo::Stage>{TimerInfo::Stage::plain});
    snapshots(QStringLiteral("timer-finished"));

    click(shown.stopButton());
    expect("stopped", 1, "0:00", QStringLiteral("Не запущен"), Palette::accent(), "play.fill",
           false, false);
}

// With no timer, play starts 300 s and plus starts 60 s. Minus and stop change nothing.
TEST_F(TimerPaneTest, PlayAndPlusStartATimerWhenThereIsNone) {
    TimerPane& shown = pane();
    click(shown.playButton());
    ASSERT_TRUE(timers.info());
    EXPECT_EQ(timers.info()->total, 300);
    EXPECT_TRUE(timers.isRunning());

    click(shown.stopButton());
    click(shown.plusButton());
    ASSERT_TRUE(timers.info());
    EXPECT_EQ(timers.info()->total, 60);

    // Minus and stop do nothing without a timer.
    click(shown.stopButton());
    click(shown.minusButton());
    click(shown.stopButton());
    EXPECT_FALSE(timers.isActive());
}

// After 60 s, 240 s remain. Plus makes that 300, and two minus clicks take it to 180, so each step
// is 60 s.
TEST_F(TimerPaneTest, PlusAndMinusChangeARunningTimer) {
    TimerPane& shown = pane();
    timers.start(300);
    advance(60);
    click(shown.plusButton());
    EXPECT_EQ(timers.info()->remaining, 300);
    click(shown.minusButton());
    click(shown.minusButton());
    EXPECT_EQ(timers.info()->remaining, 180);
}

// Pausing at 40 s left means minus would go below zero. Instead the timer finishes, rings once as
// plain, and disables minus. Play then restarts the full 100 s.
TEST_F(TimerPaneTest, MinusOnAPausedFortySecondsFinishesAndRings) {
    TimerPane& shown = pane();
    timers.start(100);
    advance(60);
    click(shown.playButton());
    ASSERT_FALSE(timers.isRunning());
    ASSERT_EQ(timers.info()->remaining, 40);

    click(shown.minusButton());
    ASSERT_TRUE(timers.info());
    EXPECT_TRUE(timers.info()->isFinished);
    EXPECT_EQ(rung, QList<TimerInfo::Stage>{TimerInfo::Stage::plain});
    EXPECT_FALSE(shown.minusButton()->isEnabled());

    // Play starts it again for its whole length; plus starts a new minute.
    click(shown.playButton());
    EXPECT_TRUE(timers.isRunning());
    EXPECT_EQ(timers.info()->remaining, 100);
}

// 60 + 1440 s is exactly the 25 min work stage, which rings as work with the warning tint. One
// second later the rest stage shows in the success tint, and the button label gains the count 1.
TEST_F(TimerPaneTest, ThePomodoroStagesAndTheirCount) {
    Appearance::shared().setSpeed(MotionSpeed::off);
    TimerPane& shown = pane();
    const QString label = QStringLiteral("Помодоро 25 + 5");
    EXPECT_EQ(shown.pomodoroButton()->label(), label);

    click(shown.pomodoroButton());
    advance(60);
    EXPECT_EQ(shown.dial()->stateText(), QStringLiteral("Работа"));
    EXPECT_EQ(shown.dial()->tint(), Palette::accent());
    snapshots(QStringLiteral("timer-work"));

    advance(1440);
    EXPECT_EQ(rung, QList<TimerInfo::Stage>{TimerInfo::Stage::work});
    EXPECT_EQ(shown.dial()->tint(), Palette::warning());
    advance(1);
    EXPECT_EQ(shown.dial()->stateText(), QStringLiteral("Перерыв"));
    EXPECT_EQ(shown.dial()->tint(), Palette::success());
    EXPECT_EQ(shown.pomodoroButton()->label(), label + QStringLiteral(" 1"));
    advance(100);
    snapshots(QStringLiteral("timer-rest"));

    // A preset replaces the cycle with a plain timer; the count stays.
    click(shown.presetButtons().at(2));
    EXPECT_EQ(timers.info()->stage, TimerInfo::Stage::plain);
    EXPECT_EQ(timers.info()->total, 600);
    EXPECT_EQ(shown.pomodoroButton()->label(), label + QStringLiteral(" 1"));

    // A new cycle counts from nothing again.
    click(shown.pomodoroButton());
    EXPECT_EQ(timers.info()->stage, TimerInfo::Stage::work);
    EXPECT_EQ(shown.pomodoroButton()->label(), label);
}

// The presets are 1, 5, 10 and 25 minutes, laid out in a 2×2 grid.
TEST_F(TimerPaneTest, PresetsShowTheirLengths) {
    TimerPane& shown = pane();
    QStringList labels;
    for (PillButton* button : shown.presetButtons()) {
        labels << button->label();
    }
    EXPECT_EQ(labels, (QStringList{QStringLiteral("1 мин"), QStringLiteral("5 мин"),
                                   QStringLiteral("10 мин"), QStringLiteral("25 мин")}));
    // Two columns: 1 and 5 minutes on the first row, 10 and 25 on the second.
    const auto& b = shown.presetButtons();
    EXPECT_EQ(b[0]->y(), b[1]->y());
    EXPECT_LT(b[0]->x(), b[1]->x());
    EXPECT_GT(b[2]->y(), b[0]->y());
    EXPECT_EQ(b[2]->x(), b[0]->x());
}

TEST_F(TimerPaneTest, TheRingMovesWithTheMotionSetting) {
    TimerPane& shown = pane();
    timers.start(300);
    advance(30);
    EXPECT_TRUE(shown.dial()->isAnimating());
    EXPECT_NEAR(shown.dial()->targetArc(), 0.9, 1e-9);

    Appearance::shared().setSpeed(MotionSpeed::off);
    advance(30);
    EXPECT_FALSE(shown.dial()->isAnimating());
    EXPECT_NEAR(shown.dial()->arc(), 0.8, 1e-9);
}

// With the player page selected the ring doesn't animate, yet its arc still follows the timer to
// 0.9.
TEST_F(TimerPaneTest, NothingAnimatesWhileThePageIsOffScreen) {
    TimerPane& shown = pane();
    timers.start(300);
    harness.state.select(NotchPage::player);
    advance(30);
    EXPECT_FALSE(shown.dial()->isAnimating());
    EXPECT_NEAR(shown.dial()->arc(), 0.9, 1e-9);
}

TEST_F(TimerPaneTest, ATickRepaintsTheDialAlone) {
    TimerPane& shown = pane();
    Appearance::shared().setSpeed(MotionSpeed::off);
    timers.start(300);
    // Flushes the paints from starting the timer before the counters attach.
    QCoreApplication::processEvents();
    PaintCounter dial(shown.dial());
    // A list never moves its elements as more are added, so each counter keeps its address.
    std::list<PaintCounter> others;
    for (QWidget* widget :
         QList<QWidget*>{shown.playButton(), shown.plusButton(), shown.minusButton(),
                         shown.stopButton(), shown.heading(), shown.pomodoroButton()}) {
        others.emplace_back(widget);
    }
    for (PillButton* button : shown.presetButtons()) {
        others.emplace_back(button);
    }
    for (int i = 0; i < 4; ++i) {
        advance(0.5);
        QCoreApplication::processEvents();
    }
    // Four half-second ticks repaint the dial at least twice and none of the other widgets.
    EXPECT_GE(dial.count, 2);
    for (const PaintCounter& other : others) {
        EXPECT_EQ(other.count, 0);
    }
}

} // namespace
