/*
 * Checks how AppModel passes user commands on: each operation calls its optional handler with the
 * argument unchanged, and without a handler it changes only the model's own state. Also checks
 * volume clamping, the rule that only web links are opened, how voice sessions show as activity
 * and on the notes page, and dictation history edits. Also covers the single-slot undo for removed
 * notes and NoteStore's normalization rules.
 */
#include "ModelFixture.h"
#include "NotchCore/Notes/NoteStore.h"
#include "QtPrinters.h"

#include <QSignalSpy>

#include <cmath>
#include <limits>

using namespace quillmere;
using quillmere::test::ModelTest;

namespace {

// The note is created and updated at the same time, under a fresh random id.
Note note(const char* text, Date updated) {
    return Note(QUuid::createUuid(), QString::fromUtf8(text), updated, updated);
}

} // namespace

// None of these calls may fail without a handler. Volume and mute still change locally, copying
// reports false and dictation is not offered.
TEST_F(ModelTest, WithoutHandlersTheOperationsOnlyChangeTheModelsOwnState) {
    model.send(MediaCommand::next());
    model.setWiFi(false);
    model.open(QUrl(QStringLiteral("https://example.com")));
    model.openSettings();
    model.toggleDictation();
    model.cancelDictation();
    model.performVoiceModel(ModelCard::Action::download);
    model.openNote(std::nullopt);
    model.dictateNote();
    model.retryNotes();

    model.setVolume(0.3f);
    model.toggleMute();
    EXPECT_FLOAT_EQ(model.volume().level, 0.3f);
    EXPECT_TRUE(model.volume().isMuted);
    EXPECT_FALSE(model.copyDictation(DictationEntry{QUuid::createUuid(), {}, 0, {}}));
    EXPECT_FALSE(model.canDictate());
}

TEST_F(ModelTest, CommandsReachTheirHandlersUnchanged) {
    QList<MediaCommand::Kind> commands;
    QList<bool> wifi;
    QList<ModelCard::Action> actions;
    QList<std::optional<QUuid>> opened;
    int toggles = 0;
    int cancels = 0;
    int settings = 0;
    model.mediaCommandHandler = [&](const MediaCommand& c) { commands.append(c.kind); };
    model.wifiHandler = [&](bool on) { wifi.append(on); };
    model.voiceModelHandler = [&](ModelCard::Action a) { actions.append(a); };
    model.noteOpenHandler = [&](const std::optional<QUuid>& id) { opened.append(id); };
    model.voiceToggleHandler = [&] { ++toggles; };
    model.voiceCancelHandler = [&] { ++cancels; };
    model.openSettingsHandler = [&] { ++settings; };
    const QUuid id = QUuid::createUuid();

    model.send(MediaCommand::seek(12));
    model.send(MediaCommand::toggleLike());
    model.setWiFi(true);
    model.performVoiceModel(ModelCard::Action::redownload);
    model.openNote(id);
    model.openNote(std::nullopt);
    model.toggleDictation();
    model.cancelDictation();
    model.openSettings();

    EXPECT_EQ(commands, (QList{MediaCommand::Kind::seek, MediaCommand::Kind::toggleLike}));
    EXPECT_EQ(wifi, QList{true});
    EXPECT_EQ(actions, QList{ModelCard::Action::redownload});
    EXPECT_EQ(opened, (QList<std::optional<QUuid>>{id, std::nullopt}));
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(settings, 1);
    // With the handlers set, the model offers dictation.
    EXPECT_TRUE(model.canDictate());
    // setWiFi only forwards the wish. The shown network stays what a fresh model shows until a new
    // reading arrives.
    EXPECT_EQ(model.network(), makeModel()->network()) << "Wi-Fi is left to the next reading";
}

