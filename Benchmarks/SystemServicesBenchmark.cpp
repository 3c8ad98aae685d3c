// The control module's speed goals: starting the system controller over in-memory daemons and
// sound server fills the model well under 100 ms, a change on the system bus or the sound server
// reaches the model in under 50 ms, and a 1 MiB Bluetooth report parses in under 5 ms.
#include "DBusMock.h"
#include "FakeSystemBridge.h"
#include "FakeSystemServices.h"
#include "ManualClock.h"
#include "OffscreenApplication.h"
#include "PrivateBus.h"
#include "PrivateSoundServer.h"
#include "PrivateSystemServices.h"
#include "QuietLoadSource.h"
#include "RecordingSoundPlayer.h"

#include "NotchCore/Bluetooth/BluetoothReport.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/State/NotchState.h"
#include "NotchCore/Support/MemoryDefaultsStore.h"
#include "NotchCore/Support/QtScheduler.h"
#include "NotchCore/System/LiveSystemController.h"
#include "NotchCore/System/PulseAudioHardware.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QRectF>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>

using namespace quillmere;

namespace {

void ensureApplication() {
    ensureOffscreenApplication("bench_SystemServicesBenchmark");
}

// Holds delayed work without ever running it: the start is all that is measured.
class IdleScheduler final : public Scheduler {
public:
    // The task is discarded, so no retry or polling the controller schedules ever runs; the model
    // can only be filled by what start does at once.
    ScheduledTask after(double, std::function<void()>) override { return ScheduledTask(); }
    ScheduledTask every(double, double, std::function<void()>) override { return ScheduledTask(); }
};

// Each iteration times the whole cycle: clearing the model, building fresh fakes, starting,
// checking and stopping the controller.
void BM_ControllerStartFillsTheModel(benchmark::State& state) {
    ensureApplication();
    test::ManualClock clock(0);
    IdleScheduler scheduler;
    MemoryDefaultsStore defaults;
    Appearance appearance(defaults);
    // The notch rectangle is centred on the screen: 661 + 190 / 2 = 756 = 1512 / 2.
    NotchState notch({QRectF(0, 0, 1512, 982), QRectF(661, 0, 190, 32), true}, appearance);
    test::RecordingSoundPlayer sounds;
    AppModel model(notch,
                   AppModel::Environment{clock, scheduler, appearance, defaults, sounds.player,
                                         std::make_shared<test::QuietLoadSource>(),
                                         std::make_unique<test::FakeSystemBridge>()});
    for (auto _ : state) {
        // Power and devices are cleared first, so the check below passes only if this iteration's
        // start filled them again.
        model.setPower(std::nullopt);
        model.setDevices({});
        test::FakeSystemServices fakes(scheduler);
        LiveSystemController controller(model, fakes.make());
        controller.start();
        // The check requires the fakes' battery to read 80 percent, at least one device, a named
        // output device and a network name.
        if (!model.power() || model.power()->percent != 80 || model.devices().isEmpty() ||
            model.volume().deviceName.isEmpty() || !model.network().ssid) {
            // Google Benchmark needs the loop left after SkipWithError; the controller is then
            // destroyed without stop at the end of this iteration's scope.
            state.SkipWithError("the model was not filled");
            break;
        }
        controller.stop();
    }
}
// Reported in milliseconds, matching the goal of well under 100 ms.
BENCHMARK(BM_ControllerStartFillsTheModel)->Unit(benchmark::kMillisecond);

// The controller on the real scheduler over a private system bus, where a mocked power daemon
// serves one battery, and a private sound server with one null sink.
struct LiveDaemons {
    test::PrivateBus bus;
    test::PrivateSoundServer sound{{{QStringLiteral("one"), QStringLiteral("One")}}};
    // Built only once the bus runs, and reset before the connection is dropped.
    std::unique_ptr<test::DBusMock> upower;
    QString battery; // the battery's object path
    // An unconnected connection until the constructor connects it to the private bus.
    QDBusConnection connection{QString()};
    test::ManualClock clock{0};
    MemoryDefaultsStore defaults;
    Appearance appearance{defaults};
    NotchState notch{{QRectF(0, 0, 1512, 982), QRectF(661, 0, 190, 32), true}, appearance};
    test::RecordingSoundPlayer sounds;
    // Model and controller are heap-held so the constructor can build them only after every daemon
    // is up; on an early failure they stay null.
    std::unique_ptr<AppModel> model;
    std::unique_ptr<LiveSystemController> controller;
    // Empty only when every step succeeded; each benchmark skips on any text here.
    QString error;

