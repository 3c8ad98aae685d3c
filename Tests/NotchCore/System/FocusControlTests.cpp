/*
 * Tests LiveFocusControl, which looks for the two focus shortcuts and runs them through a Runner,
 * against a FakeRunner that answers the listing and each run from queued values. The fixture
 * builds a control with the standard shortcut names, a shared runner and an in-memory defaults
 * store, and it collects every onChange report and onFailure flag. checkNow and disableNow return
 * their results directly. check, enable and disable apply their results later, so the tests call
 * settle or wait on the collected lists before they assert. The holding flag in the defaults store
 * carries a hold from one control to the next one built on the same store.
 */
#include "CategoryLog.h"
#include "NotchCore/Support/MemoryDefaultsStore.h"
#include "NotchCore/System/LiveFocusControl.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <mutex>

using namespace quillmere;

namespace {

// Answers "list" with `listing` and every "run" with the next queued answer (ok by default). It
// records every call with its time limit.
class FakeRunner final : public FocusControl::Runner {
public:
    // Each call takes the lock because asynchronous checks and runs may reach the runner from
    // another thread while the test reads it through recorded. Only the first argument is looked
    // at. "list" answers with listing and listOk. Any other call takes the front of runAnswers, or
    // succeeds once that queue is empty.
    FocusControl::RunResult run(const QStringList& arguments, double timeLimit) override {
        std::lock_guard guard(lock);
        calls.append(arguments);
        limits.push_back(timeLimit);
        if (arguments.value(0) == QLatin1String("list")) {
            return {listing, listOk};
        }
        const bool ok = runAnswers.isEmpty() ? true : runAnswers.takeFirst();
        return {QString(), ok};
    }
    // Returns a copy taken under the lock, so the caller can compare it while further calls are
    // being recorded.
    QList<QStringList> recorded() {
        std::lock_guard guard(lock);
        return calls;
    }

    std::mutex lock;
    QString listing;
    bool listOk = true;
    QList<bool> runAnswers;
    QList<QStringList> calls;
    // Tests read limits directly, without the lock, and only after synchronous calls.
    std::vector<double> limits;
};

constexpr int deadlineMs = 20000;

class FocusControlTest : public testing::Test {
protected:
    // Each call makes a fresh control that shares runner and defaults, so a second make sees the
    // hold that the first one stored.
    std::unique_ptr<LiveFocusControl> make() {
        auto control =
            std::make_unique<LiveFocusControl>(FocusShortcutNames::standard(), runner, defaults);
        control->onChange = [this](std::optional<bool> installed) { reports.append(installed); };
        control->onFailure = [this](bool on) { failures.append(on); };
        return control;
    }
    // Waits until the runner has been called `count` times and its results are applied.
    void settle(int count) {
        // The runner is called before the control applies the result, so waiting for the call
        // count alone is not enough.
        QTRY_VERIFY_WITH_TIMEOUT(runner->recorded().size() >= count, deadlineMs);
        // The result hops back through the event loop.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(5);
        }
    }
    static QStringList run(const char* name) {
        return {QStringLiteral("run"), QString::fromUtf8(name)};
    }

    std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
    MemoryDefaultsStore defaults;
    QList<std::optional<bool>> reports;
    QList<bool> failures;
};

} // namespace

// Matching is exact and works line by line. A different case, a trailing space or a missing second
// name all fail. Blank and unrelated lines are ignored, and order does not matter. A failed
// listing counts as not found even when its text would match.
TEST_F(FocusControlTest, OnlyExactNamesCountAsInstalled) {
    const struct {
        const char* listing;
        bool ok;
        bool found;
    } cases[] = {
        {"Quillmere Focus On\nQuillmere Focus Off\n", true, true},
        {"Other\n\nQuillmere Focus Off\nQuillmere Focus On", true, true},
        {"quillmere focus on\nQuillmere Focus Off\n", true, false},
        {"Quillmere Focus On \nQuillmere Focus Off\n", true, false},
        {"Quillmere Focus On\n", true, false},
        {"Quillmere Focus On\nQuillmere Focus Off\n", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.listing);
        runner->listing = QString::fromUtf8(c.listing);
        runner->listOk = c.ok;
        auto control = make();
        EXPECT_EQ(control->checkNow(), c.found);
        EXPECT_EQ(control->installed(), c.found);
    }
    EXPECT_TRUE(reports.isEmpty()) << "checkNow reports nothing";
}

TEST_F(FocusControlTest, CheckReportsOnTheMainThread) {
    runner->listing = QStringLiteral("Quillmere Focus On\nQuillmere Focus Off\n");
    auto control = make();
    control->check();
    QTRY_COMPARE_WITH_TIMEOUT(reports.size(), 1, deadlineMs);
    EXPECT_EQ(reports.first(), true);
    EXPECT_EQ(control->installed(), true);
}

TEST_F(FocusControlTest, EnableRefusesOnlyWhenTheShortcutsAreKnownMissing) {
    auto control = make();
    // Nothing has been checked yet, so the installed state is unknown, and enable still tries.
    EXPECT_TRUE(control->enable()) << "undetermined does not stop the attempt";
    settle(1);
    EXPECT_EQ(runner->recorded().last(), run("Quillmere Focus On"));
    EXPECT_TRUE(control->isHolding());
    EXPECT_EQ(defaults.boolValue(FocusControl::Keys::holding), true);

    // An empty listing makes the shortcuts known to be missing. enable then returns false without
    // calling the runner, as the unchanged call count shows.
    runner->listing = QString();
    control->checkNow();
    const auto calls = runner->recorded().size();
    EXPECT_FALSE(control->enable());
    EXPECT_EQ(runner->recorded().size(), calls);
}

