#pragma once

// The command lines on standard input: one word per line (or "seek " and a position), each
// carried to the framework and followed by a debounced snapshot that shows its effect.
#include "Tessaline/Bridge.h"

namespace quillmere {

class CommandReader {
public:
    enum class Outcome { ignored, handled, quit, unknown };

    struct Command {
        const char* word;
        int32_t number; // the framework's command number
    };
    static const Command commands[9];

    explicit CommandReader(Bridge& bridge);

    // Handles one line as read (its line feed, if any, still on it).
    Outcome handle_command(char* line);

    // The body of the input thread: reads lines until "quit" or the end of the input, then ends
    // the process with status 0 after the output is flushed.
    [[noreturn]] void command_loop(FILE* input, LineWriter& writer);

private:
    Bridge& bridge_;
};

} // namespace quillmere
