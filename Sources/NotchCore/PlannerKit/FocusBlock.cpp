/*
 * Builds focus blocks whose duration is floored at one minute and converts them to and from a flat
 * JSON object. fromJson checks the four members' JSON types and then goes through the constructor,
 * so a decoded duration is floored the same way as a built one.
 */
#include "NotchCore/PlannerKit/FocusBlock.h"

#include <QJsonValue>

#include <cmath>

namespace quillmere {

namespace {

// A NaN compares false and so falls to the minimum; e.g. 30 becomes 60 while 1500 stays 1500, and
// positive infinity passes through unchanged.
double floored(double duration) {
    // Written so that NaN is raised as well.
    return duration >= FocusBlock::minimumDuration ? duration : FocusBlock::minimumDuration;
}

} // namespace

FocusBlock::FocusBlock(QString id, QString title, Date start, double duration)
    : id(std::move(id)), title(std::move(title)), start(start), duration(floored(duration)) {}

QJsonObject FocusBlock::toJson() const {
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("title"), title},
        {QStringLiteral("start"), start},
        {QStringLiteral("duration"), duration},
    };
}

std::optional<FocusBlock> FocusBlock::fromJson(const QJsonValue& value) {
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue title = object.value(QStringLiteral("title"));
    const QJsonValue start = object.value(QStringLiteral("start"));
    const QJsonValue duration = object.value(QStringLiteral("duration"));
    // isDouble holds for any JSON number, so an integer such as 0 is accepted as a start.
    if (!id.isString() || !title.isString() || !start.isDouble() || !duration.isDouble()) {
        return std::nullopt;
    }
    return FocusBlock(id.toString(), title.toString(), start.toDouble(), duration.toDouble());
}

} // namespace quillmere
