#pragma once

// For the pages' lists of removable rows: a wheel notch sent where the pointer is, as the
// system sends it, the rows shown whole or under the pointer, and the check that a row is drawn
// with the hover whole or not at all.
#include "NotchUI/Components/FadingScrollView.h"
#include "NotchUI/Components/GlyphButton.h"
#include "NotchUI/Components/RemovableRow.h"
#include "NotchUI/Design/Palette.h"

#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QScopeGuard>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace quillmere::test {

// One notch of a mouse wheel (`notches` < 0: down the list) at the pointer, handed from the widget
// under it to its parents until one takes it, as Qt hands on the wheel events of the system
// (those a test sends go to one widget only).
inline void wheelUnderPointer(QWidget& window, int notches) {
    const QPoint global = QCursor::pos();
    QWidget* under = window.childAt(window.mapFromGlobal(global));
    ASSERT_TRUE(under) << "nothing under the pointer";
    for (QWidget* widget = under; widget; widget = widget->parentWidget()) {
        QWheelEvent event(widget->mapFromGlobal(QPointF(global)), QPointF(global), QPoint(),
                          QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(widget, &event);
        if (event.isAccepted() || widget == &window) {
            return;
        }
    }
}

// The row is drawn hovered whole (its age gone, its remove button shown, its background the
// hover's), or not hovered in any of these.
inline void expectDrawnHovered(RemovableRow& row, bool hovered, const std::string& which) {
    SCOPED_TRACE(which);
    EXPECT_EQ(row.showsRemoveButton(), hovered) << "the age";
    EXPECT_EQ(!row.removeButton()->isHidden(), hovered) << "the remove button";
    const QColor under(18, 18, 20);
    QImage drawn(row.size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(under);
    row.render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    QImage expected(1, 1, QImage::Format_ARGB32_Premultiplied);
    expected.fill(under);
    {
        QPainter painter(&expected);
        painter.fillRect(0, 0, 1, 1, hovered ? Palette::surfaceStrong() : Palette::surface());
    }
    // Below the text, in the middle: the background alone.
    const QColor got = drawn.pixelColor(row.width() / 2, row.height() - 2);
    const QColor want = expected.pixelColor(0, 0);
    EXPECT_TRUE(std::abs(got.red() - want.red()) <= 1 &&
                std::abs(got.green() - want.green()) <= 1 &&
                std::abs(got.blue() - want.blue()) <= 1)
        << "the background is " << got.name().toStdString() << ", not "
        << want.name().toStdString();
}

// Puts the pointer back where it was when the returned guard ends, clear of the pages the next
// tests make.
[[nodiscard]] inline auto pointerPutBack() {
    return qScopeGuard([was = QCursor::pos()] {
        QCursor::setPos(was);
        QCoreApplication::processEvents();
    });
}

// The lowest of the rows the list shows whole; none when it shows none whole.
template <typename Row> Row* lowestWholeRow(const QList<Row*>& rows, const FadingScrollView& list) {
    Row* lowest = nullptr;
    for (Row* row : rows) {
        const QRect shown(row->mapTo(list.viewport(), QPoint(0, 0)), row->size());
        if (row->isVisible() && list.viewport()->rect().contains(shown)) {
            lowest = row;
        }
    }
    return lowest;
}

// The shown row at a place on the screen (by default, the pointer's); none when no row is there.
template <typename Row> Row* rowAt(const QList<Row*>& rows, const QPoint& global = QCursor::pos()) {
    Row* found = nullptr;
    for (Row* row : rows) {
        if (row->isVisible() && row->rect().contains(row->mapFromGlobal(global))) {
            found = row;
        }
    }
    return found;
}

// The place in the scroll view's content where the view rests: the top, or where a line starts.
inline bool isRestingPlace(const FadingScrollView& view, int value) {
    const std::vector<int> ends = view.restingLineEnds();
    return value == 0 || std::find(ends.cbegin(), ends.cend(), value) != ends.cend();
}

} // namespace quillmere::test
