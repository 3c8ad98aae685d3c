#pragma once

// For the pages' fading lists: a touchpad swipe that ends, and the check that the list then
// shows whole rows only, at its top edge as at its bottom.
#include "NotchUI/Components/FadingScrollView.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <string>

namespace quillmere::test {

// A touchpad swipe of `steps` steps of `pixels` each (negative: down the list) over the list,
// with its phases, the last one its end.
inline void swipeList(FadingScrollView& view, int steps, int pixels) {
    const QPointF at(view.viewport()->width() / 2.0, 10);
    const auto send = [&](int delta, Qt::ScrollPhase phase) {
        QWheelEvent event(at, view.viewport()->mapToGlobal(at), QPoint(0, delta), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, phase, false);
        QCoreApplication::sendEvent(view.viewport(), &event);
    };
    send(0, Qt::ScrollBegin);
    for (int i = 0; i < steps; ++i) {
        send(pixels, Qt::ScrollUpdate);
    }
    send(0, Qt::ScrollEnd);
    QCoreApplication::processEvents();
}

// Every row of the list (`rows`: its widgets) lies wholly inside what the view shows or wholly
// out of it; at least one shows.
template <typename Rows>
void expectWholeRows(FadingScrollView& view, const Rows& rows, const std::string& when) {
    SCOPED_TRACE(when);
    QWidget* viewport = view.viewport();
    const int bottom = viewport->height();
    int shown = 0;
    for (const QWidget* row : rows) {
        if (row->isHidden()) {
            continue;
        }
        const QRect rect(row->mapTo(viewport, QPoint(0, 0)), row->size());
        const int end = rect.top() + rect.height();
        EXPECT_TRUE(end <= 0 || rect.top() >= bottom || (rect.top() >= 0 && end <= bottom))
            << "a row spans " << rect.top() << ".." << end << " of 0.." << bottom
            << " at scroll position " << view.verticalScrollBar()->value();
        shown += rect.top() >= 0 && end <= bottom ? 1 : 0;
    }
    EXPECT_GE(shown, 1);
}

} // namespace quillmere::test