// Levels are clamped to 0…1, and NaN counts as 0. A nonzero level clears mute (0.3 while muted
// leaves it unmuted), while 0 keeps it. Each call emits volumeChanged exactly once and hands the
// stored value, not the requested one, to the handler.
TEST_F(ModelTest, VolumeLevelsAreClampedShownAtOnceAndPassedOn) {
    struct Case {
        float level;
        bool mutedBefore;
        float stored;
        bool mutedAfter;
    };
    const QList<Case> cases{
        {1.7f, false, 1.0f, false},
        {-0.2f, true, 0.0f, true},
        {0.3f, true, 0.3f, false},
        {0.0f, true, 0.0f, true},
        {std::numeric_limits<float>::quiet_NaN(), false, 0.0f, false},
    };
    QList<float> passed;
    model.volumeHandler = [&](float level) { passed.append(level); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        // The mute state is set before the spy is made, so this change is not counted as the one
        // signal per setVolume call.
        model.modifyVolume([&](VolumeInfo& v) { v.isMuted = c.mutedBefore; });
        QSignalSpy spy(&model, &AppModel::volumeChanged);

        model.setVolume(c.level);

        EXPECT_EQ(model.volume().level, c.stored);
        EXPECT_EQ(model.volume().isMuted, c.mutedAfter);
        EXPECT_EQ(passed.takeLast(), c.stored);
        EXPECT_EQ(spy.count(), 1);
    }
}

// Starting unmuted, two toggles pass true and then false, and the model ends unmuted again.
TEST_F(ModelTest, MuteTogglesPassTheNewState) {
    QList<bool> passed;
    model.muteHandler = [&](bool muted) { passed.append(muted); };
    model.toggleMute();
    model.toggleMute();
    EXPECT_EQ(passed, (QList{true, false}));
    EXPECT_FALSE(model.volume().isMuted);
}

// The first request marks the name as asked even with no handler, so a handler added later on the
// same model is never called. A fresh model calls its handler once for two requests.
TEST_F(ModelTest, TheNetworkNameIsAskedForAtMostOncePerRun) {
    model.requestNetworkNameAccess();
    EXPECT_TRUE(model.askedNetworkName()) << "asking without a handler still counts";

    int asked = 0;
    model.requestNetworkName = [&] { ++asked; };
    model.requestNetworkNameAccess();
    EXPECT_EQ(asked, 0);

    auto fresh = makeModel();
    fresh->requestNetworkName = [&] { ++asked; };
    fresh->requestNetworkNameAccess();
    fresh->requestNetworkNameAccess();
    EXPECT_EQ(asked, 1);
}

TEST_F(ModelTest, OnlyWebLinksAreOpened) {
    QList<QUrl> opened;
    model.openURLHandler = [&](const QUrl& url) { opened.append(url); };
    const QList<QString> refused{
        QStringLiteral("file:///etc/passwd"), QStringLiteral("javascript:alert(1)"),
        QStringLiteral("smb://server/share"), QStringLiteral("x-scheme-handler://run"),
        QStringLiteral("https:no-host"),      QString(),
    };
    for (const QString& text : refused) {
        model.open(QUrl(text));
    }
    model.open(QUrl(QStringLiteral("https://meet.example.com/abc")));
    model.open(QUrl(QStringLiteral("HTTP://example.org/")));

    EXPECT_EQ(opened, (QList{QUrl(QStringLiteral("https://meet.example.com/abc")),
                             QUrl(QStringLiteral("HTTP://example.org/"))}));
}

// A listening session becomes the voice activity and marks the model as dictating.
TEST_F(ModelTest, DictationSessionsShowAsTheVoiceActivity) {
    const VoiceSession listening(VoicePhase::listening(0.4f));
    model.apply(listening, Dictation::Target::field);
    EXPECT_EQ(model.voice(), listening);
    EXPECT_TRUE(model.isDictating());
    ASSERT_TRUE(model.activity());
    EXPECT_EQ(model.activity()->kind(), NotchActivity::Kind::voice);

    // A failure is a short notice that replaces the listening phase and its memory.
    model.apply(VoiceSession(VoicePhase::failed(VoiceError::tooQuiet)), Dictation::Target::field);
    EXPECT_EQ(model.activity(), NotchActivity::voice(VoicePhase::failed(VoiceError::tooQuiet)));
    // The failure notice is gone after 4 seconds of scheduler time.
    scheduler.advance(4);
    EXPECT_FALSE(model.activity());

    model.apply(listening, Dictation::Target::note);
    QSignalSpy target(&model, &AppModel::voiceTargetChanged);
    // Ending a note session with an idle one keeps the same target, so voiceTargetChanged is not
    // emitted, and the activity and dictating flag clear.
    model.apply(VoiceSession(), Dictation::Target::note);
    EXPECT_EQ(target.count(), 0);
    EXPECT_FALSE(model.activity());
    EXPECT_FALSE(model.isDictating());
}

