// The speech engine's speed goals on full-size stand-ins with random weights (made on first run by
// make-speech-standins.py beside this file into the build tree, or taken from
// QUILLMERE_SPEECH_STANDINS): load under 10 s; 10 s of speech recognised under 1 s and 300 s under
// 20 s with peak resident memory under 2.5 GB; one decoder step under 1 ms; after the engine's
// release the resident memory within 50 MB of before the load. And the voice page with 200
// history entries painted under 8 ms.
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/State/NotchState.h"
#include "NotchCore/Support/BundleResources.h"
#include "NotchCore/Support/ProcessHeap.h"
#include "NotchUI/Pages/VoicePage.h"
#include "NotchVoice/OnnxParakeetBackend.h"
#include "NotchVoice/OnnxRuntime.h"
#include "NotchVoice/ParakeetEngine.h"
#include "OffscreenApplication.h"
#include "PagePaint.h"
#include "ResidentMemory.h"
#include "TinySpeechModel.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace quillmere;

namespace {

QString standins() {
    static const QString folder = [] {
        QString chosen = qEnvironmentVariable("QUILLMERE_SPEECH_STANDINS");
        if (chosen.isEmpty()) {
            chosen = QCoreApplication::applicationDirPath() + QStringLiteral("/../speech-standins");
        }
        // The stand-ins are only roughly of the real files' sizes: judged by their own.
        if (!ParakeetModel::isComplete(chosen,
                                       ParakeetModel::required(ParakeetModel::Precision::int8,
                                                               test::tinyCatalogue(chosen)))) {
            QProcess python;
            python.setProcessChannelMode(QProcess::ForwardedChannels);
            const auto root = BundleResources::Layout::current().repositoryRoot;
            python.start(
                QStringLiteral("/usr/bin/python3"),
                {root.value_or(QString()) + QStringLiteral("/Benchmarks/make-speech-standins.py"),
                 chosen});
            python.waitForFinished(-1);
        }
        return chosen;
    }();
    return folder;
}

// `count` samples of a quiet tone.
std::vector<float> speech(std::size_t count) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = 0.1f * static_cast<float>((i % 80) < 40 ? 1 : -1);
    }
    return samples;
}

// Peak resident memory of the process so far (VmHWM), in bytes.
qint64 peakResident() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
    }
    return 0;
}

std::unique_ptr<ParakeetRecognizer> load() {
    OnnxParakeetBackend backend(OnnxRuntime::shared());
    auto loaded = backend.load(standins(), ParakeetModel::Precision::int8);
    if (auto* recognizer = std::get_if<std::unique_ptr<ParakeetRecognizer>>(&loaded)) {
        return std::move(*recognizer);
    }
    return nullptr;
}

