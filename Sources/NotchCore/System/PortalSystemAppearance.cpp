#include "NotchCore/System/PortalSystemAppearance.h"

#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/SessionBus.h"

#include <QCoreApplication>
#include <QDBusError>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>

namespace quillmere {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

// Read answers the value wrapped twice, ReadOne and the change signal once; a few portals
// wrap Read's answer only once. Deeper nesting is not a colour scheme.
constexpr int maxVariantDepth = 2;

bool applicationPaletteIsDark() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return false;
    }
    return PortalSystemAppearance::paletteIsDark(QGuiApplication::palette());
}

} // namespace

PortalSystemAppearance::PortalSystemAppearance(QObject* parent)
    : PortalSystemAppearance(SessionBus::shared(), parent) {}

PortalSystemAppearance::PortalSystemAppearance(SessionBus& bus, QObject* parent)
    : PortalSystemAppearance(bus.connection(), parent) {
    session_ = &bus;
    connect(&bus, &SessionBus::connected, this, [this] {
        unfollow();
        bus_ = session_->connection();
        follow();
        refresh();
    });
}

PortalSystemAppearance::PortalSystemAppearance(QDBusConnection bus, QObject* parent)
    : SystemAppearance(parent), bus_(std::move(bus)) {
    follow();
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->installEventFilter(this);
    }
    dark_ = source() == Source::portal ? scheme_ == ColorScheme::preferDark
                                       : applicationPaletteIsDark();

    if (source() == Source::portal) {
        qCInfo(Log::app()) << "Тёмное оформление: по настройке портала рабочего стола";
    } else if (scheme_ == ColorScheme::noPreference) {
        qCInfo(Log::app()) << "Тёмное оформление: портал не задаёт схему, по палитре приложения";
    } else {
        qCInfo(Log::app()) << "Тёмное оформление: портал не ответил, по палитре приложения";
    }
}

PortalSystemAppearance::~PortalSystemAppearance() {
    unfollow();
}

void PortalSystemAppearance::follow() {
    if (!bus_.isConnected()) {
        return;
    }
    // The bus notes the slot's argument types when connecting: a type not registered by then
    // leaves a subscription that never delivers, and nothing in the process may have needed
    // QDBusVariant before.
    qRegisterMetaType<QDBusVariant>();
    bus_.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"),
                 QStringLiteral("ssv"), this,
                 SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    scheme_ = readPortal();
}

void PortalSystemAppearance::unfollow() {
    // Also on a connection whose bus has gone: the subscription is dropped from it.
    bus_.disconnect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"),
                    QStringLiteral("ssv"), this,
                    SLOT(onSettingChanged(QString, QString, QDBusVariant)));
}

PortalSystemAppearance::Source PortalSystemAppearance::source() const {
    return (scheme_ == ColorScheme::preferDark || scheme_ == ColorScheme::preferLight)
               ? Source::portal
               : Source::palette;
}

std::optional<PortalSystemAppearance::ColorScheme>
PortalSystemAppearance::colorScheme(const QVariant& value) {
    QVariant inner = value;
    for (int depth = 0;
         depth < maxVariantDepth && inner.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth) {
        inner = inner.value<QDBusVariant>().variant();
    }
    if (inner.metaType() != QMetaType::fromType<uint>()) {
        return std::nullopt;
    }
    switch (inner.toUInt()) {
    case 0:
        return ColorScheme::noPreference;
    case 1:
        return ColorScheme::preferDark;
    case 2:
        return ColorScheme::preferLight;
    default:
        return std::nullopt;
    }
}

bool PortalSystemAppearance::paletteIsDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128;
}

bool PortalSystemAppearance::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance() &&
        event->type() == QEvent::ApplicationPaletteChange) {
        refresh();
    }
    return SystemAppearance::eventFilter(watched, event);
}

void PortalSystemAppearance::onSettingChanged(const QString& group, const QString& key,
                                              const QDBusVariant& value) {
    if (group != appearanceGroup || key != colorSchemeKey) {
        return;
    }
    const std::optional<ColorScheme> scheme = colorScheme(QVariant::fromValue(value));
    if (!scheme) {
        qCWarning(Log::app()) << "Портал прислал цветовую схему непонятного вида; она пропущена";
        return;
    }
    scheme_ = scheme;
    refresh();
}

std::optional<PortalSystemAppearance::ColorScheme> PortalSystemAppearance::readPortal() {
    QElapsedTimer elapsed;
    elapsed.start();
    for (const QString& method : {QStringLiteral("Read"), QStringLiteral("ReadOne")}) {
        const int left = readTimeoutMs - static_cast<int>(elapsed.elapsed());
        if (left <= 0) {
            break;
        }
        QDBusMessage call =
            QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, method);
        call << appearanceGroup << colorSchemeKey;
        const QDBusMessage reply = bus_.call(call, QDBus::Block, left);
        if (reply.type() == QDBusMessage::ReplyMessage) {
            return reply.arguments().isEmpty() ? std::nullopt
                                               : colorScheme(reply.arguments().constFirst());
        }
        // Only a portal that lacks the first method gets asked the other way.
        if (reply.errorName() != QDBusError::errorString(QDBusError::UnknownMethod)) {
            break;
        }
    }
    return std::nullopt;
}

void PortalSystemAppearance::refresh() {
    const bool dark = source() == Source::portal ? scheme_ == ColorScheme::preferDark
                                                 : applicationPaletteIsDark();
    if (dark == dark_) {
        return;
    }
    dark_ = dark;
    emit isDarkChanged();
}

} // namespace quillmere
