// The sound outputs across sound-server outages, against a private pulseaudio that the tests stop
// and start again. The back-off runs on the fake scheduler, so no test waits its seconds; waits
// for the real server have a generous deadline and no upper bound.
#include "CategoryLog.h"
#include "FakeScheduler.h"
#include "ManualClock.h"
#include "PrivateSoundServer.h"
#include "RefusingInotifyCalls.h"
#include "SystemInotify.h"

#include "NotchCore/System/PulseAudioHardware.h"
#include "NotchCore/System/PulseLibrary.h"
#include "NotchCore/System/VolumeService.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>

using namespace quillmere;

namespace {

class PulseReconnect : public ::testing::Test {
protected:
    static constexpr int deadline = 30000;
    inline static const QString lostLine = QStringLiteral("Связь со звуковым сервером потеряна");
    inline static const QString unavailableLine = QStringLiteral("Звуковой сервер недоступен");
    inline static const QString backLine = QStringLiteral("Связь со звуковым сервером установлена");

    // Null sinks named `names`, each described by its name with a capital.
    static QList<std::pair<QString, QString>> sinks(std::initializer_list<const char*> names) {
        QList<std::pair<QString, QString>> list;
        for (const char* name : names) {
            const QString text = QString::fromLatin1(name);
            list.append({text, text.left(1).toUpper() + text.mid(1)});
        }
        return list;
    }

    void SetUp() override {
        ASSERT_NE(PulseLibrary::shared(), nullptr) << qPrintable(PulseLibrary::sharedFailure());
    }

    std::unique_ptr<PulseAudioHardware> hardwareOn(const QString& address) {
        return std::make_unique<PulseAudioHardware>(address, PulseLibrary::shared(), scheduler,
                                                    &inotify);
    }

    // Handles what libpulse posted and lets every retry fall due at once, until `done`.
    template <typename Done> bool reconnectUntil(Done done) {
        const QDeadlineTimer limit(deadline);
        while (!done()) {
            if (limit.hasExpired()) {
                return false;
            }
            QTest::qWait(10);
            if (scheduler.pendingCount() > 0) {
                scheduler.advance(scheduler.nextDueIn());
            }
        }
        return true;
    }

    std::optional<QString> defaultName(const PulseAudioHardware& hardware) const {
        const auto device = hardware.defaultOutput();
        return device ? hardware.name(*device) : std::nullopt;
    }

