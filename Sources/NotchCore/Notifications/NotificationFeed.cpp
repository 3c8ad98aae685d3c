/*
 * Builds the next notification list by putting the new entry first, then copying earlier entries
 * in order, skipping its id, until the limit is reached.
 */
#include "NotchCore/Notifications/NotificationFeed.h"

namespace quillmere {

QList<NotchNotification> NotificationFeed::inserting(const NotchNotification& notification,
                                                     const QList<NotchNotification>& list,
                                                     int limit) {
    if (limit < 1) {
        return {};
    }
    QList<NotchNotification> out;
    out.reserve(std::min<qsizetype>(list.size() + 1, limit));
    out.append(notification);
    for (const NotchNotification& entry : list) {
        // With limit 2 and a list [a, b] of other ids, the result is [new, a].
        if (out.size() >= limit) {
            break;
        }
        if (entry.id != notification.id) {
            out.append(entry);
        }
    }
    return out;
}

} // namespace quillmere
