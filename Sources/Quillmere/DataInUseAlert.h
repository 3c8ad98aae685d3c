#pragma once

#include "NotchUI/Design/AlertContent.h"

namespace quillmere {

// What a start says when another instance, one it cannot reach (of another session of the
// user), holds the application's data.
class DataInUseAlert {
public:
    static AlertContent content(const QString& folder);
};

} // namespace quillmere
