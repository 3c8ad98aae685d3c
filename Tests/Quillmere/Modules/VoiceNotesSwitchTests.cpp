/*
 * Tests for the switches that turn the voice and notes modules on and off, run against fakes the
 * test drives by hand: a dictation controller, its history, a speech model downloader, a note
 * store and a note editor. Services builds new fakes whenever a switch asks for them and keeps raw
 * pointers to the latest ones, so a test can reach into fakes the switch now owns. Each test turns
 * a switch on with set(true, services), then calls the fakes' stored callbacks or the model's
 * handlers, and checks what the model shows. Turning the switch off should leave the model as if
 * the module had never been on. NotesSwitchTest adds a NotesSwitch to the voice fixture, so both
 * switches share one model and one Services.
 */
#include "CategoryLog.h"
#include "LastWriteCases.h"
#include "ModelHarness.h"
#include "QtPrinters.h"

#include "NotchCore/Notes/NoteStorage.h"
#include "NotchCore/Voice/DictationController.h"
#include "NotchCore/Voice/DictationHistory.h"
#include "NotchCore/Voice/SpeechModelDownloader.h"
#include "Quillmere/ModuleServices.h"
#include "Quillmere/NotesSwitch.h"
#include "Quillmere/VoiceSwitch.h"

#include <QFile>
#include <QTemporaryDir>

#include "NoModuleServices.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <utility>

using namespace quillmere;

namespace {

// Records every call instead of dictating: toggles keeps each target asked for, and onNote keeps
// the callback the notes switch installs, so a test can hand it a text as a finished note
// dictation would.
class FakeDictation final : public DictationController {
public:
    void toggle(Dictation::Target value) override { toggles.append(value); }
    void cancel() override { ++cancels; }
    // Counts the call and reports false every time.
    bool tick() override {
        ++ticks;
        return false;
    }
    // Returns current, which is field unless a test changes it; the voice toggle test expects that
    // target.
    Dictation::Target target() const override { return current; }
    void setOnNote(std::function<bool(const QString&)> value) override {
        onNote = std::move(value);
    }

    QList<Dictation::Target> toggles;
    int cancels = 0, ticks = 0;
    Dictation::Target current = Dictation::Target::field;
    std::function<bool(const QString&)> onNote;
};

// An in-memory dictation history. Each write it offers (remove, clear, retry) ends in joinOnWrite,
// so the list after a write holds the caller's change plus whatever othersWrote held, as a store
// that merges another session's entries would.
class FakeHistory final : public DictationHistory {
public:
    QList<DictationEntry> entries() const override { return list; }
    void remove(const QUuid& id) override {
        list.removeIf([&](const DictationEntry& entry) { return entry.id == id; });
        joinOnWrite();
    }
    void clear() override {
        list.clear();
        joinOnWrite();
    }
    std::optional<UnreadableFile> unreadable() const override { return unreadableFile; }
    std::optional<FileProblem::Failure> unsaved() const override { return failure; }
    // The counter lives behind a shared pointer. The failure clears only when retryWorks is set;
    // otherwise the history stays unsaved. Either way the write still joins othersWrote.
    void retry() override {
        ++*retries;
        if (retryWorks) {
            failure.reset();
        }
        joinOnWrite();
    }
    // Only keeps the callback. A test calls onRetried itself to stand for one of the store's own
    // retries that went through.
    void whenRetried(std::function<void()> done) override { onRetried = std::move(done); }
    QList<DictationEntry> list;
    std::optional<UnreadableFile> unreadableFile;
    std::optional<FileProblem::Failure> failure;
    bool retryWorks = false;
    // Counted where the test looks, also once the history has gone.
    std::shared_ptr<int> retries = std::make_shared<int>(0);
    std::function<void()> onRetried;
    // What the next write finds another session wrote meanwhile, and joins.
    QList<DictationEntry> othersWrote;

private:
    // std::exchange empties othersWrote as it appends, so foreign entries join once. With
    // othersWrote = {theirs}, the next write adds theirs and any later write adds nothing.
    void joinOnWrite() { list.append(std::exchange(othersWrote, {})); }
};

// A download that the test finishes by hand.
class FakeDownloader final : public SpeechModelDownloader {
public:
    // Starts nothing. The callbacks wait until the test calls onProgress or finish.
    void download(std::function<void(double)> progress, Done done) override {
        downloading = true;
        onProgress = std::move(progress);
        onDone = std::move(done);
    }
    // Counts both locally and through cancelCount. The outside count can still be read after the
    // switch has destroyed this downloader.
    void cancel() override {
        ++cancels;
        if (cancelCount) {
            ++*cancelCount;
        }
        downloading = false;
    }
    // On success the files are gone again: one file missing and hasFiles false. done runs before
    // remove returns, with removeError or with nothing, so the switch learns the outcome at once.
    void remove(Done done) override {
        ++removals;
        if (!removeError) {
            missing = {QStringLiteral("encoder.onnx")};
            files = false;
        }
        done(removeError);
    }
    bool isDownloading() const override { return downloading; }
    bool supportsHardware() const override { return supported; }
    QStringList missingFiles() const override { return missing; }
    QStringList refusedFiles() const override { return refused; }
    bool hasFiles() const override { return files; }

