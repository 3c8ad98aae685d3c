/*
 * Exercises ParakeetEngine against the real ONNX backend with tiny generated models, and against
 * two test backends. FakeBackend logs loads, recognitions, unloads and overlapping recognitions
 * into a shared Log, and can hold a load on a Latch. HeavyBackend allocates hundreds of megabytes
 * so that resident memory can be measured. Each test builds its models under its own
 * QTemporaryDir, then drives the engine through transcribe and prepare, whose completions Answer
 * captures while the Qt event loop is spun. The tests check outcomes, call counts, load order,
 * one-at-a-time recognition, cancellation, the network gate, file ownership and the return of
 * memory after release.
 */
#include "NotchCore/Support/ProcessHeap.h"
#include "NotchVoice/OnnxParakeetBackend.h"
#include "NotchVoice/OnnxRuntime.h"
#include "NotchVoice/ParakeetEngine.h"
#include "NotchVoice/ParakeetNetworkGate.h"
#include "ResidentMemory.h"
#include "TinySpeechModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <variant>

#include <unistd.h>

using namespace quillmere;
using namespace quillmere::test;
using Precision = ParakeetModel::Precision;
using Case = TranscriptionOutcome::Case;

namespace {

// Milliseconds that Answer::wait and the memory test poll before giving up.
constexpr int patience = 30000;

// A one-shot gate a worker can wait on.
class Latch {
public:
    // Once opened the latch stays open, so any wait that starts later returns at once.
    void open() {
        {
            // The flag is set under the mutex so a waiter testing its predicate cannot miss it;
            // notifying after the lock is dropped lets a woken waiter take the mutex straight
            // away.
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        wake_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        // The predicate absorbs spurious wakeups and covers a wait that begins after open.
        wake_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool open_ = false;
};

// Collects one completion.
struct Answer {
    // Empty until the engine calls the completion; wait polls for it.
    std::optional<TranscriptionOutcome> outcome;
    TranscriptionEngine::Completion callback() {
        // The lambda captures this, so the Answer must stay at the same address until the
        // completion has run.
        return [this](const TranscriptionOutcome& got) { outcome = got; };
    }
    bool wait() {
        // qWaitFor processes events while it polls, so a completion delivered through the event
        // loop can arrive; it returns false after patience milliseconds.
        return QTest::qWaitFor([this] { return outcome.has_value(); }, patience);
    }
};

// Uses the process-wide runtime, whose presence SetUp asserts.
std::shared_ptr<OnnxParakeetBackend> realBackend() {
    return std::make_shared<OnnxParakeetBackend>(OnnxRuntime::shared());
}

// Records what the engine asks of it; a load may be held until the test lets it go.
class FakeBackend final : public ParakeetBackend {
public:
    // Shared by the backend and every recognizer it makes, so events outlive an unloaded
    // recognizer. running counts recognitions in progress; overlap counts each one that began
    // while another was still running.
    struct Log {
        std::mutex mutex;
        std::vector<QString> events;
        int running = 0, overlap = 0;
        void add(const QString& event) {
            std::lock_guard lock(mutex);
            events.push_back(event);
        }
    };
    class Recognizer final : public ParakeetRecognizer {
    public:
        explicit Recognizer(std::shared_ptr<Log> log) : log_(std::move(log)) {}
        // Logging from the destructor shows in the event list when the engine dropped its
        // recognizer.
        ~Recognizer() override { log_->add(QStringLiteral("unload")); }
        Result recognize(const std::vector<float>& samples, const std::function<bool()>&) override {
            {
                std::lock_guard lock(log_->mutex);
                // Counted under the mutex, so two concurrent calls cannot both see one; any
                // nonzero overlap means the engine ran two recognitions at once.
                if (++log_->running > 1) {
                    ++log_->overlap;
                }
            }
            // The pause widens the window in which a concurrent second call would be counted.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            log_->add(QStringLiteral("recognize %1").arg(samples.size()));
            std::lock_guard lock(log_->mutex);
            --log_->running;
            // 4801 samples is the test's trigger for a recognizer whose model is gone;
            // uninitialised is translated to notRecognized while recognizing, and the engine loads
            // again on the next call.
            if (samples.size() == 4801) {
                return SpeechFailure::file(SpeechFailure::Kind::uninitialised, {});
            }
            // The padding checks that the engine trims: 4800 samples give "  text 4800 \n", which
            // tests expect as "text 4800".
            return QStringLiteral("  text %1 \n").arg(samples.size());
        }

    private:
        std::shared_ptr<Log> log_;
    };

    // With hold set the load blocks before logging, so tests can queue more work behind a load in
    // progress; each recognizer writes to the same Log.
    Result load(const QString&, Precision) override {
        if (hold) {
            hold->wait();
        }
        log->add(QStringLiteral("load"));
        return std::make_unique<Recognizer>(log);
    }
    bool isSupported() const override { return supported; }

    std::shared_ptr<Log> log = std::make_shared<Log>();
    // Null means loads do not wait.
    std::shared_ptr<Latch> hold;
    bool supported = true;
};

// Loads a "model" the way the runtime does, at a size that shows where its memory goes: a large
// buffer read and freed first (which makes glibc serve later blocks of a few megabytes from its
// heap), then the weights in 2 MiB blocks, each followed by a small block the runtime keeps for
// the life of the process (so a freed weight is a hole in the heap, not its free end).
class HeavyBackend final : public ParakeetBackend {
public:
    // 128 blocks of 2 MiB make 256 MiB of weights, above the 200 MiB rise the memory test
    // requires.
    static constexpr std::size_t blockBytes = 2 * 1024 * 1024;
    static constexpr int blockCount = 128;

    class Recognizer final : public ParakeetRecognizer {
    public:
        std::vector<std::unique_ptr<char[]>> weights;
        Result recognize(const std::vector<float>&, const std::function<bool()>&) override {
            return QStringLiteral("text");
        }
    };

    Result load(const QString&, Precision) override {
        {
            // Writing every byte makes the 24 MiB resident; it is freed at the end of this scope,
            // before any weight is allocated.
            std::unique_ptr<char[]> file(new char[24 * 1024 * 1024]);
            std::memset(file.get(), 1, 24 * 1024 * 1024);
        }
        auto recognizer = std::make_unique<Recognizer>();
        for (int i = 0; i < blockCount; ++i) {
            recognizer->weights.emplace_back(new char[blockBytes]);
            // Each weight is written so it counts as resident, and a small block kept by the
            // backend follows it, so every weight lies below a live allocation.
            std::memset(recognizer->weights.back().get(), 1, blockBytes);
            kept.emplace_back(new char[64]);
        }
        return recognizer;
    }
    bool isSupported() const override { return true; }

    // Owned by the backend rather than the recognizer, so these blocks survive release; 128 × 64
    // bytes is far inside the test's slack.
    std::vector<std::unique_ptr<char[]>> kept;
};

class ParakeetEngineTest : public testing::Test {
protected:
    // An assertion failing in SetUp stops the test before its body runs.
    void SetUp() override { ASSERT_TRUE(OnnxRuntime::shared()) << "no speech runtime"; }

    // A failed build is recorded but the folder is still returned, so the test goes on to a
    // failing outcome instead of stopping.
    QString model(const QString& kind) {
        const QString folder = root.path() + QLatin1Char('/') + kind;
        EXPECT_TRUE(makeTinySpeechModel(folder, kind));
        return folder;
    }
    // On timeout the result is cancelled, so the caller's comparison fails rather than reading an
    // empty optional.
    static TranscriptionOutcome transcribe(ParakeetEngine& engine, std::size_t samples,
                                           TranscriptionCancel cancel = {}) {
        Answer answer;
        engine.transcribe(speechSamples(samples), cancel, answer.callback());
        EXPECT_TRUE(answer.wait());
        return answer.outcome.value_or(TranscriptionOutcome::cancelled());
    }
    // prepare loads without audio; success is an empty text outcome.
    static TranscriptionOutcome prepare(ParakeetEngine& engine) {
        Answer answer;
        engine.prepare({}, answer.callback());
        EXPECT_TRUE(answer.wait());
        return answer.outcome.value_or(TranscriptionOutcome::cancelled());
    }

    QTemporaryDir root;
};

} // namespace

TEST_F(ParakeetEngineTest, RuntimeOffersTheTable) {
    const auto runtime = OnnxRuntime::shared();
    EXPECT_EQ(runtime->version(), "1.30.0");
    QString error;
    // Both opens are expected to fail; the missing file must leave a message in error.
    EXPECT_FALSE(OnnxRuntime::open(QStringLiteral("libonnxruntime.so.1"), &error));
    EXPECT_FALSE(OnnxRuntime::open(root.path() + "/missing.so", &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(ParakeetEngineTest, RecognisesTheTinyModel) {
    const QString engineFolder = model("spell");
    ParakeetEngine engine(engineFolder, Precision::int8, realBackend(),
                          tinyCatalogue(engineFolder));
    // Availability is checked before any transcription, so it does not need a loaded model.
    EXPECT_TRUE(engine.isAvailable());
    EXPECT_EQ(engine.kind(), TranscriptionKind::local);
    // Twice: each utterance starts from a fresh decoder state.
    EXPECT_EQ(transcribe(engine, 4800), TranscriptionOutcome::text("hello world"));
    EXPECT_EQ(transcribe(engine, 16000), TranscriptionOutcome::text("hello world"));
    EXPECT_TRUE(engine.isLoaded());
}

TEST_F(ParakeetEngineTest, ShortInputFailsBeforeAnyModelWork) {
    auto backend = std::make_shared<FakeBackend>();
    QDir().mkpath(root.path() + "/m");
    ASSERT_TRUE(makeTinySpeechModel(root.path() + "/m", "spell"));
    ParakeetEngine engine(root.path() + "/m", Precision::int8, backend,
                          tinyCatalogue(root.path() + "/m"));
    // One sample short of the 4800 that succeed gives tooQuiet; callCount still counts the call,
    // but no load happens, so the length check comes before the backend.
    EXPECT_EQ(transcribe(engine, 4799), TranscriptionOutcome::failed(VoiceError::tooQuiet));
    EXPECT_EQ(engine.callCount(), 1);
    EXPECT_FALSE(engine.isLoaded());
    // FakeBackend echoes the sample count, so "text 4800" proves the samples reached it.
    EXPECT_EQ(transcribe(engine, 4800), TranscriptionOutcome::text("text 4800"));
    EXPECT_EQ(engine.callCount(), 2);
}

TEST_F(ParakeetEngineTest, LongSpeechGoesInWindowsWithTheStateCarriedOn) {
    const QString engineFolder = model("spell");
    ParakeetEngine engine(engineFolder, Precision::int8, realBackend(),
                          tinyCatalogue(engineFolder));
    // 61 s: two encoder windows; a fresh state in the second would spell the words again.
    EXPECT_EQ(transcribe(engine, 61 * 16000), TranscriptionOutcome::text("hello world"));
}

TEST_F(ParakeetEngineTest, ZeroDurationsCannotHoldTheDecoderOnAFrame) {
    const QString engineFolder = model("loop");
    ParakeetEngine engine(engineFolder, Precision::int8, realBackend(),
                          tinyCatalogue(engineFolder));
    // 4,800 samples: 30 feature frames, 4 encoder frames, 10 symbols on each.
    const TranscriptionOutcome outcome = transcribe(engine, 4800);
    ASSERT_TRUE(outcome.isText());
    // Four encoder frames with ten symbols each give 40 words; a decoder stuck on a frame would
    // never finish or would give more.
    EXPECT_EQ(outcome.recognized().split(' ').size(), 40);
    EXPECT_TRUE(outcome.recognized().startsWith("hel hel"));
}

// The model is the user's own files: another user's file at a model's name, or a link there (hers,
// or his own), is neither complete nor loaded, so his dictation is never built from her
// vocabulary or her weights. His own files load.
TEST_F(ParakeetEngineTest, NoFileThatIsNotTheUsersOwnIsLoaded) {
    // Owner given to planted files; it differs from the running user, whose own files load.
    constexpr uid_t her = 65534;
    const auto herFile = [](const QString& path) {
        // lchown changes a link itself rather than its target, so a planted link and its target
        // can have owners set separately.
        ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), her, her), 0);
    };
    const struct {
        const char* name;
        // plant alters a freshly built model before the engine sees it; loads is the expected
        // result of both the availability check and the backend's own load.
        std::function<void(const QString& folder, const QString& elsewhere)> plant;
        bool loads;
    } cases[] = {
        {"his own files", [](const QString&, const QString&) {}, true},
        {"her vocabulary",
         [&](const QString& folder, const QString&) { herFile(folder + "/vocab.txt"); }, false},
        {"her encoder",
         [&](const QString& folder, const QString&) {
             herFile(folder + "/encoder-model.int8.onnx");
         },
         false},
        {"her link to her vocabulary",
         [&](const QString& folder, const QString& elsewhere) {
             // The vocabulary is moved out and given to her, and a link to it, also hers, takes
             // its place.
             ASSERT_TRUE(QFile::rename(folder + "/vocab.txt", elsewhere + "/vocab.txt"));
             herFile(elsewhere + "/vocab.txt");
             ASSERT_TRUE(QFile::link(elsewhere + "/vocab.txt", folder + "/vocab.txt"));
             herFile(folder + "/vocab.txt");
         },
         false},
        {"his link to his vocabulary",
         [&](const QString& folder, const QString& elsewhere) {
             // Even a link he owns to his own file is expected to be refused.
             ASSERT_TRUE(QFile::rename(folder + "/vocab.txt", elsewhere + "/vocab.txt"));
             ASSERT_TRUE(QFile::link(elsewhere + "/vocab.txt", folder + "/vocab.txt"));
         },
         false},
    };
    const QString elsewhere = root.path() + "/elsewhere";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = root.path() + "/planted";
        // Both folders are wiped each round so owners and links from an earlier case cannot carry
        // over.
        QDir(folder).removeRecursively();
        QDir(elsewhere).removeRecursively();
        ASSERT_TRUE(makeTinySpeechModel(folder, "spell"));
        const ParakeetModel::Catalogue catalogue =
            [files = tinyCatalogue(folder)(Precision::int8)](Precision) { return files; };
        ASSERT_TRUE(QDir().mkpath(elsewhere));
        c.plant(folder, elsewhere);

        ParakeetEngine engine(folder, Precision::int8, realBackend(), catalogue);
        EXPECT_EQ(engine.isAvailable(), c.loads);
        // The loader judges the files itself too: one swapped after the check is not loaded.
        OnnxParakeetBackend backend(OnnxRuntime::shared());
        // Loading straight through a backend skips the engine's availability check; the variant
        // holds a recognizer only on success.
        const ParakeetBackend::Result loaded = backend.load(folder, Precision::int8);
        EXPECT_EQ(std::holds_alternative<std::unique_ptr<ParakeetRecognizer>>(loaded), c.loads);
    }
}

TEST_F(ParakeetEngineTest, FailuresBecomeDictationErrors) {
    const QString spell = model("spell");
    const QString incomplete = root.path() + "/incomplete";
    ASSERT_TRUE(makeTinySpeechModel(incomplete, "spell"));
    // Without its vocabulary the model counts as missing rather than damaged.
    QFile::remove(incomplete + "/vocab.txt");
    const QString badVocabulary = root.path() + "/vocabulary";
    ASSERT_TRUE(makeTinySpeechModel(badVocabulary, "spell"));
    {
        QFile file(badVocabulary + "/vocab.txt");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The vocabulary is overwritten with text that is not a vocabulary, giving a damaged
        // model.
        file.write("<html>\n");
    }

    const struct {
        const char* name;
        QString folder;
        std::shared_ptr<ParakeetBackend> backend;
        VoiceError error;
    } cases[] = {
        {"wrong input names", model("names"), realBackend(), VoiceError::modelDamaged},
        {"not a model", model("garbage"), realBackend(), VoiceError::modelDamaged},
        {"malformed vocabulary", badVocabulary, realBackend(), VoiceError::modelDamaged},
        {"a file missing", incomplete, realBackend(), VoiceError::modelMissing},
        {"no runtime", spell, std::make_shared<OnnxParakeetBackend>(std::shared_ptr<OnnxRuntime>()),
         VoiceError::noEngine},
    };
    for (const auto& row : cases) {
        ParakeetEngine engine(row.folder, Precision::int8, row.backend, tinyCatalogue(row.folder));
        EXPECT_EQ(transcribe(engine, 4800), TranscriptionOutcome::failed(row.error)) << row.name;
        // prepare gives the same error except for "wrong input names", which loads; prepare
        // reports no error on success.
        EXPECT_EQ(prepare(engine).error(),
                  row.error == VoiceError::modelDamaged && QString(row.name) == "wrong input names"
                      ? std::nullopt // loads fine; only running it fails
                      : std::optional(row.error))
            << row.name;
    }
    ParakeetEngine unsupported(
        spell, Precision::int8,
        std::make_shared<OnnxParakeetBackend>(std::shared_ptr<OnnxRuntime>()),
        tinyCatalogue(spell));
    // An engine whose backend has no runtime reports itself unavailable.
    EXPECT_FALSE(unsupported.isAvailable());
    ParakeetEngine missing(incomplete, Precision::int8, realBackend(), tinyCatalogue(incomplete));
    // A model with a file missing is likewise unavailable.
    EXPECT_FALSE(missing.isAvailable());
    // No runtime form of this precision.
    ParakeetEngine int4(spell, Precision::int4, realBackend(), tinyCatalogue(spell));
    EXPECT_FALSE(int4.isAvailable());
}

TEST_F(ParakeetEngineTest, TranslateTable) {
    using P = ParakeetEngine::Phase;
    using K = SpeechFailure::Kind;
    // Each failure is translated once per phase. Rows differ only for runtime code 1,
    // uninitialised and other, which are modelDamaged while loading but notRecognized while
    // recognizing; cancelled maps to no error in either phase.
    const struct {
        SpeechFailure failure;
        std::optional<VoiceError> loading, recognizing;
    } rows[] = {
        {SpeechFailure::of(VoiceError::tooQuiet), VoiceError::tooQuiet, VoiceError::tooQuiet},
        {SpeechFailure::cancelled(), std::nullopt, std::nullopt},
        {SpeechFailure::runtime(OnnxError::unavailable, {}), VoiceError::noEngine,
         VoiceError::noEngine},
        {SpeechFailure::runtime(OnnxError::noSuchFile, {}), VoiceError::modelMissing,
         VoiceError::modelMissing},
        {SpeechFailure::runtime(OnnxError::invalidGraph, {}), VoiceError::modelDamaged,
         VoiceError::modelDamaged},
        {SpeechFailure::runtime(OnnxError::invalidArgument, {}), VoiceError::modelDamaged,
         VoiceError::modelDamaged},
        {SpeechFailure::runtime(1, {}), VoiceError::modelDamaged, VoiceError::notRecognized},
        {SpeechFailure::file(K::noSuchFile, {}), VoiceError::modelMissing,
         VoiceError::modelMissing},
        {SpeechFailure::file(K::corruptFile, {}), VoiceError::modelDamaged,
         VoiceError::modelDamaged},
        {SpeechFailure::file(K::uninitialised, {}), VoiceError::modelDamaged,
         VoiceError::notRecognized},
        {SpeechFailure::file(K::other, {}), VoiceError::modelDamaged, VoiceError::notRecognized},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ParakeetEngine::translate(row.failure, P::loading), row.loading)
            << static_cast<int>(row.failure.kind) << " " << row.failure.code;
        EXPECT_EQ(ParakeetEngine::translate(row.failure, P::recognizing), row.recognizing)
            << static_cast<int>(row.failure.kind) << " " << row.failure.code;
    }
}

