#include "CategoryLog.h"
#include "QtPrinters.h"
#include "ShellFixture.h"

#include "../../NotchCore/Input/FakeHotKeyGrabber.h"
#include "NotchCore/System/HotKeyCenter.h"
#include "Quillmere/HotKeyBinder.h"
#include "Settles.h"

#include <QScopeGuard>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace quillmere;

namespace {

constexpr HotKeyCombo panelKey{49, HotKeyCombo::option | HotKeyCombo::command};
constexpr HotKeyCombo voiceKey{2, HotKeyCombo::option | HotKeyCombo::command};

class HotKeyBinderTest : public test::ShellTest {
protected:
    HotKeyBinderTest() {
        binder.onPanelKey = [this] { ++panelPresses; };
        appearance.setHotKey(panelKey);
        appearance.setVoiceHotKey(voiceKey);
    }

    void enableDictation() {
        model.voiceToggleHandler = [this] { ++voicePresses; };
    }

    test::FakeHotKeyGrabber grabber;
    HotKeyCenter center{grabber};
    QSet<SystemHotKeys::Assignment> systemKeys;
    HotKeyBinder binder{center, model, [this] { return systemKeys; }};
    int panelPresses = 0;
    int voicePresses = 0;
};

TEST_F(HotKeyBinderTest, BindsBothKeysAndLeavesThemAloneWhenNothingChanged) {
    enableDictation();
    binder.apply(appearance);
    EXPECT_TRUE(grabber.press(panelKey.keyCode, panelKey.modifiers));
    EXPECT_TRUE(grabber.press(voiceKey.keyCode, voiceKey.modifiers));
    EXPECT_EQ(panelPresses, 1);
    EXPECT_EQ(voicePresses, 1);
    EXPECT_FALSE(model.hotKeyConflict());
    EXPECT_FALSE(model.voiceHotKeyConflict());

    const quint32 next = center.nextID();
    appearance.setWrapsPages(!appearance.wrapsPages()); // an unrelated appearance change
    binder.apply(appearance);
    EXPECT_EQ(center.nextID(), next);
    EXPECT_TRUE(grabber.ungrabbed.isEmpty());
}

TEST_F(HotKeyBinderTest, DictationKeyFollowsTheVoiceModuleAndYieldsToThePanelKey) {
    binder.apply(appearance);
    EXPECT_FALSE(binder.voiceSlot().id) << "no dictation without the voice module";
    EXPECT_FALSE(grabber.holds(voiceKey.keyCode, voiceKey.modifiers));

    enableDictation();
    binder.apply(appearance);
    EXPECT_TRUE(grabber.holds(voiceKey.keyCode, voiceKey.modifiers));

    appearance.setVoiceHotKey(panelKey);
    binder.apply(appearance);
    EXPECT_FALSE(binder.voiceSlot().combo);
    EXPECT_FALSE(binder.voiceSlot().id);
    EXPECT_FALSE(model.voiceHotKeyConflict());
    EXPECT_TRUE(grabber.press(panelKey.keyCode, panelKey.modifiers));
    EXPECT_EQ(panelPresses, 1);
    EXPECT_EQ(voicePresses, 0);

    appearance.setVoiceHotKey(voiceKey);
    model.voiceToggleHandler = nullptr;
    binder.apply(appearance);
    EXPECT_FALSE(grabber.holds(voiceKey.keyCode, voiceKey.modifiers));
}

TEST_F(HotKeyBinderTest, InvalidCombinationCountsAsNoKey) {
    binder.apply(appearance);
    appearance.setHotKey(HotKeyCombo{49, HotKeyCombo::shift});
    binder.apply(appearance);
    EXPECT_FALSE(binder.panelSlot().combo);
    EXPECT_TRUE(grabber.grabbed.isEmpty());
    EXPECT_FALSE(model.hotKeyConflict());
}

TEST_F(HotKeyBinderTest, KeyHeldElsewhereIsFlaggedAndRetriedOnTheNextPass) {
    grabber.heldElsewhere.append(panelKey);
    binder.apply(appearance);
    EXPECT_TRUE(model.hotKeyConflict());
    EXPECT_TRUE(binder.panelSlot().combo);
    EXPECT_FALSE(binder.panelSlot().id);

    grabber.heldElsewhere.clear();
    binder.apply(appearance);
    EXPECT_FALSE(model.hotKeyConflict());
    EXPECT_TRUE(grabber.press(panelKey.keyCode, panelKey.modifiers));
    EXPECT_EQ(panelPresses, 1);
}

// A key another program holds is tried again on every pass (it works as soon as the holder lets
// go), but its refusal is logged once per combination: again only for another combination, or
// after the key was had or given up.
TEST_F(HotKeyBinderTest, ARefusalIsLoggedOncePerCombinationWhileItIsRetried) {
    constexpr HotKeyCombo otherKey{3, HotKeyCombo::option | HotKeyCombo::command};
    enableDictation();
    grabber.heldElsewhere = {panelKey, voiceKey, otherKey};
    test::CategoryLog log("com.orvak.notch.app");
    const auto refusals = [&] {
        return std::pair{log.count(QStringLiteral("Клавиша панели занята")),
                         log.count(QStringLiteral("Клавиша диктовки занята"))};
    };

    for (int pass = 0; pass < 3; ++pass) {
        const quint32 before = center.nextID();
        binder.apply(appearance);
        EXPECT_EQ(center.nextID(), before + 2) << "both keys are tried again on pass " << pass;
        EXPECT_TRUE(model.hotKeyConflict());
        EXPECT_TRUE(model.voiceHotKeyConflict());
    }
    EXPECT_EQ(refusals(), std::pair(qsizetype(1), qsizetype(1)));

    // Another combination is another refusal; coming back to the first one is a change too.
    appearance.setHotKey(otherKey);
    binder.apply(appearance);
    binder.apply(appearance);
    EXPECT_EQ(refusals(), std::pair(qsizetype(2), qsizetype(1)));
    appearance.setHotKey(panelKey);
    binder.apply(appearance);
    EXPECT_EQ(refusals(), std::pair(qsizetype(3), qsizetype(1)));

    // Once had, a later refusal of the same combination is news again.
    grabber.heldElsewhere = {voiceKey, otherKey};
    binder.apply(appearance);
    EXPECT_FALSE(model.hotKeyConflict());
    binder.releaseAll();
    grabber.heldElsewhere = {panelKey, voiceKey, otherKey};
    binder.apply(appearance);
    binder.apply(appearance);
    EXPECT_EQ(refusals(), std::pair(qsizetype(4), qsizetype(2)));
}

TEST_F(HotKeyBinderTest, KeyTheDesktopAlsoBindsIsFlaggedButStillWorks) {
    systemKeys.insert({panelKey.keyCode, panelKey.modifiers});
    binder.apply(appearance);
    EXPECT_TRUE(test::settles([this] { return model.hotKeyConflict(); }));
    EXPECT_TRUE(grabber.press(panelKey.keyCode, panelKey.modifiers));
    EXPECT_EQ(panelPresses, 1);

    appearance.setHotKey(std::nullopt);
    binder.apply(appearance);
    EXPECT_FALSE(model.hotKeyConflict()) << "a rebind to no key clears the flag";
}

TEST_F(HotKeyBinderTest, ReleaseAllGivesTheKeysBack) {
    enableDictation();
    binder.apply(appearance);
    binder.releaseAll();
    EXPECT_TRUE(grabber.grabbed.isEmpty());
    EXPECT_TRUE(center.isEmpty());
    binder.apply(appearance);
    EXPECT_EQ(grabber.grabbed.size(), 2) << "a later pass binds them again";
}

// Let go while the standby screen shows: taken again by the next pass, without a refusal
// already logged told again, and a key had before refused after is news.
TEST_F(HotKeyBinderTest, KeysLetGoForAWhileComeBackWithoutTheirRefusalsToldAgain) {
    enableDictation();
    grabber.heldElsewhere = {voiceKey};
    test::CategoryLog log("com.orvak.notch.app");
    binder.apply(appearance);
    binder.letGo();
    EXPECT_TRUE(grabber.grabbed.isEmpty());
    EXPECT_FALSE(grabber.press(panelKey.keyCode, panelKey.modifiers));
    EXPECT_EQ(panelPresses, 0);

    binder.apply(appearance);
    EXPECT_TRUE(grabber.press(panelKey.keyCode, panelKey.modifiers));
    EXPECT_EQ(panelPresses, 1);
    EXPECT_EQ(log.count(QStringLiteral("Клавиша диктовки занята")), 1);

    binder.letGo();
    grabber.heldElsewhere = {panelKey, voiceKey};
    binder.apply(appearance);
    EXPECT_TRUE(model.hotKeyConflict());
    EXPECT_EQ(log.count(QStringLiteral("Клавиша панели занята")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Клавиша диктовки занята")), 1);
}

// The desktop's answer for a key taken again after the screen is what it was: the flag comes
// back, the log line does not come once a screen.
TEST_F(HotKeyBinderTest, KeysLetGoForAWhileComeBackWithoutTheirLinesToldAgain) {
    systemKeys = {{panelKey.keyCode, panelKey.modifiers}};
    test::CategoryLog log("com.orvak.notch.app");
    binder.apply(appearance);
    ASSERT_TRUE(test::settles([this] { return model.hotKeyConflict(); }));
    for (int screen = 0; screen < 3; ++screen) {
        binder.letGo();
        binder.apply(appearance);
        EXPECT_FALSE(model.hotKeyConflict()) << "taken again before the desktop answers";
        EXPECT_TRUE(test::settles([this] { return model.hotKeyConflict(); }));
    }
    EXPECT_EQ(log.count(QStringLiteral("Клавиша панели занята системой")), 1);

    systemKeys.clear();
    binder.letGo();
    binder.apply(appearance);
    EXPECT_TRUE(test::settles([&] { return log.count(QStringLiteral("Клавиша панели: ")) == 1; }))
        << "a changed answer is news";
    binder.letGo();
    binder.apply(appearance);
    ASSERT_TRUE(test::settles([this] { return !binder.panelSlot().check; }));
    EXPECT_EQ(log.count(QStringLiteral("Клавиша панели: ")), 1);
}

} // namespace

// The desktop's shortcuts are read by a tool: the reading runs beside the event loop, the keys
// work meanwhile, and its answer flags the key when it comes, unless a later registration
// overtook it.
TEST_F(HotKeyBinderTest, ASlowDesktopReadingKeepsNoOneWaiting) {
    struct Reading {
        std::mutex mutex;
        std::condition_variable released;
        bool open = false;
        bool onMainThread = false;
    };
    auto reading = std::make_shared<Reading>();
    const QSet<SystemHotKeys::Assignment> desktop{{panelKey.keyCode, panelKey.modifiers}};
    QThread* const mainThread = QThread::currentThread();
    test::FakeHotKeyGrabber slowGrabber;
    HotKeyCenter slowCenter{slowGrabber};
    HotKeyBinder slow{slowCenter, model, [reading, desktop, mainThread] {
                          std::unique_lock lock(reading->mutex);
                          if (QThread::currentThread() == mainThread) {
                              reading->onMainThread = true;
                              return desktop;
                          }
                          reading->released.wait(lock, [&] { return reading->open; });
                          return desktop;
                      }};
    slow.onPanelKey = [this] { ++panelPresses; };
    test::CategoryLog log("com.orvak.notch.app");

    slow.apply(appearance);
    EXPECT_FALSE(reading->onMainThread) << "the desktop was read on the main thread";
    bool turned = false;
    QTimer::singleShot(0, [&turned] { turned = true; });
    EXPECT_TRUE(test::settles([&turned] { return turned; }));
    EXPECT_TRUE(slowGrabber.press(panelKey.keyCode, panelKey.modifiers))
        << "the key works meanwhile";
    EXPECT_EQ(panelPresses, 1);
    EXPECT_FALSE(model.hotKeyConflict()) << "flagged without the desktop's answer";

    // Changed while the desktop is read: the first reading answers for a key no longer bound.
    constexpr HotKeyCombo freeKey{3, HotKeyCombo::option | HotKeyCombo::command};
    appearance.setHotKey(freeKey);
    slow.apply(appearance);
    {
        std::lock_guard lock(reading->mutex);
        reading->open = true;
    }
    reading->released.notify_all();
    EXPECT_TRUE(test::settles([&] { return log.count(QStringLiteral("Клавиша панели: ")) == 1; }))
        << "the desktop's late answer was dropped";
    EXPECT_FALSE(model.hotKeyConflict());
    EXPECT_EQ(log.count(QStringLiteral("занята системой")), 0);

    appearance.setHotKey(panelKey);
    slow.apply(appearance);
    EXPECT_TRUE(test::settles([this] { return model.hotKeyConflict(); }));
    EXPECT_EQ(log.count(QStringLiteral("Клавиша панели занята системой")), 1);
}

// The reading function may use what its owner holds, here the test's own record: the binder
// waits for a reading under way when it goes, and drops one that has not begun. The thread pool
// is held by a job of the test meanwhile, so that a reading handed to it could only begin after
// the binder is gone.
TEST_F(HotKeyBinderTest, TheDesktopReadingsEndWithTheBinder) {
    struct Desktop {
        std::mutex mutex;
        std::condition_variable changed;
        bool poolHeld = false;
        bool poolFree = false;
        bool letGo = false;      // the reading under way may answer
        bool binderGone = false; // the binder's destructor has returned
        int begun = 0;
        int ended = 0;
        int afterTheBinder = 0;
    } desktop;
    const auto change = [&desktop](auto&& edit) {
        {
            std::lock_guard lock(desktop.mutex);
            edit();
        }
        desktop.changed.notify_all();
    };

    {
        QThreadPool* const pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        pool->start([&desktop, change] {
            change([&desktop] { desktop.poolHeld = true; });
            std::unique_lock lock(desktop.mutex);
            desktop.changed.wait(lock, [&desktop] { return desktop.poolFree; });
        });
        const auto freePool = qScopeGuard([&] {
            change([&desktop] { desktop.poolFree = true; });
            EXPECT_TRUE(pool->waitForDone(20000));
            pool->setMaxThreadCount(threads);
        });
        {
            std::unique_lock lock(desktop.mutex);
            ASSERT_TRUE(desktop.changed.wait_for(lock, std::chrono::seconds(20),
                                                 [&desktop] { return desktop.poolHeld; }));
        }

        test::FakeHotKeyGrabber ownGrabber;
        HotKeyCenter ownCenter{ownGrabber};
        auto owned = std::make_unique<HotKeyBinder>(ownCenter, model, [&desktop] {
            std::unique_lock lock(desktop.mutex);
            ++desktop.begun;
            desktop.afterTheBinder += desktop.binderGone ? 1 : 0;
            desktop.changed.wait(lock, [&desktop] { return desktop.letGo || desktop.binderGone; });
            ++desktop.ended;
            return QSet<SystemHotKeys::Assignment>();
        });
        owned->apply(appearance);
        appearance.setHotKey(HotKeyCombo{3, HotKeyCombo::option | HotKeyCombo::command});
        owned->apply(appearance); // a second reading, after the first

        // Giving the keys back is among the destructor's first steps: the reading under way may
        // end from then on.
        ownGrabber.onUngrab = [&](quint32) { change([&desktop] { desktop.letGo = true; }); };
        owned.reset();
        {
            std::lock_guard lock(desktop.mutex);
            EXPECT_EQ(desktop.begun, desktop.ended) << "a reading ran on past the binder's end";
        }
        change([&desktop] { desktop.binderGone = true; });
    } // the pool is free again: whatever it held runs now

    std::lock_guard lock(desktop.mutex);
    EXPECT_EQ(desktop.afterTheBinder, 0) << "the desktop was read for a binder already gone";
    EXPECT_LE(desktop.begun, 1) << "a reading not begun when the binder went still ran";
}
