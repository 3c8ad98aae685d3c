#pragma once

#include "NotchCore/Settings/OptionTraits.h"

#include <QString>

#include <array>

namespace quillmere {

// The steps of the welcome window's checklist, in their order.
enum class SetupStep {
    notifications,
    focus,
    calendar,
    reminders,
    microphone,
    accessibility,
    hotKey,
    launch
};

template <> struct OptionTraits<SetupStep> {
    static constexpr std::array cases{SetupStep::notifications, SetupStep::focus,
                                      SetupStep::calendar,      SetupStep::reminders,
                                      SetupStep::microphone,    SetupStep::accessibility,
                                      SetupStep::hotKey,        SetupStep::launch};
};

QString rawValue(SetupStep step);
inline QString id(SetupStep step) {
    return rawValue(step);
}
QString symbol(SetupStep step);
QString title(SetupStep step);
// Why the step matters.
QString summary(SetupStep step);
// The first five steps; the others only make the application better.
bool isRequired(SetupStep step);

} // namespace quillmere
