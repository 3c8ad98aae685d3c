#include "NotchCore/Settings/FactoryReset.h"

#include "NotchCore/Notifications/NotificationPreferences.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/Settings/Preferences.h"

namespace quillmere {

void FactoryReset::run(Preferences& preferences, Appearance& appearance,
                       NotificationPreferences& notifications, DefaultsStore& defaults) {
    preferences.reset();
    appearance.reset();
    // Last, so that anything the callbacks above saved of the old notification settings is
    // gone too.
    notifications = NotificationPreferences();
    NotificationSettings::clear(defaults);
}

} // namespace quillmere
