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
    // Replaces the text with `text`, as one step that can be undone, without reporting it as a
    // change; the cursor stays where it was, as far as the new text reaches.
    void takeIn(const QString& text);
    // Space between the view's edges and the document, left and right `x`, top and bottom `y`.
    void setTextInsets(int x, int y) { setViewportMargins(x, y, x, y); }

public slots:
    void undoText();
    void redoText();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::function<void(const QString&)> onChange_;
};

} // namespace quillmere
