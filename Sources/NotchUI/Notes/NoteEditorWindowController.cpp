#include "NotchUI/Notes/NoteEditorWindowController.h"

#include "NotchCore/Notes/NoteDraft.h"
#include "NotchCore/Support/DefaultsStore.h"
#include "NotchCore/Support/Log.h"
#include "NotchUI/Design/FramedWindow.h"
#include "NotchUI/Design/WindowFrame.h"
#include "NotchUI/Notes/NoteEditorView.h"
#include "NotchUI/Notes/NoteTextView.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QPointer>
#include <QWidget>

namespace quillmere {

namespace {

constexpr QSize editorDefaultSize(420, 360);
constexpr QSize editorMinimumSize(320, 240);

} // namespace

NoteEditorWindowController::NoteEditorWindowController(Write write, Text text, Scheduler& scheduler,
                                                       DefaultsStore& defaults, QObject* parent)
    : QObject(parent), write_(std::move(write)), text_(std::move(text)), scheduler_(scheduler),
      defaults_(defaults) {}

NoteEditorWindowController::~NoteEditorWindowController() {
    look_.cancel();
    delete view_.data();
    draft_.reset();
    delete window_.data();
}

NoteEditorView* NoteEditorWindowController::view() const {
    return view_.data();
}

void NoteEditorWindowController::open(const std::optional<QUuid>& id) {
    if (id && draft_ && draft_->id() == *id && window_) {
        window_->show();
        window_->raise();
        window_->activateWindow();
        return;
    }
    // The note being left is saved before the next one shows.
    if (draft_) {
        draft_->flush();
    }
    const QUuid noteId = id.value_or(QUuid::createUuid());
    QString noteText;
    if (id && text_) {
        noteText = text_(*id).value_or(QString());
    }
    // The old view goes before its draft.
    delete view_.data();
    draft_ = std::make_unique<NoteDraft>(noteId, noteText, saveDelay, write_, scheduler_);

    if (!window_) {
        makeWindow();
    } else if (!window_->isVisible()) {
        // A closed window opens again where the user now asks for it.
        placeWindow();
    }
    const QPointer<QWidget> window = window_;
    auto* view = new NoteEditorView(*draft_, [window](const QString& title) {
        if (window) {
            window->setWindowTitle(title);
        }
    });
    view_ = view;
    connect(view->textView(), &NoteTextView::compositionEnded, this,
            &NoteEditorWindowController::takeInStored);
    view->setWriteError(writeFailure_, readError_);
    window_->layout()->addWidget(view);
    view->show();

    window_->show();
    window_->raise();
    window_->activateWindow();
    if (!look_.isActive()) {
        look_ = scheduler_.every(lookInterval, lookInterval / 4, [this] { takeInStored(); });
    }
    qCInfo(Log::notes()).noquote() << QStringLiteral("Открыто окно заметки");
}

void NoteEditorWindowController::discard(const QUuid& id) {
    if (!draft_ || draft_->id() != id) {
        return;
    }
    draft_->discard();
    close();
}

void NoteEditorWindowController::flush() {
    if (draft_) {
        draft_->flush();
    }
}

void NoteEditorWindowController::close() {
    if (window_ && window_->isVisible()) {
        window_->close();
    } else if (draft_) {
        // A window that never showed gets no close event: save and let go here.
        windowWillClose();
    }
}

void NoteEditorWindowController::makeWindow() {
    // Edit and window keys (undo, redo) work in this window; the bar itself stays hidden.
    window_ = FramedWindow::make(
        this, [this] { windowWillClose(); }, [this] { saveFrame(); }, editorMinimumSize);
    placeWindow();
}

void NoteEditorWindowController::placeWindow() {
    const std::optional<QString> kept = defaults_.stringValue(frameKey);
    FramedWindow::place(*window_, kept ? WindowFrame::parse(*kept) : std::nullopt,
                        editorDefaultSize);
}

void NoteEditorWindowController::saveFrame() {
    if (window_) {
        defaults_.setValue(frameKey, WindowFrame::text(window_->geometry()));
    }
}

void NoteEditorWindowController::takeInStored() {
    if (!draft_ || draft_->isDirty() || !text_) {
        return;
    }
    // Text an input method is still composing sits in the view alone: replaced under it, it would
    // land in the wrong place or go. The end of the composition looks again.
    if (view_ && view_->textView()->isComposing()) {
        return;
    }
    if (const std::optional<QString> stored = text_(draft_->id())) {
        draft_->takeIn(*stored);
    }
}

void NoteEditorWindowController::windowWillClose() {
    look_.cancel();
    if (draft_) {
        draft_->flush();
    }
    delete view_.data();
    draft_.reset();
    qCInfo(Log::notes()).noquote() << QStringLiteral("Окно заметки закрыто");
}

void NoteEditorWindowController::setWriteError(const FileProblem::Failure& write, int readError) {
    writeFailure_ = write;
    readError_ = readError;
    if (view_) {
        view_->setWriteError(write, readError);
    }
}

} // namespace quillmere