    // Only a success fills the model: missing empties and files turns true. After a failed finish
    // the state stays as it was. That is why a redownload whose removal took the files reports
    // failed with no files on disk.
    void finish(std::optional<ModelDownloadError> error = std::nullopt) {
        downloading = false;
        if (!error) {
            missing.clear();
            files = true;
        }
        onDone(error);
    }

    bool downloading = false;
    bool supported = true;
    // A new downloader starts with a file missing and no files, which the model shows as absent.
    QStringList missing{QStringLiteral("encoder.onnx")};
    QStringList refused;
    bool files = false;
    std::optional<ModelDownloadError> removeError;
    int cancels = 0, removals = 0;
    int* cancelCount = nullptr;
    std::function<void(double)> onProgress;
    Done onDone;
};

// An in-memory note store. put replaces a note by id and adds it at the front only when its text
// is not blank. With failing set, put leaves the list alone and only marks the store unsaved.
class FakeNotes final : public NoteStorage {
public:
    QList<Note> notes() const override { return list; }
    bool hasUnsaved() const override { return unsaved; }
    std::optional<Note> note(const QUuid& id) const override {
        for (const Note& note : list) {
            if (note.id == id) {
                return note;
            }
        }
        return std::nullopt;
    }
    // Example: put(id, "  ", at) removes the note with that id and adds nothing, still returning
    // saved.
    Outcome put(const QUuid& id, const QString& text, Date at) override {
        if (failing) {
            unsaved = true;
            return Outcome::failed;
        }
        list.removeIf([&](const Note& note) { return note.id == id; });
        if (!text.trimmed().isEmpty()) {
            list.prepend(Note{id, text, at, at});
        }
        return Outcome::saved;
    }
    // Records the base text the edit grew from, then saves exactly as put does.
    Outcome putEdited(const QUuid& id, const QString& text, const QString& base, Date at) override {
        bases << base;
        return put(id, text, at);
    }
    Outcome restore(const Note& note) override {
        list.append(note);
        return Outcome::saved;
    }
    // Reports saved only when a write was pending and retryWorks is set. A pending write that
    // still fails reports failed, and with nothing pending it reports unchanged.
    Outcome retry() override {
        ++retries;
        if (retryCount) {
            ++*retryCount;
        }
        if (retryWorks && unsaved) {
            unsaved = false;
            return Outcome::saved;
        }
        return unsaved ? Outcome::failed : Outcome::unchanged;
    }
    std::optional<QString> unreadableFile() const override { return unreadable; }
    bool unreadableSetAside() const override { return setAside; }
    bool unreadableWasOthersVersion() const override { return othersVersion; }
    int readError() const override { return readErrorNumber; }
    int writeError() const override { return writeErrorNumber; }

