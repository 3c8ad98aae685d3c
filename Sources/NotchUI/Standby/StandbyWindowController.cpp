#include "NotchUI/Standby/StandbyWindowController.h"

#include "NotchCore/State/AppModel.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace quillmere {

StandbyWindowController::StandbyWindowController(AppModel& model, QObject* parent)
    : QObject(parent), model_(&model) {}

StandbyWindowController::~StandbyWindowController() {
    for (const auto& window : windows_) {
        delete window.data();
    }
}

void StandbyWindowController::show(IdleWatcher::Reason) {
    if (isVisible()) {
        return;
    }
    for (QScreen* screen : QGuiApplication::screens()) {
        auto* window =
            new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setAutoFillBackground(true);
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, Qt::black);
        window->setPalette(palette);
        window->setCursor(Qt::BlankCursor);
        window->setGeometry(screen->geometry());
        window->installEventFilter(this);
        window->show();
        window->activateWindow();
        windows_.append(window);
    }
}

void StandbyWindowController::hide() {
    const auto windows = std::exchange(windows_, {});
    for (const auto& window : windows) {
        if (window) {
            window->removeEventFilter(this);
            window->close();
        }
    }
}

bool StandbyWindowController::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
        hide();
        if (onDismiss) {
            const auto dismissed = onDismiss;
            dismissed();
        }
        return true;
    default:
        return QObject::eventFilter(watched, event);
    }
}

} // namespace quillmere
