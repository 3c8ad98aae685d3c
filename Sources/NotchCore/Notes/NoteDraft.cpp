#include "NotchCore/Notes/NoteDraft.h"

#include <QPointer>

namespace quillmere {

NoteDraft::NoteDraft(const QUuid& id, const QString& text, double delay, Write write,
                     Scheduler& scheduler, QObject* parent)
    : QObject(parent), id_(id), text_(text), base_(text), delay_(delay), write_(std::move(write)),
      scheduler_(scheduler) {}

NoteDraft::~NoteDraft() {
    // A draft let go with a save pending saves nothing.
    cancelPending();
}

void NoteDraft::edit(const QString& text) {
    if (text == text_) {
        return;
    }
    text_ = text;
    emit textChanged();
    setDirty(true);
    cancelPending();
    // A text the user cleared is not saved by itself: only a flush deletes the note.
    if (text.trimmed().isEmpty()) {
        return;
    }
    const QPointer<NoteDraft> self(this);
    pending_ = scheduler_.after(delay_, [self] {
        if (self) {
            self->flush();
        }
    });
}

void NoteDraft::flush() {
    cancelPending();
    if (!isDirty_) {
        return;
    }
    const NoteStorage::Outcome outcome =
        write_ ? write_(id_, text_, base_) : NoteStorage::Outcome::failed;
    // The store holds this text now, in its list if not yet on disk: the next edit grows from it.
    base_ = text_;
    if (outcome == NoteStorage::Outcome::failed) {
        setSaveFailed(true);
        return;
    }
    setDirty(false);
    setSaveFailed(false);
}

void NoteDraft::discard() {
    cancelPending();
    setDirty(false);
}

bool NoteDraft::takeIn(const QString& stored) {
    if (isDirty_) {
        return false;
    }
    base_ = stored;
    if (stored == text_) {
        return false;
    }
    text_ = stored;
    emit textTakenIn();
    emit textChanged();
    return true;
}

void NoteDraft::setDirty(bool value) {
    if (isDirty_ != value) {
        isDirty_ = value;
        emit isDirtyChanged();
    }
}

void NoteDraft::setSaveFailed(bool value) {
    if (saveFailed_ != value) {
        saveFailed_ = value;
        emit saveFailedChanged();
    }
}

void NoteDraft::cancelPending() {
    pending_.cancel();
    pending_ = ScheduledTask();
}

} // namespace quillmere
