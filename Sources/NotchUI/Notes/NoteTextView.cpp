#include "NotchUI/Notes/NoteTextView.h"

#include <QTextCursor>

#include <algorithm>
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
    if (text == toPlainText()) {
        return;
    }
    const std::function<void(const QString&)> onChange = std::exchange(onChange_, nullptr);
    const int position = textCursor().position();
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    all.insertText(text);
    QTextCursor cursor = textCursor();
    cursor.setPosition(std::min(position, int(text.size())));
    setTextCursor(cursor);
    onChange_ = onChange;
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
