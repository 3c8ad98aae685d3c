/*
 * Words a source's failure for the log and gives each connection mode the word stored for it. Each
 * failure kind picks its own field. badSchema prefers the log text and falls back to the shown
 * text. untrusted uses only the log text.
 */
#include "NotchCore/Notifications/NotificationSource.h"

namespace quillmere {

QString NotificationSource::Failure::description() const {
    switch (kind) {
    case Kind::badSchema:
        return QStringLiteral("неизвестная схема: ") + (logText.isEmpty() ? text : logText);
    case Kind::sqlite:
        return text;
    case Kind::missing:
        return QStringLiteral("базы нет");
    case Kind::noAccess:
        return QStringLiteral("нет доступа к базе");
    case Kind::tooLarge:
        // `text` carries the byte count as Failure::tooLarge formatted it, so 52428800 fills %1
        // unchanged.
        return QStringLiteral("база слишком велика для копии: %1 байт").arg(text);
    case Kind::untrusted:
        return QStringLiteral("база не только наша: ") + logText;
    case Kind::noRoom:
        return QStringLiteral("база ещё не создана, на диске нет места: ") + text;
    }
    // Reached only for a kind outside the enum, which yields the plain text.
    return text;
}

QString NotificationSource::rawValue(Mode mode) {
    switch (mode) {
    case Mode::direct:
        return QStringLiteral("direct");
    case Mode::copy:
        return QStringLiteral("copy");
    case Mode::snapshot:
        return QStringLiteral("snapshot");
    }
    return {};
}

} // namespace quillmere
