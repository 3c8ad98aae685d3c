#pragma once

#include "NotchCore/PlannerKit/FocusBlock.h"
#include "NotchCore/Support/DefaultsStore.h"
#include "NotchCore/Support/LocalCalendar.h"

#include <QList>

namespace quillmere {

// Keeps the focus blocks across launches: one JSON array, as data, under one settings key.
class FocusBlockStore {
public:
    static QString key() { return QStringLiteral("planner.focusBlocks"); }
    static constexpr int limit = 64;

    // The stored blocks in stored order; neither sorted, limited nor pruned. A damaged entry is
    // left out and the others are kept, so that the next save does not lose them too; a value
    // that is not a JSON array of blocks at all reads as no blocks.
    static QList<FocusBlock> load(const DefaultsStore& defaults);

    // Stores the blocks sorted by start (stably), keeping the 64 latest. A block that JSON cannot
    // carry (a start or duration that is not finite) leaves the stored value as it was.
    static void save(const QList<FocusBlock>& blocks, DefaultsStore& defaults);

    // The blocks that are not over by the start of the day of `now`, in their given order.
    static QList<FocusBlock> pruned(const QList<FocusBlock>& blocks, Date now,
                                    const LocalCalendar& calendar);
};

} // namespace quillmere