TEST_F(ParakeetEngineTest, ReleaseRulesAndOrder) {
    const QString folder = model("spell");
    auto backend = std::make_shared<FakeBackend>();
    ParakeetEngine engine(folder, Precision::int8, backend, tinyCatalogue(folder));

    // Release with nothing loaded, then twice after a use: the second finds nothing.
    engine.release();
    // After a release with nothing loaded, prepare still loads.
    EXPECT_EQ(prepare(engine), TranscriptionOutcome::text());
    EXPECT_TRUE(engine.isLoaded());
    engine.release();
    EXPECT_FALSE(engine.isLoaded());
    engine.release();
    EXPECT_FALSE(engine.isLoaded());

    // A use asked for after a release keeps the model, even while both wait their turn.
    backend->hold = std::make_shared<Latch>();
    Answer first, second;
    // first stays blocked in load, so the release and the transcription both wait behind it.
    engine.prepare({}, first.callback()); // held in its load
    engine.release();
    engine.transcribe(speechSamples(5000), {}, second.callback());
    backend->hold->open();
    ASSERT_TRUE(second.wait());
    // 5000 samples give "text 5000"; the release before it did not leave the transcription without
    // a model.
    EXPECT_EQ(*second.outcome, TranscriptionOutcome::text("text 5000"));
    EXPECT_TRUE(engine.isLoaded());
    // Later loads no longer wait on the latch.
    backend->hold.reset();

    // Transcriptions run one at a time in the order asked.
    std::vector<Answer> answers(4);
    for (std::size_t i = 0; i < answers.size(); ++i) {
        // Sizes 4802 to 4805 tell the four calls apart in the log.
        engine.transcribe(speechSamples(4802 + i), {}, answers[i].callback());
    }
    for (auto& answer : answers) {
        ASSERT_TRUE(answer.wait());
    }
    std::vector<QString> recognised;
    for (const QString& event : backend->log->events) {
        // The prefix keeps only these four; the earlier recognition of 5000 samples is left out.
        if (event.startsWith("recognize 48")) {
            recognised.push_back(event);
        }
    }
    EXPECT_EQ(recognised, (std::vector<QString>{"recognize 4802", "recognize 4803",
                                                "recognize 4804", "recognize 4805"}));
    EXPECT_EQ(backend->log->overlap, 0);
    // Seven calls: two prepares, the held transcription and four more; the releases are not
    // counted.
    EXPECT_EQ(engine.callCount(), 7);

    // A recogniser that lost its model: the caller hears notRecognized, the next call loads.
    const auto loadsBefore = std::count(backend->log->events.begin(), backend->log->events.end(),
                                        QStringLiteral("load"));
    EXPECT_EQ(transcribe(engine, 4801), TranscriptionOutcome::failed(VoiceError::notRecognized));
    EXPECT_EQ(transcribe(engine, 4900), TranscriptionOutcome::text("text 4900"));
    EXPECT_EQ(std::count(backend->log->events.begin(), backend->log->events.end(),
                         QStringLiteral("load")),
              loadsBefore + 1);
}

