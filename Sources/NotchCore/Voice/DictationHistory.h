#pragma once

#include "NotchCore/Voice/DictationEntry.h"

#include <QList>
#include <QUuid>

namespace quillmere {

// The dictation history the voice page lists, newest first.
class DictationHistory {
public:
    virtual ~DictationHistory() = default;
    virtual QList<DictationEntry> entries() const = 0;
    virtual void remove(const QUuid& id) = 0;
    virtual void clear() = 0;
};

} // namespace quillmere
