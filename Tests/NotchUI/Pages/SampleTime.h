#pragma once

#include "NotchCore/Support/Date.h"

namespace quillmere::test {

// The manual clock's reading in the page tests (mid-1992, so ages and times of day are fixed).
inline constexpr Date now = 700000000;
inline constexpr Date start = now;

} // namespace quillmere::test
