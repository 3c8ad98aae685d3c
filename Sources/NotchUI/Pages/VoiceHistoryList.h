#pragma once

#include "NotchCore/Voice/DictationEntry.h"
#include "NotchUI/Components/PointerOverRows.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <vector>

namespace quillmere {

class DictationRow;
class FadingScrollView;

// The dictation history inside the voice page's scroll view, which it scrolls by itself: as big as
// the view, it has row widgets only for the entries in view, placed at their top less the scroll
// position. An entry's height (one line or two at the list's width) is worked out once per width
// and kept while the entry stays; a row in view answers for its own, as a hover or a copy mark
// changes what its text sits beside. A new history keeps the row of every entry still in view,
// so a new dictation makes one row and a removed entry drops one.
class VoiceHistoryList : public QWidget {
    Q_OBJECT

public:
    using MakeRow = std::function<DictationRow*(const DictationEntry&, QWidget* parent)>;
    // The height of an entry's row at a width, neither hovered nor marked.
    using RowHeight = std::function<int(const DictationEntry&, int width)>;

    VoiceHistoryList(MakeRow makeRow, RowHeight rowHeight, int spacing, QWidget* parent = nullptr);

    // The scroll view this list is the content of, made with
    // FadingScrollView::Scrolling::byContent; its scroll position and height decide which rows are
    // made.
    void follow(FadingScrollView* view);
    void setEntries(const QList<DictationEntry>& entries);
    // Asks the rows in view for their heights again; the rows after one that changed move.
    void refitRows();

    // The rows made now, top to bottom.
    const QList<DictationRow*>& rows() const { return rows_; }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Works out the heights not known at the list's width; returns whether any was.
    bool measure();
    void retop();
    void place();
    void placeRows();
    // Takes the heights the rows in view answer for; returns whether one changed.
    bool refit();
    // Gives the view the list's height and where its rows end.
    void fitView();

    MakeRow makeRow_;
    RowHeight rowHeight_;
    int spacing_;
    FadingScrollView* view_ = nullptr;
    QList<DictationEntry> entries_; // shares the model's list
    // Each entry's row height at `measuredWidth_`, -1 where not worked out yet.
    std::vector<int> heights_;
    int measuredWidth_ = -1;
    // Top of every row and, last, the end of the list plus one spacing.
    std::vector<int> tops_;
    QList<DictationRow*> rows_;
    // The entry of the first row, -1 until the rows are placed for the entries now.
    qsizetype first_ = -1;
    // The entries changed since the rows were last placed.
    bool stale_ = false;
    bool placing_ = false;
    PointerOverRows pointer_;
};

} // namespace quillmere