    LiveDaemons() {
        if (!bus.isRunning() || !sound.isRunning()) {
            error = bus.isRunning() ? sound.error() : bus.error();
            return;
        }
        upower = std::make_unique<test::DBusMock>(
            bus.address(), test::DBusMock::Template{QStringLiteral("upower"),
                                                    QStringLiteral("org.freedesktop.UPower")});
        if (!upower->isRunning()) {
            error = upower->error();
            return;
        }
        // The mock's upower template answers with the new battery's object path as its first
        // argument, kept below for later property changes; the 50 percent here is what the wait
        // expects.
        const QDBusMessage added =
            upower->call(QStringLiteral("/org/freedesktop/UPower"), test::DBusMock::mockInterface,
                         QStringLiteral("AddDischargingBattery"),
                         {QStringLiteral("bat0"), QStringLiteral("Battery"), 50.0, qint64(3600)});
        if (added.type() != QDBusMessage::ReplyMessage) {
            error = added.errorMessage();
            return;
        }
        battery = added.arguments().first().toString();
        // A fresh UUID in the name matters because connectToBus returns an existing connection
        // when the name is already in use.
        connection = QDBusConnection::connectToBus(bus.address(),
                                                   "system-" + QUuid::createUuid().toString());
        // The real scheduler, unlike the first benchmark's, so timers and deliveries run whenever
        // events are processed.
        Scheduler& scheduler = QtScheduler::shared();
        model = std::make_unique<AppModel>(
            notch, AppModel::Environment{clock, scheduler, appearance, defaults, sounds.player,
                                         std::make_shared<test::QuietLoadSource>(),
                                         std::make_unique<test::FakeSystemBridge>()});
        auto hardware = std::make_shared<PulseAudioHardware>(sound.address());
        controller = std::make_unique<LiveSystemController>(
            *model, test::privateSystemServices(connection, hardware, scheduler));
        controller->start();
        // Battery and sound values arrive asynchronously, so start is followed by pumping events
        // until both show; "One" is the sink's description given above.
        if (!waitFor([this] {
                return model->power() && model->power()->percent == 50 &&
                       model->volume().deviceName == QStringLiteral("One");
            })) {
            error = QStringLiteral("the model was not filled");
        }
    }

    // The controller is stopped and destroyed before the model it was built on, then the named
    // connection is dropped.
    ~LiveDaemons() {
        if (controller) {
            controller->stop();
        }
        controller.reset();
        model.reset();
        QDBusConnection::disconnectFromBus(connection.name());
    }

