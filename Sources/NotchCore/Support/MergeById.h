#pragma once

#include <QHash>
#include <QList>
#include <QSet>

#include <algorithm>
#include <optional>
#include <utility>

namespace quillmere {

// Joins two versions of one list of records that both grew from `base`, record by record, so that
// neither side's change is lost: a record only one side changed takes that side's version; one
// both changed takes ours, and `bothChanged(ours, theirs, base)` may give a record to keep besides
// (a copy of theirs under an id of its own; `base` is the record both grew from, null when it is
// new on both sides); one new on either side is kept; one deleted on one side
// goes unless the other side changed it, which keeps it. Of several records with one id in a list,
// the first stands for the id on every side and the others are dropped. The result holds our
// records in our order, each followed by what `bothChanged` gave for it, then the ones only
// theirs has, in their order; the caller sorts as its list must be.
template <typename Record, typename IdOf, typename BothChanged>
QList<Record> mergedById(const QList<Record>& base, const QList<Record>& ours,
                         const QList<Record>& theirs, IdOf idOf, BothChanged bothChanged) {
    using Id = decltype(idOf(std::declval<const Record&>()));
    const auto byId = [&](const QList<Record>& list) {
        QHash<Id, const Record*> map;
        map.reserve(list.size());
        for (const Record& record : list) {
            // The first of an id, as the loops below take it.
            const Id id = idOf(record);
            if (!map.contains(id)) {
                map.insert(id, &record);
            }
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
            continue;
        }
        out.append(record);
        if (other && !same(other, was) && !same(other, &record)) {
            if (std::optional<Record> besides = bothChanged(record, *other, was)) {
                out.append(std::move(*besides));
            }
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

// `list` with each id once, as a list read from a file that repeats an id (a sync tool's merge, a
// hand edit) is kept: the first record of an id stands for it, and a later one is the user's too,
// so it stays under an id of its own, `apart(record)`, unless `sameText` says a record already
// kept holds what it holds. `apart` gives a record the same new id whoever reads the file, so
// that two instances that read one file keep one copy between them.
template <typename Record, typename IdOf, typename SameText, typename Apart>
QList<Record> withIdsApart(const QList<Record>& list, IdOf idOf, SameText sameText, Apart apart) {
    using Id = decltype(idOf(std::declval<const Record&>()));
    // Enough for any list: a new id that is taken as well is all but impossible.
    constexpr int attempts = 8;
    QHash<Id, qsizetype> at;
    at.reserve(list.size());
    QList<Record> out;
    out.reserve(list.size());
    for (const Record& record : list) {
        Record kept = record;
        for (int attempt = 0; attempt <= attempts; ++attempt) {
            const auto found = at.constFind(idOf(kept));
            if (found == at.cend()) {
                at.insert(idOf(kept), out.size());
                out.append(std::move(kept));
                break;
            }
            if (sameText(out[*found], kept)) {
                break;
            }
            kept = apart(kept);
        }
    }
    return out;
}

// The same, keeping only ours of a record both sides changed.
template <typename Record, typename IdOf>
QList<Record> mergedById(const QList<Record>& base, const QList<Record>& ours,
                         const QList<Record>& theirs, IdOf idOf) {
    return mergedById(base, ours, theirs, idOf, [](const Record&, const Record&, const Record*) {
        return std::optional<Record>();
    });
}

} // namespace quillmere
