/*
 * Gives each animation speed its stored text, its localized title and a multiplier for animation
 * durations. A value outside the enum gets regular's factor of 1.
 */
#include "NotchCore/Settings/MotionSpeed.h"

#include "NotchCore/Support/L10n.h"

namespace quillmere {

QString rawValue(MotionSpeed speed) {
    switch (speed) {
    case MotionSpeed::off:
        return QStringLiteral("off");
    case MotionSpeed::quick:
        return QStringLiteral("quick");
    case MotionSpeed::regular:
        return QStringLiteral("regular");
    case MotionSpeed::calm:
        return QStringLiteral("calm");
    }
    return {};
}

QString title(MotionSpeed speed) {
    switch (speed) {
    case MotionSpeed::off:
        return L10n::text("appearance.speed.off", "Без анимаций");
    case MotionSpeed::quick:
        return L10n::text("appearance.speed.quick", "Быстрые");
    case MotionSpeed::regular:
        return L10n::text("appearance.speed.regular", "Обычные");
    case MotionSpeed::calm:
        return L10n::text("appearance.speed.calm", "Плавные");
    }
    return {};
}

// Scales a duration: 0.3 seconds becomes 0.186 with quick and 0.435 with calm. Off gives 0, which
// matches the zero duration the appearance reports when animations are off.
double factor(MotionSpeed speed) {
    switch (speed) {
    case MotionSpeed::off:
        return 0;
    case MotionSpeed::quick:
        return 0.62;
    case MotionSpeed::regular:
        return 1.0;
    case MotionSpeed::calm:
        return 1.45;
    }
    return 1.0;
}

} // namespace quillmere
