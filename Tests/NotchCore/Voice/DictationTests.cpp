/*
 * Drives the dictation controller through a fake capture, a fake engine and a fake insertion, and
 * checks each phase it announces, the text that reaches the field, a note or the history, and how
 * failures, cancellation, warm-up and idle release behave. The fixture rebuilds the controller
 * with make() and keeps raw pointers to the fakes that the controller then owns. History, clock
 * and the microphone and network answers outlive each rebuild, and lambdas read them at call time.
 * A test speaks by pushing chunks of a chosen amplitude into the capture, and a recording ends on
 * a second toggle, on silence or at the capture limit.
 */
#include "CategoryLog.h"
#include "FakeVoice.h"
#include "ManualClock.h"
#include "QtPrinters.h"

#include "NotchCore/Voice/Dictation.h"
#include "NotchCore/Voice/DictationStore.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

using Kind = VoicePhase::Kind;

// Each test gets a fresh controller from SetUp; table-driven tests call make() again for every row
// so no state leaks between cases.
class DictationTest : public ::testing::Test {
protected:
    void SetUp() override { make(); }

    // With no engines given and useDefaultEngine set, one FakeEngine is made and kept in engine;
    // make({}, false) builds a controller with an empty engine list and leaves engine untouched.
    void make(std::vector<std::shared_ptr<TranscriptionEngine>> engines = {},
              bool useDefaultEngine = true) {
        if (useDefaultEngine && engines.empty()) {
            engine = std::make_shared<FakeEngine>();
            engines.push_back(engine);
        }
        auto fakeCapture = std::make_unique<FakeCapture>();
        auto fakeInsertion = std::make_unique<FakeInsertion>();
        // The controller takes ownership of the fakes, so only borrowed pointers are kept; they
        // stay valid until the next make() or dictation.reset().
        capture = fakeCapture.get();
        insertion = fakeInsertion.get();
        // The old controller is destroyed before the new one is built, so no two controllers share
        // history and clock at once.
        dictation.reset();
        dictation = std::make_unique<Dictation>(
            std::move(fakeCapture), std::move(engines), std::move(fakeInsertion), &history,
            Dictation::Settings{}, [this] { return microphone; }, [this] { return online; }, clock);
        // Records every announced session so a test can check the order of phases; changes is not
        // cleared by make().
        dictation->onChange = [this](const VoiceSession& session) { changes.append(session); };
    }

    // A recording with speech, ended by the hot key.
    void speakAndStop(float amplitude = 0.5f) {
        // The first toggle starts listening and the second ends it, which sends the recording on
        // to recognition.
        dictation->toggle(Dictation::Target::field);
        capture->speak(amplitude);
        dictation->toggle(Dictation::Target::field);
    }

    // The kind of the current phase, without any level or error it carries.
    Kind phase() const { return dictation->session().phase.kind(); }

    QTemporaryDir folder;
    // The history file lives in the temporary folder, which is removed with the fixture.
    DictationStore history{folder.path()};
    // A manual clock, so tests move wall time and monotonic time by hand.
    ManualClock clock{700'000'000};
    // An empty value means access was never asked for; false means it was refused.
    std::optional<bool> microphone = true;
    // Read only when routing by kind: together with a cloud preference it selects the cloud kind.
    bool online = false;
    std::shared_ptr<FakeEngine> engine;
    FakeCapture* capture = nullptr;
    FakeInsertion* insertion = nullptr;
    std::unique_ptr<Dictation> dictation;
    QList<VoiceSession> changes;
};

} // namespace

// The engine's answer has surrounding spaces and a newline, and both the field and the history get
// the trimmed text, stamped with the clock's time and the engine's name.
TEST_F(DictationTest, DictationReachesTheFieldAndTheHistory) {
    engine->answer = TranscriptionOutcome::text("  привет мир \n");
    speakAndStop();
    EXPECT_EQ(phase(), Kind::idle);
    EXPECT_EQ(insertion->inserted, QStringList{"привет мир"});
    ASSERT_EQ(history.entries().size(), 1);
    EXPECT_EQ(history.entries().first().text, "привет мир");
    EXPECT_EQ(history.entries().first().engine, "local");
    EXPECT_EQ(history.entries().first().date, clock.now());
    QList<Kind> seen;
    for (const auto& session : changes) {
        seen.append(session.phase.kind());
    }
    // A successful run announces exactly these four phases in order, and warms the engine once.
    EXPECT_EQ(seen, (QList<Kind>{Kind::listening, Kind::recognizing, Kind::inserting, Kind::idle}));
    EXPECT_EQ(engine->prepares, 1);
    EXPECT_TRUE(dictation->isModelLoaded());
}

