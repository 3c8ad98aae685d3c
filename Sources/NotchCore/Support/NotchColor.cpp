/*
 * Computes WCAG relative luminance and contrast ratios for NotchColor, defines the panel, mark and
 * status-ink palettes, and hashes colours and inks so they can key QHash or std::unordered_map.
 * luminance runs each channel through the anonymous linearising helper, and contrast compares two
 * such luminances.
 */
#include "NotchCore/Support/NotchColor.h"

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

double linearised(double channel) {
    // A NaN channel counts as 0 and an out-of-range one is clamped, so 1.2 is treated as 1.
    const double c = std::isnan(channel) ? 0.0 : std::clamp(channel, 0.0, 1.0);
    // The guideline's own threshold (0.03928), not the sRGB standard's 0.04045.
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace

const NotchColor NotchColor::panelDark{0, 0, 0};
const NotchColor NotchColor::panelLight{0.97, 0.97, 0.97};
const NotchColor NotchColor::markViolet{0.66, 0.42, 0.98};
const NotchColor NotchColor::markBlue{0.25, 0.6, 0.98};
const NotchColor NotchColor::markAmber{0.98, 0.66, 0.16};
const NotchColor NotchColor::markGreen{0.3, 0.85, 0.39};

const NotchInk NotchInk::success{{0.3, 0.85, 0.39}, {0.08, 0.48, 0.22}};
const NotchInk NotchInk::warning{{0.98, 0.66, 0.16}, {0.64, 0.36, 0.02}};
const NotchInk NotchInk::danger{{0.98, 0.3, 0.36}, {0.78, 0.16, 0.2}};
const NotchInk NotchInk::info{{0.25, 0.6, 0.98}, {0.1, 0.36, 0.8}};

double NotchColor::luminance() const {
    return 0.2126 * linearised(red) + 0.7152 * linearised(green) + 0.0722 * linearised(blue);
}

double NotchColor::contrast(const NotchColor& other) const {
    const double a = luminance();
    const double b = other.luminance();
    // The added 0.05 keeps the ratio finite for black. Black on white gives (1 + 0.05) / (0 +
    // 0.05) = 21, and the order of the two colours does not matter.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

size_t qHash(const NotchColor& color, size_t seed) {
    return qHashMulti(seed, color.red, color.green, color.blue);
}

size_t qHash(const NotchInk& ink, size_t seed) {
    return qHashMulti(seed, ink.onDark, ink.onLight);
}

} // namespace quillmere
