#pragma once

#include "NotchUI/Design/AlertContent.h"

namespace quillmere {

// What a start says when a Quillmere of this user already runs but does not answer it (stopped,
// or hung): this start does not run beside it, and nothing was asked of it.
class NotAnsweringAlert {
public:
    // `process`: the running one's process id, 0 when the system did not say.
    static AlertContent content(qint64 process);
};

} // namespace quillmere
