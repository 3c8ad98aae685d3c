#pragma once

#include "NotchCore/Support/FileProblem.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;

namespace quillmere {

class NoteDraft;
class NoteTextView;
class SymbolView;

// The content of the note editor window: the text area with its placeholder over an empty text,
// and under it, while the last save failed, the unsaved banner with the cause the system gave. It
// names the window after the note's first non-blank line ("Новая заметка" when there is none) as
// the text changes.
class NoteEditorView : public QWidget {
    Q_OBJECT

public:
    NoteEditorView(NoteDraft& draft, std::function<void(const QString&)> onTitle,
                   QWidget* parent = nullptr);

    NoteTextView* textView() const { return text_; }
    bool showsBanner() const;
    QString bannerText() const;
    // The system's error numbers for the failed save and for a notes file that cannot be read,
    // named as the cause in the banner; the failure also says whether the file or its folder.
    void setWriteError(int writeError, int readError);
    void setWriteError(const FileProblem::Failure& write, int readError);
    // The title for a text.
    static QString title(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void restyle();
    void refreshBanner();
    void reportTitle();

    QPointer<NoteDraft> draft_;
    std::function<void(const QString&)> onTitle_;
    NoteTextView* text_;
    QWidget* banner_;
    SymbolView* warning_;
    QLabel* message_;
    FileProblem::Failure writeFailure_;
    int readError_ = 0;
};

} // namespace quillmere
