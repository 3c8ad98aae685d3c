/*
 * Builds timeline slots and maps each slot kind to and from its lowercase name; kindFromRawValue
 * tries rawValue on each of the four kinds, so parsing always agrees with the names written.
 */
#include "NotchCore/PlannerKit/DaySlot.h"

namespace quillmere {

DaySlot::DaySlot(QString id, Kind kind, QString title, Date start, Date end, NotchColor color)
    : id(std::move(id)), kind(kind), title(std::move(title)), start(start),
      end(end < start ? start : end), color(color) {}

QString DaySlot::rawValue(Kind kind) {
    switch (kind) {
    case Kind::event:
        return QStringLiteral("event");
    case Kind::task:
        return QStringLiteral("task");
    case Kind::focus:
        return QStringLiteral("focus");
    case Kind::free:
        return QStringLiteral("free");
    }
    // Reached only for a value outside the four enumerators; the empty name it gives matches no
    // kind when parsed back.
    return {};
}

std::optional<DaySlot::Kind> DaySlot::kindFromRawValue(const QString& raw) {
    for (Kind kind : {Kind::event, Kind::task, Kind::focus, Kind::free}) {
        if (rawValue(kind) == raw) {
            return kind;
        }
    }
    return std::nullopt;
}

} // namespace quillmere
