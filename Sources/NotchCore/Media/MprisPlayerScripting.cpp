/*
 * Runs the scripting fallback's scripts against MPRIS media players on the D-Bus session bus
 * instead of executing them. `run` picks the player identifier out of the script. It then either
 * answers the source's poll script from the player's Player properties, or maps the command text
 * to an MPRIS method call or a property Set. Every bus call goes through `ask`, which sends
 * without waiting and hands the reply to a callback through a watcher owned by `context_`, so
 * replies stop arriving once the runner is gone. `busNames` finds a player's instances on the bus,
 * and `runningApplications` keeps `identities_` in step with them. Poll answers are one tab-joined
 * line: state, title, artists, album, duration, position.
 */
#include "NotchCore/Media/MprisPlayerScripting.h"

#include "NotchCore/Media/AppleScriptMediaSource.h"
#include "NotchCore/Media/DecimalText.h"
#include "NotchCore/Support/SessionBus.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusVariant>

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString rootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString objectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// Every supported script begins with this prefix, followed by the player identifier up to the next
// double quote.
const QString scriptStart = QStringLiteral("tell application id \"");

// Microseconds of MPRIS to the unit a player's script answers in.
struct Units {
    // Multiplies an MPRIS length in microseconds; a player whose durationScale is 0.001 gets 1e-3,
    // so 180000000 µs becomes 180000.
    double durationPerMicrosecond;
};

// An identifier missing from the scripting source's player list gets plain seconds, 1e-6 per
// microsecond.
Units unitsFor(const QString& bundleID) {
    for (const auto& player : AppleScriptMediaSource::players()) {
        if (player.bundleID == bundleID) {
            return {1.0e-6 / player.durationScale};
        }
    }
    return {1.0e-6};
}

QVariant unwrap(const QVariant& value) {
    // Values read through the Properties interface arrive wrapped in a QDBusVariant; only a value
    // of exactly that type is unwrapped, and anything else passes through unchanged.
    if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
        return value.value<QDBusVariant>().variant();
    }
    return value;
}

QVariantMap toMap(const QVariant& value) {
    const QVariant plain = unwrap(value);
    // Nested containers such as Metadata arrive as a QDBusArgument that has to be demarshalled
    // with qdbus_cast; a value already converted goes through QVariant::toMap.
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
    // A player that sends a single string for a list field, such as xesam:artist, gets a
    // one-element list instead of an empty one.
    if (plain.userType() == QMetaType::QString) {
        return {plain.toString()};
    }
    return plain.toStringList();
}

QString toPath(const QVariant& value) {
    const QVariant plain = unwrap(value);
    // mpris:trackid is an object path on the bus; a player that sends it as a plain string is read
    // the same way.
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

MprisPlayerScripting::MprisPlayerScripting(QDBusConnection connection, int timeoutMs)
    : connection_(std::move(connection)), timeoutMs_(timeoutMs),
      context_(std::make_unique<QObject>()) {}

// With no connection given, `bus()` falls back to the shared session bus.
MprisPlayerScripting::MprisPlayerScripting() : context_(std::make_unique<QObject>()) {}

MprisPlayerScripting::~MprisPlayerScripting() = default;

void MprisPlayerScripting::ask(const QDBusMessage& message, Answered answered) {
    // The watcher is a child of `context_`, and the connection uses `context_` too, so destroying
    // the runner deletes any pending watchers and their callbacks never run.
    auto* watcher =
        new QDBusPendingCallWatcher(bus().asyncCall(message, timeoutMs_), context_.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context_.get(),
                     [watcher, answered = std::move(answered)] {
                         // deleteLater only takes effect on the event loop, so the watcher's reply
                         // can still be read on the next line.
                         watcher->deleteLater();
                         answered(watcher->reply());
                     });
}

QDBusConnection MprisPlayerScripting::bus() const {
    // The shared connection is looked up on every call rather than kept, so a replacement
    // connection is used as soon as it exists.
    return connection_ ? *connection_ : SessionBus::shared().connection();
}

// Only these two identifiers have a bus name; the empty result makes `busNames` return nothing and
// makes `run` reject the script.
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
    // The main name comes first, then the instances in string order; e.g. {"B.i9", "B", "B.i12"}
    // sorts to "B", "B.i12", "B.i9". `poll` and `command` use only the first entry.
    std::sort(found.begin(), found.end(), [&base](const QString& a, const QString& b) {
        return (a == base) != (b == base) ? a == base : a < b;
    });
    return found;
}

