#pragma once

#include <QList>
#include <QPoint>

#include <optional>

class QEvent;
class QWidget;

namespace quillmere {

class RemovableRow;

// Where the pointer is over a list that scrolls its rows by itself, and the hover that follows
// it there. Qt tells a row nothing when it moves under a pointer that stays, so after a scroll the
// row now under the pointer takes the page's hover, as a move of the pointer would give it. The
// list knows where the pointer is from its own hover events (those over its rows too) and the
// wheel events passing through it, with no round trip to the display server; the list stays put
// while its rows scroll, so the place holds.
class PointerOverRows {
public:
    // Turns on the hover events of `list`, whose events it is then to be given.
    explicit PointerOverRows(QWidget& list);

    // Takes in one of the list's events; true when the list is done with it (a hover, for which
    // the list draws nothing: no repaint, which would take every row along). `anyRow`, a row of
    // the list if it has one, hands the hover back as the pointer leaves.
    bool take(QEvent& event, RemovableRow* anyRow);
    // The rows (those made now) moved under the pointer: the row now under it takes the hover,
    // none when it is between rows; every row's background shows its hover at once, with no fade
    // to paint frame by frame at every step of the wheel. Nothing while the pointer is not over
    // the list.
    void hoverUnder(const QList<RemovableRow*>& rows) const;

    template <typename Row> void hoverUnder(const QList<Row*>& rows) const {
        hoverUnder(QList<RemovableRow*>(rows.cbegin(), rows.cend()));
    }

private:
    QWidget& list_;
    // None once the pointer left the list.
    std::optional<QPoint> pointer_;
};

} // namespace quillmere
