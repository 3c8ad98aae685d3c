#include "NotchUI/Components/PointerOverRows.h"

#include "NotchUI/Components/RemovableRow.h"

#include <QHoverEvent>
#include <QWheelEvent>
#include <QWidget>

namespace quillmere {

PointerOverRows::PointerOverRows(QWidget& list) : list_(list) {
    // The pointer's moves over the rows reach the list as well.
    list_.setAttribute(Qt::WA_Hover);
}

bool PointerOverRows::take(QEvent& event, RemovableRow* anyRow) {
    switch (event.type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
        pointer_ = static_cast<QHoverEvent&>(event).position().toPoint();
        return true;
    case QEvent::Wheel:
        // On its way to the scroll view: a pointer that rested where a page was shown under it
        // was never seen by the list's hover events, but the wheel comes from where it is.
        pointer_ = static_cast<QWheelEvent&>(event).position().toPoint();
        return false;
    case QEvent::HoverLeave:
        pointer_.reset();
        // A row that came under the pointer by a scroll was never entered, so Qt tells it
        // nothing as the pointer leaves the list.
        if (anyRow) {
            anyRow->followPointer(false);
        }
        return true;
    case QEvent::Leave:
    case QEvent::Hide:
        pointer_.reset();
        return false;
    default:
        return false;
    }
}

void PointerOverRows::hoverUnder(const QList<RemovableRow*>& rows) const {
    if (!pointer_ || !list_.isVisible() || !list_.rect().contains(*pointer_)) {
        return;
    }
    RemovableRow* under = nullptr;
    for (RemovableRow* row : rows) {
        if (row->isVisible() && row->geometry().contains(*pointer_)) {
            under = row;
            break;
        }
    }
    if (under) {
        under->followPointer(true);
    } else if (!rows.isEmpty()) {
        rows.first()->followPointer(false);
    }
    for (RemovableRow* row : rows) {
        row->settleHover();
    }
}

} // namespace quillmere