TEST_F(ParakeetEngineTest, CancellationWhileWaitingPassesTheTurnOn) {
    auto backend = std::make_shared<FakeBackend>();
    backend->hold = std::make_shared<Latch>();
    const QString engineFolder = model("spell");
    ParakeetEngine engine(engineFolder, Precision::int8, backend, tinyCatalogue(engineFolder));
    Answer held, cancelled, next;
    TranscriptionCancel cancel;
    engine.prepare({}, held.callback());
    // The token is passed by value, yet cancelling the original later is expected to reach this
    // queued call, so copies share one state.
    engine.transcribe(speechSamples(4800), cancel, cancelled.callback());
    engine.transcribe(speechSamples(4900), {}, next.callback());
    cancel.cancel();
    backend->hold->open();
    // The call after the cancelled one still runs once the held load finishes.
    ASSERT_TRUE(next.wait());
    ASSERT_TRUE(cancelled.wait());
    EXPECT_TRUE(cancelled.outcome->isCancelled());
    EXPECT_EQ(*next.outcome, TranscriptionOutcome::text("text 4900"));

    // Cancelled before the call: nothing is queued.
    TranscriptionCancel early;
    early.cancel();
    // Cancelled before the call, it completes as cancelled without queuing.
    EXPECT_TRUE(transcribe(engine, 4800, early).isCancelled());
}