std::vector<RunningApplication> MprisPlayerScripting::runningApplications(const QString& bundleID) {
    std::vector<RunningApplication> result;
    const QStringList names = busNames(bundleID);
    // A player that went away may come back as another one under the same name.
    const QString base = busNameFor(bundleID);
    // Drops the identities of this player's bus names that are no longer registered, so a name
    // that comes back is asked again. Entries of other players stay, because the map is shared
    // across identifiers.
    for (auto it = identities_.begin(); it != identities_.end();) {
        const bool ours = it.key() == base || it.key().startsWith(base + QLatin1Char('.'));
        it = ours && !names.contains(it.key()) ? identities_.erase(it) : std::next(it);
    }
    for (const QString& name : names) {
        RunningApplication application;
        application.bundleIdentifier = bundleID;
        // The empty placeholder goes in before the request, so a second call made before the
        // answer does not ask again.
        if (!identities_.contains(name)) {
            identities_.insert(name, QString());
            QDBusMessage get = QDBusMessage::createMethodCall(name, objectPath, propertiesInterface,
                                                              QStringLiteral("Get"));
            get << rootInterface << QStringLiteral("Identity");
            ask(get, [this, name](const QDBusMessage& reply) {
                // An answer for a name that was pruned meanwhile is dropped instead of bringing
                // the entry back.
                if (identities_.contains(name) && reply.type() == QDBusMessage::ReplyMessage &&
                    !reply.arguments().isEmpty()) {
                    identities_[name] = unwrap(reply.arguments().constFirst()).toString();
                }
            });
        }
        application.localizedName = identities_.value(name);
        if (application.localizedName.isEmpty()) {
            // While no identity has been stored, the process behind the bus name supplies the
            // name; if no pid or process is found, the name stays empty.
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

void MprisPlayerScripting::playerProperties(const QString& busName, PropertiesAnswered answered) {
    QDBusMessage getAll = QDBusMessage::createMethodCall(busName, objectPath, propertiesInterface,
                                                         QStringLiteral("GetAll"));
    getAll << playerInterface;
    ask(getAll, [answered = std::move(answered)](const QDBusMessage& reply) {
        // A failed or empty reply gives no properties, plus the error message, or the error name
        // when the message is empty.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            answered(std::nullopt,
                     reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage());
            return;
        }
        answered(toMap(reply.arguments().constFirst()), QString());
    });
}

void MprisPlayerScripting::run(const QString& script, std::function<void(Outcome)> done) {
    if (!script.startsWith(scriptStart)) {
        done(Outcome::failure(QStringLiteral("сценарий не поддерживается")));
        return;
    }
    // For a script starting with the prefix followed by a.b" to playpause, idEnd is the index of
    // that closing quote: the identifier is a.b and the command text is playpause. A missing
    // closing quote counts as not a script rather than as a failure.
    const qsizetype idEnd = script.indexOf(QLatin1Char('"'), scriptStart.size());
    if (idEnd < 0) {
        done(Outcome::notAScript());
        return;
    }
    const QString bundleID = script.mid(scriptStart.size(), idEnd - scriptStart.size());
    if (busNameFor(bundleID).isEmpty()) {
        done(Outcome::failure(QStringLiteral("проигрыватель %1 не поддерживается").arg(bundleID)));
        return;
    }
    // The poll script is matched as a whole before any command parsing, so only the exact text the
    // scripting source produces is polled.
    if (script == AppleScriptMediaSource::pollScript(bundleID)) {
        poll(bundleID, std::move(done));
        return;
    }
    const QString commandStart = QStringLiteral("\" to ");
    if (script.mid(idEnd, commandStart.size()) == commandStart) {
        command(bundleID, script.mid(idEnd + commandStart.size()), std::move(done));
        return;
    }
    done(Outcome::failure(QStringLiteral("сценарий не поддерживается")));
}

void MprisPlayerScripting::poll(const QString& bundleID, std::function<void(Outcome)> done) {
    const QStringList names = busNames(bundleID);
    if (names.isEmpty()) {
        done(Outcome::failure(QStringLiteral("проигрыватель не запущен")));
        return;
    }
    // Only the first bus name is asked, which is the main instance when one is present.
    playerProperties(names.constFirst(), [bundleID, done = std::move(done)](
                                             const std::optional<QVariantMap>& properties,
                                             const QString& error) {
        if (!properties) {
            done(Outcome::failure(error));
            return;
        }
        const QString status =
            unwrap(properties->value(QStringLiteral("PlaybackStatus"))).toString();
        QString state;
        if (status == QLatin1String("Playing")) {
            state = QStringLiteral("playing");
        } else if (status == QLatin1String("Paused")) {
            state = QStringLiteral("paused");
        } else {
            // A stopped or unrecognised status answers an empty text rather than a failure.
            done(Outcome::answer(QString()));
            return;
        }
        const QVariantMap metadata = toMap(properties->value(QStringLiteral("Metadata")));
        const double lengthUs = unwrap(metadata.value(QStringLiteral("mpris:length"))).toDouble();
        const double positionUs = unwrap(properties->value(QStringLiteral("Position"))).toDouble();
        // A missing, non-finite or non-positive length becomes 0, and so does such a position.
        const double duration = std::isfinite(lengthUs) && lengthUs > 0
                                    ? lengthUs * unitsFor(bundleID).durationPerMicrosecond
                                    : 0;
        const double position =
            std::isfinite(positionUs) && positionUs > 0 ? positionUs / 1.0e6 : 0;
        const QStringList parts = {
            state,
            field(unwrap(metadata.value(QStringLiteral("xesam:title"))).toString()),
            field(toStringList(metadata.value(QStringLiteral("xesam:artist")))
                      .join(QStringLiteral(", "))),
            field(unwrap(metadata.value(QStringLiteral("xesam:album"))).toString()),
            DecimalText::shortest(duration),
            DecimalText::shortest(position),
        };
        // Tabs inside text fields were already turned into spaces, so splitting on tabs gives
        // exactly six fields.
        done(Outcome::answer(parts.join(QLatin1Char('\t'))));
    });
}

void MprisPlayerScripting::callPlayer(const QString& busName, const QString& method,
                                      const QVariantList& arguments,
                                      std::function<void(Outcome)> done) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(busName, objectPath, playerInterface, method);
    call.setArguments(arguments);
    ask(call, [done = std::move(done)](const QDBusMessage& reply) {
        // Any reply other than a method return, including a timeout, is a failure; success carries
        // no text.
        if (reply.type() != QDBusMessage::ReplyMessage) {
            done(Outcome::failure(reply.errorMessage().isEmpty() ? reply.errorName()
                                                                 : reply.errorMessage()));
            return;
        }
        done(Outcome::answer(std::nullopt));
    });
}

