#include "NotchUI/Pages/NoteList.h"

#include "NotchUI/Pages/NotesPage.h"

#include "NotchUI/Components/FadingScrollView.h"
#include "NotchUI/Components/RowsInView.h"

#include <QScopedValueRollback>
#include <QScrollBar>

#include <algorithm>

namespace quillmere {

NoteList::NoteList(MakeRow makeRow, RowHeight rowHeight, int spacing, QWidget* parent)
    : QWidget(parent), makeRow_(std::move(makeRow)), rowHeight_(std::move(rowHeight)),
      spacing_(spacing), pointer_(*this) {
    tops_.push_back(0);
}

bool NoteList::event(QEvent* event) {
    if (pointer_.take(*event, rows_.isEmpty() ? nullptr : rows_.first())) {
        return true;
    }
    return QWidget::event(event);
}

void NoteList::follow(FadingScrollView* view) {
    view_ = view;
    fitView();
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        place();
        // A shorter list moves the rows too, but a row that slides under a pointer that did not
        // move after a removal is not taken for hovered.
        if (!changing_) {
            pointer_.hoverUnder(rows_);
        }
    });
    place();
}

namespace {

// The same text, and so the same row height: a list the model made by changing one note shares
// every other note's string with the list before.
bool noteListSameText(const QString& a, const QString& b) {
    return a.constData() == b.constData() && a.size() == b.size();
}

} // namespace

void NoteList::setNotes(const QList<Note>& notes) {
    if (notes.constData() == notes_.constData() && notes.size() == notes_.size()) {
        place();
        return;
    }
    // Every note's row height, taken from the list before where the note's text is still the
    // same string. A note edited in place, moved to the top, added or removed leaves the others
    // matched a step or two apart; only the notes not matched have their text read.
    std::vector<int> heights;
    heights.reserve(static_cast<size_t>(notes.size()));
    const qsizetype oldCount = notes_.size();
    qsizetype old = 0;
    for (const Note& note : notes) {
        if (old < oldCount && noteListSameText(note.text, notes_[old].text)) {
            ++old;
        } else if (old + 1 < oldCount && noteListSameText(note.text, notes_[old + 1].text)) {
            old += 2;
        } else {
            heights.push_back(rowHeight_(note) + spacing_);
            continue;
        }
        const auto at = static_cast<size_t>(old - 1);
        heights.push_back(tops_[at + 1] - tops_[at]);
    }
    const QScopedValueRollback<bool> changing(changing_, true);
    notes_ = notes;
    tops_.resize(heights.size() + 1);
    int top = 0;
    for (size_t i = 0; i < heights.size(); ++i) {
        tops_[i] = top;
        top += heights[i];
    }
    tops_.back() = top;
    // A shorter list may move the scroll position, which places the rows.
    fitView();
    place();
}

void NoteList::fitView() {
    if (!view_) {
        return;
    }
    view_->setContentHeight(notes_.isEmpty() ? 0 : tops_.back() - spacing_);
    // Each row ends with the spacing below it: the view rests on whole rows.
    view_->setLineEnds(std::vector<int>(tops_.cbegin() + 1, tops_.cend()));
}

void NoteList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void NoteList::place() {
    // The part of the list the view shows; one not laid out yet shows the first row.
    const int top = view_ ? view_->verticalScrollBar()->value() : 0;
    const int bottom = top + std::max(1, height());
    const auto [first, end] = RowsInView::inBand(tops_, top, bottom);

    // Rows of notes still in view stay; the others go before any row moves, so a row that
    // slides under a pointer that did not move is not taken for hovered.
    QList<NoteRow*> placed(end - first, nullptr);
    for (NoteRow* row : std::as_const(rows_)) {
        const QUuid& id = row->note().id;
        qsizetype at = first;
        while (at < end && notes_[at].id != id) {
            ++at;
        }
        if (at < end) {
            placed[at - first] = row;
        } else {
            // Later: the click that removed a note may still be on its way to the row.
            row->hide();
            row->deleteLater();
        }
    }
    for (qsizetype i = first; i < end; ++i) {
        const Note& note = notes_[i];
        NoteRow*& row = placed[i - first];
        if (!row) {
            row = makeRow_(note, this);
        } else if (!(row->note() == note)) {
            row->setNote(note);
        }
        const auto at = static_cast<size_t>(i);
        row->setGeometry(0, tops_[at] - top, width(), tops_[at + 1] - tops_[at] - spacing_);
    }
    // The list holds every row before one shows: a row shown under the pointer is entered at
    // once, and the page's hover then reaches it through the list.
    rows_ = placed;
    for (NoteRow* row : std::as_const(rows_)) {
        if (row->isHidden()) {
            row->show();
        }
    }
}

} // namespace quillmere