// The silence timer only arms after a chunk loud enough to count as speech, and any chunk at or
// above the quiet floor restarts the count.
TEST_F(DictationTest, SilenceEndsTheRecordingOnlyAfterSpeech) {
    engine->answer = TranscriptionOutcome::text("слово");
    dictation->toggle(Dictation::Target::field);
    // Quiet before any sound never ends it.
    for (int i = 0; i < 40; ++i) {
        capture->speak(0.001f);
    }
    EXPECT_EQ(phase(), Kind::listening);
    capture->speak(0.5f);
    for (int i = 0; i < 10; ++i) {
        capture->speak(0.0f);
    }
    // One chunk reaching the floor starts the count again.
    capture->speak(0.01f);
    for (int i = 0; i < 17; ++i) {
        capture->speak(0.0f);
    }
    // Seventeen silent chunks stay short of the 1.5 s threshold, so the recording is still open.
    EXPECT_EQ(phase(), Kind::listening) << "17 silent chunks are 1.45 s";
    capture->speak(0.0f);
    EXPECT_EQ(phase(), Kind::idle) << "the 18th reaches 1.5 s";
    EXPECT_EQ(insertion->inserted, QStringList{"слово"});
}

// Each row fails before recording starts, so the capture never runs and the engine is never
// warmed.
TEST_F(DictationTest, StartFailures) {
    const struct {
        const char* name;
        std::optional<bool> microphone;
        bool engineAvailable;
        std::optional<VoiceError> captureError;
        std::optional<VoiceError> expected; // none: the phase stays idle
    } cases[] = {
        {"never asked", std::nullopt, true, std::nullopt, std::nullopt},
        {"refused", false, true, std::nullopt, VoiceError::noMicrophone},
        {"no model", true, false, std::nullopt, VoiceError::modelMissing},
        {"capture refused", true, true, VoiceError::noMicrophone, VoiceError::noMicrophone},
        {"capture broken", true, true, VoiceError::captureFailed, VoiceError::captureFailed},
    };
    // Each row starts from a fresh controller and then sets the microphone, engine and capture
    // answers before the press.
    for (const auto& c : cases) {
        make();
        microphone = c.microphone;
        engine->available = c.engineAvailable;
        capture->startError = c.captureError;
        int asked = 0;
        dictation->onNeedsMicrophone = [&] { ++asked; };
        dictation->toggle(Dictation::Target::field);
        if (c.expected) {
            EXPECT_EQ(dictation->session().phase.error(), c.expected) << c.name;
        } else {
            EXPECT_EQ(phase(), Kind::idle) << c.name;
            EXPECT_TRUE(changes.isEmpty()) << c.name;
            EXPECT_EQ(asked, 1) << c.name;
        }
        EXPECT_FALSE(capture->recording) << c.name;
        EXPECT_EQ(engine->prepares, 0) << c.name;
    }
}

// With no engine at all the press is answered as a missing model.
TEST_F(DictationTest, EmptyEngineListMeansTheModelIsMissing) {
    make({}, false);
    dictation->toggle(Dictation::Target::field);
    EXPECT_EQ(dictation->session().phase.error(), VoiceError::modelMissing);
}

// Routing happens before capture starts, so no recording is made when no engine has the chosen
// kind.
TEST_F(DictationTest, RoutedKindWithoutAnEngineFails) {
    // A cloud preference while online routes to a kind no engine has: the press is answered.
    online = true;
    // Fields in order: insertion method, a flag, silence seconds, idle release seconds, preferred
    // kind.
    dictation->setSettings({InsertionMethod::clipboard, true, 1.5, 120, TranscriptionKind::cloud});
    dictation->toggle(Dictation::Target::field);
    EXPECT_EQ(dictation->session().phase.error(), VoiceError::noEngine);
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(capture->starts, 0);
}

