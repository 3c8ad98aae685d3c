#pragma once

#include "NotchCore/Support/Date.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace quillmere {

// Ticks a to-do off (or opens it again) in its item file. The file's own text is patched, never
// rewritten through a parser, so what other programs keep in it survives; the new text is written
// by SafeFileWriter (the way to the item judged, its mode, group and attributes kept), through a
// temporary file of the calendar's own leftover name. Someone else's item is refused. If the
// item changes while this happens, it is tried once more with the new text.
class TaskCheckOff {
public:
    enum class Outcome {
        written,
        unchanged, // it already had the wanted state
        refused,   // not a plain to-do file of the store, read-only, repeating, or malformed
        failed,    // the file system refused, or the item kept changing
    };

    // `beforeReplace` runs after the new text is written aside, just before the item is read
    // again (tests change the item there).
    static Outcome apply(const QString& root, const QString& id, bool completed, Date now,
                         const std::function<void()>& beforeReplace = {});

    // Removes temporary files a check-off cut short left behind (`VdirFolder::isTemporary`
    // names): regular files of this user only, never one a check-off of this process is writing.
    // Safe on any thread.
    static void removeLeftovers(const QStringList& paths);
};

} // namespace quillmere
