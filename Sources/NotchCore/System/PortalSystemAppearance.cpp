/*
 * Decides whether the desktop wants a dark look and emits isDarkChanged whenever that answer
 * changes. The colour scheme is read from the desktop portal over the session bus, and later
 * changes come through its SettingChanged signal. When the portal gives no preference, a desktop
 * setting is read on a worker thread, and after that the theme name is consulted. decide() ranks
 * these sources, and refresh() applies its answer and stores it in remembered_, so the next run
 * starts with that answer until the desktop's own answers arrive.
 */
#include "NotchCore/System/PortalSystemAppearance.h"

#include "NotchCore/Support/DefaultsStore.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/SerialQueue.h"
#include "NotchCore/Support/SessionBus.h"
#include "NotchCore/System/XSettings.h"
#include "NotchCore/System/XSettingsThemeName.h"

#include <QCoreApplication>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QThreadPool>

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

// Stored under rememberedKey; any other stored value is ignored at start.
const QString rememberedDark = QStringLiteral("dark");
const QString rememberedLight = QStringLiteral("light");

} // namespace

// The live desktop setting and theme name; the fourth constructor accepts other Fallbacks.
PortalSystemAppearance::Fallbacks PortalSystemAppearance::Fallbacks::live() {
    return {ColorSchemeSetting(), std::make_unique<XSettingsThemeName>()};
}

PortalSystemAppearance::PortalSystemAppearance(DefaultsStore* remembered, QObject* parent)
    : PortalSystemAppearance(SessionBus::shared(), remembered, parent) {}

// Each time the shared bus reconnects, the subscription moves to the new connection and the scheme
// is read again.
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
    : PortalSystemAppearance(std::move(bus), remembered, Fallbacks::live(), parent) {}

PortalSystemAppearance::PortalSystemAppearance(QDBusConnection bus, DefaultsStore* remembered,
                                               Fallbacks fallbacks, QObject* parent)
    : SystemAppearance(parent), bus_(std::move(bus)), remembered_(remembered),
      fallbacks_(std::move(fallbacks)) {
    if (remembered_) {
        // Read before the first decide(), so the app starts with the last run's answer.
        const std::optional<QString> last = remembered_->stringValue(QLatin1String(rememberedKey));
        if (last == rememberedDark) {
            stored_ = true;
        } else if (last == rememberedLight) {
            stored_ = false;
        }
    }
    if (fallbacks_.themeName) {
        connect(fallbacks_.themeName.get(), &DesktopThemeName::themeNameChanged, this,
                &PortalSystemAppearance::refresh);
    }
    // The starting value is set without emitting isDarkChanged.
    dark_ = decide().second;
    follow();
}

PortalSystemAppearance::~PortalSystemAppearance() {
    stopReading();
    unfollow();
}

void PortalSystemAppearance::follow() {
    if (!bus_.isConnected()) {
        // No portal to ask: the desktop's own preference decides, and that is said at once.
        if (!told_) {
            told_ = true;
            qCInfo(Log::app()) << "Тёмное оформление: сессионной шины нет — по настройкам "
                                  "рабочего стола";
        }
        // This counts as a portal that answered with no preference, so the desktop setting is read
        // at once.
        take(std::nullopt);
        return;
    }
    // The bus notes the slot's argument types when connecting: a type not registered by then
    // leaves a subscription that never delivers, and nothing in the process may have needed
    // QDBusVariant before.
    qRegisterMetaType<QDBusVariant>();
    bus_.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"),
                 QStringLiteral("ssv"), this,
                 SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    // Read is tried first; onRead falls back to ReadOne.
    startReading(QStringLiteral("Read"));
}

void PortalSystemAppearance::unfollow() {
    // Also on a connection whose bus has gone: the subscription is dropped from it.
    bus_.disconnect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"),
                    QStringLiteral("ssv"), this,
                    SLOT(onSettingChanged(QString, QString, QDBusVariant)));
}

PortalSystemAppearance::Source PortalSystemAppearance::source() const {
    return decide().first;
}

// Ranks the answers: the portal's explicit preference first, then the remembered one while the
// portal or the setting has not yet answered, then the setting key, then the theme name, and
// otherwise light. For example, a portal with no preference and a setting of "prefer-dark" give
// Source::setting and dark.
std::pair<PortalSystemAppearance::Source, bool> PortalSystemAppearance::decide() const {
    if (scheme_ == ColorScheme::preferDark || scheme_ == ColorScheme::preferLight) {
        return {Source::portal, scheme_ == ColorScheme::preferDark};
    }
    // The last run's answer stands while the desktop's is still to come.
    if (stored_ && (!portalAnswered_ || !settingRead_)) {
        return {Source::remembered, *stored_};
    }
    if (setting_ == QLatin1String("prefer-dark") || setting_ == QLatin1String("prefer-light")) {
        return {Source::setting, setting_ == QLatin1String("prefer-dark")};
    }
    if (fallbacks_.themeName) {
        if (const std::optional<QString> theme = fallbacks_.themeName->themeName()) {
            return {Source::themeName, XSettings::isDarkTheme(*theme)};
        }
    }
    return {Source::none, false};
}