    // Runs the main thread's events until `done` holds; false after a generous deadline.
    static bool waitFor(const std::function<bool()>& done) {
        // 30000 ms.
        QDeadlineTimer deadline(30000);
        while (!done()) {
            if (deadline.hasExpired()) {
                return false;
            }
            // Queued replies, signals and scheduled work are handled here, which is how changes
            // reach the model.
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        return true;
    }
};

// From the daemon's property change (the mock emits it before it answers the call) until the
// model shows the new percentage.
void BM_BatteryChangeReachesTheModel(benchmark::State& state) {
    ensureApplication();
    // The daemons start outside the timing loop; only the change and its delivery are measured.
    LiveDaemons live;
    if (!live.error.isEmpty()) {
        state.SkipWithError(qPrintable(live.error));
        return;
    }
    int percent = 50;
    for (auto _ : state) {
        // Alternates 40, 60, 40… from the initial 50, so each value differs from the one shown and
        // the wait cannot pass on a stale reading.
        percent = percent == 40 ? 60 : 40;
        live.upower->setProperty(live.battery, QStringLiteral("org.freedesktop.UPower.Device"),
                                 QStringLiteral("Percentage"), double(percent));
        if (!LiveDaemons::waitFor(
                [&] { return live.model->power() && live.model->power()->percent == percent; })) {
            state.SkipWithError("the change did not reach the model");
            break;
        }
    }
}
// Real time, since most of each iteration is waiting on other processes, not CPU in this thread.
BENCHMARK(BM_BatteryChangeReachesTheModel)->Unit(benchmark::kMillisecond)->UseRealTime();

// From another client's volume change on the sound server until the model shows the new level.
void BM_VolumeChangeReachesTheModel(benchmark::State& state) {
    ensureApplication();
    LiveDaemons live;
    if (!live.error.isEmpty()) {
        state.SkipWithError(qPrintable(live.error));
        return;
    }
    // A second client on the same server, so the change comes from outside the controller's own
    // hardware object.
    PulseAudioHardware other(live.sound.address());
    std::optional<AudioHardware::DeviceID> sink;
    // The result is ignored; the sink check below covers a timeout.
    LiveDaemons::waitFor([&] {
        sink = other.defaultOutput();
        return sink.has_value();
    });
    if (!sink) {
        state.SkipWithError("the sound server showed no sink");
        return;
    }
    float level = 0.5f;
    for (auto _ : state) {
        // Exact float comparison holds because level only ever holds these assigned constants:
        // 0.3, 0.6, 0.3…
        level = level == 0.3f ? 0.6f : 0.3f;
        other.setVolume(*sink, AudioHardware::Control::virtualMain, level);
        if (!LiveDaemons::waitFor(
                [&] { return std::abs(live.model->volume().level - level) < 0.01f; })) {
            state.SkipWithError("the change did not reach the model");
            break;
        }
    }
}
BENCHMARK(BM_VolumeChangeReachesTheModel)->Unit(benchmark::kMillisecond)->UseRealTime();

// A report of many connected earbuds, padded out to 1 MiB of JSON.
QByteArray megabyteReport() {
    QByteArray devices;
    int index = 0;
    // Stops once the list reaches 1024 × 1024 − 200 = 1,048,376 bytes; the last entry may push it
    // a little past.
    while (devices.size() < 1024 * 1024 - 200) {
        if (!devices.isEmpty()) {
            devices += ',';
        }
        // Chained arg calls fill %1 to %4 in turn: index 26 gives address AA:BB:CC:00001a, levels
        // "86%" and "76%", case "6" and product "0x2026"; the non-ASCII name makes the keys
        // multi-byte UTF-8.
        devices += QStringLiteral(R"({"Наушники %1": {"device_address": "AA:BB:CC:%2",
            "device_batteryLevelLeft": "8%3%", "device_batteryLevelRight": "7%3%",
            "device_batteryLevelCase": "%3", "device_productID": "0x20%4",
            "device_firmwareVersion": "6A300", "device_minorType": "Headphones"}})")
                       .arg(index)
                       .arg(index, 6, 16, QLatin1Char('0'))
                       .arg(index % 10)
                       .arg(index % 100, 2, 10, QLatin1Char('0'))
                       .toUtf8();
        ++index;
    }
    // The devices sit under device_connected in the first element of SPBluetoothDataType.
    return R"({"SPBluetoothDataType": [{"device_connected": [)" + devices + "]}]}";
}

void BM_ParseMegabyteReport(benchmark::State& state) {
    ensureApplication();
    const QByteArray report = megabyteReport();
    qsizetype count = 0;
    for (auto _ : state) {
        const auto devices = BluetoothReport::parse(report);
        // Only the last iteration's count is kept, checked after the loop and reported as a
        // counter.
        count = devices.size();
        benchmark::DoNotOptimize(devices);
    }
    if (count == 0) {
        state.SkipWithError("no devices parsed");
    }
    state.counters["devices"] = double(count);
    // Lets the library report throughput, about 1 MiB per iteration.
    state.SetBytesProcessed(state.iterations() * report.size());
}
BENCHMARK(BM_ParseMegabyteReport)->Unit(benchmark::kMillisecond);

} // namespace