    test::CategoryLog log{"com.orvak.notch.system"};
    test::ManualClock clock;
    test::FakeScheduler scheduler{clock};
    std::shared_ptr<test::RefusingInotifyCalls::Refusals> refusals =
        std::make_shared<test::RefusingInotifyCalls::Refusals>();
    std::unique_ptr<InotifyHub> inotifyHub = test::RefusingInotifyCalls::hub(refusals);
    InotifyHub& inotify = *inotifyHub;
};

TEST_F(PulseReconnect, RetriesBackOffFromOneSecondToFourMinutesWithOneLogLine) {
    // The one log line is counted where the sockets are watched.
    if (const QString refusal = test::inotifyRefusal(); !refusal.isEmpty()) {
        GTEST_SKIP() << refusal.toStdString();
    }
    const auto hardware = hardwareOn(QStringLiteral("unix:/nonexistent/quillmere/native"));
    for (const double expected : {1.0, 2.0, 4.0, 8.0, 16.0, 32.0, 64.0, 128.0, 240.0, 240.0}) {
        ASSERT_TRUE(QTest::qWaitFor([this] { return scheduler.pendingCount() == 1; }, deadline));
        EXPECT_DOUBLE_EQ(scheduler.nextDueIn(), expected);
        scheduler.advance(expected);
    }
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(hardware->devices().empty());
    EXPECT_EQ(log.count(unavailableLine), 1) << log.messages().join('\n').toStdString();
    EXPECT_EQ(log.count(lostLine), 0);
}

// Where the system refuses the watch on the sockets (the user's inotify instances used up), a
// server that comes back is found only by trying: the tries stop growing apart at a minute, the
// watch is tried again once they have waited a minute, and the refusal is said once.
TEST_F(PulseReconnect, WithTheSocketsUnwatchedAServerBackIsFoundWithinTheShortDelay) {
    refusals->instance = EMFILE;
    test::PrivateSoundServer sound{sinks({"one"})};
    ASSERT_TRUE(sound.isRunning()) << qPrintable(sound.error());
    const auto hardware = hardwareOn(sound.address());
    ASSERT_TRUE(QTest::qWaitFor([&] { return hardware->devices().size() == 1; }, deadline));

    sound.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hardware->devices().empty(); }, deadline));
    const struct {
        double delay;
        bool watchTried; // as the try after it is scheduled
    } tries[] = {{1, false},  {2, false}, {4, false}, {8, false},
                 {16, false}, {32, true}, {60, true}, {60, true}};
    for (const auto& each : tries) {
        ASSERT_TRUE(QTest::qWaitFor([this] { return scheduler.pendingCount() == 1; }, deadline));
        EXPECT_DOUBLE_EQ(scheduler.nextDueIn(), each.delay);
        const int asked = refusals->instancesAsked;
        scheduler.advance(each.delay);
        ASSERT_TRUE(QTest::qWaitFor([this] { return scheduler.pendingCount() == 1; }, deadline));
        EXPECT_EQ(refusals->instancesAsked - asked, each.watchTried ? 1 : 0) << each.delay;
    }
    ASSERT_TRUE(sound.start()) << qPrintable(sound.error());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            if (scheduler.pendingCount() > 0) {
                EXPECT_LE(scheduler.nextDueIn(), PulseAudioHardware::unwatchedRetryDelay);
                scheduler.advance(scheduler.nextDueIn());
            }
            return hardware->devices().size() == 1;
        },
        deadline));
    EXPECT_EQ(log.count(QStringLiteral("Сокеты звукового сервера не отслеживаются")), 1)
        << log.messages().join('\n').toStdString();
}

TEST_F(PulseReconnect, ARestartBringsBackTheSinksTheDefaultAndTheVolume) {
    test::PrivateSoundServer sound{sinks({"one", "two"})};
    ASSERT_TRUE(sound.isRunning()) << qPrintable(sound.error());
    const std::shared_ptr<PulseAudioHardware> hardware = hardwareOn(sound.address());
    VolumeService volume(hardware, scheduler);
    VolumeInfo shown;
    int defaultChanges = 0;
    volume.onChange = [&shown](const VolumeInfo& info) { shown = info; };
    hardware->addDefaultOutputListener([&defaultChanges] { ++defaultChanges; });
    volume.start();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return shown.deviceName == QStringLiteral("One"); }, deadline));
    const auto before = hardware->defaultOutput();
    ASSERT_TRUE(before);
    int oldSinkHeard = 0;
    ASSERT_TRUE(hardware->addDeviceListener(*before, [&oldSinkHeard] { ++oldSinkHeard; }).ok());

    // The new server lists its sinks the other way round: "two" now has the identifier that was
    // "one"'s, so only a fresh mirror tells them apart.
    ASSERT_TRUE(sound.start(sinks({"two", "one"}))) << qPrintable(sound.error());
    const int changesBefore = defaultChanges;
    ASSERT_TRUE(reconnectUntil([&] {
        return shown.deviceName == QStringLiteral("Two") && hardware->devices().size() == 2;
    }));
    EXPECT_EQ(hardware->defaultOutput(), before);
    EXPECT_GE(defaultChanges - changesBefore, 2); // gone, then back
    EXPECT_EQ(log.count(lostLine), 1) << log.messages().join('\n').toStdString();
    EXPECT_EQ(log.count(backLine), 1);

    // The volume service listens to the new server's sink both ways.
    ASSERT_TRUE(sound.pactl(
        {QStringLiteral("set-sink-volume"), QStringLiteral("two"), QStringLiteral("30%")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(shown.level - 0.3f) < 0.01f; }, deadline));
    EXPECT_EQ(oldSinkHeard, 0); // "one" went with the old server, whatever "two" is numbered
    volume.setLevel(0.6f);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto level =
                sound.pactl({QStringLiteral("get-sink-volume"), QStringLiteral("two")});
            return level && level->contains(QStringLiteral("60%"));
        },
        deadline));
    const auto untouched = sound.pactl({QStringLiteral("get-sink-volume"), QStringLiteral("one")});
    ASSERT_TRUE(untouched);
    EXPECT_FALSE(untouched->contains(QStringLiteral("60%")));
    volume.stop();
}

