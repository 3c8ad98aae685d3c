#include "NotchCore/Support/Date.h"

#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace quillmere::DateTime {

Date fromQDateTime(const QDateTime& value) {
    return fromUnix(static_cast<double>(value.toMSecsSinceEpoch()) / 1000.0);
}

QDateTime toQDateTime(Date date) {
    const double ms = std::round(toUnix(date) * 1000.0);
    // QDateTime covers far more than any date we store; clamp so that the conversion stays defined.
    constexpr double limit = 9.0e15;
    const double clamped = std::isfinite(ms) ? std::clamp(ms, -limit, limit) : 0.0;
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(clamped), QTimeZone::utc());
}

} // namespace quillmere::DateTime
