#pragma once

#include "Quillmere/AlertRunner.h"

#include <functional>

namespace quillmere {

// How a start that may not run says why: it may well have been started with no terminal to read,
// so the message goes to standard error and into a window.
class StartRefusal {
public:
    // Prints `content` on standard error, then shows it; `closed` runs once the user has closed
    // it.
    static void show(AlertRunner& runner, const AlertContent& content,
                     std::function<void()> closed);
};

} // namespace quillmere
