#include "NotchUI/Pages/NoteList.h"

#include "NotchUI/Pages/NotesPage.h"

#include "NotchUI/Components/FadingScrollView.h"
#include "NotchUI/Components/RowsInView.h"

#include <QHoverEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace quillmere {

NoteList::NoteList(MakeRow makeRow, RowHeight rowHeight, int spacing, QWidget* parent)
    : QWidget(parent), makeRow_(std::move(makeRow)), rowHeight_(std::move(rowHeight)),
      spacing_(spacing) {
    tops_.push_back(0);
    // The pointer's moves over the rows reach the list as well.
    setAttribute(Qt::WA_Hover);
}

bool NoteList::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
        pointer_ = static_cast<QHoverEvent*>(event)->position().toPoint();
        // The list draws nothing of its own: no repaint, which would take every row along.
        return true;
    case QEvent::Wheel:
        // On its way to the scroll view: a pointer that rested where a page was shown under it
        // was never seen by the list's hover events, but the wheel comes from where it is.
        pointer_ = static_cast<QWheelEvent*>(event)->position().toPoint();
        break;
    case QEvent::HoverLeave:
        pointer_.reset();
        // A row that came under the pointer by a scroll was never entered, so Qt tells it
        // nothing as the pointer leaves the list.
        if (!rows_.isEmpty()) {
            rows_.first()->followPointer(false);
        }
        return true;
    case QEvent::Leave:
    case QEvent::Hide:
        pointer_.reset();
        break;
    default:
        break;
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
            hoverUnderPointer();
        }
    });
    place();
}

void NoteList::hoverUnderPointer() {
    // The list scrolled under the pointer (a wheel over it): the row now under it is the one
    // hovered, as if the pointer had moved onto it. The pointer is where the list last saw it,
    // with no round trip to the display server at every step.
    if (!pointer_ || !isVisible() || !rect().contains(*pointer_)) {
        return;
    }
    const QPoint at = *pointer_;
    NoteRow* under = nullptr;
    for (NoteRow* row : std::as_const(rows_)) {
        if (row->isVisible() && row->geometry().contains(at)) {
            under = row;
            break;
        }
    }
    if (under) {
        under->followPointer(true);
    } else if (!rows_.isEmpty()) {
        // Between rows: none is hovered.
        rows_.first()->followPointer(false);
    }
    // The rows jumped to their places: their backgrounds jump to the hover too, with no fade
    // to paint frame by frame at every step of the wheel.
    for (NoteRow* row : std::as_const(rows_)) {
        row->settleHover();
    }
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
        if (row->isHidden()) {
            row->show();
        }
    }
    rows_ = placed;
}

} // namespace quillmere
