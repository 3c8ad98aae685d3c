#pragma once

#include "NotchCore/Setup/SetupStatus.h"
#include "NotchCore/Setup/SetupStep.h"

#include <QString>

namespace quillmere {

// One line of the checklist.
struct SetupItem {
    SetupStep step;
    SetupStatus status;
    QString detail; // localized, one line

    QString id() const { return quillmere::id(step); }

    friend bool operator==(const SetupItem&, const SetupItem&) = default;
};

} // namespace quillmere