// Whoever hears the server arrive reads all of it: its sinks and its default output are mirrored
// before it counts as available, at the first connection and after a restart.
TEST_F(PulseReconnect, TheServerCountsAsAvailableOnlyWithItsSinksAndItsDefault) {
    test::PrivateSoundServer sound{sinks({"one", "two"})};
    ASSERT_TRUE(sound.isRunning()) << qPrintable(sound.error());
    const auto hardware = hardwareOn(sound.address());
    QStringList arrivals; // what a listener read each time the server became available
    bool wasAvailable = false;
    hardware->addDefaultOutputListener([&] {
        if (hardware->isAvailable() && !wasAvailable) {
            arrivals << QStringLiteral("%1 sinks, default %2")
                            .arg(hardware->devices().size())
                            .arg(defaultName(*hardware).value_or(QStringLiteral("none")));
        }
        wasAvailable = hardware->isAvailable();
    });
    ASSERT_TRUE(reconnectUntil([&] { return arrivals.size() == 1; }));

    sound.stop();
    ASSERT_TRUE(reconnectUntil([&] { return !hardware->isAvailable(); }));
    ASSERT_TRUE(sound.start()) << qPrintable(sound.error());
    ASSERT_TRUE(reconnectUntil([&] { return arrivals.size() == 2; }));
    EXPECT_EQ(arrivals, QStringList({QStringLiteral("2 sinks, default One"),
                                     QStringLiteral("2 sinks, default One")}));
}

TEST_F(PulseReconnect, AServerThatStartsLaterIsPickedUp) {
    test::PrivateSoundServer sound{sinks({"one", "two"})};
    ASSERT_TRUE(sound.isRunning()) << qPrintable(sound.error());
    sound.stop();
    const auto hardware = hardwareOn(sound.address());
    ASSERT_TRUE(QTest::qWaitFor([this] { return scheduler.pendingCount() == 1; }, deadline));
    scheduler.advance(scheduler.nextDueIn()); // a try while the server is still away
    EXPECT_TRUE(hardware->devices().empty());

    ASSERT_TRUE(sound.start()) << qPrintable(sound.error());
    ASSERT_TRUE(reconnectUntil([&] {
        return hardware->devices().size() == 2 && defaultName(*hardware) == QStringLiteral("One");
    }));
    EXPECT_EQ(log.count(unavailableLine), 1) << log.messages().join('\n').toStdString();
    EXPECT_EQ(log.count(backLine), 1);

    ASSERT_EQ(hardware->setMute(*hardware->defaultOutput(), true), 0);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto mute = sound.pactl({QStringLiteral("get-sink-mute"), QStringLiteral("one")});
            return mute && mute->contains(QStringLiteral("yes"));
        },
        deadline));
}

