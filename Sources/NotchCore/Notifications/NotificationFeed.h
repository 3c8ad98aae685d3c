#pragma once

#include "NotchCore/Notifications/NotchNotification.h"

#include <QList>

namespace quillmere {

// The rule of the notification list: newest arrival first, one entry per id, a fixed length.
class NotificationFeed {
public:
    static constexpr int limit = 30;

    // The list with `notification` in front, any older entry with its id removed, cut to
    // `limit` entries; empty for a limit below 1.
    static QList<NotchNotification> inserting(const NotchNotification& notification,
                                              const QList<NotchNotification>& list, int limit);
};

} // namespace quillmere