TEST_F(ParakeetEngineTest, NoCompletionAfterTheEngineIsGone) {
    auto backend = std::make_shared<FakeBackend>();
    backend->hold = std::make_shared<Latch>();
    bool called = false;
    const QString folder = model("spell");
    auto engine =
        std::make_unique<ParakeetEngine>(folder, Precision::int8, backend, tinyCatalogue(folder));
    engine->transcribe(speechSamples(4800), {},
                       [&](const TranscriptionOutcome&) { called = true; });
    // The held load is freed from another thread 20 ms later, so destruction starts while the
    // worker is blocked in load.
    std::thread opener([hold = backend->hold] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        hold->open();
    });
    engine.reset();
    opener.join();
    // Pending events are delivered after the engine is gone; the completion must not be among
    // them.
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

TEST_F(ParakeetEngineTest, ALoadWaitsForADownloadHoldingTheGate) {
    const QString engineFolder = model("spell");
    ParakeetEngine engine(engineFolder, Precision::int8, realBackend(),
                          tinyCatalogue(engineFolder));
    ParakeetNetworkGate& gate = ParakeetNetworkGate::shared();
    Latch inside, finish;
    std::thread download([&] {
        // The download holds the gate until finish opens, and inside tells the test it has
        // entered.
        gate.online([&] {
            inside.open();
            finish.wait();
        });
    });
    inside.wait();
    // While a body runs inside online the gate is open.
    EXPECT_FALSE(gate.isClosed());
    Answer answer;
    engine.prepare({}, answer.callback());
    // The load cannot start while the download holds the gate.
    QTest::qWait(100);
    EXPECT_FALSE(answer.outcome.has_value());
    finish.open();
    download.join();
    ASSERT_TRUE(answer.wait());
    EXPECT_EQ(*answer.outcome, TranscriptionOutcome::text());
    // After the body returns the gate is closed again.
    EXPECT_TRUE(gate.isClosed());

    // A body that throws nothing but fails still leaves the gate closed and free.
    const int result = gate.online([] { return 7; });
    EXPECT_EQ(result, 7);
    EXPECT_TRUE(gate.isClosed());
    EXPECT_EQ(prepare(engine), TranscriptionOutcome::text());
}

TEST_F(ParakeetEngineTest, ReleaseGivesTheModelsMemoryBack) {
    // As the program sets the heap at start.
    ProcessHeap::keepLargeBlocksMapped();
    auto backend = std::make_shared<HeavyBackend>();
    const QString engineFolder = model("spell");
    ParakeetEngine engine(engineFolder, Precision::int8, backend, tinyCatalogue(engineFolder));
    // Allowance for resident memory that is not the model: 50 MiB, against 256 MiB of weights.
    constexpr qint64 slack = 50 * 1024 * 1024;
    const qint64 before = residentBytes();
    ASSERT_GT(before, 0);
    EXPECT_EQ(prepare(engine), TranscriptionOutcome::text());
    // A rise above 200 MiB shows the weights are resident before release.
    ASSERT_GT(residentBytes(), before + 200 * 1024 * 1024) << "the model was not loaded";

    engine.release();
    // Release must bring resident memory back within the slack in time, not merely drop the
    // recognizer.
    EXPECT_TRUE(QTest::qWaitFor([&] { return residentBytes() < before + slack; }, patience))
        << "kept " << (residentBytes() - before) / 1024 / 1024 << " MiB";
    EXPECT_FALSE(engine.isLoaded());
}
