#pragma once

#include "Quillmere/AlertRunner.h"

namespace quillmere {

// What a start says when another instance, one it cannot reach (of another session of the
// user), holds the application's data: it may well have been started with no terminal to read.
class DataInUseAlert {
public:
    static AlertContent content(const QString& folder);
    // Prints the message on standard error, then shows it and waits for the user.
    static void run(AlertRunner& runner, const QString& folder);
};

} // namespace quillmere
