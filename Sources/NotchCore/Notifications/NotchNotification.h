#pragma once

#include "NotchCore/Support/Date.h"

#include <QString>

namespace quillmere {

// One notification of another application, as read from the notification database.
struct NotchNotification {
    QString id; // stable identity: the sender and the notification's own id or database row
    QString appBundleID;
    QString appName;
    QString title;    // trimmed; may be empty
    QString subtitle; // trimmed; may be empty
    QString body;     // trimmed; may be empty
    Date date = 0;    // when it was posted, else when it was delivered

    // The title, or the application's name when there is none.
    QString headline() const { return title.isEmpty() ? appName : title; }
    // Subtitle and body, those that are not empty, joined by " — ".
    QString detail() const;

    friend bool operator==(const NotchNotification&, const NotchNotification&) = default;
};

} // namespace quillmere
