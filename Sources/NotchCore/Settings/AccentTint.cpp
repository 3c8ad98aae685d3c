/*
 * Maps each accent tint to the text stored in settings, its localized title with a Russian
 * fallback, and its pair of colours.
 */
#include "NotchCore/Settings/AccentTint.h"

#include "NotchCore/Support/L10n.h"

namespace quillmere {

// These are the texts written to settings; the switch has no default, so a tint added to the enum
// but not here falls through to the empty return.
QString rawValue(AccentTint tint) {
    switch (tint) {
    case AccentTint::violet:
        return QStringLiteral("violet");
    case AccentTint::blue:
        return QStringLiteral("blue");
    case AccentTint::teal:
        return QStringLiteral("teal");
    case AccentTint::green:
        return QStringLiteral("green");
    case AccentTint::amber:
        return QStringLiteral("amber");
    case AccentTint::rose:
        return QStringLiteral("rose");
    case AccentTint::graphite:
        return QStringLiteral("graphite");
    }
    // Reached only by a value outside the enum; the same holds for the two functions below.
    return {};
}

QString title(AccentTint tint) {
    switch (tint) {
    case AccentTint::violet:
        return L10n::text("appearance.tint.violet", "Фиолетовый");
    case AccentTint::blue:
        return L10n::text("appearance.tint.blue", "Синий");
    case AccentTint::teal:
        return L10n::text("appearance.tint.teal", "Бирюзовый");
    case AccentTint::green:
        return L10n::text("appearance.tint.green", "Зелёный");
    case AccentTint::amber:
        return L10n::text("appearance.tint.amber", "Янтарный");
    case AccentTint::rose:
        return L10n::text("appearance.tint.rose", "Розовый");
    case AccentTint::graphite:
        return L10n::text("appearance.tint.graphite", "Графитовый");
    }
    return {};
}

// Each tint gives two colour triples, the first for a dark panel and the second for a light one,
// picked by Appearance through isDark; every component of the light one is lower than the matching
// component of the dark one.
NotchInk ink(AccentTint tint) {
    switch (tint) {
    case AccentTint::violet:
        return {{0.66, 0.42, 0.98}, {0.48, 0.26, 0.86}};
    case AccentTint::blue:
        return {{0.25, 0.6, 0.98}, {0.1, 0.36, 0.8}};
    case AccentTint::teal:
        return {{0.18, 0.78, 0.8}, {0.04, 0.44, 0.46}};
    case AccentTint::green:
        return {{0.3, 0.85, 0.39}, {0.08, 0.48, 0.22}};
    case AccentTint::amber:
        return {{0.98, 0.7, 0.2}, {0.66, 0.36, 0.03}};
    case AccentTint::rose:
        return {{0.98, 0.36, 0.55}, {0.8, 0.1, 0.32}};
    case AccentTint::graphite:
        return {{0.76, 0.78, 0.82}, {0.4, 0.42, 0.46}};
    }
    return {};
}

} // namespace quillmere
