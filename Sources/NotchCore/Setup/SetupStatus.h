#pragma once

#include "NotchCore/Settings/OptionTraits.h"

#include <QString>

#include <array>

namespace quillmere {

// Where a checklist step stands: nothing to do, the user must act, could be better (or not needed
// yet), still being found out, or its module is off.
enum class SetupStatus { done, action, optional, checking, off };

template <> struct OptionTraits<SetupStatus> {
    static constexpr std::array cases{SetupStatus::done, SetupStatus::action, SetupStatus::optional,
                                      SetupStatus::checking, SetupStatus::off};
};

QString rawValue(SetupStatus status);
inline QString id(SetupStatus status) {
    return rawValue(status);
}
inline bool needsAction(SetupStatus status) {
    return status == SetupStatus::action;
}

} // namespace quillmere
