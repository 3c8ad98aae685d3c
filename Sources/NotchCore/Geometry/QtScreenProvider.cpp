#include "NotchCore/Geometry/QtScreenProvider.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace quillmere {

namespace {

ScreenInfo describe(const QScreen& screen) {
    return {screen.name(), QRectF(screen.geometry()), QRectF(screen.availableGeometry())};
}

} // namespace

QtScreenProvider::QtScreenProvider(QObject* parent) : ScreenProvider(parent) {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) {
        return;
    }
    for (QScreen* screen : QGuiApplication::screens()) {
        watch(screen);
    }
    connect(app, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watch(screen);
        emit screensChanged();
    });
    connect(app, &QGuiApplication::screenRemoved, this, &ScreenProvider::screensChanged);
    connect(app, &QGuiApplication::primaryScreenChanged, this, &ScreenProvider::screensChanged);
}

QList<ScreenInfo> QtScreenProvider::screens() const {
    QList<ScreenInfo> out;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return out;
    }
    for (const QScreen* screen : QGuiApplication::screens()) {
        out << describe(*screen);
    }
    return out;
}

std::optional<ScreenInfo> QtScreenProvider::mainScreen() const {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return std::nullopt;
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        return describe(*screen);
    }
    return std::nullopt;
}

std::optional<QPointF> QtScreenProvider::pointerPosition() const {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ||
        QGuiApplication::screens().isEmpty()) {
        return std::nullopt;
    }
    return QPointF(QCursor::pos());
}

QtScreenProvider& QtScreenProvider::shared() {
    // Never destroyed: it lives as long as the application's screens.
    static QtScreenProvider* provider = new QtScreenProvider();
    return *provider;
}

void QtScreenProvider::watch(QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this, &ScreenProvider::screensChanged);
    connect(screen, &QScreen::availableGeometryChanged, this, &ScreenProvider::screensChanged);
}

} // namespace quillmere