std::optional<PortalSystemAppearance::ColorScheme>
PortalSystemAppearance::colorScheme(const QVariant& value) {
    // Unwraps at most two QDBusVariant layers and then accepts only an unsigned int: a Read reply
    // of variant(variant(1)) gives preferDark, while 3, a signed 1 or a third layer gives none.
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

void PortalSystemAppearance::onSettingChanged(const QString& group, const QString& key,
                                              const QDBusVariant& value) {
    // Other portal settings arrive on the same signal and are ignored.
    if (group != appearanceGroup || key != colorSchemeKey) {
        return;
    }
    const std::optional<ColorScheme> scheme = colorScheme(QVariant::fromValue(value));
    // An unreadable value changes nothing and leaves any reading running.
    if (!scheme) {
        qCWarning(Log::app()) << "Портал прислал цветовую схему непонятного вида; она пропущена";
        return;
    }
    // The change is newer than anything a reading still under way would answer.
    stopReading();
    take(scheme);
}

void PortalSystemAppearance::startReading(const QString& method) {
    // Only one read is in flight at a time; starting a new one drops the old watcher.
    stopReading();
    if (!bus_.isConnected()) {
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, method);
    call << appearanceGroup << colorSchemeKey;
    // The watcher is a child of this object, and readTimeoutMs bounds the call.
    reading_ = new QDBusPendingCallWatcher(bus_.asyncCall(call, readTimeoutMs), this);
    connect(reading_, &QDBusPendingCallWatcher::finished, this,
            [this, method](QDBusPendingCallWatcher* call) { onRead(call, method); });
}

void PortalSystemAppearance::stopReading() {
    if (reading_) {
        // Disconnected first, so a reply already queued never reaches onRead; deleteLater keeps
        // the watcher valid while its own signal is being delivered.
        reading_->disconnect(this);
        reading_->deleteLater();
        reading_ = nullptr;
    }
}

void PortalSystemAppearance::onRead(QDBusPendingCallWatcher* call, const QString& method) {
    // A watcher that was replaced in the meantime is stale and ignored.
    if (call != reading_) {
        return;
    }
    const QDBusMessage reply = call->reply();
    // The reply is copied out before the watcher is released.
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
    // Any other error, or a reply with no arguments, counts as no preference from the portal.
    std::optional<ColorScheme> scheme;
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        scheme = colorScheme(reply.arguments().constFirst());
    }
    take(scheme);
    tell(scheme);
}

void PortalSystemAppearance::tell(std::optional<ColorScheme> scheme) {
    // Where the look comes from is told once, when it is known; a bus that came back is read
    // again quietly.
    if (told_ || isReading()) {
        return;
    }
    told_ = true;
    switch (source()) {
    case Source::portal:
        qCInfo(Log::app()) << "Тёмное оформление: по настройке портала рабочего стола";
        return;
    case Source::remembered:
        return;
    case Source::setting:
        qCInfo(Log::app()) << "Тёмное оформление: портал"
                           << (scheme == ColorScheme::noPreference ? "не задаёт схему"
                                                                   : "не ответил")
                           << "— по ключу color-scheme настроек рабочего стола";
        return;
    case Source::themeName:
        qCInfo(Log::app()) << "Тёмное оформление: по названию темы GTK рабочего стола";
        return;
    case Source::none:
        qCInfo(Log::app()) << "Тёмное оформление: рабочий стол не задаёт его — светлое";
        return;
    }
}

void PortalSystemAppearance::take(std::optional<ColorScheme> scheme) {
    scheme_ = scheme;
    portalAnswered_ = true;
    // A missing scheme is treated like noPreference: only an explicit dark or light makes the
    // setting unnecessary.
    if (scheme_ != ColorScheme::preferDark && scheme_ != ColorScheme::preferLight) {
        startReadingSetting();
    }
    refresh();
}

void PortalSystemAppearance::recheck() {
    const bool portalDecides =
        scheme_ == ColorScheme::preferDark || scheme_ == ColorScheme::preferLight;
    // Before the portal's first answer the key is read anyway if the portal gives no preference.
    if (!portalAnswered_ || portalDecides) {
        return;
    }
    // A reading under way may have seen the old value, so one more reading is marked to follow it.
    if (settingReading_) {
        settingStale_ = true;
        return;
    }
    startReadingSetting();
}

// The setting is read on the thread pool with the task's own copy of fallbacks_.setting; the
// result comes back through SerialQueue::toMain, tied to settingContext_, and is applied there.
void PortalSystemAppearance::startReadingSetting() {
    if (settingReading_) {
        return;
    }
    // Set before the worker starts, so a call in the meantime does nothing and recheck() marks the
    // value stale instead.
    settingReading_ = true;
    const QPointer<QObject> context = settingContext_.get();
    QThreadPool::globalInstance()->start([this, context, setting = fallbacks_.setting] {
        std::optional<QString> value = setting.value();
        SerialQueue::toMain(context, [this, value = std::move(value)] {
            settingReading_ = false;
            settingRead_ = true;
            setting_ = value;
            refresh();
            // tell() runs here as well, since the source may be known only once the setting has
            // been read.
            tell(scheme_);
            if (std::exchange(settingStale_, false)) {
                startReadingSetting();
            }
        });
    });
}

void PortalSystemAppearance::refresh() {
    const auto [source, dark] = decide();
    // A remembered answer is never written back; an answer from a live source is stored only when
    // it differs, and no answer at all removes the key.
    if (remembered_ && source != Source::remembered) {
        const QString key = QLatin1String(rememberedKey);
        const std::optional<QString> last = remembered_->stringValue(key);
        if (source == Source::none) {
            if (remembered_->contains(key)) {
                remembered_->remove(key);
            }
        } else if (const QString now = dark ? rememberedDark : rememberedLight; last != now) {
            remembered_->setValue(key, now);
        }
    }
    // The signal fires only when the answer flips; for example, a remembered dark that the portal
    // confirms emits nothing.
    if (dark == dark_) {
        return;
    }
    dark_ = dark;
    emit isDarkChanged();
}

} // namespace quillmere
