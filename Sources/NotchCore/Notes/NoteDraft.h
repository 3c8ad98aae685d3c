#pragma once

#include "NotchCore/Notes/NoteStorage.h"
#include "NotchCore/Support/Scheduler.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>

namespace quillmere {

// The text of the one note open in the editor. Every change marks it dirty and (for a text that
// is not blank) saves it through `write` `delay` seconds after the last change; `flush` saves at
// once, `discard` drops the unsaved change. A failed save raises `saveFailed` until a save
// succeeds; the draft never retries by itself. Each save names the text the edit grew from (the
// stored text it was made with, last took in or last saved), so that the store can tell an edit
// of a text another program has changed since. Main thread only.
class NoteDraft : public QObject {
    Q_OBJECT

public:
    using Write = std::function<NoteStorage::Outcome(const QUuid& id, const QString& text,
                                                     const QString& base)>;

    // `scheduler` must outlive the draft.
    NoteDraft(const QUuid& id, const QString& text, double delay, Write write, Scheduler& scheduler,
              QObject* parent = nullptr);
    ~NoteDraft() override;

    QUuid id() const { return id_; }
    QString text() const { return text_; }
    bool isDirty() const { return isDirty_; }
    bool saveFailed() const { return saveFailed_; }
    // A save is scheduled.
    bool isPending() const { return pending_.isActive(); }

    // The editor's whole text after a change.
    void edit(const QString& text);
    // Saves now when there are unsaved changes; the scheduled save is cancelled either way.
    void flush();
    // Forgets the unsaved changes without saving.
    void discard();
    // The note's text as it is stored now, which another program or session may have changed:
    // taken in while the draft holds no unsaved change, so that the next edit continues that text
    // rather than the one shown before. True when the text changed.
    bool takeIn(const QString& stored);

signals:
    void textChanged();
    // The text was replaced by the stored one (`takeIn`), not typed.
    void textTakenIn();
    void isDirtyChanged();
    void saveFailedChanged();

private:
    void setDirty(bool value);
    void setSaveFailed(bool value);
    void cancelPending();

    const QUuid id_;
    QString text_;
    // The stored text the unsaved change grew from.
    QString base_;
    bool isDirty_ = false;
    bool saveFailed_ = false;
    const double delay_;
    const Write write_;
    Scheduler& scheduler_;
    ScheduledTask pending_;
};

} // namespace quillmere
