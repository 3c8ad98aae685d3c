#pragma once

#include "NotchCore/Support/LocalCalendar.h"

namespace quillmere::test {

// The calendar tests' time zone: no daylight saving, so local times map to one instant.
inline const LocalCalendar moscow(QStringLiteral("Europe/Moscow"));

} // namespace quillmere::test
