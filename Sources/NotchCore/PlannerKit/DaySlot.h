#pragma once

#include "NotchCore/Support/Date.h"
#include "NotchCore/Support/NotchColor.h"

#include <QString>

#include <optional>

namespace quillmere {

// One entry of today's timeline: an event, a task's moment, a focus block or free time.
struct DaySlot {
    enum class Kind { event, task, focus, free };

    static QString rawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(const QString& raw);

    // "event:", "task:" or "focus:" and the record's id; "free:" and the start in whole seconds
    // since 2001.
    QString id;
    Kind kind = Kind::free;
    QString title;
    Date start = 0;
    Date end = 0; // never before `start`
    NotchColor color;

    DaySlot() = default;
    // An `end` before `start` is taken as `start`.
    DaySlot(QString id, Kind kind, QString title, Date start, Date end, NotchColor color);

    double duration() const { return end - start; }
    bool isMoment() const { return kind == Kind::task; }
    bool isBusy() const { return kind == Kind::event || kind == Kind::focus; }
    // A task's moment is never going on.
    bool isOngoing(Date t) const { return kind != Kind::task && start <= t && t < end; }

    friend bool operator==(const DaySlot&, const DaySlot&) = default;
};

} // namespace quillmere
