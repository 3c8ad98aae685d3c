#pragma once

namespace quillmere {

class Appearance;
class DefaultsStore;
class Preferences;
struct NotificationPreferences;

// Returns the user's settings to their defaults in one step. Notes, history, shelf items and
// focus blocks are not touched.
class FactoryReset {
public:
    // In this order: the preferences (their callbacks fire for what changed), the appearance,
    // then `notifications` becomes the default value and its keys leave `defaults`. Whoever
    // saves `notifications` afterwards therefore writes the defaults.
    static void run(Preferences& preferences, Appearance& appearance,
                    NotificationPreferences& notifications, DefaultsStore& defaults);
};

} // namespace quillmere
