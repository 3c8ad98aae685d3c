/*
 * Checks the motion layer at three levels: tokens from Motion read the speed on the shared
 * Appearance, Spring steps a value and velocity toward a target, and AnimatedValue runs curves or
 * springs against a ManualClock that only moves when told. Speed changes are seen on the next
 * token read, with off turning every token into the instant animation. Spring tests compare whole
 * trajectories, and AnimatedValue tests advance the clock and then call tick by hand, so every
 * step is explicit.
 */
#include "ManualClock.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchUI/Design/AnimatedValue.h"
#include "NotchUI/Design/Motion.h"
#include "NotchUI/Design/Spring.h"
#include "ViewTesting.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quillmere;
using Curve = Animation::Curve;

TEST(Motion, TokensFollowTheSpeedTable) {
    test::AppearanceReset reset;
    // The quick and calm rows are the regular row scaled: quick is 0.62 times regular (0.34 × 0.62
    // = 0.2108) and calm is 1.45 times (0.34 × 1.45 = 0.493), for the durations and the settle
    // delay alike.
    const struct {
        MotionSpeed speed;
        double page, expand, collapse, chip, subtle, calm, settle;
    } rows[] = {
        {MotionSpeed::quick, 0.2108, 0.248, 0.1984, 0.2232, 0.1116, 0.341, 0.2604},
        {MotionSpeed::regular, 0.34, 0.4, 0.32, 0.36, 0.18, 0.55, 0.42},
        {MotionSpeed::calm, 0.493, 0.58, 0.464, 0.522, 0.261, 0.7975, 0.609},
    };
    for (const auto& row : rows) {
        Appearance::shared().setSpeed(row.speed);
        const auto expectSpring = [&](const Animation& a, double response, double damping) {
            // The speed's raw name is streamed so a failure points at its row.
            EXPECT_EQ(a.curve, Curve::spring) << rawValue(row.speed).toStdString();
            // Scaled responses are products like 0.4 × 0.62 that are not exact in binary, so they
            // get a 1e-9 margin; damping is the same in every row and is compared exactly.
            EXPECT_NEAR(a.response, response, 1e-9);
            EXPECT_DOUBLE_EQ(a.dampingFraction, damping);
            EXPECT_EQ(a.blendDuration, 0);
        };
        expectSpring(Motion::page(), row.page, 0.86);
        expectSpring(Motion::expand(), row.expand, 0.76);
        expectSpring(Motion::collapse(), row.collapse, 0.92);
        expectSpring(Motion::chip(), row.chip, 0.8);
        EXPECT_EQ(Motion::subtle().curve, Curve::easeOut);
        EXPECT_NEAR(Motion::subtle().duration, row.subtle, 1e-9);
        EXPECT_EQ(Motion::calm().curve, Curve::easeInOut);
        EXPECT_NEAR(Motion::calm().duration, row.calm, 1e-9);
        EXPECT_NEAR(Motion::collapseSettleDelay(), row.settle, 1e-9);
    }
}

TEST(Motion, OffMakesEveryAnimationInstantButKeepsASettleDelay) {
    test::AppearanceReset reset;
    // Off covers the named tokens and a custom timing curve passed through Motion::curve alike.
    Appearance::shared().setSpeed(MotionSpeed::off);
    for (const Animation& a :
         {Motion::page(), Motion::expand(), Motion::collapse(), Motion::chip(), Motion::subtle(),
          Motion::calm(), Motion::curve(Animation::timing(Curve::linear, 0.08))}) {
        EXPECT_EQ(a, Animation::instant());
        EXPECT_TRUE(a.isInstant());
    }
    // The settle delay does not drop to zero under off: 0.05 is still waited.
    EXPECT_DOUBLE_EQ(Motion::collapseSettleDelay(), 0.05);
    // Read at use: switching the speed back affects the next token read.
    Appearance::shared().setSpeed(MotionSpeed::regular);
    EXPECT_FALSE(Motion::page().isInstant());
}