// Each attempt that fails is answered, even when the one before failed the same way: the owner
// hears of it (the notch's notice, the notes page's line) with the attempt's target, and the log
// has a line for it.
TEST_F(DictationTest, EveryFailedAttemptIsAnnouncedAndLogged) {
    // Rows either fail at the press (speaks false) or record and then fail on recognition (speaks
    // true); each row is repeated for four attempts.
    const struct {
        const char* name;
        std::function<void()> arrange;
        bool speaks; // the attempt records before it fails
        VoiceError expected;
        const char* logged;
    } cases[] = {
        {"no model", [this] { engine->available = false; }, false, VoiceError::modelMissing,
         "нет модели распознавания"},
        {"microphone refused", [this] { microphone = false; }, false, VoiceError::noMicrophone,
         "нет доступа к микрофону"},
        {"capture broken", [this] { capture->startError = VoiceError::captureFailed; }, false,
         VoiceError::captureFailed, "запись не началась"},
        {"routed kind without an engine",
         [this] {
             // Set after make() inside arrange because make() rebuilds the controller with default
             // settings.
             online = true;
             dictation->setSettings(
                 {InsertionMethod::clipboard, true, 1.5, 120, TranscriptionKind::cloud});
         },
         false, VoiceError::noEngine, "распознавание недоступно"},
        {"blank text", [this] { engine->answer = TranscriptionOutcome::text(" "); }, true,
         VoiceError::notRecognized, "речь не распознана"},
        {"engine error",
         [this] { engine->answer = TranscriptionOutcome::failed(VoiceError::modelDamaged); }, true,
         VoiceError::modelDamaged, "модель не загружается"},
    };
    // The same target twice in a row checks that a repeated failure is announced again, and the
    // note target checks that the failure carries the attempt's own target.
    const Dictation::Target targets[] = {Dictation::Target::field, Dictation::Target::field,
                                         Dictation::Target::note, Dictation::Target::field};
    for (const auto& c : cases) {
        microphone = true;
        online = false;
        make();
        // A note callback is needed for the note attempt to start at all.
        dictation->setOnNote([](const QString&) { return true; });
        QList<Dictation::Target> announcedTargets;
        // Replaces the fixture's observer so the target at each failed announcement is recorded as
        // well.
        dictation->onChange = [&](const VoiceSession& session) {
            changes.append(session);
            if (session.phase.isFailed()) {
                announcedTargets.append(dictation->target());
            }
        };
        c.arrange();
        // Collects the log lines of the voice category from this row onward only.
        CategoryLog log("com.orvak.notch.voice");
        for (const Dictation::Target target : targets) {
            dictation->toggle(target);
            // Rows that fail on recognition must speak and toggle again so the recording reaches
            // the engine.
            if (c.speaks) {
                capture->speak(0.5f);
                dictation->toggle(target);
            }
            EXPECT_EQ(dictation->session().phase.error(), c.expected) << c.name;
        }
        EXPECT_EQ(announcedTargets,
                  QList<Dictation::Target>(std::begin(targets), std::end(targets)))
            << c.name;
        // Every attempt writes the same log line, so four attempts give four lines and repeats are
        // not merged.
        EXPECT_EQ(log.count(QStringLiteral("Диктовка не удалась: ") + QString::fromUtf8(c.logged)),
                  4)
            << c.name << "\n"
            << log.messages().join(QLatin1Char('\n')).toStdString();
    }
}

// Each row ends a recording without inserting text; the error depends on where it stopped.
TEST_F(DictationTest, EndingsWithoutText) {
    const struct {
        const char* name;
        float amplitude;
        std::optional<TranscriptionOutcome> answer;
        VoiceError expected;
    } cases[] = {
        {"only quiet samples", 0.005f, std::nullopt, VoiceError::tooQuiet},
        {"blank text", 0.5f, TranscriptionOutcome::text(" \n\t"), VoiceError::notRecognized},
        {"engine's own error", 0.5f, TranscriptionOutcome::failed(VoiceError::modelDamaged),
         VoiceError::modelDamaged},
        {"other engine error", 0.5f, TranscriptionOutcome::failed(std::nullopt),
         VoiceError::noEngine},
    };
    for (const auto& c : cases) {
        make();
        engine->answer = c.answer;
        speakAndStop(c.amplitude);
        EXPECT_EQ(dictation->session().phase.error(), c.expected) << c.name;
        EXPECT_TRUE(insertion->inserted.isEmpty()) << c.name;
        // Only in the too-quiet case is it known that nothing reached the engine.
        if (c.expected == VoiceError::tooQuiet) {
            EXPECT_TRUE(engine->transcribed.empty()) << c.name;
        }
    }
}