    QList<Note> list;
    // The texts the editor's writes said they grew from.
    QStringList bases;
    std::optional<QString> unreadable;
    bool setAside = false;
    bool othersVersion = false;
    int readErrorNumber = 0, writeErrorNumber = 0;
    bool unsaved = false;
    bool retryWorks = false;
    bool failing = false;
    int retries = 0;
    int* retryCount = nullptr;
};

// Logs the name of each call into a list owned by Services and stores the last error pair there.
// Both references must outlive the editor.
class FakeEditor final : public NoteEditor {
public:
    FakeEditor(QStringList& log, std::pair<int, int>& errors) : log_(log), errors_(errors) {}
    void open(const std::optional<QUuid>& id) override {
        log_ << (id ? QStringLiteral("open") : QStringLiteral("new"));
    }
    void discard(const QUuid&) override { log_ << QStringLiteral("discard"); }
    void flush() override { log_ << QStringLiteral("flush"); }
    void close() override { log_ << QStringLiteral("close"); }
    // Keeps the pair as (write error number, read error number).
    void setWriteError(const FileProblem::Failure& write, int readError) override {
        errors_ = {write.errorNumber, readError};
    }

private:
    QStringList& log_;
    std::pair<int, int>& errors_;
};

// Hands out fakes and keeps pointers to the latest ones.
class Services final : public test::NoModuleServices {
public:
    // With hasVoice false, no module is returned. Otherwise every call builds a new history,
    // dictation and downloader and repoints the members at them, so a test always reaches the ones
    // the switch currently holds.
    std::optional<Voice> makeVoice() override {
        if (!hasVoice) {
            return std::nullopt;
        }
        Voice voice;
        auto history = std::make_unique<FakeHistory>();
        // The history starts with one entry, so an enabled module shows one dictation.
        history->list = {DictationEntry{QUuid::createUuid(), QStringLiteral("привет"), 1, {}}};
        history->unreadableFile = unreadableHistory;
        this->history = history.get();
        auto dictationFake = std::make_unique<FakeDictation>();
        auto downloaderFake = std::make_unique<FakeDownloader>();
        dictation = dictationFake.get();
        downloader = downloaderFake.get();
        // Points at a counter in Services, so the cancel that switching off causes is still
        // countable once the downloader is destroyed.
        downloader->cancelCount = &cancelledDownloads;
        voice.history = std::move(history);
        voice.dictation = std::move(dictationFake);
        voice.downloader = std::move(downloaderFake);
        // Captures this: the copied texts land in Services, which outlives the switch in every
        // fixture here.
        voice.copyText = [this](const QString& text) {
            copied << text;
            return true;
        };
        // The fake engine is never available.
        voice.engineAvailable = [] { return false; };
        return voice;
    }

    // Always returns a module. The store starts with one note, and makeEditor saves the write and
    // text callbacks the switch hands the editor, so tests can call them as the editor would.
    std::optional<Notes> makeNotes() override {
        Notes notes;
        auto store = std::make_unique<FakeNotes>();
        this->store = store.get();
        // Like cancelCount, this counts retries in a place that outlives the store.
        store->retryCount = &storeRetries;
        store->list = {Note{QUuid::createUuid(), QStringLiteral("список"), 5, 5}};
        notes.store = std::move(store);
        notes.makeEditor = [this](NoteEditor::Write write, NoteEditor::Text text) {
            this->write = std::move(write);
            this->text = std::move(text);
            return std::make_unique<FakeEditor>(editorLog, editorErrors);
        };
        return notes;
    }

