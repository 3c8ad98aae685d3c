/*
 * Switches the notes module on and off. Switching on asks the services for a store, an optional
 * editor and an optional file follower, then installs the model's open, remove, restore and retry
 * handlers; each writes through the store and then calls sync, which copies the store's state into
 * the model. Switching off removes these in order and gives unsaved notes one more write through
 * lastWrite. Callbacks hold a weak copy of alive_ and do nothing once it has expired. wireVoice
 * reads notes_, so it connects dictation only when notes are already on.
 */
#include "Quillmere/NotesSwitch.h"

#include "NotchCore/Notes/NoteStorage.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/Support/Clock.h"
#include "NotchCore/Support/FileProblem.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Voice/DictationController.h"

#include <QFileInfo>

#include <cerrno>
#include <utility>

namespace quillmere {

NotesSwitch::NotesSwitch(AppModel& model, Clock& clock) : model_(&model), clock_(clock) {}

// The callbacks test expiry, not this flag: their weak pointers expire when the alive_ member
// itself is destroyed, right after this body.
NotesSwitch::~NotesSwitch() {
    *alive_ = false;
}

void NotesSwitch::set(bool on, ModuleServices& services) {
    // Setting the current state again does nothing, so teardown and wiring each run once per
    // change; a destroyed model (the QPointer reads null) also stops here, leaving on_ unchanged.
    if (on == on_ || !model_) {
        return;
    }
    on_ = on;
    AppModel* model = model_;
    if (!on) {
        // The follower goes first so that a file change cannot call sync during teardown;
        // lastWrite needs notes_, so the store is dropped only after that final attempt.
        follow_.reset();
        if (editor_) {
            editor_->close();
            editor_.reset();
        }
        lastWrite();
        notes_.reset();
        lossTold_ = false; // what it told of went with the store
        // The handlers capture the raw store pointer, so they are cleared in the same call that
        // drops the store.
        model->noteOpenHandler = nullptr;
        model->noteRemoveHandler = nullptr;
        model->noteRestoreHandler = nullptr;
        model->noteRetryHandler = nullptr;
        model->setNotes({});
        model->setNotesUnsaved(false);
        model->setUnreadableNotesFile(std::nullopt);
        model->setNotesReadError(0);
        model->setNotesWriteError(0);
        model->forgetRemovedNote();
        // The set-aside file is forgotten, so it is reported to the model again if the module is
        // switched back on.
        reportedAside_.reset();
        return;
    }

    // The notice of a damaged file set aside at an earlier start lasts while that file does.
    if (const std::optional<QString> damaged = model->damagedNotesFile();
        damaged && !QFileInfo::exists(*damaged)) {
        model->setDamagedNotesFile(std::nullopt);
    }

    // Without a notes factory or a store, the module stays on (on_ is already true) and sync
    // blanks the model.
    notes_ = services.makeNotes();
    if (!notes_ || !notes_->store) {
        notes_.reset();
        sync();
        return;
    }
    // The lambdas capture the raw store and clock rather than notes_, and each checks alive before
    // using them.
    NoteStorage* store = notes_->store.get();
    std::weak_ptr<bool> alive = alive_;
    Clock* clock = &clock_;
    if (notes_->makeEditor) {
        editor_ = notes_->makeEditor(
            [this, store, clock, alive](const QUuid& id, const QString& text, const QString& base) {
                if (alive.expired()) {
                    return NoteStorage::Outcome::failed;
                }
                const NoteStorage::Outcome outcome = store->putEdited(id, text, base, clock->now());
                sync();
                return outcome;
            },
            [this, store, alive](const QUuid& id) -> std::optional<QString> {
                if (alive.expired()) {
                    return std::nullopt;
                }
                // What another program or session saved since is shown, in the editor and on
                // the page.
                if (store->takeInOthers()) {
                    sync();
                }
                const std::optional<Note> note = store->note(id);
                return note ? std::optional(note->text) : std::nullopt;
            });
    }
    NoteEditor* editor = editor_.get();
    // The editor is null when the services give no editor factory; then opening a note does
    // nothing, though the list still shows.
    model->noteOpenHandler = [editor](const std::optional<QUuid>& id) {
        if (editor) {
            editor->open(id);
        }
    };
    // The editor drops the note before the store blanks it, so the removal is followed by a sync
    // of the model.
    model->noteRemoveHandler = [this, editor, store, clock, alive](const QUuid& id) {
        if (alive.expired()) {
            return;
        }
        if (editor) {
            editor->discard(id);
        }
        // A blank text deletes the note.
        store->put(id, QString(), clock->now());
        sync();
    };
    model->noteRestoreHandler = [this, store, alive](const Note& note) {
        if (alive.expired()) {
            return;
        }
        store->restore(note);
        sync();
    };
    // The editor flushes first, so its latest typing is in the store when the store retries.
    model->noteRetryHandler = [this, editor, store, alive] {
        if (alive.expired()) {
            return;
        }
        if (editor) {
            editor->flush();
        }
        store->retry();
        sync();
    };
    // A write the store retried by itself may have gone through, or joined another's notes.
    store->whenRetried([this, alive] {
        if (!alive.expired()) {
            sync();
        }
    });
    // A long notes file may still be being read: the model takes the notes once it has been.
    store->whenRead([this, alive] {
        if (!alive.expired()) {
            sync();
        }
    });
    // What another program writes to the file is listed, and shown at once by an open editor
    // that holds no unsaved typing.
    if (notes_->follow) {
        // follow_ owns the watcher, and resetting it in set(false) stops these calls. The editor
        // is told only when takeInOthers reports that something was taken in.
        follow_ = notes_->follow([this, store, alive] {
            if (!alive.expired() && store->takeInOthers()) {
                sync();
                if (editor_) {
                    editor_->storedChanged();
                }
            }
        });
    }
}

void NotesSwitch::wireVoice(DictationController* dictation) {
    if (!model_) {
        return;
    }
    // If either side is missing, both are disconnected: dictation gets no note callback and the
    // model gets no voice-note handler.
    if (!dictation || !notes_ || !notes_->store) {
        if (dictation) {
            dictation->setOnNote(nullptr);
        }
        model_->setVoiceNoteHandler(nullptr);
        return;
    }
    NoteStorage* store = notes_->store.get();
    std::weak_ptr<bool> alive = alive_;
    Clock* clock = &clock_;
    // Each dictated text becomes a new note with a fresh id. The answer is true for any outcome
    // except failed.
    dictation->setOnNote([this, store, clock, alive](const QString& text) {
        // The notes_ check covers the case where the module was switched off but the switch still
        // lives: the captured store is gone by then.
        if (alive.expired() || !notes_) {
            return false;
        }
        const NoteStorage::Outcome outcome = store->put(QUuid::createUuid(), text, clock->now());
        sync();
        return outcome != NoteStorage::Outcome::failed;
    });
    model_->setVoiceNoteHandler([dictation] { dictation->toggle(Dictation::Target::note); });
}

void NotesSwitch::sync() {
    if (!model_) {
        return;
    }
    // With no store, every notes field in the model is reset to empty, false, no file or zero.
    if (!notes_ || !notes_->store) {
        model_->setNotes({});
        model_->setNotesUnsaved(false);
        model_->setUnreadableNotesFile(std::nullopt);
        model_->setNotesReadError(0);
        model_->setNotesWriteError(0);
        return;
    }
    const NoteStorage& store = *notes_->store;
    model_->setNotes(store.notes());
    model_->setNotesUnsaved(store.hasUnsaved());
    model_->setNotesReadError(store.readError());
    model_->setNotesWriteFailure(store.writeFailure());
    if (editor_) {
        editor_->setWriteError(store.writeFailure(), store.readError());
    }
    const std::optional<QString> unreadable = store.unreadableFile();
    // For example, when file X is first set aside, reportedAside_ differs from X and the notice is
    // set once; later syncs with X leave it alone, so a dismissed notice does not come back.
    if (store.unreadableSetAside()) {
        // Told once per file set aside: the notice then lasts, across starts, until dismissed.
        if (unreadable != reportedAside_) {
            reportedAside_ = unreadable;
            model_->setDamagedNotesFile(unreadable, store.unreadableWasOthersVersion());
        }
        model_->setUnreadableNotesFile(std::nullopt);
    } else {
        // When nothing is set aside, the unreadable file, or none, goes straight to the model on
        // each sync.
        model_->setUnreadableNotesFile(unreadable);
    }
}

// The editor flushes first, so its text reaches the store before the last write.
void NotesSwitch::flush() {
    if (editor_) {
        editor_->flush();
    }
    lastWrite();
}

void NotesSwitch::lastWrite() {
    if (!notes_ || !notes_->store) {
        return;
    }
    NoteStorage& store = *notes_->store;
    // A retry comes before the check, so notes that this attempt writes count as saved.
    store.retry();
    if (!store.hasUnsaved()) {
        lossTold_ = false;
        return;
    }
    // Example: a failing flush at quit logs once, and the set(false) that follows stays silent; a
    // successful write in between clears lossTold_ again.
    if (std::exchange(lossTold_, true)) {
        return;
    }
    qCCritical(Log::notes()).noquote()
        << QStringLiteral("Заметки не записаны и с концом работы потеряют несохранённое: "
                          "заметок в памяти %1, причина: %2")
               .arg(store.notes().size())
               .arg(FileProblem::systemText(store.writeError() != 0 ? store.writeError() : EIO));
}

} // namespace quillmere
