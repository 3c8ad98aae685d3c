#include "NotchCore/Geometry/QtScreenProvider.h"

#include "NotchCore/Geometry/X11StrutWatcher.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace quillmere {

namespace {

ScreenInfo describe(const QScreen& screen, const QList<TopStrut>& struts) {
    const QRectF geometry(screen.geometry());
    QRectF available(screen.availableGeometry());
    // Without a window manager nobody turns the bands other programs keep free into a work
    // area: the struts are read here. A screen's origin stays in device pixels, its size is
    // scaled.
    const qreal ratio = screen.devicePixelRatio();
    const QRect native(screen.geometry().topLeft(), screen.geometry().size() * ratio);
    const double reserved = TopStrut::topInset(native, struts) / ratio;
    if (reserved > 0 && geometry.top() + reserved > available.top()) {
        available.setTop(std::min(geometry.top() + reserved, available.bottom()));
    }
    return {screen.name(), geometry, available};
}

} // namespace

QtScreenProvider::QtScreenProvider(QObject* parent) : ScreenProvider(parent) {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) {
        return;
    }
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        struts_ = new X11StrutWatcher(this);
        connect(struts_, &X11StrutWatcher::changed, this, &ScreenProvider::screensChanged);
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
        out << describe(*screen, topStruts());
    }
    return out;
}

std::optional<ScreenInfo> QtScreenProvider::mainScreen() const {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return std::nullopt;
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        return describe(*screen, topStruts());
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

QScreen* QtScreenProvider::qtScreen(const QList<ScreenInfo>& screens, qsizetype index) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || index < 0 ||
        index >= screens.size()) {
        return nullptr;
    }
    const auto same = [&](const QString& name, const QRectF& geometry) {
        return name == screens[index].name && geometry == screens[index].geometry;
    };
    // Classic screens of one server may share a name and a size: the nth alike in the list is the
    // nth alike among the application's, which the list follows in order.
    qsizetype alike = 0;
    for (qsizetype i = 0; i < index; ++i) {
        alike += same(screens[i].name, screens[i].geometry) ? 1 : 0;
    }
    for (QScreen* screen : QGuiApplication::screens()) {
        if (same(screen->name(), QRectF(screen->geometry())) && alike-- == 0) {
            return screen;
        }
    }
    return nullptr;
}

QList<TopStrut> QtScreenProvider::topStruts() const {
    return struts_ ? struts_->struts() : QList<TopStrut>{};
}

void QtScreenProvider::watch(QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this, &ScreenProvider::screensChanged);
    connect(screen, &QScreen::availableGeometryChanged, this, &ScreenProvider::screensChanged);
}

} // namespace quillmere
