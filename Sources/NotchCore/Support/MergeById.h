#pragma once

#include <QHash>
#include <QList>
#include <QSet>

#include <algorithm>
#include <utility>

namespace quillmere {

// Joins two versions of one list of records that both grew from `base`, record by record, so that
// neither side's change is lost: a record only one side changed takes that side's version; one
// both changed takes ours; one new on either side is kept; one deleted on one side goes unless the
// other side changed it, which keeps it. The result holds our records in our order, then the ones
// only theirs has, in their order; the caller sorts as its list must be.
template <typename Record, typename IdOf>
QList<Record> mergedById(const QList<Record>& base, const QList<Record>& ours,
                         const QList<Record>& theirs, IdOf idOf) {
    using Id = decltype(idOf(std::declval<const Record&>()));
    const auto byId = [&](const QList<Record>& list) {
        QHash<Id, const Record*> map;
        map.reserve(list.size());
        for (const Record& record : list) {
            map.insert(idOf(record), &record);
        }
        return map;
    };
    const QHash<Id, const Record*> baseById = byId(base);
    const QHash<Id, const Record*> theirsById = byId(theirs);
    const auto same = [](const Record* a, const Record* b) {
        return a == b || (a && b && *a == *b);
    };
    QList<Record> out;
    out.reserve(std::max(ours.size(), theirs.size()));
    QSet<Id> decided;
    for (const Record& record : ours) {
        const Id id = idOf(record);
        if (decided.contains(id)) {
            continue;
        }
        decided.insert(id);
        const Record* was = baseById.value(id, nullptr);
        const Record* other = theirsById.value(id, nullptr);
        if (same(&record, was)) {
            // Unchanged here: whatever they made of it, their deletion included.
            if (other) {
                out.append(*other);
            }
        } else {
            out.append(record);
        }
    }
    for (const Record& record : theirs) {
        const Id id = idOf(record);
        if (decided.contains(id)) {
            continue;
        }
        decided.insert(id);
        // Not in ours: new there, or deleted here. A deletion stands only over an unchanged record.
        const Record* was = baseById.value(id, nullptr);
        if (!was || !same(&record, was)) {
            out.append(record);
        }
    }
    return out;
}

} // namespace quillmere