// Note dictation counts only for listening into a note. Toggling is blocked while field dictation
// is listening or recognizing, while text is being inserted into a note, and when there is no note
// handler. Only a note failure shows as the notes page's error, and noteFailed is not shown there.
// The notes page's phase mirrors the session only when the target is a note.
TEST_F(ModelTest, TheNotesPageSeesOnlyDictationIntoNotes) {
    struct Case {
        const char* name;
        VoicePhase phase;
        Dictation::Target target;
        bool hasHandler;
        bool dictatingNote;
        bool canToggle;
        std::optional<VoiceError> error;
    };
    using T = Dictation::Target;
    const QList<Case> cases{
        {"idle", VoicePhase::idle(), T::field, true, false, true, std::nullopt},
        {"field listening", VoicePhase::listening(0.2f), T::field, true, false, false,
         std::nullopt},
        {"field recognizing", VoicePhase::recognizing(), T::field, true, false, false,
         std::nullopt},
        {"field failed", VoicePhase::failed(VoiceError::offline), T::field, true, false, true,
         std::nullopt},
        {"note listening", VoicePhase::listening(0.2f), T::note, true, true, true, std::nullopt},
        {"note inserting", VoicePhase::inserting(), T::note, true, false, false, std::nullopt},
        {"note failed", VoicePhase::failed(VoiceError::offline), T::note, true, false, true,
         VoiceError::offline},
        {"note not stored", VoicePhase::failed(VoiceError::noteFailed), T::note, true, false, true,
         std::nullopt},
        {"notes module off", VoicePhase::idle(), T::note, false, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null handler stands for the notes module being off.
        model.setVoiceNoteHandler(c.hasHandler ? std::function<void()>([] {}) : nullptr);
        model.apply(VoiceSession(c.phase), c.target);
        EXPECT_EQ(model.isDictatingNote(), c.dictatingNote);
        EXPECT_EQ(model.canToggleNoteDictation(), c.canToggle);
        EXPECT_EQ(model.noteVoiceError(), c.error);
        EXPECT_EQ(model.noteVoicePhase(), c.target == T::note ? c.phase : VoicePhase::idle());
    }
}

// The list starts with `first` twice. Without a handler, removing its id drops both copies
// locally. With a handler set, even an unknown id is forwarded, copying returns the handler's
// answer, and clearing empties the list and calls the handler once.
TEST_F(ModelTest, DictationHistoryEditsShowAtOnceAndReachTheStore) {
    const DictationEntry first{QUuid::createUuid(), QStringLiteral("раз"), 0,
                               QStringLiteral("local")};
    const DictationEntry second{QUuid::createUuid(), QStringLiteral("два"), 1,
                                QStringLiteral("local")};
    model.setDictation({first, second, first});
    QList<QUuid> removed;
    int cleared = 0;

    model.removeDictation(first.id);
    EXPECT_EQ(model.dictation(), QList{second});

    model.dictationRemoveHandler = [&](const QUuid& id) { removed.append(id); };
    model.dictationClearHandler = [&] { ++cleared; };
    model.dictationCopyHandler = [&](const DictationEntry& entry) { return entry == second; };
    const QUuid unknown = QUuid::createUuid();
    model.removeDictation(unknown);
    EXPECT_EQ(removed, QList{unknown});
    EXPECT_TRUE(model.copyDictation(second));
    EXPECT_FALSE(model.copyDictation(first));

    model.clearDictation();
    EXPECT_TRUE(model.dictation().isEmpty());
    EXPECT_EQ(cleared, 1);
}

// Removing an unknown note calls nothing and keeps no undo. After `older` and then `newer` are
// removed, only `newer` can be restored. A second restore finds nothing and does nothing.
TEST_F(ModelTest, RemovingNotesKeepsOnlyTheLastOneForUndo) {
    const Note older = note("Старая", 100);
    const Note newer = note("Новая", 200);
    model.setNotes({newer, older});
    QList<QUuid> removed;
    QList<Note> restored;
    model.noteRemoveHandler = [&](const QUuid& id) { removed.append(id); };
    model.noteRestoreHandler = [&](const Note& n) { restored.append(n); };

    model.removeNote(QUuid::createUuid());
    EXPECT_TRUE(removed.isEmpty()) << "an unknown note calls nothing";
    EXPECT_FALSE(model.removedNote());

    model.removeNote(older.id);
    model.removeNote(newer.id);
    EXPECT_TRUE(model.notes().isEmpty());
    EXPECT_EQ(removed, (QList{older.id, newer.id}));
    EXPECT_EQ(model.removedNote(), newer);

    model.restoreNote();
    model.restoreNote();
    EXPECT_EQ(model.notes(), QList{newer});
    EXPECT_EQ(restored, QList{newer});
    EXPECT_FALSE(model.removedNote());
}

// The id now belongs to a recreated note, so the list and notesChanged stay untouched, yet the
// store's handler is still called once.
TEST_F(ModelTest, RestoringANoteThatWasRecreatedLeavesTheListButTellsTheStore) {
    const Note original = note("Текст", 100);
    model.setNotes({original});
    model.removeNote(original.id);
    const Note recreated(original.id, QStringLiteral("Другой текст"), 300, std::nullopt);
    model.setNotes({recreated});
    int restores = 0;
    model.noteRestoreHandler = [&](const Note&) { ++restores; };
    QSignalSpy spy(&model, &AppModel::notesChanged);

    model.restoreNote();

    EXPECT_EQ(model.notes(), QList{recreated});
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(restores, 1);
}

// `b` (updated 200) goes back between `a` (300) and `c` (100).
TEST_F(ModelTest, ARestoredNoteReturnsToItsPlaceAmongTheNewestFirst) {
    const Note a = note("А", 300);
    const Note b = note("Б", 200);
    const Note c = note("В", 100);
    model.setNotes({a, b, c});

    model.removeNote(b.id);
    model.restoreNote();
    EXPECT_EQ(model.notes(), (QList{a, b, c}));

    model.removeNote(a.id);
    // After forgetRemovedNote there is nothing left to restore, so `a` stays removed.
    model.forgetRemovedNote();
    model.restoreNote();
    EXPECT_EQ(model.notes(), (QList{b, c}));
}

// A second text under an id the file repeats is the user's too: it stays, under an id of its own.
TEST(NoteStoreRules, NormalizingDropsBlankNotesSortsNewestFirstAndKeepsOneNotePerId) {
    // The two fixed ids only need `lower` to sort before `shared`, to test the last tie-break.
    const QUuid shared =
        QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-00000000000b}"));
    const QUuid lower = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-00000000000a}"));
    const Note blank(QUuid::createUuid(), QStringLiteral(" \n\t "), 500, std::nullopt);
    const Note stale(shared, QStringLiteral("старая правка"), 10, 20);
    const Note fresh(shared, QStringLiteral("новая правка"), 10, 40);
    const Note tieLater(QUuid::createUuid(), QStringLiteral("позже создана"), 30, 40);
    const Note tieByID(lower, QStringLiteral("та же минута"), 10, 40);

    // The blank note is dropped. `tieLater` leads because it has the same update time 40 but was
    // created later (30). `tieByID` comes before `fresh` because both share created 10 and updated
    // 40, and its id is lower. Of the two notes under `shared`, the one updated later keeps the
    // id, and `stale` (updated 20) goes last under a new id with its text and times intact.
    const QList<Note> normalized = NoteStore::normalized({blank, stale, tieByID, fresh, tieLater});
    ASSERT_EQ(normalized.size(), 4);
    EXPECT_EQ(normalized.first(3), (QList{tieLater, tieByID, fresh}));
    const Note& kept = normalized.last();
    EXPECT_NE(kept.id, shared);
    EXPECT_EQ(kept.text, stale.text);
    EXPECT_EQ(kept.created, stale.created);
    EXPECT_EQ(kept.updated, stale.updated);
    // Restoring a blank note yields nothing.
    EXPECT_TRUE(NoteStore::restored(blank, {}).isEmpty());
}
