#pragma once

#include "NotchUI/Design/AlertContent.h"

namespace quillmere {

// What a start says when Quillmere already runs in another session of the user (one on another
// display, found through the runtime folder every session of the user shares): it does not open
// there, where this user would not see it, and does not run here either.
class OtherSessionAlert {
public:
    // `display`: the other session's display as it named it; empty when it named none.
    static AlertContent content(const QString& display);
};

} // namespace quillmere
