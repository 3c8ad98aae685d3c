#include "NotchUI/Pages/VoiceHistoryList.h"

#include "NotchUI/Components/FadingScrollView.h"
#include "NotchUI/Components/RowsInView.h"
#include "NotchUI/Pages/VoicePage.h"

#include <QEvent>
#include <QHash>
#include <QScopedValueRollback>
#include <QScrollBar>

#include <algorithm>

namespace quillmere {

namespace {

// The same entry: an entry's text never changes, and a history the model made by adding or
// removing one shares every other entry's string with the history before.
bool sameHistoryEntry(const DictationEntry& a, const DictationEntry& b) {
    return a.id == b.id && (a.text.isSharedWith(b.text) || a == b);
}

} // namespace

VoiceHistoryList::VoiceHistoryList(MakeRow makeRow, RowHeight rowHeight, int spacing,
                                   QWidget* parent)
    : QWidget(parent), makeRow_(std::move(makeRow)), rowHeight_(std::move(rowHeight)),
      spacing_(spacing), pointer_(*this) {
    tops_.push_back(0);
}

void VoiceHistoryList::follow(FadingScrollView* view) {
    view_ = view;
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // A scroll the rows' own placing makes (a history grown shorter) is not a move of the
        // pointer: a row that slides under a pointer that did not move is not taken for hovered.
        if (placing_) {
            return;
        }
        place();
        pointer_.hoverUnder(rows_);
    });
    fitView();
    place();
}

void VoiceHistoryList::setEntries(const QList<DictationEntry>& entries) {
    if (entries.constData() == entries_.constData() && entries.size() == entries_.size()) {
        return;
    }
    // Heights of the entries that stay are kept; only a new entry's is worked out.
    QHash<QUuid, qsizetype> before;
    before.reserve(entries_.size());
    for (qsizetype i = 0; i < entries_.size(); ++i) {
        before.insert(entries_[i].id, i);
    }
    std::vector<int> heights(static_cast<size_t>(entries.size()), -1);
    QHash<QUuid, bool> staying;
    staying.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const auto at = before.constFind(entries[i].id);
        if (at != before.cend() && sameHistoryEntry(entries_[*at], entries[i])) {
            heights[static_cast<size_t>(i)] = heights_[static_cast<size_t>(*at)];
            staying.insert(entries[i].id, true);
        }
    }
    {
        // A row hidden under the pointer loses the hover, and the page then refits the rows:
        // not before the list is whole again.
        const QScopedValueRollback<bool> placing(placing_, true);
        // Rows of entries gone go at once, shown or not; later, as the click that removed the
        // entry may still be on its way to its row.
        const QList<DictationRow*> shown = rows_;
        QList<DictationRow*> kept;
        for (DictationRow* row : shown) {
            if (staying.contains(row->entry().id)) {
                kept << row;
            } else {
                row->hide();
                row->deleteLater();
            }
        }
        rows_ = kept;
        first_ = -1;
        entries_ = entries;
        heights_ = std::move(heights);
        stale_ = true;
    }
    place();
}

void VoiceHistoryList::refitRows() {
    if (placing_ || !isVisible() || width() != measuredWidth_) {
        place();
        return;
    }
    if (refit()) {
        retop();
        fitView();
        place();
    }
}

bool VoiceHistoryList::refit() {
    if (first_ < 0) {
        return false;
    }
    bool changed = false;
    for (qsizetype i = 0; i < rows_.size(); ++i) {
        const auto at = static_cast<size_t>(first_ + i);
        const int height = rows_[i]->heightForWidth(width());
        if (at < heights_.size() && heights_[at] != height) {
            heights_[at] = height;
            changed = true;
        }
    }
    return changed;
}

bool VoiceHistoryList::event(QEvent* event) {
    // A row asked to be laid out again: its text now sits beside its remove button or shows a
    // copy mark.
    if (event->type() == QEvent::LayoutRequest) {
        refitRows();
        return true;
    }
    if (pointer_.take(*event, rows_.isEmpty() ? nullptr : rows_.first())) {
        return true;
    }
    return QWidget::event(event);
}

void VoiceHistoryList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void VoiceHistoryList::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    place();
}

bool VoiceHistoryList::measure() {
    if (width() != measuredWidth_) {
        measuredWidth_ = width();
        std::fill(heights_.begin(), heights_.end(), -1);
    }
    bool any = false;
    for (size_t i = 0; i < heights_.size(); ++i) {
        if (heights_[i] < 0) {
            heights_[i] = rowHeight_(entries_[static_cast<qsizetype>(i)], measuredWidth_);
            any = true;
        }
    }
    return any;
}

void VoiceHistoryList::retop() {
    tops_.resize(heights_.size() + 1);
    int top = 0;
    for (size_t i = 0; i < heights_.size(); ++i) {
        tops_[i] = top;
        top += heights_[i] + spacing_;
    }
    tops_.back() = top;
}

void VoiceHistoryList::fitView() {
    if (!view_) {
        return;
    }
    view_->setContentHeight(entries_.isEmpty() ? 0 : tops_.back() - spacing_);
    // Each row ends with the spacing below it: the view rests on whole rows.
    view_->setLineEnds(std::vector<int>(tops_.cbegin() + 1, tops_.cend()));
}

void VoiceHistoryList::place() {
    // Heights are worked out at the width the list is shown at, not at the ones it passes
    // through while hidden.
    if (placing_ || !isVisible() || width() <= 0) {
        return;
    }
    const QScopedValueRollback<bool> placing(placing_, true);
    if (measure() || stale_) {
        stale_ = false;
        retop();
        // A shorter list may move the scroll position: the rows are placed after.
        fitView();
    }
    // A row made now may answer for another height than its entry's (it is hovered or marked):
    // the rows are placed once more.
    for (int pass = 0; pass < 2; ++pass) {
        placeRows();
        if (!refit()) {
            return;
        }
        retop();
        fitView();
    }
    placeRows();
}

void VoiceHistoryList::placeRows() {
    // The part of the list the view shows.
    const int top = view_ ? view_->verticalScrollBar()->value() : 0;
    const int bottom = top + std::max(1, height());
    const auto [first, end] = RowsInView::inBand(tops_, top, bottom);

    // Rows of entries still in view stay; the others go before any row moves, so a row that
    // slides under a pointer that did not move is not taken for hovered.
    // A history read from a file may hold an entry twice: each row takes one place.
    QList<DictationRow*> placed(end - first, nullptr);
    for (DictationRow* row : std::as_const(rows_)) {
        qsizetype at = first;
        while (at < end && (placed[at - first] || !sameHistoryEntry(entries_[at], row->entry()))) {
            ++at;
        }
        if (at < end) {
            placed[at - first] = row;
        } else {
            row->hide();
            row->deleteLater();
        }
    }
    for (qsizetype i = first; i < end; ++i) {
        DictationRow*& row = placed[i - first];
        if (!row) {
            row = makeRow_(entries_[i], this);
        }
        const auto at = static_cast<size_t>(i);
        row->setGeometry(0, tops_[at] - top, width(), heights_[at]);
    }
    // The list holds every row before one shows: a row shown under the pointer is entered at
    // once, and the page's hover then reaches it through the list.
    rows_ = placed;
    first_ = first;
    for (DictationRow* row : std::as_const(rows_)) {
        if (row->isHidden()) {
            row->show();
        }
    }
}

} // namespace quillmere
