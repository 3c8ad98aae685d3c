/*
 * Derived values and stage lookups for the timer's published state. Progress and the clock string
 * come from `remaining` and `total`, and each stage maps to a raw value, a localized title and a
 * symbol name.
 */
#include "NotchCore/Tools/TimerInfo.h"

#include "NotchCore/Support/Format.h"
#include "NotchCore/Support/L10n.h"

#include <algorithm>

namespace quillmere {

double TimerInfo::progress() const {
    // The negated comparison makes a total that is zero, negative or NaN give 0.
    if (!(total > 0)) {
        return 0;
    }
    // With total 300 and remaining 60, progress is 1 − 60/300 = 0.8. The clamp keeps a remaining
    // above total from going below 0.
    return std::clamp(1.0 - remaining / total, 0.0, 1.0);
}

QString TimerInfo::clock() const {
    // A negative remaining is shown as 0:00 rather than as a negative clock.
    return Format::clock(std::max(remaining, 0.0));
}

QString TimerInfo::rawValue(Stage stage) {
    switch (stage) {
    case Stage::plain:
        return QStringLiteral("plain");
    case Stage::work:
        return QStringLiteral("work");
    case Stage::rest:
        return QStringLiteral("rest");
    }
    // Reached only for a value outside the three cases; it falls back to the plain raw value.
    return QStringLiteral("plain");
}

std::optional<TimerInfo::Stage> TimerInfo::stageFromRawValue(const QString& rawValue) {
    // The inverse of rawValue, found by trying each case; unknown text gives none.
    for (Stage s : {Stage::plain, Stage::work, Stage::rest}) {
        if (TimerInfo::rawValue(s) == rawValue) {
            return s;
        }
    }
    return std::nullopt;
}

QString TimerInfo::title(Stage stage) {
    switch (stage) {
    case Stage::plain:
        return L10n::text(QStringLiteral("timer.stage.plain"), QStringLiteral("Таймер"));
    case Stage::work:
        return L10n::text(QStringLiteral("timer.stage.work"), QStringLiteral("Работа"));
    case Stage::rest:
        return L10n::text(QStringLiteral("timer.stage.rest"), QStringLiteral("Перерыв"));
    }
    return {};
}

QString TimerInfo::symbol(Stage stage) {
    switch (stage) {
    case Stage::plain:
        return QStringLiteral("hourglass");
    case Stage::work:
        return QStringLiteral("bolt.fill");
    case Stage::rest:
        return QStringLiteral("cup.and.saucer.fill");
    }
    return {};
}

} // namespace quillmere
