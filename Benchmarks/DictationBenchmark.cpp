// Dictation's speed goals: one 1,365-sample chunk under 50 µs on the capture thread (measure and
// store) and on the main thread (level and silence in the controller); a 16 MiB clipboard
// snapshot taken and put back under 150 ms; the history of 200 entries and 2 MiB saved under
// 30 ms; a save of a short history (BM_SaveShortHistory) at most 1.05x the wall time of the build
// of 3b8d61f, side by side with Benchmarks/save-wall-time.sh. Files go beside the benchmark (the
// build tree, a local disk), or to QUILLMERE_BENCH_DIR.
#include "BenchFolder.h"
#include "FakeVoice.h"
#include "ManualClock.h"
#include "OffscreenApplication.h"

#include "NotchCore/Shelf/QtPasteboard.h"
#include "NotchCore/Voice/AudioRecorder.h"
#include "NotchCore/Voice/Dictation.h"
#include "NotchCore/Voice/DictationStore.h"
#include "NotchCore/Voice/PasteboardSnapshot.h"
#include "NotchCore/Voice/SampleStore.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace quillmere;

namespace {

std::vector<float> speech(std::size_t count) {
    std::vector<float> chunk(count);
    for (std::size_t i = 0; i < count; ++i) {
        chunk[i] = 0.3f * static_cast<float>(std::sin(0.07 * static_cast<double>(i)));
    }
    return chunk;
}

// What the capture thread does with each chunk: level, store, copy for the main thread.
void BM_ChunkOnCaptureThread(benchmark::State& state) {
    const std::vector<float> chunk = speech(AudioRecorder::chunkSamples);
    SampleStore store;
    store.reset(AudioRecorder::maxSamples);
    for (auto _ : state) {
        const float level = AudioRecorder::level(AudioRecorder::rms(chunk), -60);
        const bool overflow = store.append(chunk.data(), chunk.size(), AudioRecorder::maxSamples);
        std::vector<float> copy(chunk.begin(), chunk.end());
        benchmark::DoNotOptimize(level);
        benchmark::DoNotOptimize(overflow);
        benchmark::DoNotOptimize(copy.data());
        if (store.size() + chunk.size() > AudioRecorder::maxSamples) {
            state.PauseTiming();
            store.reset(AudioRecorder::maxSamples);
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_ChunkOnCaptureThread)->Unit(benchmark::kMicrosecond);

// What the main thread does with each chunk while listening: the level and the silence count.
void BM_ChunkOnMainThread(benchmark::State& state) {
    ensureOffscreenApplication("bench_DictationBenchmark");
    test::ManualClock clock;
    auto capture = std::make_unique<test::FakeCapture>();
    test::FakeCapture* mic = capture.get();
    auto engine = std::make_shared<test::FakeEngine>();
    Dictation dictation(
        std::move(capture), {engine}, std::make_unique<test::FakeInsertion>(), nullptr,
        Dictation::Settings{}, [] { return std::optional<bool>(true); }, [] { return false; },
        clock);
    dictation.toggle(Dictation::Target::field);
    const std::vector<float> chunk = speech(AudioRecorder::chunkSamples);
    float level = 0.1f;
    for (auto _ : state) {
        mic->onLevel(level);
        mic->onChunk(chunk);
        level = level > 0.9f ? 0.1f : level + 0.01f;
    }
    dictation.cancel();
}
BENCHMARK(BM_ChunkOnMainThread)->Unit(benchmark::kMicrosecond);

void BM_SnapshotAndRestore16MiB(benchmark::State& state) {
    ensureOffscreenApplication("bench_DictationBenchmark");
    QtPasteboard board;
    const PasteboardItem item{
        {QStringLiteral("image/png"), QByteArray(PasteboardSnapshot::maxBytes - 64, 'p')},
        {QStringLiteral("text/plain"), QByteArray("подпись")}};
    board.writeItems({item});
    for (auto _ : state) {
        const PasteboardSnapshot snapshot =
            PasteboardSnapshot::take(board, PasteboardSnapshot::maxBytes);
        benchmark::DoNotOptimize(snapshot.isComplete);
        board.writeItems({PasteboardItem{{QStringLiteral("text/plain"), "текст"}}});
        if (!snapshot.restore(board) || snapshot.items.size() != 1) {
            state.SkipWithError("the snapshot did not come back");
            break;
        }
    }
}
BENCHMARK(BM_SnapshotAndRestore16MiB)->Unit(benchmark::kMillisecond);

void BM_SaveHistoryOf200(benchmark::State& state) {
    QTemporaryDir folder(benchFolder() + QStringLiteral("/dictation-bench-XXXXXX"));
    DictationStore store(folder.path());
    // 200 entries of about 10 KiB: the budget's 2 MiB.
    const QString text = QString(10 * 1024 - 16, QLatin1Char('w'));
    for (int i = 0; i < DictationStore::limit; ++i) {
        store.add(DictationEntry{QUuid::createUuid(), text + QString::number(i), 1000.0 + i,
                                 QStringLiteral("local")});
    }
    int i = 0;
    for (auto _ : state) {
        store.add(DictationEntry{QUuid::createUuid(), text + QString::number(++i), 5000.0 + i,
                                 QStringLiteral("local")});
    }
    state.counters["bytes"] = static_cast<double>(DictationStore::totalBytes(store.entries()));
}
BENCHMARK(BM_SaveHistoryOf200)->Unit(benchmark::kMillisecond);

// A save of a history of short sentences (200 of them, about 21 KB, once the first saves filled
// it): the file is small, so what a save costs besides its bytes (the look, the syncs, the watch
// on what it put in place) shows.
void BM_SaveShortHistory(benchmark::State& state) {
    QTemporaryDir folder(benchFolder() + QStringLiteral("/dictation-bench-XXXXXX"));
    DictationStore store(folder.path());
    const QString text = QStringLiteral("Купить хлеба, позвонить маме и дописать отчёт к пятнице");
    for (int i = 0; i < 30; ++i) {
        store.add(DictationEntry{QUuid::createUuid(), text + QString::number(i), 1000.0 + i,
                                 QStringLiteral("local")});
    }
    int i = 0;
    for (auto _ : state) {
        store.add(DictationEntry{QUuid::createUuid(), text + QString::number(++i), 5000.0 + i,
                                 QStringLiteral("local")});
        if (store.unsaved()) {
            state.SkipWithError("the save failed");
            break;
        }
    }
    state.counters["bytes"] = static_cast<double>(DictationStore::totalBytes(store.entries()));
}
BENCHMARK(BM_SaveShortHistory)->Unit(benchmark::kMillisecond);

} // namespace