// The history entry is written before insertion is attempted, so a blocked insertion still leaves
// it.
TEST_F(DictationTest, InsertionErrorKeepsTheHistoryEntry) {
    engine->answer = TranscriptionOutcome::text("текст");
    insertion->error = VoiceError::insertionBlocked;
    speakAndStop();
    EXPECT_EQ(dictation->session().phase.error(), VoiceError::insertionBlocked);
    EXPECT_EQ(history.entries().size(), 1);
}

// A history that cannot be written holds no text back: it reaches the field as always, and the
// history keeps it in memory, marked unsaved.
TEST_F(DictationTest, AHistoryThatCannotBeWrittenStillLetsTheTextThrough) {
    // A folder made at the history file's own path makes every write to it fail with EISDIR.
    ASSERT_TRUE(QDir().mkpath(history.filePath()));
    engine->answer = TranscriptionOutcome::text("всё равно вставить");
    speakAndStop();
    EXPECT_EQ(phase(), Kind::idle);
    EXPECT_EQ(insertion->inserted, QStringList{"всё равно вставить"});
    ASSERT_EQ(history.entries().size(), 1);
    // The failed write is kept with its errno rather than dropped or retried silently.
    ASSERT_TRUE(history.unsaved().has_value());
    EXPECT_EQ(history.unsaved()->errorNumber, EISDIR);
}

// Note dictation depends on the note callback: without one it does not start, and a callback that
// returns false turns the end into noteFailed.
TEST_F(DictationTest, NoteTarget) {
    engine->answer = TranscriptionOutcome::text("заметка");
    // Without a note callback a note dictation does not start.
    dictation->toggle(Dictation::Target::note);
    EXPECT_EQ(phase(), Kind::idle);
    EXPECT_EQ(capture->starts, 0);

    QStringList notes;
    bool stores = true;
    dictation->setOnNote([&](const QString& text) {
        notes.append(text);
        return stores;
    });
    dictation->toggle(Dictation::Target::note);
    capture->speak(0.5f);
    // Ending with the field target still finishes into the note, because the target chosen at the
    // start is kept.
    dictation->toggle(Dictation::Target::field);
    EXPECT_EQ(notes, QStringList{"заметка"});
    EXPECT_TRUE(insertion->inserted.isEmpty());
    EXPECT_EQ(phase(), Kind::idle);

    stores = false;
    dictation->toggle(Dictation::Target::note);
    capture->speak(0.5f);
    dictation->toggle(Dictation::Target::note);
    EXPECT_EQ(dictation->session().phase.error(), VoiceError::noteFailed);
    // The refused note still adds a history entry, so both dictations are there.
    EXPECT_EQ(history.entries().size(), 2);
}

// A note press during a field recording ends that recording, and the text still goes to the field.
TEST_F(DictationTest, NoteToggleWhileListeningToAFieldEndsItIntoTheField) {
    engine->answer = TranscriptionOutcome::text("в поле");
    dictation->setOnNote([](const QString&) { return true; });
    dictation->toggle(Dictation::Target::field);
    capture->speak(0.5f);
    dictation->toggle(Dictation::Target::note);
    EXPECT_EQ(insertion->inserted, QStringList{"в поле"});
    EXPECT_EQ(dictation->target(), Dictation::Target::field);
}

TEST_F(DictationTest, ClearingTheNoteCallbackCancelsANoteDictation) {
    // No answer leaves the transcription pending in the engine, so the controller stays in
    // recognizing.
    engine->answer = std::nullopt;
    dictation->setOnNote([](const QString&) { return true; });
    dictation->toggle(Dictation::Target::note);
    capture->speak(0.5f);
    dictation->toggle(Dictation::Target::note);
    ASSERT_EQ(phase(), Kind::recognizing);
    // Clearing the callback during a note recognition cancels it: the phase returns to idle and
    // the engine's cancel token is set.
    dictation->setOnNote(nullptr);
    EXPECT_EQ(phase(), Kind::idle);
    ASSERT_EQ(engine->pendingTranscribe.size(), 1);
    EXPECT_TRUE(engine->transcribeCancels.first().isCancelled());
}

