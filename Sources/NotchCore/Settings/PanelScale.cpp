/*
 * Gives each panel scale its stored text, its localised title, and the three numbers a layout
 * needs: panel width in points and multipliers for height and text size. Regular is the baseline,
 * 470 points with factors of 1.0, and the fallbacks after each switch return the same values.
 */
#include "NotchCore/Settings/PanelScale.h"

#include "NotchCore/Support/L10n.h"

namespace quillmere {

QString rawValue(PanelScale scale) {
    switch (scale) {
    case PanelScale::compact:
        return QStringLiteral("compact");
    case PanelScale::regular:
        return QStringLiteral("regular");
    case PanelScale::large:
        return QStringLiteral("large");
    }
    return {};
}

QString title(PanelScale scale) {
    switch (scale) {
    case PanelScale::compact:
        return L10n::text("appearance.scale.compact", "Компактный");
    case PanelScale::regular:
        return L10n::text("appearance.scale.regular", "Обычный");
    case PanelScale::large:
        return L10n::text("appearance.scale.large", "Крупный");
    }
    return {};
}

// Sizes step by 70 points: compact 400, regular 470, large 540.
double width(PanelScale scale) {
    switch (scale) {
    case PanelScale::compact:
        return 400;
    case PanelScale::regular:
        return 470;
    case PanelScale::large:
        return 540;
    }
    return 470;
}

// Example: a 200-point-tall layout becomes 184 compact and 220 large. Text scales more gently, by
// 0.94 and 1.08.
double heightFactor(PanelScale scale) {
    switch (scale) {
    case PanelScale::compact:
        return 0.92;
    case PanelScale::regular:
        return 1.0;
    case PanelScale::large:
        return 1.1;
    }
    return 1.0;
}

double textFactor(PanelScale scale) {
    switch (scale) {
    case PanelScale::compact:
        return 0.94;
    case PanelScale::regular:
        return 1.0;
    case PanelScale::large:
        return 1.08;
    }
    return 1.0;
}

} // namespace quillmere
