#include "NotchUI/Notes/NoteTextView.h"

#include "NotchCore/Notes/TextChange.h"

#include <QInputMethodEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include <utility>

namespace quillmere {

namespace {

// The characters with which a text cursor's inserted text starts a new block; a CR LF starts one.
bool breaksBlock(QChar c) {
    switch (c.unicode()) {
    case u'\n':
    case u'\r':
    case QChar::ParagraphSeparator:
    case 0xFDD0: // the start and end of a frame
    case 0xFDD1:
        return true;
    default:
        return false;
    }
}

// `text` as the document holds it once inserted: each break of a block one paragraph separator.
QString asDocumentHolds(const QString& text) {
    QString held;
    held.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            continue; // the LF makes the break
        }
        held.append(breaksBlock(c) ? QChar(QChar::ParagraphSeparator) : c);
    }
    return held;
}

} // namespace

NoteTextView::NoteTextView(QWidget* parent) : QPlainTextEdit(parent) {
    setUndoRedoEnabled(true);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (onChange_) {
            onChange_(text());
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

QString NoteTextView::text() const {
    QString note = document()->toRawText();
    for (QChar& c : note) {
        if (c == QChar::LineSeparator || breaksBlock(c)) {
            c = u'\n';
        }
    }
    return note;
}

void NoteTextView::takeIn(const QString& stored) {
    // Compared as the document holds both, so that the caret's positions are the document's: its
    // plain text differs from what it holds (no-break spaces and line separators shown as
    // spaces and line feeds), and a stored CR LF is one block break.
    const QString before = document()->toRawText();
    const QString wanted = asDocumentHolds(stored);
    if (wanted == before) {
        return;
    }
    const std::function<void(const QString&)> onChange = std::exchange(onChange_, nullptr);
    const TextChange change = TextChange::between(before, wanted);
    const QTextCursor was = textCursor();
    const qsizetype anchor = change.map(was.anchor());
    const qsizetype position = change.map(was.position());
    // Only the stretch that differs is replaced, so the view keeps its place in the rest.
    QTextCursor stretch(document());
    stretch.setPosition(int(change.start));
    stretch.setPosition(int(change.start + change.removed), QTextCursor::KeepAnchor);
    stretch.insertText(wanted.mid(change.start, change.inserted));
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
