#pragma once

#include "NotchCore/Support/FileProblem.h"
#include "NotchCore/Support/UnreadableFile.h"
#include "NotchCore/Voice/DictationEntry.h"

#include <QList>
#include <QUuid>

#include <functional>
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
    // While the last write failed: its cause. The list keeps what was not written until a write
    // goes through.
    virtual std::optional<FileProblem::Failure> unsaved() const { return std::nullopt; }
    // Writes again what a failed write left; nothing when nothing waits.
    virtual void retry() {}
    // Called after each write the history retried by itself.
    virtual void whenRetried(std::function<void()> done) { (void)done; }
};

} // namespace quillmere
