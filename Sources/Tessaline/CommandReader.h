#pragma once

// The command lines on standard input: one word per line (or "seek " and a position), each
// carried to the framework and followed by a debounced snapshot that shows its effect.
#include "Tessaline/Bridge.h"

#include <sys/types.h>

namespace quillmere {

// Cuts the command input into lines in a fixed buffer. A line too long for it is refused whole:
// everything up to and including its line feed is dropped, wherever the reads split it, so that
// no piece of it is ever taken for a command of its own.
class CommandLines {
public:
    // The longest line taken, not counting its line feed.
    static constexpr size_t longestLine = 511;

    // Reads at most `size` bytes into `into`: the count read, 0 at the end of the input, or -1
    // with errno set.
    using Read = ssize_t (*)(void* source, char* into, size_t size);
    // A Read for a file descriptor; `source` points at the descriptor.
    static ssize_t readDescriptor(void* source, char* into, size_t size);

    enum class Next { line, tooLong, end };

    CommandLines(Read read, void* source);

    // Reads on until one whole line is in. After `line`, `text()` holds it without its line feed
    // until the next call. A last line without a line feed is taken as it is.
    Next next();
    char* text() { return text_; }

private:
    Read read_;
    void* source_;
    char buffer_[longestLine + 1];
    size_t start_ = 0; // bytes read but not yet taken are [start_, end_)
    size_t end_ = 0;
    bool discarding_ = false; // inside a line that did not fit
    char* text_ = buffer_;
};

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

    // The body of the input thread: reads lines from the descriptor until "quit" or the end of
    // the input, then ends the process with status 0 after the output is flushed.
    [[noreturn]] void command_loop(int input, LineWriter& writer);

private:
    Bridge& bridge_;
};

} // namespace quillmere