// The retry after a long outage is minutes away; the server's socket appearing is not waited for
// that long. The fake scheduler never advances here, so only the socket can bring the sinks back.
TEST_F(PulseReconnect, AServerBackAfterALongOutageIsFollowedAtOnceNotAtTheNextRetry) {
    // The socket watch is what follows it at once.
    if (const QString refusal = test::inotifyRefusal(); !refusal.isEmpty()) {
        GTEST_SKIP() << refusal.toStdString();
    }
    test::PrivateSoundServer sound{sinks({"one", "two"})};
    ASSERT_TRUE(sound.isRunning()) << qPrintable(sound.error());
    const auto hardware = hardwareOn(sound.address());
    ASSERT_TRUE(QTest::qWaitFor([&] { return hardware->devices().size() == 2; }, deadline));

    sound.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hardware->devices().empty(); }, deadline));
    while (true) {
        ASSERT_TRUE(QTest::qWaitFor([this] { return scheduler.pendingCount() == 1; }, deadline));
        if (scheduler.nextDueIn() >= 60) {
            break;
        }
        scheduler.advance(scheduler.nextDueIn());
    }

    ASSERT_TRUE(sound.start()) << qPrintable(sound.error());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return hardware->devices().size() == 2 &&
                   defaultName(*hardware) == QStringLiteral("One");
        },
        deadline));
    EXPECT_EQ(log.count(backLine), 1) << log.messages().join('\n').toStdString();

    // Gone again: the back-off starts over from its first delay.
    sound.stop();
    ASSERT_TRUE(QTest::qWaitFor([this] { return scheduler.pendingCount() == 1; }, deadline));
    EXPECT_DOUBLE_EQ(scheduler.nextDueIn(), PulseAudioHardware::firstRetryDelay);
}

TEST(PulseSockets, TheSocketsLibpulseWouldTry) {
    struct Case {
        const char* server;
        const char* variable;
        const char* runtime;
        QStringList paths;
    };
    const std::vector<Case> cases{
        {"", "", "/run/user/1000", {"/run/user/1000/pulse/native", "/var/run/pulse/native"}},
        {"", "", "", {"/var/run/pulse/native"}},
        {"", "unix:/tmp/a/native", "/run/user/1000", {"/tmp/a/native"}},
        {"unix:/srv/s", "unix:/tmp/a/native", "", {"/srv/s"}},
        {"{abc}unix:/x/native  tcp:host:4713 /y/native unix:/x/native",
         "",
         "",
         {"/x/native", "/y/native"}},
        {"tcp:localhost", "", "/run/user/1000", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PulseAudioHardware::socketPaths(QString::fromUtf8(c.server),
                                                  QString::fromUtf8(c.variable),
                                                  QString::fromUtf8(c.runtime)),
                  c.paths)
            << c.server << " | " << c.variable;
    }
}

TEST_F(PulseReconnect, DestroyingWhileARetryOrAConnectionIsPendingIsSafe) {
    test::PrivateSoundServer sound{sinks({"one"})};
    ASSERT_TRUE(sound.isRunning()) << qPrintable(sound.error());

    // A connection still on its way, and the state changes libpulse posts for it.
    for (int i = 0; i < 5; ++i) {
        hardwareOn(sound.address()).reset();
    }
    QCoreApplication::sendPostedEvents();

    // A loss posted but not yet handled when the object goes: writes are refused from the moment
    // libpulse's thread saw the context fail, while the mirror still lists the sink.
    auto hardware = hardwareOn(sound.address());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hardware->devices().empty(); }, deadline));
    const AudioHardware::DeviceID sink = hardware->devices().front().id;
    sound.stop();
    const QDeadlineTimer limit(deadline);
    while (hardware->setMute(sink, true) == 0 && !limit.hasExpired()) {
        QThread::msleep(10); // no event handling here, so the loss stays queued
    }
    ASSERT_EQ(hardware->devices().size(), 1u);
    hardware.reset();
    QCoreApplication::sendPostedEvents();

    // A retry waiting on the scheduler.
    hardware = hardwareOn(sound.address());
    ASSERT_TRUE(QTest::qWaitFor([this] { return scheduler.pendingCount() == 1; }, deadline));
    hardware.reset();
    EXPECT_EQ(scheduler.pendingCount(), 0);
    scheduler.advance(PulseAudioHardware::longestRetryDelay);
    QCoreApplication::sendPostedEvents();
}

} // namespace