void MprisPlayerScripting::command(const QString& bundleID, const QString& text,
                                   std::function<void(Outcome)> done) {
    const QStringList names = busNames(bundleID);
    if (names.isEmpty()) {
        done(Outcome::failure(QStringLiteral("проигрыватель не запущен")));
        return;
    }
    const QString name = names.constFirst();
    // Command texts are matched literally, in the form the scripting source writes them.
    if (text == QLatin1String("playpause")) {
        callPlayer(name, QStringLiteral("PlayPause"), {}, std::move(done));
        return;
    }
    if (text == QLatin1String("next track")) {
        callPlayer(name, QStringLiteral("Next"), {}, std::move(done));
        return;
    }
    if (text == QLatin1String("previous track")) {
        callPlayer(name, QStringLiteral("Previous"), {}, std::move(done));
        return;
    }
    const QString seekPrefix = QStringLiteral("set player position to ");
    if (text.startsWith(seekPrefix)) {
        const std::optional<double> seconds = DecimalText::parse(text.mid(seekPrefix.size()));
        if (!seconds) {
            done(Outcome::failure(QStringLiteral("позиция не число")));
            return;
        }
        // The target is in microseconds and never negative: "set player position to 12.5" gives
        // 12500000, and -3 gives 0.
        const qlonglong target = std::llround(std::max(0.0, *seconds) * 1.0e6);
        playerProperties(
            name, [this, name, target, done = std::move(done)](
                      const std::optional<QVariantMap>& properties, const QString& error) {
                if (!properties) {
                    done(Outcome::failure(error));
                    return;
                }
                const QVariantMap metadata = toMap(properties->value(QStringLiteral("Metadata")));
                const QString track = toPath(metadata.value(QStringLiteral("mpris:trackid")));
                if (!track.isEmpty()) {
                    callPlayer(name, QStringLiteral("SetPosition"),
                               {QVariant::fromValue(QDBusObjectPath(track)), target}, done);
                    return;
                }
                // Without a track id the player can only move relative to where it is.
                const qlonglong position =
                    unwrap(properties->value(QStringLiteral("Position"))).toLongLong();
                // For a target of 12500000 with the current Position at 30000000, the offset is
                // -17500000.
                callPlayer(name, QStringLiteral("Seek"), {target - position}, done);
            });
        return;
    }
    if (text == QLatin1String("set shuffling to not shuffling")) {
        playerProperties(name, [this, name, done = std::move(done)](
                                   const std::optional<QVariantMap>& properties,
                                   const QString& error) {
            if (!properties) {
                done(Outcome::failure(error));
                return;
            }
            // The current Shuffle value is read and its negation written, so the command works as
            // a toggle whatever the literal text says. It takes two round trips to the player.
            const bool shuffle = unwrap(properties->value(QStringLiteral("Shuffle"))).toBool();
            QDBusMessage set = QDBusMessage::createMethodCall(name, objectPath, propertiesInterface,
                                                              QStringLiteral("Set"));
            set << playerInterface << QStringLiteral("Shuffle")
                << QVariant::fromValue(QDBusVariant(!shuffle));
            ask(set, [done](const QDBusMessage& reply) {
                if (reply.type() != QDBusMessage::ReplyMessage) {
                    done(Outcome::failure(reply.errorMessage().isEmpty() ? reply.errorName()
                                                                         : reply.errorMessage()));
                    return;
                }
                done(Outcome::answer(std::nullopt));
            });
        });
        return;
    }
    // Liking a track has no counterpart in MPRIS.
    done(Outcome::failure(QStringLiteral("команда не поддерживается проигрывателем")));
}

} // namespace quillmere
