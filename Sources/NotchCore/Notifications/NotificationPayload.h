#pragma once

#include "NotchCore/Notifications/NotchNotification.h"
#include "NotchCore/Support/Date.h"

#include <QByteArray>
#include <QString>

#include <optional>

typedef void* plist_t;

namespace quillmere {

// Turns the property list of one database row into a notification. The row comes from another
// program: the list is checked by PropertyListGuard before it is parsed, and anything unexpected
// gives no notification rather than an error.
class NotificationPayload {
public:
    NotificationPayload() = delete;

    // Nothing when the bytes are no dictionary-rooted property list (binary or XML) or hold no
    // title, subtitle or body. The identity is "<appBundleID>/<iden>" when the request names
    // itself, else `fallbackID`; the date the request's, else the root's, else `deliveredAt`.
    static std::optional<NotchNotification> parse(const QByteArray& payload,
                                                  const QString& appBundleID,
                                                  const QString& appName, Date deliveredAt,
                                                  const QString& fallbackID);

    // The "date" entry of a dictionary node: a date value, or a finite number of seconds after
    // the reference date greater than 0; nothing otherwise.
    static std::optional<Date> date(plist_t dictionary);
};

} // namespace quillmere
