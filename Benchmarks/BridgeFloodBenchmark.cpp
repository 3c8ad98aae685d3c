// A broken bridge child that writes track lines, each a change, as fast as it can: resident
// memory of the client while it takes them, against its idle memory. Goal: within 30 MB of idle.
// Half of the flood arrives while the main thread is busy elsewhere (no deliveries taken), half
// while it runs its event loop. FLOOD_LINES sets the number of lines (2,000,000 by default,
// about 400 MB).
#include "NotchCore/Media/NowPlayingBridge.h"
#include "ResidentMemory.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>

using namespace quillmere;
using quillmere::test::residentBytes;

namespace {

const char* floodChild = R"pl(
my ($dir, $total) = ($ARGV[0], $ENV{FLOOD_TOTAL});
my $pad = "x" x 120;
for (my $n = 1; $n <= $total; ++$n) {
    print "{\"type\":\"track\",\"pid\":0,\"playing\":true,\"title\":\"Flood $pad\",",
          "\"duration\":100000000.0000,\"elapsed\":$n.0000,\"rate\":1.0000}\n";
    if ($n % 10000 == 0) {
        open(my $f, ">", "$dir/written.tmp") or die;
        print $f $n;
        close($f);
        rename("$dir/written.tmp", "$dir/written");
    }
}
$| = 1; # flushes what is still buffered
sleep 3600;
)pl";

qint64 written(const QTemporaryDir& folder) {
    QFile file(folder.filePath(QStringLiteral("written")));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toLongLong() : 0;
}

void FloodOfTrackLines(benchmark::State& state) {
    int argc = 1;
    char name[] = "bench";
    char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
    const qint64 total = qEnvironmentVariableIsSet("FLOOD_LINES")
                             ? qEnvironmentVariable("FLOOD_LINES").toLongLong()
                             : 2000000;
    qputenv("FLOOD_TOTAL", QByteArray::number(total));

    QTemporaryDir folder;
    QFile script(folder.filePath(QStringLiteral("flood.pl")));
    script.open(QIODevice::WriteOnly);
    script.write(floodChild);
    script.close();

    for (auto _ : state) {
        NowPlayingBridge::Setup setup;
        setup.interpreter = QStringLiteral("/usr/bin/perl");
        setup.findScript = [&] { return std::optional<QString>(script.fileName()); };
        setup.findLibrary = [&] { return std::optional<QString>(folder.path()); };
        setup.application = [](qint64) { return std::nullopt; };
        NowPlayingBridge bridge(setup);
        double lastElapsed = 0;
        qint64 deliveries = 0;
        bridge.onUpdate = [&](const std::optional<NowPlayingInfo>& value) {
            ++deliveries;
            lastElapsed = value ? value->elapsed : lastElapsed;
        };
        QCoreApplication::processEvents();
        const qint64 idle = residentBytes();
        qint64 peak = idle;
        bridge.start();
        QDeadlineTimer deadline(600000);
        // The main thread busy: nothing delivered.
        while (written(folder) < total / 2 && !deadline.hasExpired()) {
            QThread::msleep(20);
            peak = std::max(peak, residentBytes());
        }
        // The main thread taking deliveries as they come.
        while (lastElapsed < total && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            peak = std::max(peak, residentBytes());
        }
        if (lastElapsed < total) {
            state.SkipWithError("the flood did not arrive in time");
        }
        state.counters["idle_MB"] = idle / 1048576.0;
        state.counters["peak_MB"] = peak / 1048576.0;
        state.counters["growth_MB"] = (peak - idle) / 1048576.0;
        state.counters["goal_MB"] = 30;
        state.counters["lines"] = static_cast<double>(total);
        state.counters["deliveries"] = static_cast<double>(deliveries);
        bridge.stop();
    }
}

} // namespace

BENCHMARK(FloodOfTrackLines)->Iterations(1)->Unit(benchmark::kSecond);
