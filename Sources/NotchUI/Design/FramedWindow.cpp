/*
 * Creates top-level windows that pass close, move and resize on to two callbacks, which fire only
 * while their owner object lives. `make` adds the menu, a margin-free layout, the chrome and the
 * size handling; `place` hands positioning to WindowPlacement with the shared screen provider.
 */
#include "NotchUI/Design/FramedWindow.h"

#include "NotchCore/Geometry/QtScreenProvider.h"
#include "NotchUI/Design/WindowChrome.h"
#include "NotchUI/Design/WindowPlacement.h"
#include "NotchUI/Input/MainMenu.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QPointer>

namespace quillmere {

FramedWindow::FramedWindow(std::function<void()> closed, std::function<void()> frameChanged)
    : QWidget(nullptr, Qt::Window), closed_(std::move(closed)),
      frameChanged_(std::move(frameChanged)) {}

FramedWindow* FramedWindow::make(QObject* owner, std::function<void()> closed,
                                 std::function<void()> frameChanged, QSize minimumSize) {
    // The QPointer becomes null when `owner` is destroyed, so the wrapped notices then do nothing;
    // an empty function is skipped as well.
    const QPointer<QObject> guard = owner;
    const auto guarded = [guard](std::function<void()> notice) -> std::function<void()> {
        return [guard, notice = std::move(notice)] {
            if (guard && notice) {
                notice();
            }
        };
    };
    auto* window = new FramedWindow(guarded(std::move(closed)), guarded(std::move(frameChanged)));
    // Installed before the layout exists, the menu bar stays hidden; its keys work all the same.
    MainMenu::install(window);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    WindowChrome::follow(window);
    WindowPlacement::keepSizeAcrossScreens(*window);
    window->setMinimumSize(minimumSize);
    return window;
}

void FramedWindow::place(QWidget& window, const std::optional<QRect>& kept, QSize size) {
    WindowPlacement::place(window, kept, size, QtScreenProvider::shared());
}

void FramedWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // A close that a handler ignored leaves the window open, so the owner is told only when the
    // close was accepted.
    if (closed_ && event->isAccepted()) {
        closed_();
    }
}

void FramedWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // Moves and resizes of a hidden window, such as those made before it is first shown, are not
    // reported.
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
