// Speed goals of the bridge: a track line with 1 MiB of artwork is written in under 5 ms, and a
// burst of 100 notifications inside the debounce span yields exactly one snapshot.
#include "Platform/MediaRemote/MediaRemote.h"
#include "Tessaline/Bridge.h"
#include "Tessaline/LineWriter.h"
#include "Tessaline/NowPlayingFramework.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

using namespace quillmere;

namespace {

// A pipe whose reading end is drained by a thread that counts the lines, as the client would.
class DrainedPipe {
public:
    // Aborts when no pipe can be made, since every benchmark below writes into it.
    DrainedPipe() {
        int fds[2];
        if (pipe(fds) != 0) {
            abort();
        }
        // The pipe is enlarged to 1 MiB so that a whole artwork line can sit in it while the
        // reader catches up; the result of the call is not checked, and the pipe keeps working at
        // its default size if it fails.
        fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
        readFd_ = fds[0];
        output = fdopen(fds[1], "w");
        setvbuf(output, nullptr, _IOFBF, 65536);
        // The reader counts newline bytes, not lines parsed. It ends when read returns 0, once the
        // writing end is closed, or on an error.
        reader_ = std::thread([this] {
            std::vector<char> chunk(1 << 20);
            ssize_t got;
            while ((got = read(readFd_, chunk.data(), chunk.size())) > 0) {
                for (ssize_t i = 0; i < got; ++i) {
                    if (chunk[static_cast<size_t>(i)] == '\n') {
                        lines.fetch_add(1);
                    }
                }
            }
        });
    }
    // The order matters: fclose flushes the buffered bytes and closes the writing end, which is
    // what lets the reader's read return 0. Joining first would wait forever.
    ~DrainedPipe() {
        fclose(output);
        reader_.join();
        close(readFd_);
    }

    FILE* output;
    // Atomic because the reader thread adds to it while the benchmark thread polls it.
    std::atomic<long> lines{0};

private:
    int readFd_;
    std::thread reader_;
};

// Returns a dictionary the caller owns and must release. The dictionary retains the values it is
// given, so the local references are released at once.
CFDictionaryRef trackWithArtwork(const std::vector<unsigned char>& artwork) {
    CFMutableDictionaryRef info = CFDictionaryCreateMutable(
        nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFDictionarySetValue(info, CFSTR(MR_INFO_TITLE), CFSTR("Halo"));
    CFDataRef data = CFDataCreate(nullptr, artwork.data(), static_cast<CFIndex>(artwork.size()));
    CFDictionarySetValue(info, CFSTR(MR_INFO_ARTWORK_DATA), data);
    CFRelease(data);
    const double duration = 138;
    CFNumberRef number = CFNumberCreate(nullptr, kCFNumberDoubleType, &duration);
    CFDictionarySetValue(info, CFSTR(MR_INFO_DURATION), number);
    CFRelease(number);
    return info;
}

void BM_TrackLineWithOneMebibyteOfArtwork(benchmark::State& state) {
    // A fixed seed gives the same random artworks on every run.
    std::mt19937 random(7);
    std::vector<unsigned char> first(1 << 20);
    std::vector<unsigned char> second(1 << 20);
    for (auto& byte : first) {
        byte = static_cast<unsigned char>(random());
    }
    for (auto& byte : second) {
        byte = static_cast<unsigned char>(random());
    }
    // Alternating artworks: every line carries its artwork in full.
    CFDictionaryRef infos[2] = {trackWithArtwork(first), trackWithArtwork(second)};
    DrainedPipe pipe;
    LineWriter writer(pipe.output);
    long n = 0;
    for (auto _ : state) {
        // With n starting at 0, even iterations write `first` and odd ones write `second`.
        writer.write_snapshot(infos[n++ % 2], 812, true);
    }
    // Counts only the artwork's 1 MiB per line, not the rest of the line.
    state.SetBytesProcessed(state.iterations() * (1 << 20));
    CFRelease(infos[0]);
    CFRelease(infos[1]);
}
BENCHMARK(BM_TrackLineWithOneMebibyteOfArtwork)->Unit(benchmark::kMillisecond);

void BM_BurstOfOneHundredNotifications(benchmark::State& state) {
    // Statics keep the framework, pipe, writer and bridge alive across the benchmark's repeated
    // calls, so binding and starting happen once.
    static NowPlayingFramework framework;
    if (framework.handle == nullptr &&
        framework.bind(SCRIPTED_PROVIDER) != NowPlayingFramework::Binding::bound) {
        state.SkipWithError("the scriptable provider did not load");
        return;
    }
    static DrainedPipe pipe;
    static LineWriter writer(pipe.output);
    static Bridge* bridge = nullptr;
    if (bridge == nullptr) {
        bridge = new Bridge(framework, writer);
        bridge->start(); // ready line and first snapshot
    }
    CFStringRef name = framework.notificationName(MR_INFO_DID_CHANGE);
    long snapshots = 0;
    for (auto _ : state) {
        const long before = pipe.lines.load();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 100; ++i) {
            CFNotificationCenterPostNotification(CFNotificationCenterGetLocalCenter(), name,
                                                 nullptr, nullptr, true);
        }
        const auto posted = std::chrono::steady_clock::now();
        // Waits for the first new line with no time limit.
        while (pipe.lines.load() == before) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const auto written = std::chrono::steady_clock::now();
        // Anything more would show up well within another debounce span.
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        // Adds every line seen since `before`, including any that come during the 250 ms wait. For
        // example, one line in each of 10 iterations reports 1.0 snapshots per burst.
        snapshots += pipe.lines.load() - before;
        // The manual time runs from the first post to the first line, so it includes the debounce
        // delay but not the 250 ms wait.
        state.SetIterationTime(std::chrono::duration<double>(written - start).count());
        // Overwritten on each iteration, so the last burst's posting time is reported.
        state.counters["burst_ms"] =
            std::chrono::duration<double, std::milli>(posted - start).count();
    }
    state.counters["snapshots_per_burst"] =
        static_cast<double>(snapshots) / static_cast<double>(state.iterations());
}
// UseManualTime makes the reported time the values from SetIterationTime.
BENCHMARK(BM_BurstOfOneHundredNotifications)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
