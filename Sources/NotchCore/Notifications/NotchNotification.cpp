/*
 * Joins a notification's non-empty subtitle and body into one detail line.
 */
#include "NotchCore/Notifications/NotchNotification.h"

#include <QStringList>

namespace quillmere {

QString NotchNotification::detail() const {
    QStringList parts;
    for (const QString& part : {subtitle, body}) {
        if (!part.isEmpty()) {
            parts << part;
        }
    }
    // Both empty yields an empty string; one alone has no separator.
    return parts.join(QStringLiteral(" — "));
}

} // namespace quillmere