TEST(Spring, SettlesOnTheTargetWithOrWithoutOvershoot) {
    const struct {
        double damping;
        bool overshoots;
    } cases[] = {{0.5, true}, {0.86, true}, {1.0, false}, {1.6, false}};
    for (const auto& c : cases) {
        const Spring spring(0.4, c.damping);
        Spring::State state{0, 0};
        double highest = 0;
        // 600 frames of 1/120 s each give the spring 5 seconds to settle.
        for (int frame = 0; frame < 600; ++frame) {
            state = spring.step(state, 100, 1.0 / 120);
            highest = std::max(highest, state.value);
        }
        EXPECT_NEAR(state.value, 100, 0.01) << c.damping;
        EXPECT_TRUE(Spring::isSettled(state, 100, 100)) << c.damping;
        // The 0.0001 margin keeps rounding just above 100 from counting as overshoot.
        EXPECT_EQ(highest > 100.0001, c.overshoots) << c.damping;
    }
}

TEST(Spring, StepsAreExactWhateverTheFrameRate) {
    for (double damping : {0.76, 1.0, 1.3}) {
        const Spring spring(0.34, damping);
        // Starting at 10 and moving away at −40 makes the spring turn around before heading for
        // 70.
        const Spring::State start{10, -40};
        Spring::State fine = start;
        for (int i = 0; i < 50; ++i) {
            fine = spring.step(fine, 70, 0.005);
        }
        // 50 steps of 0.005 s cover the same 0.25 s as this single step, so step must reach the
        // same state either way to within 1e-9.
        const Spring::State coarse = spring.step(start, 70, 0.25);
        EXPECT_NEAR(fine.value, coarse.value, 1e-9) << damping;
        EXPECT_NEAR(fine.velocity, coarse.velocity, 1e-9) << damping;
    }
    // A spring without response, and a target that is not a number, jump.
    EXPECT_EQ(Spring(0, 1).step({0, 5}, 8, 0.01).value, 8);
    EXPECT_EQ(Spring(0.3, 1).step({3, 0}, NAN, 0.01).velocity, 0);
}

TEST(AnimatedValue, CurvesRunForTheirDurationAndInstantJumps) {
    test::ManualClock clock;
    // The clock only moves on advance, and the value only changes on tick.
    AnimatedValue value(0, nullptr, &clock);
    int changes = 0;
    QObject::connect(&value, &AnimatedValue::valueChanged, [&] { ++changes; });

    value.animateTo(10, Animation::timing(Curve::easeOut, 0.2));
    EXPECT_TRUE(value.isAnimating());
    clock.advance(0.1);
    value.tick();
    // Ease-out is past the middle at half time.
    EXPECT_GT(value.value(), 5);
    EXPECT_LT(value.value(), 10);
    // 0.1 + 0.11 = 0.21 s passes the 0.2 s duration, so this tick lands exactly on 10 and ends the
    // animation.
    clock.advance(0.11);
    value.tick();
    EXPECT_EQ(value.value(), 10);
    EXPECT_FALSE(value.isAnimating());

    value.animateTo(3, Animation::instant());
    EXPECT_EQ(value.value(), 3);
    EXPECT_FALSE(value.isAnimating());
    // Three changes: the two ticks and the instant jump, so starting a timed animation emits
    // nothing by itself.
    EXPECT_EQ(changes, 3);
    // Ease-in-out is symmetric, so half the time gives half the way.
    EXPECT_NEAR(AnimatedValue::curveProgress(Curve::easeInOut, 0.5), 0.5, 1e-6);
    EXPECT_DOUBLE_EQ(AnimatedValue::curveProgress(Curve::linear, 0.25), 0.25);
}

TEST(AnimatedValue, ARetargetedSpringKeepsItsVelocity) {
    test::ManualClock clock;
    AnimatedValue value(0, nullptr, &clock);
    value.animateTo(100, Animation::spring(0.4, 0.8));
    clock.advance(0.05);
    value.tick();
    const double speed = value.velocity();
    const double position = value.value();
    ASSERT_GT(speed, 0);

    value.animateTo(-100, Animation::spring(0.4, 0.8));
    // Retargeting carries the current velocity into the new spring unchanged.
    EXPECT_EQ(value.velocity(), speed);
    clock.advance(0.01);
    value.tick();
    // Still moving up for a moment: the new target does not stop it dead.
    EXPECT_GT(value.value(), position);

    // Five seconds is far past settling for a 0.4 response, so the value snaps to −100 and stops.
    clock.advance(5);
    value.tick();
    EXPECT_EQ(value.value(), -100);
    EXPECT_FALSE(value.isAnimating());
}
