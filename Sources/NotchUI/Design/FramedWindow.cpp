#include "NotchUI/Design/FramedWindow.h"

#include <QCloseEvent>

namespace quillmere {

FramedWindow::FramedWindow(std::function<void()> closed, std::function<void()> frameChanged)
    : QWidget(nullptr, Qt::Window), closed_(std::move(closed)),
      frameChanged_(std::move(frameChanged)) {}

void FramedWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (closed_ && event->isAccepted()) {
        closed_();
    }
}

void FramedWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (frameChanged_ && isVisible()) {
        frameChanged_();
    }
}

void FramedWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (frameChanged_ && isVisible()) {
        frameChanged_();
    }
}

} // namespace quillmere
