#pragma once

#include <QEvent>
#include <QObject>
#include <QWidget>

namespace quillmere::test {

// Counts the paint events a widget receives from now on. It does not own the widget nor the
// widget it: either may go first.
class PaintCounter final : public QObject {
public:
    // Counts nothing for no widget.
    explicit PaintCounter(QWidget* widget) {
        if (widget) {
            widget->installEventFilter(this);
        }
    }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++count;
        }
        return false;
    }
};

} // namespace quillmere::test
