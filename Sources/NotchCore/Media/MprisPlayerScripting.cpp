#include "NotchCore/Media/MprisPlayerScripting.h"

#include "NotchCore/Media/AppleScriptMediaSource.h"
#include "NotchCore/Media/DecimalText.h"
#include "NotchCore/Support/SessionBus.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString rootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString objectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString scriptStart = QStringLiteral("tell application id \"");

// Microseconds of MPRIS to the unit a player's script answers in.
struct Units {
    double durationPerMicrosecond;
};

Units unitsFor(const QString& bundleID) {
    for (const auto& player : AppleScriptMediaSource::players()) {
        if (player.bundleID == bundleID) {
            return {1.0e-6 / player.durationScale};
        }
    }
    return {1.0e-6};
}

QVariant unwrap(const QVariant& value) {
    if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
        return value.value<QDBusVariant>().variant();
    }
    return value;
}

QVariantMap toMap(const QVariant& value) {
    const QVariant plain = unwrap(value);
    if (plain.userType() == qMetaTypeId<QDBusArgument>()) {
        return qdbus_cast<QVariantMap>(plain.value<QDBusArgument>());
    }
    return plain.toMap();
}

QStringList toStringList(const QVariant& value) {
    const QVariant plain = unwrap(value);
    if (plain.userType() == qMetaTypeId<QDBusArgument>()) {
        return qdbus_cast<QStringList>(plain.value<QDBusArgument>());
    }
    if (plain.userType() == QMetaType::QString) {
        return {plain.toString()};
    }
    return plain.toStringList();
}

QString toPath(const QVariant& value) {
    const QVariant plain = unwrap(value);
    if (plain.userType() == qMetaTypeId<QDBusObjectPath>()) {
        return plain.value<QDBusObjectPath>().path();
    }
    return plain.toString();
}

// A field of the reply: tabs would split it, so they become spaces.
QString field(QString text) {
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text;
}

} // namespace

MprisPlayerScripting::MprisPlayerScripting(QDBusConnection connection)
    : connection_(std::move(connection)) {}

MprisPlayerScripting::MprisPlayerScripting() = default;

QDBusConnection MprisPlayerScripting::bus() const {
    return connection_ ? *connection_ : SessionBus::shared().connection();
}

QString MprisPlayerScripting::busNameFor(const QString& bundleID) {
    if (bundleID == QLatin1String("com.apple.Music")) {
        return QStringLiteral("org.mpris.MediaPlayer2.music");
    }
    if (bundleID == QLatin1String("com.spotify.client")) {
        return QStringLiteral("org.mpris.MediaPlayer2.spotify");
    }
    return QString();
}

QStringList MprisPlayerScripting::busNames(const QString& bundleID) {
    const QString base = busNameFor(bundleID);
    if (base.isEmpty() || !bus().isConnected() || !bus().interface()) {
        return {};
    }
    const QDBusReply<QStringList> names = bus().interface()->registeredServiceNames();
    if (!names.isValid()) {
        return {};
    }
    // The player itself, or further instances of it ("<name>.instance123").
    QStringList found;
    for (const QString& name : names.value()) {
        if (name == base || name.startsWith(base + QLatin1Char('.'))) {
            found << name;
        }
    }
    std::sort(found.begin(), found.end(), [&base](const QString& a, const QString& b) {
        return (a == base) != (b == base) ? a == base : a < b;
    });
    return found;
}

std::vector<RunningApplication> MprisPlayerScripting::runningApplications(const QString& bundleID) {
    std::vector<RunningApplication> result;
    for (const QString& name : busNames(bundleID)) {
        RunningApplication application;
        application.bundleIdentifier = bundleID;
        QDBusMessage get = QDBusMessage::createMethodCall(name, objectPath, propertiesInterface,
                                                          QStringLiteral("Get"));
        get << rootInterface << QStringLiteral("Identity");
        const QDBusMessage reply = bus().call(get, QDBus::Block, callTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            application.localizedName = unwrap(reply.arguments().constFirst()).toString();
        }
        if (application.localizedName.isEmpty()) {
            const QDBusReply<uint> pid = bus().interface()->servicePid(name);
            if (pid.isValid()) {
                if (auto process = processes_.application(pid.value())) {
                    application.localizedName = process->localizedName;
                }
            }
        }
        result.push_back(application);
    }
    return result;
}

std::optional<QVariantMap> MprisPlayerScripting::playerProperties(const QString& busName,
                                                                  QString* error) {
    QDBusMessage getAll = QDBusMessage::createMethodCall(busName, objectPath, propertiesInterface,
                                                         QStringLiteral("GetAll"));
    getAll << playerInterface;
    const QDBusMessage reply = bus().call(getAll, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        *error = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
        return std::nullopt;
    }
    return toMap(reply.arguments().constFirst());
}

PlayerScripting::Outcome MprisPlayerScripting::run(const QString& script) {
    if (!script.startsWith(scriptStart)) {
        return Outcome::failure(QStringLiteral("сценарий не поддерживается"));
    }
    const qsizetype idEnd = script.indexOf(QLatin1Char('"'), scriptStart.size());
    if (idEnd < 0) {
        return Outcome::notAScript();
    }
    const QString bundleID = script.mid(scriptStart.size(), idEnd - scriptStart.size());
    if (busNameFor(bundleID).isEmpty()) {
        return Outcome::failure(QStringLiteral("проигрыватель %1 не поддерживается").arg(bundleID));
    }
    if (script == AppleScriptMediaSource::pollScript(bundleID)) {
        return poll(bundleID);
    }
    const QString commandStart = QStringLiteral("\" to ");
    if (script.mid(idEnd, commandStart.size()) == commandStart) {
        return command(bundleID, script.mid(idEnd + commandStart.size()));
    }
    return Outcome::failure(QStringLiteral("сценарий не поддерживается"));
}