    bool hasVoice = true;
    // What the next history could not read.
    std::optional<UnreadableFile> unreadableHistory;
    FakeHistory* history = nullptr;
    FakeDictation* dictation = nullptr;
    FakeDownloader* downloader = nullptr;
    FakeNotes* store = nullptr;
    QStringList copied, editorLog;
    // The write and read error numbers the editor was last told.
    std::pair<int, int> editorErrors;
    int cancelledDownloads = 0, storeRetries = 0;
    NoteEditor::Write write;
    NoteEditor::Text text;
};

class VoiceSwitchTest : public ::testing::Test {
protected:
    test::ModelHarness harness{700'000'000};
    AppModel& model = harness.model;
    // Members are destroyed in reverse order, so the switch goes before services, whose lists and
    // counters the fakes and callbacks point into.
    Services services;
    VoiceSwitch voice{model};
};

// Checks that turning on wires the model to the fake, that a second turning on keeps the same
// controller, and that turning off undoes all of it.
TEST_F(VoiceSwitchTest, OnWiresDictationIntoTheModelAndOffResetsIt) {
    voice.set(true, services);
    voice.set(true, services); // idempotent: the same controller stays
    ASSERT_NE(voice.dictation(), nullptr);
    EXPECT_EQ(voice.dictation(), services.dictation);
    EXPECT_TRUE(model.canDictate());
    EXPECT_EQ(model.dictation().size(), 1);
    // Absent because the fake downloader starts with a file missing and no files.
    EXPECT_EQ(model.voiceModel(), ModelCard::Status::absent());

    // The toggle handler reaches the fake with its current target, field.
    model.voiceToggleHandler();
    EXPECT_EQ(services.dictation->toggles, QList{Dictation::Target::field});
    EXPECT_TRUE(model.dictationCopyHandler(model.dictation().first()));
    EXPECT_EQ(services.copied, QStringList{QStringLiteral("привет")});

    // Drives a phase change the way the controller would and expects the model to follow it.
    services.dictation->onChange(VoiceSession(VoicePhase::recognizing()));
    EXPECT_EQ(model.voice().phase, VoicePhase::recognizing());

    voice.set(false, services);
    EXPECT_EQ(voice.dictation(), nullptr);
    EXPECT_FALSE(model.canDictate());
    EXPECT_TRUE(model.dictation().isEmpty());
    EXPECT_EQ(model.voice().phase, VoicePhase::idle());
    EXPECT_EQ(model.voiceModel(), ModelCard::Status::off());
}

// The page says why the history is empty from the model, which follows the store's file
// through every change that has the store look at it again.
TEST_F(VoiceSwitchTest, TheModelKnowsWhyTheHistoryCouldNotBeRead) {
    // EISDIR: the history's path was a folder, so it could not be read as a file.
    const UnreadableFile folder{QStringLiteral("/data/Quillmere/dictation.json"), false, EISDIR};
    services.unreadableHistory = folder;
    voice.set(true, services);
    EXPECT_EQ(model.unreadableDictation(), std::optional(folder));

    // The folder was taken away: a removal wrote the history again.
    services.history->unreadableFile.reset();
    model.removeDictation(model.dictation().first().id);
    EXPECT_EQ(model.unreadableDictation(), std::nullopt);

    // A folder came back before a dictation, and then before a clearing went away again.
    services.history->unreadableFile = folder;
    // A dictated text makes the switch look at the history again, so the folder shows once more.
    services.dictation->onText(QStringLiteral("снова"));
    EXPECT_EQ(model.unreadableDictation(), std::optional(folder));
    services.history->unreadableFile.reset();
    model.clearDictation();
    EXPECT_EQ(model.unreadableDictation(), std::nullopt);

    services.history->unreadableFile = folder;
    services.dictation->onText(QStringLiteral("ещё"));
    // Switching off clears the notice even though the history still cannot read its file.
    voice.set(false, services);
    EXPECT_EQ(model.unreadableDictation(), std::nullopt);
}

// Each write the page asks for (a removal, a clearing, "Save") joins what another session wrote
// since: the page shows the list as the store holds it afterwards, not only its own change.
TEST_F(VoiceSwitchTest, ThePageShowsWhatTheWriteAfterItsChangeJoined) {
    // Each round first adds an entry of the page's own, then queues another session's entry for
    // the next write to join. The check holds only if the model reads the list again after the
    // write, not just applies its own change.
    voice.set(true, services);
    FakeHistory& history = *services.history;
    const struct {
        const char* why;
        std::function<void()> change;
    } cases[] = {
        {"removal", [&] { model.removeDictation(model.dictation().first().id); }},
        {"clearing", [&] { model.clearDictation(); }},
        {"retry", [&] { model.retryDictation(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The entry goes into the fake before onText, as a history that stored the dictation would
        // already hold it.
        history.list.prepend(DictationEntry{QUuid::createUuid(), QStringLiteral("своё"), 1, {}});
        services.dictation->onText(QStringLiteral("своё"));
        const DictationEntry theirs{QUuid::createUuid(), QStringLiteral("чужое"), 2, {}};
        history.othersWrote = {theirs};
        c.change();
        EXPECT_EQ(model.dictation(), history.list);
        EXPECT_TRUE(model.dictation().contains(theirs));
    }
}

// A history write that failed shows with its cause after the dictation that met it; "Save", the
// store's own retries, switching off and quitting each try again, and the model follows.
TEST_F(VoiceSwitchTest, TheModelShowsAFailedHistoryWriteUntilARetryGoesThrough) {
    const FileProblem::Failure noRoom{ENOSPC, FileProblem::Subject::folder,
                                      QStringLiteral("/data/Quillmere/dictation.json")};
    voice.set(true, services);
    FakeHistory& history = *services.history;
    // A copy of the counter, still readable after switching off destroys the history.
    const std::shared_ptr<int> retries = history.retries;
    EXPECT_EQ(model.unsavedDictation(), std::nullopt);

    history.failure = noRoom;
    history.list.prepend(DictationEntry{QUuid::createUuid(), QStringLiteral("снова"), 2, {}});
    // The new text makes the switch read the failure along with the list.
    services.dictation->onText(QStringLiteral("снова"));
    EXPECT_EQ(model.unsavedDictation(), std::optional(noRoom));
    EXPECT_EQ(model.dictation().size(), 2) << "shown though not written";

    // retryWorks is false, so the failure stays and the model keeps showing it.
    model.retryDictation();
    EXPECT_EQ(*retries, 1);
    EXPECT_EQ(model.unsavedDictation(), std::optional(noRoom)) << "still no room";

    // The store's own retry went through and joined another session's entry.
    history.failure.reset();
    history.list.append(DictationEntry{QUuid::createUuid(), QStringLiteral("чужое"), 1, {}});
    ASSERT_TRUE(history.onRetried);
    // Calls the callback the switch gave through whenRetried, as the store would after its own
    // retry went through.
    history.onRetried();
    EXPECT_EQ(model.unsavedDictation(), std::nullopt);
    EXPECT_EQ(model.dictation().size(), 3);

    // Counts add up: one retry from Save, one from flush, one from switching off.
    voice.flush();
    EXPECT_EQ(*retries, 2) << "at quit";
    history.failure = noRoom;
    voice.set(false, services);
    EXPECT_EQ(*retries, 3) << "once more before the history goes";
    EXPECT_EQ(model.unsavedDictation(), std::nullopt);
    // Switching off also takes the retry handler away from the model.
    EXPECT_FALSE(model.dictationRetryHandler);
}

TEST_F(VoiceSwitchTest, WithoutDictationInTheBuildTheModuleStaysIdle) {
    services.hasVoice = false;
    // The switch counts as on, but without a voice module the model neither dictates nor shows a
    // model card other than off.
    voice.set(true, services);
    EXPECT_TRUE(voice.isOn());
    EXPECT_FALSE(model.canDictate());
    EXPECT_EQ(model.voiceModel(), ModelCard::Status::off());
}

TEST_F(VoiceSwitchTest, DownloadProgressFinishAndLateProgressAfterCancel) {
    voice.set(true, services);
    model.performVoiceModel(ModelCard::Action::download);
    EXPECT_EQ(model.voiceModel(), ModelCard::Status::downloading(0));
    // Progress passes straight through: 0.4 reported is 0.4 shown.
    services.downloader->onProgress(0.4);
    EXPECT_EQ(model.voiceModel(), ModelCard::Status::downloading(0.4));
    services.downloader->finish();
    EXPECT_EQ(model.voiceModel(), ModelCard::Status::ready());
    EXPECT_TRUE(model.isVoiceModelReady());

    // A redownload first removes the files, then starts downloading. The fake's removal succeeds
    // at once, so removals is 1 and the status is back to downloading from 0.
    model.performVoiceModel(ModelCard::Action::redownload);
    EXPECT_EQ(services.downloader->removals, 1);
    EXPECT_EQ(model.voiceModel(), ModelCard::Status::downloading(0));
    services.downloader->finish(ModelDownloadError::offline);
    // The removal took the files, so none are on disk.
    EXPECT_EQ(model.voiceModel(), ModelCard::Status::failed(ModelDownloadError::offline, false));
    // Progress that arrives after the status left downloading changes nothing.
    services.downloader->onProgress(0.9);
    EXPECT_EQ(model.voiceModel(), ModelCard::Status::failed(ModelDownloadError::offline, false));
}

// The removal fails, so download is never called and the files stay, which shows as failed with
// files on disk.
TEST_F(VoiceSwitchTest, FailedRemovalBeforeRedownloadDoesNotDownload) {
    voice.set(true, services);
    services.downloader->files = true;
    services.downloader->removeError = ModelDownloadError::removeFailed;
    model.performVoiceModel(ModelCard::Action::redownload);
    EXPECT_FALSE(services.downloader->downloading);
    EXPECT_EQ(model.voiceModel(),
              ModelCard::Status::failed(ModelDownloadError::removeFailed, true));
}

// Another user's files at the model's names are no partial download to resume: the card asks for
// the model to be downloaded again.
TEST_F(VoiceSwitchTest, FilesNotTheUsersOwnAskForTheModelAgain) {
    // The files are there, but the one missing name is also refused.
    voice.set(true, services);
    services.downloader->files = true;
    services.downloader->missing = {QStringLiteral("vocab.txt")};
    services.downloader->refused = {QStringLiteral("vocab.txt")};
    // The test calls the callback the switch installed on the downloader, making the switch read
    // the downloader again.
    ASSERT_TRUE(services.downloader->onSupportChange);
    services.downloader->onSupportChange();
    EXPECT_EQ(model.voiceModel(), ModelCard::Status::failed(ModelDownloadError::incomplete, true));
    // The first action the card offers is to download again, not to resume.
    EXPECT_EQ(ModelCard::actions(model.voiceModel()).first(), ModelCard::Action::redownload);
    EXPECT_FALSE(model.isVoiceModelReady());

    // His own part of a download is resumed as ever.
    services.downloader->refused.clear();
    services.downloader->onSupportChange();
    EXPECT_EQ(model.voiceModel(), ModelCard::Status::partial());
}

// The callbacks are copied before switching off, so they can still be called once the downloader
// has been destroyed.
TEST_F(VoiceSwitchTest, SwitchingOffCancelsADownloadAndIgnoresItsLateEnd) {
    voice.set(true, services);
    model.performVoiceModel(ModelCard::Action::download);
    const auto done = services.downloader->onDone;
    const auto progress = services.downloader->onProgress;
    voice.set(false, services);
    EXPECT_EQ(services.cancelledDownloads, 1);
    EXPECT_EQ(model.voiceModel(), ModelCard::Status::off());
    // The dropped download's last words publish nothing.
    progress(0.7);
    done(std::nullopt);
    EXPECT_EQ(model.voiceModel(), ModelCard::Status::off());
}

// First reach ready, so that losing support has a state to change.
TEST_F(VoiceSwitchTest, SupportLostLaterRefreshesTheCard) {
    voice.set(true, services);
    model.performVoiceModel(ModelCard::Action::download);
    services.downloader->finish();
    EXPECT_TRUE(model.isVoiceModelReady());
    // The runtime failed to open when the model first loaded.
    services.downloader->supported = false;
    ASSERT_TRUE(services.downloader->onSupportChange);
    services.downloader->onSupportChange();
    EXPECT_EQ(model.voiceModel(), ModelCard::Status::unsupported());
    EXPECT_FALSE(model.isVoiceModelReady());
    // A notice from a downloader already switched off publishes nothing.
    const auto notice = services.downloader->onSupportChange;
    voice.set(false, services);
    notice();
    EXPECT_EQ(model.voiceModel(), ModelCard::Status::off());
}

// Shares the model and the Services fake with the voice switch. The notes switch also gets the
// harness clock.
class NotesSwitchTest : public VoiceSwitchTest {
protected:
    NotesSwitch notes{model, harness.clock};
};

TEST_F(NotesSwitchTest, OnListsTheNotesAndTheHandlersReachStoreAndEditor) {
    notes.set(true, services);
    ASSERT_EQ(model.notes().size(), 1);
    const QUuid id = model.notes().first().id;

    // An open without an id asks the editor for a new note (logged as new); with an id it opens
    // that note.
    model.noteOpenHandler(std::nullopt);
    model.noteOpenHandler(id);
    EXPECT_EQ(services.text(id), std::optional(QStringLiteral("список")));
    // The write callback goes to putEdited, so the store records the base and replaces the note's
    // text.
    EXPECT_EQ(services.write(id, QStringLiteral("новый текст"), QStringLiteral("список")),
              NoteStorage::Outcome::saved);
    EXPECT_EQ(model.notes().first().text, QStringLiteral("новый текст"));
    EXPECT_EQ(services.store->bases, QStringList{QStringLiteral("список")})
        << "the store can tell an edit of a text changed since";

    // Removing the note also has the editor discard it, the third entry in the log.
    model.noteRemoveHandler(id);
    EXPECT_TRUE(model.notes().isEmpty());
    EXPECT_EQ(services.editorLog, (QStringList{QStringLiteral("new"), QStringLiteral("open"),
                                               QStringLiteral("discard")}));
}

TEST_F(NotesSwitchTest, OffClosesTheEditorRetriesAndEmptiesTheModel) {
    notes.set(true, services);
    // The fake is marked unsaved directly, and sync makes the switch read that into the model.
    services.store->unsaved = true;
    notes.sync();
    EXPECT_TRUE(model.notesUnsaved());
    notes.set(false, services);
    EXPECT_EQ(services.editorLog.last(), QStringLiteral("close"));
    // One retry: switching off tries the pending write once before the store goes.
    EXPECT_EQ(services.storeRetries, 1);
    EXPECT_TRUE(model.notes().isEmpty());
    EXPECT_FALSE(model.notesUnsaved());
    EXPECT_EQ(model.noteOpenHandler, nullptr);
}

TEST_F(NotesSwitchTest, TheModelKnowsWhereAnUnreadableNotesFileIsKeptWhileNotesAreOn) {
    const QString kept = QStringLiteral("/data/Quillmere/notes-damaged-1.json");
    notes.set(true, services);
    EXPECT_EQ(model.unreadableNotesFile(), std::nullopt);
    services.store->unreadable = kept;
    notes.sync();
    EXPECT_EQ(model.unreadableNotesFile(), std::optional(kept));
    notes.set(false, services);
    EXPECT_EQ(model.unreadableNotesFile(), std::nullopt);
}

// editorErrors holds (write, read). A write error alone reaches the editor as (EROFS, 0). After a
// read failure too it becomes (EACCES, EACCES).
TEST_F(NotesSwitchTest, TheModelAndTheEditorHearTheCausesTheSystemGave) {
    notes.set(true, services);
    services.store->unsaved = true;
    services.store->writeErrorNumber = EROFS;
    notes.sync();
    EXPECT_EQ(model.notesWriteError(), EROFS);
    EXPECT_EQ(model.notesReadError(), 0);
    EXPECT_EQ(services.editorErrors, std::make_pair(EROFS, 0));
    services.store->unreadable = QStringLiteral("/data/Quillmere/notes.json");
    services.store->readErrorNumber = EACCES;
    services.store->writeErrorNumber = EACCES;
    notes.sync();
    EXPECT_EQ(model.notesReadError(), EACCES);
    EXPECT_EQ(model.unreadableNotesFile(), services.store->unreadable);
    EXPECT_EQ(services.editorErrors, std::make_pair(EACCES, EACCES));
    notes.set(false, services);
    EXPECT_EQ(model.notesReadError(), 0);
    EXPECT_EQ(model.notesWriteError(), 0);
}

// A damaged file the store set aside stays named, across starts, until the user dismisses the
// notice or the file is gone.
TEST_F(NotesSwitchTest, ADamagedFileSetAsideIsNoticedUntilDismissedOrGone) {
    // An empty file is enough. The last part shows a notice lasts only while its file is on disk,
    // so the file has to exist.
    QTemporaryDir folder;
    const QString aside = folder.filePath(QStringLiteral("notes-damaged-1.json"));
    QFile made(aside);
    ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    made.close();

    notes.set(true, services);
    services.store->unreadable = aside;
    services.store->setAside = true;
    notes.sync();
    EXPECT_EQ(model.damagedNotesFile(), aside);
    // A file the store set aside is no longer at the notes' own place, so it is not reported as
    // unreadable.
    EXPECT_EQ(model.unreadableNotesFile(), std::nullopt) << "not in place";
    notes.set(false, services);

    // The next start reads the new, good file: the notice stays.
    notes.set(true, services);
    EXPECT_EQ(model.damagedNotesFile(), aside);
    // A second model built from the same harness reads the notice back from what the first one
    // kept.
    EXPECT_EQ(harness.makeModel()->damagedNotesFile(), aside) << "kept in the settings";
    model.dismissDamagedNotes();
    EXPECT_EQ(model.damagedNotesFile(), std::nullopt);
    // A later sync does not bring a dismissed notice back.
    notes.sync();
    EXPECT_EQ(model.damagedNotesFile(), std::nullopt);
    notes.set(false, services);

    // Once the file is gone, so is a notice not yet dismissed.
    notes.set(true, services);
    services.store->unreadable = aside;
    services.store->setAside = true;
    notes.sync();
    ASSERT_EQ(model.damagedNotesFile(), aside);
    notes.set(false, services);
    // The file is removed while notes are off, so the next start finds it gone.
    ASSERT_TRUE(QFile::remove(aside));
    notes.set(true, services);
    EXPECT_EQ(model.damagedNotesFile(), std::nullopt);
}

// wireVoice is called again after each switch changes, and the note handler exists only while both
// modules are on.
TEST_F(NotesSwitchTest, DictationFilesNotesOnlyWhileBothAreOn) {
    voice.set(true, services);
    notes.wireVoice(voice.dictation());
    EXPECT_FALSE(model.voiceNoteHandler()) << "notes are off";

    notes.set(true, services);
    notes.wireVoice(voice.dictation());
    ASSERT_TRUE(model.voiceNoteHandler());
    // Calling the handler toggles dictation with the note target.
    model.voiceNoteHandler()();
    EXPECT_EQ(services.dictation->toggles.last(), Dictation::Target::note);
    ASSERT_TRUE(services.dictation->onNote);
    // The fake store had one note, so the dictated one makes two. onNote returns true once the
    // store saved it.
    EXPECT_TRUE(services.dictation->onNote(QStringLiteral("надиктовано")));
    EXPECT_EQ(model.notes().size(), 2);

    // With failing set, put fails, onNote reports false, and the store is unsaved.
    services.store->failing = true;
    EXPECT_FALSE(services.dictation->onNote(QStringLiteral("ещё")));
    EXPECT_TRUE(model.notesUnsaved());

    voice.set(false, services);
    notes.wireVoice(voice.dictation());
    EXPECT_FALSE(model.voiceNoteHandler());
}

// The program ends (quit, a signal, the display gone: each writes first) or the module goes off
// while the disk still refuses the notes: one last write is tried, and what it still cannot write
// is counted in the log, once; nothing is said where that write goes through.
TEST_F(NotesSwitchTest, WhatTheLastWriteCannotWriteIsCountedOnce) {
    // Each case gets fresh Services and a fresh switch on the shared model, so counts and logs
    // from one case do not reach the next.
    for (const test::LastWriteCase& c : test::lastWriteCases) {
        SCOPED_TRACE(c.name);
        Services fresh;
        NotesSwitch ending{model, harness.clock};
        ending.set(true, fresh);
        fresh.store->unsaved = true;
        fresh.store->writeErrorNumber = ENOSPC;
        fresh.store->retryWorks = c.lastWriteWorks;
        // The log starts listening only after the switch is on, so it catches just what the end
        // produces.
        test::CategoryLog log("com.orvak.notch.notes");
        ending.flush();
        ending.set(false, fresh);
        // Two retries: one from flush, one from switching off.
        EXPECT_EQ(fresh.storeRetries, 2) << "at the end, and before the store goes";
        // The expected count comes from the case table: whether the message is logged depends on
        // whether the last write works.
        EXPECT_EQ(log.count(QStringLiteral("Заметки не записаны и с концом работы потеряют "
                                           "несохранённое: заметок в памяти 1, причина: ") +
                            FileProblem::systemText(ENOSPC)),
                  c.told)
            << log.messages().join('\n').toStdString();
    }
}

// Notes switched off unsaved are told of as they go; switched on again, a new loss at the end is
// told too.
TEST_F(NotesSwitchTest, ALossAfterTheModuleCameBackIsToldAgain) {
    // The log listens from the start. The check counts lines that begin with the loss message,
    // whatever cause follows.
    test::CategoryLog log("com.orvak.notch.notes");
    const auto told = [&] {
        return log.count(QStringLiteral("Заметки не записаны и с концом работы потеряют"));
    };
    notes.set(true, services);
    services.store->unsaved = true;
    notes.set(false, services);
    EXPECT_EQ(told(), 1);
    notes.set(true, services);
    services.store->unsaved = true;
    // After switching on again, a new unsaved state met at flush is logged a second time.
    notes.flush();
    EXPECT_EQ(told(), 2) << log.messages().join('\n').toStdString();
}

// The same for the dictation history.
TEST_F(VoiceSwitchTest, WhatTheLastHistoryWriteCannotWriteIsCountedOnce) {
    for (const test::LastWriteCase& c : test::lastWriteCases) {
        SCOPED_TRACE(c.name);
        Services fresh;
        VoiceSwitch ending{model};
        ending.set(true, fresh);
        // Copied so it can still be read after switching off destroys the history.
        const std::shared_ptr<int> retries = fresh.history->retries;
        fresh.history->failure = FileProblem::Failure{
            ENOSPC, FileProblem::Subject::folder, QStringLiteral("/data/Quillmere/dictation.json")};
        // Whether the last retry clears the failure comes from the case.
        fresh.history->retryWorks = c.lastWriteWorks;
        test::CategoryLog log("com.orvak.notch.voice");
        ending.flush();
        ending.set(false, fresh);
        EXPECT_EQ(*retries, 2) << "at the end, and before the history goes";
        EXPECT_EQ(
            log.count(QStringLiteral("История диктовок не записана и с концом работы "
                                     "потеряет несохранённое: записей в памяти 1, причина: ") +
                      FileProblem::systemText(ENOSPC)),
            c.told)
            << log.messages().join('\n').toStdString();
    }
}

} // namespace

// The notice tells another program's version that did not read, set aside, from the notes file
// itself: the file was not damaged then. Each is told as what it is, across starts.
TEST_F(NotesSwitchTest, AnotherProgramsVersionSetAsideIsToldAsSuch) {
    // One folder, two files, one round per flag: each round turns notes on, has the store report
    // its file set aside, checks the notice, and turns notes off.
    QTemporaryDir folder;
    for (const bool othersVersion : {true, false}) {
        SCOPED_TRACE(othersVersion);
        const QString aside =
            folder.filePath(QStringLiteral("notes-damaged-%1.json").arg(int(othersVersion)));
        QFile made(aside);
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
        made.close();
        notes.set(true, services);
        services.store->unreadable = aside;
        services.store->setAside = true;
        services.store->othersVersion = othersVersion;
        notes.sync();
        EXPECT_EQ(model.damagedNotesFile(), aside);
        EXPECT_EQ(model.damagedNotesFileIsOthersVersion(), othersVersion);
        EXPECT_EQ(harness.makeModel()->damagedNotesFileIsOthersVersion(), othersVersion)
            << "kept in the settings";
        notes.set(false, services);
    }
    // Dismissing the notice also drops the flag saying it came from another version.
    model.dismissDamagedNotes();
    EXPECT_FALSE(model.damagedNotesFileIsOthersVersion());
}
