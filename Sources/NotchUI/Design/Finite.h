#pragma once

#include <cmath>

namespace quillmere {

// `value`, or 0 where it is not a number or infinite: a bad reading then draws as nothing.
inline double finiteOrZero(double value) {
    return std::isfinite(value) ? value : 0;
}

} // namespace quillmere
