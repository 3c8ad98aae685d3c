#pragma once

#include "NotchCore/Support/UnreadableFile.h"
#include "NotchCore/Voice/DictationEntry.h"

#include <QList>
#include <QUuid>

#include <optional>

namespace quillmere {

// The dictation history the voice page lists, newest first.
class DictationHistory {
public:
    virtual ~DictationHistory() = default;
    virtual QList<DictationEntry> entries() const = 0;
    virtual void remove(const QUuid& id) = 0;
    virtual void clear() = 0;
    // The history's file when it could not be read; none when it was read or there was none.
    virtual std::optional<UnreadableFile> unreadable() const { return std::nullopt; }
};

} // namespace quillmere
