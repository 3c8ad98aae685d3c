/*
 * Tests BluetoothService's reading schedule: a reading at start and every ten minutes, merged
 * requests, dropped results after a stop or restart, delayed refreshes and daemon announcements.
 * The fixture gives the service a runner that only queues each read with its completion, so the
 * tests decide when a reading finishes. A separate test uses the default runner across threads,
 * and the last test checks product IDs taken from a modalias.
 */
#include "FakeScheduler.h"
#include "FakeSystemSources.h"
#include "ManualClock.h"
#include "QtPrinters.h"

#include "NotchCore/Bluetooth/BlueZDeviceSource.h"
#include "NotchCore/Bluetooth/BluetoothService.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

using Devices = BluetoothService::Devices;

// Readings wait until the test finishes them.
class BluetoothServiceTest : public ::testing::Test {
protected:
    BluetoothServiceTest() {
        service.onChange = [this](const Devices& devices) { delivered.push_back(devices); };
    }

    // Runs the oldest queued read and passes its result to its completion, as the real runner does
    // when a read finishes.
    void finishReading() {
        ASSERT_FALSE(pending.empty());
        auto [read, done] = std::move(pending.front());
        pending.erase(pending.begin());
        done(read());
    }

    test::ManualClock clock{0};
    test::FakeScheduler scheduler{clock};
    std::shared_ptr<test::FakeBluetoothDeviceSource> source =
        std::make_shared<test::FakeBluetoothDeviceSource>();
    std::vector<std::pair<std::function<Devices()>, std::function<void(const Devices&)>>> pending;
    // The service takes source and scheduler at construction, so it is declared after them.
    BluetoothService service{
        source, scheduler,
        [this](std::function<Devices()> read, std::function<void(const Devices&)> done) {
            pending.emplace_back(std::move(read), std::move(done));
        }};
    std::vector<Devices> delivered;
};

TEST_F(BluetoothServiceTest, ReadsAtStartAndEveryTenMinutes) {
    service.start();
    EXPECT_EQ(pending.size(), 1u);
    finishReading();
    EXPECT_EQ(delivered.size(), 1u);
    // At 599 seconds after start the ten-minute period is not over; the 600th second starts the
    // next reading, with 60 seconds of scheduler tolerance.
    scheduler.advance(599);
    EXPECT_TRUE(pending.empty());
    scheduler.advance(1);
    EXPECT_EQ(pending.size(), 1u);
    EXPECT_EQ(scheduler.lastTolerance(), 60.0);
}

TEST_F(BluetoothServiceTest, RequestsDuringAReadingCollapseIntoOneMore) {
    service.start();
    service.refresh();
    service.refresh();
    service.refresh();
    // Refreshes while a reading runs start nothing new; together they leave one follow-up, which
    // starts when the first reading completes.
    EXPECT_EQ(pending.size(), 1u);
    finishReading();
    EXPECT_EQ(pending.size(), 1u) << "exactly one further reading";
    finishReading();
    EXPECT_TRUE(pending.empty());
    EXPECT_EQ(delivered.size(), 2u);
}

TEST_F(BluetoothServiceTest, ReadingsFromBeforeAStopOrRestartAreDropped) {
    service.start();
    service.stop();
    finishReading();
    EXPECT_TRUE(delivered.empty());
    service.refresh(); // stopped: nothing
    EXPECT_TRUE(pending.empty());

    service.start();
    ASSERT_EQ(pending.size(), 1u);
    // A second start while the first reading is still out queues another reading, and only the
    // newest start's result is delivered.
    service.start(); // a restart while the first reading runs
    ASSERT_EQ(pending.size(), 2u);
    finishReading(); // from the first start
    EXPECT_TRUE(delivered.empty());
    finishReading();
    EXPECT_EQ(delivered.size(), 1u);
}

TEST_F(BluetoothServiceTest, EarlyRequestsCollapseToTheEndOfTheLastDelay) {
    service.start();
    finishReading();
    // The last request's delay decides: 2.0 asked at t=0 and again at t=1 give one reading at t=3,
    // not t=2.
    service.refreshSoon(2.0);
    scheduler.advance(1.0);
    service.refreshSoon(2.0);
    scheduler.advance(1.9);
    EXPECT_TRUE(pending.empty());
    scheduler.advance(0.1);
    EXPECT_EQ(pending.size(), 1u);
    scheduler.advance(10);
    EXPECT_EQ(pending.size(), 1u);
}

TEST_F(BluetoothServiceTest, TheDaemonsAnnouncementsAskForAnEarlyReading) {
    service.start();
    finishReading();
    // Two announcements give one reading after announcementDelay; stop then empties the source's
    // change callback.
    source->changed();
    source->changed();
    scheduler.advance(BluetoothService::announcementDelay);
    EXPECT_EQ(pending.size(), 1u);
    service.stop();
    EXPECT_FALSE(source->changed);
}

TEST(BluetoothServiceWorker, ReadsOffTheMainThreadAndDeliversOnIt) {
    test::ManualClock clock{0};
    test::FakeScheduler scheduler{clock};
    auto source = std::make_shared<test::FakeBluetoothDeviceSource>();
    BluetoothDeviceInfo device;
    device.id = device.name = QStringLiteral("A");
    source->devices = {device};
    BluetoothService service(source, scheduler);
    std::optional<Devices> delivered;
    service.onChange = [&delivered](const Devices& devices) {
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        delivered = devices;
    };
    service.start();
    EXPECT_TRUE(QTest::qWaitFor([&delivered] { return delivered.has_value(); }, 30000));
    EXPECT_EQ(delivered->size(), 1);
}

TEST(BlueZDeviceSource, ProductIDFromTheModalias) {
    // The product ID is the hex after the p in the modalias; without that part it is absent.
    EXPECT_EQ(BlueZDeviceSource::productID(QStringLiteral("usb:v05ACp200Ed0100")), 0x200E);
    EXPECT_EQ(BlueZDeviceSource::productID(QStringLiteral("bluetooth:v004Cp4E4Cd0001")), 0x4E4C);
    EXPECT_EQ(BlueZDeviceSource::productID(QString()), std::nullopt);
    EXPECT_EQ(BlueZDeviceSource::productID(QStringLiteral("usb:v05AC")), std::nullopt);
}

} // namespace
