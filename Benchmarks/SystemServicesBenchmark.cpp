// The control module's two speed goals: starting the system controller over in-memory daemons and
// sound server fills the model well under 100 ms, and a 1 MiB Bluetooth report parses in under
// 5 ms.
#include "FakeSystemBridge.h"
#include "FakeSystemServices.h"
#include "ManualClock.h"
#include "OffscreenApplication.h"
#include "QuietLoadSource.h"
#include "RecordingSoundPlayer.h"

#include "NotchCore/Bluetooth/BluetoothReport.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/State/NotchState.h"
#include "NotchCore/Support/MemoryDefaultsStore.h"

#include <QGuiApplication>
#include <QRectF>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace quillmere;

namespace {

void ensureApplication() {
    ensureOffscreenApplication("bench_SystemServicesBenchmark");
}

// Holds delayed work without ever running it: the start is all that is measured.
class IdleScheduler final : public Scheduler {
public:
    ScheduledTask after(double, std::function<void()>) override { return ScheduledTask(); }
    ScheduledTask every(double, double, std::function<void()>) override { return ScheduledTask(); }
};

void BM_ControllerStartFillsTheModel(benchmark::State& state) {
    ensureApplication();
    test::ManualClock clock(0);
    IdleScheduler scheduler;
    MemoryDefaultsStore defaults;
    Appearance appearance(defaults);
    NotchState notch({QRectF(0, 0, 1512, 982), QRectF(661, 0, 190, 32), true}, appearance);
    test::RecordingSoundPlayer sounds;
    AppModel model(notch,
                   AppModel::Environment{clock, scheduler, appearance, defaults, sounds.player,
                                         std::make_shared<test::QuietLoadSource>(),
                                         std::make_unique<test::FakeSystemBridge>()});
    for (auto _ : state) {
        model.setPower(PowerInfo());
        model.setDevices({});
        test::FakeSystemServices fakes(scheduler);
        LiveSystemController controller(model, fakes.make());
        controller.start();
        if (model.power().percent != 80 || model.devices().isEmpty() ||
            model.volume().deviceName.isEmpty() || !model.network().ssid) {
            state.SkipWithError("the model was not filled");
            break;
        }
        controller.stop();
    }
}
BENCHMARK(BM_ControllerStartFillsTheModel)->Unit(benchmark::kMillisecond);

// A report of many connected earbuds, padded out to 1 MiB of JSON.
QByteArray megabyteReport() {
    QByteArray devices;
    int index = 0;
    while (devices.size() < 1024 * 1024 - 200) {
        if (!devices.isEmpty()) {
            devices += ',';
        }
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
    return R"({"SPBluetoothDataType": [{"device_connected": [)" + devices + "]}]}";
}

void BM_ParseMegabyteReport(benchmark::State& state) {
    ensureApplication();
    const QByteArray report = megabyteReport();
    qsizetype count = 0;
    for (auto _ : state) {
        const auto devices = BluetoothReport::parse(report);
        count = devices.size();
        benchmark::DoNotOptimize(devices);
    }
    if (count == 0) {
        state.SkipWithError("no devices parsed");
    }
    state.counters["devices"] = double(count);
    state.SetBytesProcessed(state.iterations() * report.size());
}
BENCHMARK(BM_ParseMegabyteReport)->Unit(benchmark::kMillisecond);

} // namespace
