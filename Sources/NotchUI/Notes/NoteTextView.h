#pragma once

#include <QPlainTextEdit>

#include <functional>

namespace quillmere {

// The plain-text area of the note editor. Its document keeps its own undo history, which the
// main menu's undo and redo reach through `undoText` and `redoText` while it has the focus, and
// it reports every change of its characters (not of formatting) with the whole text.
class NoteTextView : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit NoteTextView(QWidget* parent = nullptr);

    // Fills the view with `text` and then connects `onChange`: filling reports no change and
    // cannot be undone.
    void start(const QString& text, std::function<void(const QString&)> onChange);
    // Replaces the text with the `stored` one without reporting it as a change: the caret and
    // the selection keep their place in the text around what changed, and the undo history
    // starts anew, so no undo brings back the text from before.
    void takeIn(const QString& stored);
    // The text as a note keeps it: lines end in line feeds, and no-break spaces stay (the plain
    // text turns them into spaces). What every change reports.
    QString text() const;
    // An input method is composing text (its preedit shows) that it has not handed over yet.
    bool isComposing() const;
    // Space between the view's edges and the document, left and right `x`, top and bottom `y`.
    void setTextInsets(int x, int y) { setViewportMargins(x, y, x, y); }

public slots:
    void undoText();
    void redoText();

signals:
    // The input method handed over or dropped what it was composing.
    void compositionEnded();

protected:
    void showEvent(QShowEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    std::function<void(const QString&)> onChange_;
};

} // namespace quillmere