TEST_F(FocusControlTest, DisableWithoutForceNeedsAHold) {
    auto control = make();
    // disable(false) refuses when nothing is held. Forcing it runs the off shortcut anyway.
    EXPECT_FALSE(control->disable(false));
    EXPECT_TRUE(control->disable(true));
    settle(1);
    EXPECT_EQ(runner->recorded().last(), run("Quillmere Focus Off"));
    EXPECT_FALSE(control->isHolding());
    EXPECT_FALSE(control->disableNow(false)) << "nothing held, nothing run at quit";
    EXPECT_EQ(runner->recorded().size(), 1);
}

TEST_F(FocusControlTest, AFailedRunRestoresTheHoldAndReports) {
    // The single false answer fails the on run. The hold and the stored flag go back to false, and
    // onFailure receives true, the direction that failed.
    runner->runAnswers = {false};
    auto control = make();
    control->enable();
    settle(1);
    EXPECT_FALSE(control->isHolding());
    EXPECT_EQ(defaults.boolValue(FocusControl::Keys::holding), false);
    EXPECT_EQ(failures, QList<bool>{true});
}

TEST_F(FocusControlTest, AnOvertakenFailureIsIgnored) {
    // The first run fails, but a later disable has already been issued, so that failure is not
    // reported. The second answer lets the off run succeed.
    runner->runAnswers = {false, true};
    auto control = make();
    control->enable();
    control->disable(false); // starts before the first result is applied
    settle(2);
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_FALSE(control->isHolding());
}

TEST_F(FocusControlTest, AStaleHoldIsReleasedOncePerRun) {
    // A hold stored by an earlier run makes the new control report restoredHold. releaseStaleHold
    // runs the off shortcut the first time and refuses the second time, so only one call is
    // recorded.
    defaults.setValue(FocusControl::Keys::holding, true);
    auto control = make();
    EXPECT_TRUE(control->restoredHold());
    EXPECT_TRUE(control->releaseStaleHold());
    EXPECT_FALSE(control->releaseStaleHold());
    settle(1);
    EXPECT_EQ(runner->recorded(), QList<QStringList>{run("Quillmere Focus Off")});
    EXPECT_EQ(defaults.boolValue(FocusControl::Keys::holding), false);
}

TEST_F(FocusControlTest, AFailedSwitchOffAtQuitLeavesTheHoldForTheNextLaunch) {
    auto control = make();
    control->enable();
    settle(1);
    // The failure is queued after enable's answer has been used. disableNow runs synchronously
    // with quitTimeLimit and, when it fails, leaves the stored flag true. The next control built
    // on the same store therefore restores that hold and can release it.
    runner->runAnswers = {false};
    EXPECT_FALSE(control->disableNow(false));
    EXPECT_EQ(runner->limits.back(), FocusControl::quitTimeLimit);
    EXPECT_EQ(defaults.boolValue(FocusControl::Keys::holding), true);

    auto next = make();
    EXPECT_TRUE(next->restoredHold());
    EXPECT_TRUE(next->releaseStaleHold());
}

TEST_F(FocusControlTest, ASuccessfulSwitchOffAtQuitClearsTheHold) {
    auto control = make();
    control->enable();
    settle(1);
    EXPECT_TRUE(control->disableNow(false));
    EXPECT_EQ(defaults.boolValue(FocusControl::Keys::holding), false);
    // The first recorded call, enable's run, used the ordinary runTimeLimit.
    EXPECT_EQ(runner->limits.front(), FocusControl::runTimeLimit);
}

TEST_F(FocusControlTest, NewNamesReportUndeterminedBeforeTheCheck) {
    runner->listing = QStringLiteral("A\nB\n");
    auto control = make();
    // Setting names equal to the current ones does nothing.
    control->setNames(FocusShortcutNames::standard());
    EXPECT_TRUE(reports.isEmpty()) << "equal names neither report nor check";
    EXPECT_TRUE(runner->recorded().isEmpty());

    // New names report nullopt at once, then the check against the "A\nB\n" listing reports true.
    control->setNames({QStringLiteral("A"), QStringLiteral("B")});
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports.first(), std::nullopt);
    QTRY_COMPARE_WITH_TIMEOUT(reports.size(), 2, deadlineMs);
    EXPECT_EQ(reports.last(), true);
}

// The control's log lines name the shortcuts in the one wording the rest of the program's log
// uses for them.
TEST_F(FocusControlTest, LogLinesNameTheShortcutsAlike) {
    // Captures this category's messages. The three expected lines come from the check that found
    // the shortcuts, the failed on run and the check that found none, in that order.
    test::CategoryLog log("com.orvak.notch.system");
    runner->listing = QStringLiteral("Quillmere Focus On\nQuillmere Focus Off\n");
    auto control = make();
    control->check();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.size() == 1; }, deadlineMs));
    runner->runAnswers = {false};
    ASSERT_TRUE(control->enable());
    ASSERT_TRUE(QTest::qWaitFor([&] { return failures.size() == 1; }, deadlineMs));
    runner->listing = QString();
    control->check();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.size() == 2; }, deadlineMs));
    EXPECT_EQ(log.messages(),
              (QStringList{QStringLiteral("Быстрые команды фокуса: на месте"),
                           QStringLiteral("Быстрая команда фокуса не выполнилась: включение"),
                           QStringLiteral("Быстрые команды фокуса: не найдены")}));
}