void BM_SpeechLoad(benchmark::State& state) {
    ensureOffscreenApplication("bench_SpeechBenchmark");
    for (auto _ : state) {
        auto recognizer = load();
        if (!recognizer) {
            state.SkipWithError("the stand-ins do not load");
            return;
        }
        state.PauseTiming();
        recognizer.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SpeechLoad)->Unit(benchmark::kSecond)->Iterations(2);

void BM_SpeechRecognize(benchmark::State& state) {
    ensureOffscreenApplication("bench_SpeechBenchmark");
    auto recognizer = load();
    if (!recognizer) {
        state.SkipWithError("the stand-ins do not load");
        return;
    }
    const auto samples = speech(static_cast<std::size_t>(state.range(0)) * 16000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(recognizer->recognize(samples, {}));
    }
    state.counters["peak_rss_MB"] = static_cast<double>(peakResident()) / 1e6;
}
BENCHMARK(BM_SpeechRecognize)->Arg(10)->Arg(300)->Unit(benchmark::kSecond)->Iterations(1);

// One decoder-joint step as the greedy decoder runs it.
void BM_SpeechDecoderStep(benchmark::State& state) {
    ensureOffscreenApplication("bench_SpeechBenchmark");
    auto runtime = OnnxRuntime::shared();
    OnnxError error;
    auto decoder =
        runtime->load(standins() + QStringLiteral("/decoder_joint-model.int8.onnx"), 2, &error);
    if (!decoder) {
        state.SkipWithError("no decoder");
        return;
    }
    std::vector<float> frame(1024, 0.1f), states1(1280, 0), states2(1280, 0);
    std::int32_t target = 8192, length = 1;
    using T = OnnxRuntime::ElementType;
    auto f = runtime->tensor(frame.data(), frame.size() * 4, {1, 1024, 1}, T::float32, &error);
    auto t = runtime->tensor(&target, 4, {1, 1}, T::int32, &error);
    auto l = runtime->tensor(&length, 4, {1}, T::int32, &error);
    auto s1 = runtime->tensor(states1.data(), states1.size() * 4, {2, 1, 640}, T::float32, &error);
    auto s2 = runtime->tensor(states2.data(), states2.size() * 4, {2, 1, 640}, T::float32, &error);
    for (auto _ : state) {
        benchmark::DoNotOptimize(decoder->run({{"encoder_outputs", f.get()},
                                               {"targets", t.get()},
                                               {"target_length", l.get()},
                                               {"input_states_1", s1.get()},
                                               {"input_states_2", s2.get()}},
                                              {"outputs", "output_states_1", "output_states_2"},
                                              &error));
    }
}
BENCHMARK(BM_SpeechDecoderStep)->Unit(benchmark::kMicrosecond);

// Waits for the engine's completion, handling the main thread's events meanwhile.
TranscriptionOutcome await(const std::function<void(TranscriptionEngine::Completion)>& ask) {
    std::optional<TranscriptionOutcome> outcome;
    ask([&outcome](const TranscriptionOutcome& got) { outcome = got; });
    while (!outcome) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return *outcome;
}

// Resident memory after the engine loaded the model, recognised 10 s and was released, as the
// dictation's idle rule releases it, against before the load.
void BM_SpeechReleaseMemory(benchmark::State& state) {
    ensureOffscreenApplication("bench_SpeechBenchmark");
    // As the program sets it at start.
    ProcessHeap::keepLargeBlocksMapped();
    const auto samples = speech(10 * 16000);
    for (auto _ : state) {
        const qint64 before = test::residentBytes();
        ParakeetEngine engine(standins(), ParakeetModel::Precision::int8,
                              std::make_shared<OnnxParakeetBackend>(OnnxRuntime::shared()),
                              test::tinyCatalogue(standins()));
        const TranscriptionOutcome outcome = await([&](TranscriptionEngine::Completion done) {
            engine.transcribe(samples, {}, std::move(done));
        });
        if (!engine.isLoaded()) {
            state.SkipWithError("the stand-ins do not load");
            return;
        }
        benchmark::DoNotOptimize(outcome);
        state.counters["loaded_MB"] = static_cast<double>(test::residentBytes() - before) / 1e6;
        engine.release();
        // Answered on the engine's worker, after the release.
        if (engine.isLoaded()) {
            state.SkipWithError("the release kept the model");
            return;
        }
        state.counters["after_release_MB"] =
            static_cast<double>(test::residentBytes() - before) / 1e6;
    }
}
BENCHMARK(BM_SpeechReleaseMemory)->Unit(benchmark::kSecond)->Iterations(1);

void BM_VoicePagePaint(benchmark::State& state) {
    ensureOffscreenApplication("bench_SpeechBenchmark");
    NotchState notch({QRectF(0, 0, 1512, 982), QRectF(661, 0, 190, 32), false},
                     Appearance::shared());
    AppModel model(notch);
    model.setTick(700000000);
    model.setIsVoiceModelReady(true);
    QList<DictationEntry> entries;
    for (int i = 0; i < 200; ++i) {
        entries << DictationEntry{QUuid::createUuid(),
                                  QStringLiteral("Надиктованный текст номер %1, достаточно "
                                                 "длинный, чтобы занять две строки в списке")
                                      .arg(i),
                                  700000000.0 - i * 97, QStringLiteral("local")};
    }
    model.setDictation(entries);
    VoicePage page(model);
    page.resize(470, 260);
    page.show();
    QCoreApplication::processEvents();
    paintEachIteration(state, page);
}
BENCHMARK(BM_VoicePagePaint)->Unit(benchmark::kMillisecond);

} // namespace
