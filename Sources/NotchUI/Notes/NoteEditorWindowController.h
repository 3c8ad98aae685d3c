#pragma once

#include "NotchCore/Notes/NoteEditor.h"
#include "NotchCore/Support/Scheduler.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace quillmere {

class DefaultsStore;
class NoteDraft;
class NoteEditorView;

// The note editor: one ordinary window, made on the first open and kept, showing one note at a
// time as a `NoteDraft` that saves 0.5 s after typing stops. Opening another note saves the
// one being left; closing the window saves; discarding a note's draft drops its unsaved edits
// and closes. The window's frame is kept in the settings under "NSWindow Frame QuillmereNote" and
// restored when it still lies on a screen. While the window is open, the note's stored text is
// looked up when the store says it took in another program's write, and every `lookInterval`
// seconds besides (another session may have saved it where the data folder cannot be locked, or
// nothing follows the file), and taken in by a draft without unsaved changes. Main thread only.
class NoteEditorWindowController final : public QObject, public NoteEditor {
    Q_OBJECT

public:
    static constexpr double saveDelay = 0.5;
    static constexpr double lookInterval = 2;
    static inline const QString frameKey = QStringLiteral("NSWindow Frame QuillmereNote");

    // `scheduler` and `defaults` must outlive the controller.
    NoteEditorWindowController(Write write, Text text, Scheduler& scheduler,
                               DefaultsStore& defaults, QObject* parent = nullptr);
    ~NoteEditorWindowController() override;

    void open(const std::optional<QUuid>& id) override;
    void discard(const QUuid& id) override;
    void flush() override;
    void close() override;
    void storedChanged() override { takeInStored(); }
    void setWriteError(const FileProblem::Failure& write, int readError) override;

    QWidget* window() const { return window_.data(); }
    NoteDraft* draft() const { return draft_.get(); }
    NoteEditorView* view() const;

private:
    void makeWindow();
    void placeWindow();
    void saveFrame();
    void windowWillClose();
    // The stored text into a draft without unsaved changes, once no input method composes.
    void takeInStored();

    Write write_;
    Text text_;
    Scheduler& scheduler_;
    DefaultsStore& defaults_;
    QPointer<QWidget> window_;
    QPointer<NoteEditorView> view_;
    std::unique_ptr<NoteDraft> draft_;
    ScheduledTask look_;
    FileProblem::Failure writeFailure_;
    int readError_ = 0;
};

} // namespace quillmere
