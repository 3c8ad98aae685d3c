/*
 * Persists focus blocks as one compact JSON array under a settings key: load reads it back
 * leniently, save checks, sorts and trims before writing, and pruned drops blocks already over at
 * the start of today.
 */
#include "NotchCore/PlannerKit/FocusBlockStore.h"

#include "NotchCore/Support/Log.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace quillmere {

QList<FocusBlock> FocusBlockStore::load(const DefaultsStore& defaults) {
    const QVariant raw = defaults.value(key());
    // A missing key, or a value stored as anything but a byte array, reads as no blocks without a
    // warning.
    if (raw.typeId() != QMetaType::QByteArray) {
        return {};
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(raw.toByteArray(), &error);
    // Unparsable bytes or a top-level object give an empty list with a warning; the stored value
    // itself is not touched.
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        qCWarning(Log::planner()) << "Сохранённые фокус-блоки не читаются";
        return {};
    }
    QList<FocusBlock> out;
    qsizetype damaged = 0;
    for (const QJsonValue& value : document.array()) {
        if (auto block = FocusBlock::fromJson(value)) {
            out.append(std::move(*block));
        } else {
            ++damaged;
        }
    }
    if (damaged > 0) {
        qCWarning(Log::planner()) << "Пропущены повреждённые фокус-блоки:" << damaged;
    }
    return out;
}

void FocusBlockStore::save(const QList<FocusBlock>& blocks, DefaultsStore& defaults) {
    // JSON has no form for these; nothing is written rather than a damaged list.
    for (const FocusBlock& block : blocks) {
        if (!std::isfinite(block.start) || !std::isfinite(block.duration)) {
            return;
        }
    }
    QList<FocusBlock> sorted = blocks;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const FocusBlock& a, const FocusBlock& b) { return a.start < b.start; });
    if (sorted.size() > limit) {
        // The front holds the earliest starts; e.g. with 70 blocks the first 6 go and the 64
        // latest are written.
        sorted.remove(0, sorted.size() - limit);
    }
    QJsonArray array;
    for (const FocusBlock& block : sorted) {
        array.append(block.toJson());
    }
    defaults.setValue(key(), QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QList<FocusBlock> FocusBlockStore::pruned(const QList<FocusBlock>& blocks, Date now,
                                          const LocalCalendar& calendar) {
    const auto cutOff = calendar.startOfDay(now);
    // Without a start of day from the calendar, nothing is dropped.
    if (!cutOff) {
        return blocks;
    }
    QList<FocusBlock> out;
    for (const FocusBlock& block : blocks) {
        // A block ending exactly at midnight counts as over; one that began yesterday and runs
        // past midnight is kept.
        if (block.end() > *cutOff) {
            out.append(block);
        }
    }
    return out;
}

} // namespace quillmere
