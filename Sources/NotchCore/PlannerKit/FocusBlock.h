#pragma once

#include "NotchCore/Support/Date.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace quillmere {

// A stretch of time the user reserved for focused work; it exists only in this application.
struct FocusBlock {
    static constexpr double minimumDuration = 60;

    QString id; // a UUID string when the planner creates the block
    QString title;
    Date start = 0;
    // Seconds. Building or decoding a block raises it to at least a minute; assigning the field
    // later stores it as given.
    double duration = minimumDuration;

    FocusBlock() = default;
    FocusBlock(QString id, QString title, Date start, double duration);

    Date end() const { return start + duration; }

    // The JSON object {"id", "title", "start", "duration"}; dates as seconds since 2001.
    QJsonObject toJson() const;
    // Reads a block from stored data, which may have been damaged: all four members must be
    // present with their JSON types (strings and numbers); other members are ignored.
    static std::optional<FocusBlock> fromJson(const QJsonValue& value);

    friend bool operator==(const FocusBlock&, const FocusBlock&) = default;
};

} // namespace quillmere