PlayerScripting::Outcome MprisPlayerScripting::poll(const QString& bundleID) {
    const QStringList names = busNames(bundleID);
    if (names.isEmpty()) {
        return Outcome::failure(QStringLiteral("проигрыватель не запущен"));
    }
    QString error;
    const std::optional<QVariantMap> properties = playerProperties(names.constFirst(), &error);
    if (!properties) {
        return Outcome::failure(error);
    }
    const QString status = unwrap(properties->value(QStringLiteral("PlaybackStatus"))).toString();
    QString state;
    if (status == QLatin1String("Playing")) {
        state = QStringLiteral("playing");
    } else if (status == QLatin1String("Paused")) {
        state = QStringLiteral("paused");
    } else {
        return Outcome::answer(QString());
    }
    const QVariantMap metadata = toMap(properties->value(QStringLiteral("Metadata")));
    const double lengthUs = unwrap(metadata.value(QStringLiteral("mpris:length"))).toDouble();
    const double positionUs = unwrap(properties->value(QStringLiteral("Position"))).toDouble();
    const double duration = std::isfinite(lengthUs) && lengthUs > 0
                                ? lengthUs * unitsFor(bundleID).durationPerMicrosecond
                                : 0;
    const double position = std::isfinite(positionUs) && positionUs > 0 ? positionUs / 1.0e6 : 0;
    const QStringList parts = {
        state,
        field(unwrap(metadata.value(QStringLiteral("xesam:title"))).toString()),
        field(toStringList(metadata.value(QStringLiteral("xesam:artist")))
                  .join(QStringLiteral(", "))),
        field(unwrap(metadata.value(QStringLiteral("xesam:album"))).toString()),
        DecimalText::shortest(duration),
        DecimalText::shortest(position),
    };
    return Outcome::answer(parts.join(QLatin1Char('\t')));
}

PlayerScripting::Outcome MprisPlayerScripting::callPlayer(const QString& busName,
                                                          const QString& method,
                                                          const QVariantList& arguments) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(busName, objectPath, playerInterface, method);
    call.setArguments(arguments);
    const QDBusMessage reply = bus().call(call, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        return Outcome::failure(reply.errorMessage().isEmpty() ? reply.errorName()
                                                               : reply.errorMessage());
    }
    return Outcome::answer(std::nullopt);
}

PlayerScripting::Outcome MprisPlayerScripting::command(const QString& bundleID,
                                                       const QString& text) {
    const QStringList names = busNames(bundleID);
    if (names.isEmpty()) {
        return Outcome::failure(QStringLiteral("проигрыватель не запущен"));
    }
    const QString& name = names.constFirst();
    if (text == QLatin1String("playpause")) {
        return callPlayer(name, QStringLiteral("PlayPause"), {});
    }
    if (text == QLatin1String("next track")) {
        return callPlayer(name, QStringLiteral("Next"), {});
    }
    if (text == QLatin1String("previous track")) {
        return callPlayer(name, QStringLiteral("Previous"), {});
    }
    const QString seekPrefix = QStringLiteral("set player position to ");
    if (text.startsWith(seekPrefix)) {
        const std::optional<double> seconds = DecimalText::parse(text.mid(seekPrefix.size()));
        if (!seconds) {
            return Outcome::failure(QStringLiteral("позиция не число"));
        }
        const qlonglong target = std::llround(std::max(0.0, *seconds) * 1.0e6);
        QString error;
        const std::optional<QVariantMap> properties = playerProperties(name, &error);
        if (!properties) {
            return Outcome::failure(error);
        }
        const QVariantMap metadata = toMap(properties->value(QStringLiteral("Metadata")));
        const QString track = toPath(metadata.value(QStringLiteral("mpris:trackid")));
        if (!track.isEmpty()) {
            return callPlayer(name, QStringLiteral("SetPosition"),
                              {QVariant::fromValue(QDBusObjectPath(track)), target});
        }
        // Without a track id the player can only move relative to where it is.
        const qlonglong position =
            unwrap(properties->value(QStringLiteral("Position"))).toLongLong();
        return callPlayer(name, QStringLiteral("Seek"), {target - position});
    }
    if (text == QLatin1String("set shuffling to not shuffling")) {
        QString error;
        const std::optional<QVariantMap> properties = playerProperties(name, &error);
        if (!properties) {
            return Outcome::failure(error);
        }
        const bool shuffle = unwrap(properties->value(QStringLiteral("Shuffle"))).toBool();
        QDBusMessage set = QDBusMessage::createMethodCall(name, objectPath, propertiesInterface,
                                                          QStringLiteral("Set"));
        set << playerInterface << QStringLiteral("Shuffle")
            << QVariant::fromValue(QDBusVariant(!shuffle));
        const QDBusMessage reply = bus().call(set, QDBus::Block, callTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage) {
            return Outcome::failure(reply.errorMessage().isEmpty() ? reply.errorName()
                                                                   : reply.errorMessage());
        }
        return Outcome::answer(std::nullopt);
    }
    // Liking a track has no counterpart in MPRIS.
    return Outcome::failure(QStringLiteral("команда не поддерживается проигрывателем"));
}

} // namespace quillmere
