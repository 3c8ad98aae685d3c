// The central model's operations for media, system controls, links, dictation and notes.
#include "NotchCore/Notes/NoteStore.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/Support/Log.h"

#include <algorithm>
#include <cmath>

namespace quillmere {

// ---- Media, system, links.

void AppModel::send(const MediaCommand& command) {
    call(mediaCommandHandler, command);
}

void AppModel::setVolume(float level) {
    // std::clamp passes NaN through because every comparison with it is false, so NaN is mapped to
    // 0 first; otherwise 1.4 becomes 1.0 and -0.2 becomes 0.0.
    const float clamped = std::isnan(level) ? 0.0f : std::clamp(level, 0.0f, 1.0f);
    modifyVolume([clamped](VolumeInfo& volume) {
        volume.level = clamped;
        // Raising the level above zero also unmutes, while setting it to 0 leaves the mute flag as
        // it was.
        if (clamped > 0) {
            volume.isMuted = false;
        }
    });
    // The handler gets the clamped value, not the raw argument.
    call(volumeHandler, clamped);
}

void AppModel::toggleMute() {
    modifyVolume([](VolumeInfo& volume) { volume.isMuted = !volume.isMuted; });
    // The flag is read after the change is applied, so the handler is told the toggled state.
    call(muteHandler, volume_.isMuted);
}

void AppModel::setWiFi(bool on) {
    call(wifiHandler, on);
}

void AppModel::requestNetworkNameAccess() {
    // Access is asked for at most once per model. The flag is set before the call, so a request
    // made again from inside the handler returns early.
    if (askedNetworkName_) {
        return;
    }
    askedNetworkName_ = true;
    call(requestNetworkName);
}

bool AppModel::isWebLink(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

void AppModel::open(const QUrl& url) {
    if (!isWebLink(url)) {
        // The scheme only: the rest of the address may carry private data.
        qCWarning(Log::app()).noquote()
            << "Ссылка не открыта: схема не http(s):" << url.scheme().left(32);
        // A rejected link never reaches the open handler.
        return;
    }
    call(openURLHandler, url);
}

void AppModel::openSettings() {
    call(openSettingsHandler);
}

// ---- Dictation and the speech model.

bool AppModel::isDictating() const {
    return voice_.phase.kind() == VoicePhase::Kind::listening;
}

void AppModel::apply(const VoiceSession& session, Dictation::Target target) {
    setVoice(session);
    setVoiceTarget(target);
    // An idle session ends the voice activity. Any other phase presents it, carrying that phase.
    if (session.phase.kind() == VoicePhase::Kind::idle) {
        endActivity(NotchActivity::Kind::voice);
    } else {
        present(NotchActivity::voice(session.phase));
    }
}

void AppModel::toggleDictation() {
    call(voiceToggleHandler);
}

void AppModel::cancelDictation() {
    call(voiceCancelHandler);
}

bool AppModel::copyDictation(const DictationEntry& entry) {
    if (!dictationCopyHandler) {
        return false;
    }
    // The handler is copied before the call, so it stays alive even if the call reassigns
    // dictationCopyHandler.
    const auto handler = dictationCopyHandler;
    return handler(entry);
}

void AppModel::removeDictation(const QUuid& id) {
    // An unknown id leaves the list unchanged, but the remove handler is still told.
    modifyDictation([&id](QList<DictationEntry>& entries) {
        entries.removeIf([&id](const DictationEntry& entry) { return entry.id == id; });
    });
    call(dictationRemoveHandler, id);
}

void AppModel::clearDictation() {
    modifyDictation([](QList<DictationEntry>& entries) { entries.clear(); });
    call(dictationClearHandler);
}

void AppModel::retryDictation() {
    call(dictationRetryHandler);
}

void AppModel::performVoiceModel(ModelCard::Action action) {
    call(voiceModelHandler, action);
}

// ---- Notes.

bool AppModel::isDictatingNote() const {
    return voiceTarget_ == Dictation::Target::note && isDictating();
}

VoicePhase AppModel::noteVoicePhase() const {
    return voiceTarget_ == Dictation::Target::note ? voice_.phase : VoicePhase::idle();
}

std::optional<VoiceError> AppModel::noteVoiceError() const {
    if (voiceTarget_ != Dictation::Target::note) {
        return std::nullopt;
    }
    const std::optional<VoiceError> error = voice_.phase.error();
    // noteFailed is never returned here, even when the note is the voice target.
    if (!error || *error == VoiceError::noteFailed) {
        return std::nullopt;
    }
    return error;
}

bool AppModel::canToggleNoteDictation() const {
    // Without a note handler there is nothing to toggle, whatever the phase.
    if (!voiceNoteHandler_) {
        return false;
    }
    switch (voice_.phase.kind()) {
    case VoicePhase::Kind::failed:
    case VoicePhase::Kind::idle:
        return true;
    case VoicePhase::Kind::listening:
        // While listening, only a note dictation can be toggled (stopped). Dictation for another
        // target blocks it.
        return voiceTarget_ == Dictation::Target::note;
    case VoicePhase::Kind::recognizing:
    case VoicePhase::Kind::inserting:
        return false;
    }
    // Reached only for a kind value outside the listed enumerators.
    return false;
}

void AppModel::openNote(const std::optional<QUuid>& id) {
    call(noteOpenHandler, id);
}

void AppModel::dictateNote() {
    call(voiceNoteHandler_);
}

void AppModel::removeNote(const QUuid& id) {
    const auto found = std::find_if(notes_.cbegin(), notes_.cend(),
                                    [&id](const Note& note) { return note.id == id; });
    if (found == notes_.cend()) {
        return;
    }
    // The note is copied before the list changes, since the iterator refers into notes_.
    const Note removed = *found;
    modifyNotes([&id](QList<Note>& notes) {
        notes.removeIf([&id](const Note& note) { return note.id == id; });
    });
    // There is a single undo slot: a second removal overwrites the first removed note.
    setRemovedNote(removed);
    call(noteRemoveHandler, id);
}

void AppModel::restoreNote() {
    if (!removedNote_) {
        return;
    }
    const Note note = *removedNote_;
    // The slot is cleared before the list is rebuilt, so the same note cannot be restored twice.
    setRemovedNote(std::nullopt);
    setNotes(NoteStore::restored(note, notes_));
    call(noteRestoreHandler, note);
}

void AppModel::forgetRemovedNote() {
    setRemovedNote(std::nullopt);
}

void AppModel::retryNotes() {
    call(noteRetryHandler);
}

void AppModel::dismissDamagedNotes() {
    setDamagedNotesFile(std::nullopt);
}

} // namespace quillmere