// The pending transcription is answered only after cancel, to show that a late answer is dropped
// without a field insert, a history entry or an announcement.
TEST_F(DictationTest, CancelWhileRecognizingDropsTheLateText) {
    engine->answer = std::nullopt;
    speakAndStop();
    ASSERT_EQ(phase(), Kind::recognizing);
    // A hot key press during recognition is ignored rather than starting or cancelling anything.
    dictation->toggle(Dictation::Target::field);
    EXPECT_EQ(phase(), Kind::recognizing) << "the hot key waits while recognising";
    dictation->cancel();
    EXPECT_EQ(phase(), Kind::idle);
    const int announced = changes.size();
    engine->finishTranscribe(TranscriptionOutcome::text("поздно"));
    EXPECT_EQ(phase(), Kind::idle);
    EXPECT_TRUE(insertion->inserted.isEmpty());
    EXPECT_TRUE(history.entries().isEmpty());
    // The late answer announced nothing new.
    EXPECT_EQ(changes.size(), announced);
}

TEST_F(DictationTest, RecognitionWaitsForTheWarmUp) {
    // No prepare answer leaves the warm-up pending, so recognition is held back even though the
    // recording has ended.
    engine->prepareAnswer = std::nullopt;
    engine->answer = TranscriptionOutcome::text("готово");
    speakAndStop();
    EXPECT_TRUE(engine->transcribed.empty());
    EXPECT_EQ(phase(), Kind::recognizing);
    // A failed warm-up is ignored: the transcription reports for itself.
    engine->finishPrepare(TranscriptionOutcome::failed(VoiceError::modelDamaged));
    EXPECT_EQ(engine->transcribed.size(), 1u);
    EXPECT_EQ(insertion->inserted, QStringList{"готово"});
}

// The capture's length cap ends the recording just like a second toggle.
TEST_F(DictationTest, LimitEndsTheRecording) {
    engine->answer = TranscriptionOutcome::text("длинно");
    dictation->toggle(Dictation::Target::field);
    capture->speak(0.5f);
    capture->reachLimit();
    EXPECT_EQ(insertion->inserted, QStringList{"длинно"});
    // A second cap report after the end changes nothing.
    capture->reachLimit();
    EXPECT_EQ(phase(), Kind::idle);
}

// A level report during listening is carried in the phase; after cancel, levels do not bring
// listening back.
TEST_F(DictationTest, LevelsShowWhileListening) {
    dictation->toggle(Dictation::Target::field);
    capture->level(0.4f);
    EXPECT_EQ(dictation->session().phase, VoicePhase::listening(0.4f));
    dictation->cancel();
    capture->level(0.7f);
    EXPECT_EQ(phase(), Kind::idle);
}

// Idle time for releasing the model counts only on the monotonic clock, from the end of the last
// dictation; here the limit is 120 seconds.
TEST_F(DictationTest, IdleReleaseOnTheMonotonicClock) {
    engine->answer = TranscriptionOutcome::text("раз");
    speakAndStop();
    ASSERT_TRUE(dictation->isModelLoaded());
    // Setting the wall clock back or forward does not count as idle time.
    clock.setNow(clock.now() + 100'000);
    EXPECT_FALSE(dictation->tick());
    clock.setNow(clock.now() - 200'000);
    EXPECT_FALSE(dictation->tick());
    // 119.9 s of monotonic time stays short of the 120 s limit, and 0.1 s more reaches it.
    clock.advance(119.9);
    EXPECT_FALSE(dictation->tick());
    clock.advance(0.1);
    EXPECT_TRUE(dictation->tick());
    EXPECT_EQ(engine->releases, 1);
    EXPECT_FALSE(dictation->isModelLoaded());
    // tick() returns true only on the tick that releases; once released, later ticks do nothing.
    EXPECT_FALSE(dictation->tick());
    EXPECT_EQ(engine->releases, 1);
}

// While a failure is shown the idle countdown does not run, even after 10,000 s.
TEST_F(DictationTest, NoReleaseWhileFailed) {
    engine->answer = TranscriptionOutcome::text("   ");
    speakAndStop();
    ASSERT_TRUE(dictation->session().phase.isFailed());
    clock.advance(10'000);
    EXPECT_FALSE(dictation->tick());
    EXPECT_EQ(engine->releases, 0);
}

// The completion is taken out of the engine and called after the controller is gone; it must not
// reach the history.
TEST_F(DictationTest, DestroyedControllerIgnoresLateAnswers) {
    engine->answer = std::nullopt;
    speakAndStop();
    ASSERT_EQ(engine->pendingTranscribe.size(), 1);
    auto done = engine->pendingTranscribe.takeFirst();
    dictation.reset();
    done(TranscriptionOutcome::text("никому"));
    EXPECT_TRUE(history.entries().isEmpty());
}
