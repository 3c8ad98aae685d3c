/*
 * Gives each corner style its stored text, its localized title and three numbers: the bottom
 * radius of the open panel, the bottom radius of the collapsed notch, and a factor for radii
 * inside pages. A value outside the enum gets the soft numbers.
 */
#include "NotchCore/Settings/CornerStyle.h"

#include "NotchCore/Support/L10n.h"

namespace quillmere {

// This is the text kept in the settings, so renaming a case loses what users chose earlier.
QString rawValue(CornerStyle corner) {
    switch (corner) {
    case CornerStyle::sharp:
        return QStringLiteral("sharp");
    case CornerStyle::soft:
        return QStringLiteral("soft");
    case CornerStyle::round:
        return QStringLiteral("round");
    }
    return {};
}

QString title(CornerStyle corner) {
    switch (corner) {
    case CornerStyle::sharp:
        return L10n::text("appearance.corner.sharp", "Строгое");
    case CornerStyle::soft:
        return L10n::text("appearance.corner.soft", "Мягкое");
    case CornerStyle::round:
        return L10n::text("appearance.corner.round", "Круглое");
    }
    return {};
}

double expandedRadius(CornerStyle corner) {
    switch (corner) {
    case CornerStyle::sharp:
        return 12;
    case CornerStyle::soft:
        return 22;
    case CornerStyle::round:
        return 34;
    }
    return 22;
}

double closedRadius(CornerStyle corner) {
    switch (corner) {
    case CornerStyle::sharp:
        return 8;
    case CornerStyle::soft:
        return 12;
    case CornerStyle::round:
        return 16;
    }
    return 12;
}

// Multiplies a radius used inside a page: 10 points becomes 6 with sharp and 15 with round, while
// soft leaves it unchanged.
double innerFactor(CornerStyle corner) {
    switch (corner) {
    case CornerStyle::sharp:
        return 0.6;
    case CornerStyle::soft:
        return 1.0;
    case CornerStyle::round:
        return 1.5;
    }
    return 1.0;
}

} // namespace quillmere
