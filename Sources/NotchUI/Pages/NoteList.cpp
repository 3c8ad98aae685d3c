#include "NotchUI/Pages/NoteList.h"

#include "NotchUI/Pages/NotesPage.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QEvent>
#include <QScrollBar>

#include <algorithm>

namespace quillmere {

NoteList::NoteList(MakeRow makeRow, int spacing, QWidget* parent)
    : QWidget(parent), makeRow_(std::move(makeRow)), spacing_(spacing) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    tops_.push_back(0);
}

void NoteList::follow(QAbstractScrollArea* view) {
    view_ = view;
    view->viewport()->installEventFilter(this);
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, &NoteList::place);
    place();
}

void NoteList::setNotes(const QList<Note>& notes) {
    notes_ = notes;
    const int oneLine = NoteRow::heightFor(false);
    const int twoLines = NoteRow::heightFor(true);
    tops_.clear();
    tops_.reserve(static_cast<size_t>(notes_.size()) + 1);
    int top = 0;
    for (const Note& note : std::as_const(notes_)) {
        tops_.push_back(top);
        top += (NoteRow::hasPreview(note) ? twoLines : oneLine) + spacing_;
    }
    tops_.push_back(top);
    const int total = notes_.isEmpty() ? 0 : top - spacing_;
    if (total != minimumHeight()) {
        setFixedHeight(total);
        // The scroll view takes up a new height of its content only on its own layout request.
        if (view_) {
            QCoreApplication::postEvent(view_, new QEvent(QEvent::LayoutRequest));
        }
    }
    place();
}

void NoteList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

bool NoteList::eventFilter(QObject* watched, QEvent* event) {
    if (view_ && watched == view_->viewport() && event->type() == QEvent::Resize) {
        place();
    }
    return QWidget::eventFilter(watched, event);
}

void NoteList::place() {
    // The part of the list the view shows; one not laid out yet shows the first row.
    int top = 0;
    int bottom = height();
    if (view_) {
        top = -mapTo(view_->viewport(), QPoint()).y();
        bottom = top + std::max(1, view_->viewport()->height());
    }
    const qsizetype count = notes_.size();
    const auto first = static_cast<qsizetype>(std::max<std::ptrdiff_t>(
        0, std::upper_bound(tops_.begin(), tops_.end(), top) - tops_.begin() - 1));
    const auto end = static_cast<qsizetype>(
        std::lower_bound(tops_.begin(), tops_.begin() + count, bottom) - tops_.begin());

    // Rows of notes still in view stay; the others go before any row moves, so a row that
    // slides under a pointer that did not move is not taken for hovered.
    QList<NoteRow*> kept;
    QList<NoteRow*> placed(std::max<qsizetype>(0, end - first), nullptr);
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
        row->setGeometry(0, tops_[at], width(), tops_[at + 1] - tops_[at] - spacing_);
        if (row->isHidden()) {
            row->show();
        }
    }
    rows_ = placed;
}

} // namespace quillmere
