/*
 * Gives each spacing density its stored text, its localized title and two multipliers, one for
 * paddings and one for content heights. Regular is 1 for both, and a value outside the enum also
 * gets 1.
 */
#include "NotchCore/Settings/Density.h"

#include "NotchCore/Support/L10n.h"

namespace quillmere {

QString rawValue(Density density) {
    switch (density) {
    case Density::tight:
        return QStringLiteral("tight");
    case Density::regular:
        return QStringLiteral("regular");
    case Density::roomy:
        return QStringLiteral("roomy");
    }
    return {};
}

QString title(Density density) {
    switch (density) {
    case Density::tight:
        return L10n::text("appearance.density.tight", "Плотная");
    case Density::regular:
        return L10n::text("appearance.density.regular", "Обычная");
    case Density::roomy:
        return L10n::text("appearance.density.roomy", "Просторная");
    }
    return {};
}

// Scales a padding: 14 points becomes 10.92 with tight and 17.08 with roomy.
double factor(Density density) {
    switch (density) {
    case Density::tight:
        return 0.78;
    case Density::regular:
        return 1.0;
    case Density::roomy:
        return 1.22;
    }
    return 1.0;
}

// This range is narrower than the padding factor, so heights move less: 260 becomes 239.98 with
// tight and 280.02 with roomy.
double contentHeightFactor(Density density) {
    switch (density) {
    case Density::tight:
        return 0.923;
    case Density::regular:
        return 1.0;
    case Density::roomy:
        return 1.077;
    }
    return 1.0;
}

} // namespace quillmere
