#pragma once

#include "Quillmere/AlertRunner.h"

#include <functional>

namespace quillmere {

// What a start says when another instance, one it cannot reach (of another session of the
// user), holds the application's data: it may well have been started with no terminal to read.
class DataInUseAlert {
public:
    static AlertContent content(const QString& folder);
    // Prints the message on standard error, then shows it; `closed` runs once the user has
    // closed it.
    static void run(AlertRunner& runner, const QString& folder, std::function<void()> closed);
};

} // namespace quillmere
