#include "NotchUI/Design/AnimatedValue.h"
#include "NotchUI/Design/FrameTicker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

using namespace quillmere;

// Values on one ticker step in the same frame: whenever the event loop returns, either every
// value still on its way has moved or none has, however far apart their animations started. The
// ticker stops when the last one comes to rest; a value stopped or deleted on its way leaves the
// others moving.
TEST(FrameTicker, ValuesOnOneTickerStepTogether) {
    FrameTicker ticker;
    AnimatedValue width(0, nullptr, nullptr, &ticker);
    AnimatedValue height(0, nullptr, nullptr, &ticker);
    AnimatedValue stopped(0, nullptr, nullptr, &ticker);
    int widthSteps = 0;
    int heightSteps = 0;
    QObject::connect(&width, &AnimatedValue::valueChanged, [&] { ++widthSteps; });
    QObject::connect(&height, &AnimatedValue::valueChanged, [&] { ++heightSteps; });

    const Animation spring = Animation::spring(0.4, 0.76);
    width.animateTo(470, spring);
    // Started apart: timers of their own would step them in different turns of the loop.
    QThread::msleep(5);
    height.animateTo(202, spring);
    stopped.animateTo(1, spring);
    EXPECT_TRUE(ticker.isRunning());

    QElapsedTimer waited;
    waited.start();
    int frames = 0;
    while ((width.isAnimating() || height.isAnimating()) && waited.elapsed() < 20000) {
        const bool bothMoving = width.isAnimating() && height.isAnimating();
        const int widthBefore = widthSteps;
        const int heightBefore = heightSteps;
        // Not waiting: every turn of the loop that steps anything is seen.
        QCoreApplication::processEvents();
        if (bothMoving) {
            ASSERT_EQ(widthSteps > widthBefore, heightSteps > heightBefore) << "frame " << frames;
        }
        ++frames;
        if (widthSteps > 0 && stopped.isAnimating()) {
            stopped.setValue(0.5);
        }
    }
    EXPECT_DOUBLE_EQ(width.value(), 470);
    EXPECT_DOUBLE_EQ(height.value(), 202);
    EXPECT_DOUBLE_EQ(stopped.value(), 0.5);
    EXPECT_FALSE(ticker.isRunning());

    // Going again after a rest, and outliving a value that is deleted on its way.
    auto gone = std::make_unique<AnimatedValue>(0, nullptr, nullptr, &ticker);
    gone->animateTo(5, spring);
    width.animateTo(300, spring);
    gone.reset();
    waited.restart();
    while (width.isAnimating() && waited.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    EXPECT_DOUBLE_EQ(width.value(), 300);
    EXPECT_FALSE(ticker.isRunning());
}
