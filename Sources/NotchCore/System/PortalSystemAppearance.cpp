#include "NotchCore/System/PortalSystemAppearance.h"

#include "NotchCore/Support/DefaultsStore.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/SessionBus.h"

#include <QCoreApplication>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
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

const QString rememberedDark = QStringLiteral("dark");
const QString rememberedLight = QStringLiteral("light");

} // namespace

PortalSystemAppearance::PortalSystemAppearance(DefaultsStore* remembered, QObject* parent)
    : PortalSystemAppearance(SessionBus::shared(), remembered, parent) {}

PortalSystemAppearance::PortalSystemAppearance(SessionBus& bus, DefaultsStore* remembered,
                                               QObject* parent)
    : PortalSystemAppearance(bus.connection(), remembered, parent) {
    session_ = &bus;
    connect(&bus, &SessionBus::connected, this, [this] {
        unfollow();
        bus_ = session_->connection();
        follow();
    });
}

PortalSystemAppearance::PortalSystemAppearance(QDBusConnection bus, DefaultsStore* remembered,
                                               QObject* parent)
    : SystemAppearance(parent), bus_(std::move(bus)), remembered_(remembered) {
    if (remembered_) {
        const std::optional<QString> last = remembered_->stringValue(QLatin1String(rememberedKey));
        if (last == rememberedDark) {
            scheme_ = ColorScheme::preferDark;
        } else if (last == rememberedLight) {
            scheme_ = ColorScheme::preferLight;
        }
    }
    dark_ = source() == Source::portal ? scheme_ == ColorScheme::preferDark
                                       : applicationPaletteIsDark();
    follow();
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->installEventFilter(this);
    }
}

PortalSystemAppearance::~PortalSystemAppearance() {
    stopReading();
    unfollow();
}

void PortalSystemAppearance::follow() {
    if (!bus_.isConnected()) {
        tell(std::nullopt);
        return;
    }
    // The bus notes the slot's argument types when connecting: a type not registered by then
    // leaves a subscription that never delivers, and nothing in the process may have needed
    // QDBusVariant before.
    qRegisterMetaType<QDBusVariant>();
    bus_.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"),
                 QStringLiteral("ssv"), this,
                 SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    startReading(QStringLiteral("Read"));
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
    // The change is newer than anything a reading still under way would answer.
    stopReading();
    take(scheme);
}

void PortalSystemAppearance::startReading(const QString& method) {
    stopReading();
    if (!bus_.isConnected()) {
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, method);
    call << appearanceGroup << colorSchemeKey;
    reading_ = new QDBusPendingCallWatcher(bus_.asyncCall(call, readTimeoutMs), this);
    connect(reading_, &QDBusPendingCallWatcher::finished, this,
            [this, method](QDBusPendingCallWatcher* call) { onRead(call, method); });
}

void PortalSystemAppearance::stopReading() {
    if (reading_) {
        reading_->disconnect(this);
        reading_->deleteLater();
        reading_ = nullptr;
    }
}

void PortalSystemAppearance::onRead(QDBusPendingCallWatcher* call, const QString& method) {
    if (call != reading_) {
        return;
    }
    const QDBusMessage reply = call->reply();
    stopReading();
    // A bus that went away says nothing about the desktop's look; the next one is read anew.
    if (reply.type() == QDBusMessage::ErrorMessage &&
        (!bus_.isConnected() ||
         reply.errorName() == QDBusError::errorString(QDBusError::Disconnected))) {
        return;
    }
    // Only a portal that lacks the first method gets asked the other way.
    if (reply.type() == QDBusMessage::ErrorMessage &&
        reply.errorName() == QDBusError::errorString(QDBusError::UnknownMethod) &&
        method == QLatin1String("Read")) {
        startReading(QStringLiteral("ReadOne"));
        return;
    }
    std::optional<ColorScheme> scheme;
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        scheme = colorScheme(reply.arguments().constFirst());
    }
    take(scheme);
    tell(scheme);
}

void PortalSystemAppearance::tell(std::optional<ColorScheme> scheme) {
    // Where the look comes from is told once; a bus that came back is read again quietly.
    if (told_) {
        return;
    }
    told_ = true;
    if (source() == Source::portal) {
        qCInfo(Log::app()) << "Тёмное оформление: по настройке портала рабочего стола";
    } else if (scheme == ColorScheme::noPreference) {
        qCInfo(Log::app()) << "Тёмное оформление: портал не задаёт схему, по палитре приложения";
    } else {
        qCInfo(Log::app()) << "Тёмное оформление: портал не ответил, по палитре приложения";
    }
}

void PortalSystemAppearance::take(std::optional<ColorScheme> scheme) {
    scheme_ = scheme;
    if (remembered_) {
        const QString key = QLatin1String(rememberedKey);
        const std::optional<QString> last = remembered_->stringValue(key);
        if (source() == Source::portal) {
            const QString now =
                scheme_ == ColorScheme::preferDark ? rememberedDark : rememberedLight;
            if (last != now) {
                remembered_->setValue(key, now);
            }
        } else if (remembered_->contains(key)) {
            remembered_->remove(key);
        }
    }
    refresh();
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
