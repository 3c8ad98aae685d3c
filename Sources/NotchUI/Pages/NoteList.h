#pragma once

#include "NotchCore/Notes/Note.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <vector>

class QAbstractScrollArea;

namespace quillmere {

class NoteRow;

// The column of notes inside the page's scroll view. It is as tall as all rows together but has
// row widgets only for the notes in view: every note's top follows from its row height (one line,
// or two with a preview), and rows are made, moved and dropped as the view scrolls or resizes. A
// new list keeps the row of every note still in view; a note that changed is re-bound in its row,
// which alone repaints.
class NoteList : public QWidget {
    Q_OBJECT

public:
    using MakeRow = std::function<NoteRow*(const Note&, QWidget* parent)>;

    NoteList(MakeRow makeRow, int spacing, QWidget* parent = nullptr);

    // The scroll view this list is the content of; its scroll position and height decide which
    // rows are made.
    void follow(QAbstractScrollArea* view);
    void setNotes(const QList<Note>& notes);

    // The rows made now, top to bottom.
    const QList<NoteRow*>& rows() const { return rows_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    MakeRow makeRow_;
    int spacing_;
    QAbstractScrollArea* view_ = nullptr;
    QList<Note> notes_; // shares the model's list
    // Top of every row and, last, the end of the list plus one spacing.
    std::vector<int> tops_;
    QList<NoteRow*> rows_;
};

} // namespace quillmere
