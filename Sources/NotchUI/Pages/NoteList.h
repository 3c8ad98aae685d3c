#pragma once

#include "NotchCore/Notes/Note.h"
#include "NotchUI/Components/PointerOverRows.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <vector>

namespace quillmere {

class FadingScrollView;
class NoteRow;

// The column of notes inside the page's scroll view, which it scrolls by itself: as big as the
// view, it has row widgets only for the notes in view, placed at their top less the scroll
// position. Every note's top follows from its row height (one line, or two with a preview), and
// rows are made, moved and dropped as the view scrolls or resizes. A new list keeps the row of
// every note still in view; a note that changed is re-bound in its row, which alone repaints.
class NoteList : public QWidget {
    Q_OBJECT

public:
    using MakeRow = std::function<NoteRow*(const Note&, QWidget* parent)>;
    // The height of a note's row; asked again only of a note whose text changed.
    using RowHeight = std::function<int(const Note&)>;

    NoteList(MakeRow makeRow, RowHeight rowHeight, int spacing, QWidget* parent = nullptr);

    // The scroll view this list is the content of, made with
    // FadingScrollView::Scrolling::byContent; its scroll position and height decide which rows are
    // made.
    void follow(FadingScrollView* view);
    void setNotes(const QList<Note>& notes);

    // The rows made now, top to bottom.
    const QList<NoteRow*>& rows() const { return rows_; }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    // Gives the view the list's height and where its rows end.
    void fitView();

    MakeRow makeRow_;
    RowHeight rowHeight_;
    int spacing_;
    FadingScrollView* view_ = nullptr;
    QList<Note> notes_; // shares the model's list
    // Top of every row and, last, the end of the list plus one spacing.
    std::vector<int> tops_;
    QList<NoteRow*> rows_;
    // While a new list is set.
    bool changing_ = false;
    PointerOverRows pointer_;
};

} // namespace quillmere
