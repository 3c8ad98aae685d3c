#include "NotchUI/Notes/NoteTextView.h"

#include "NotchCore/Notes/TextChange.h"

#include <QInputMethodEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include <utility>

namespace quillmere {

NoteTextView::NoteTextView(QWidget* parent) : QPlainTextEdit(parent) {
    setUndoRedoEnabled(true);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (onChange_) {
            onChange_(toPlainText());
        }
    });
}

void NoteTextView::start(const QString& text, std::function<void(const QString&)> onChange) {
    onChange_ = nullptr;
    // Also empties the undo history.
    setPlainText(text);
    document()->clearUndoRedoStacks();
    // Typing continues the note.
    moveCursor(QTextCursor::End);
    onChange_ = std::move(onChange);
}

void NoteTextView::takeIn(const QString& text) {
    const QString before = toPlainText();
    if (text == before) {
        return;
    }
    const std::function<void(const QString&)> onChange = std::exchange(onChange_, nullptr);
    const TextChange change = TextChange::between(before, text);
    const QTextCursor was = textCursor();
    const qsizetype anchor = change.map(was.anchor());
    const qsizetype position = change.map(was.position());
    // Only the stretch that differs is replaced, so the view keeps its place in the rest.
    QTextCursor stretch(document());
    stretch.setPosition(int(change.start));
    stretch.setPosition(int(change.start + change.removed), QTextCursor::KeepAnchor);
    stretch.insertText(text.mid(change.start, change.inserted));
    // Undo reaches back no further than the text taken in: a step before it would put the old
    // text back over what the other session wrote.
    document()->clearUndoRedoStacks();
    QTextCursor cursor(document());
    cursor.setPosition(int(anchor));
    cursor.setPosition(int(position), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    onChange_ = onChange;
}

bool NoteTextView::isComposing() const {
    const QTextBlock block = textCursor().block();
    return block.isValid() && block.layout() && !block.layout()->preeditAreaText().isEmpty();
}

void NoteTextView::inputMethodEvent(QInputMethodEvent* event) {
    const bool was = isComposing();
    QPlainTextEdit::inputMethodEvent(event);
    if (was && !isComposing()) {
        emit compositionEnded();
    }
}

void NoteTextView::undoText() {
    undo();
}

void NoteTextView::redoText() {
    redo();
}

void NoteTextView::showEvent(QShowEvent* event) {
    QPlainTextEdit::showEvent(event);
    // Typing goes into the note as soon as the window shows.
    setFocus(Qt::OtherFocusReason);
}

} // namespace quillmere
