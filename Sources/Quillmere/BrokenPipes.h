#pragma once

namespace quillmere {

// A write to a peer that is gone (the X server as a session ends, a pipe whose reader quit) fails
// with EPIPE instead of ending the program by SIGPIPE: the X library writes without suppressing
// the signal, and the program must live on long enough to save what is not yet on disk.
class BrokenPipes {
public:
    // Call once at start, before any thread. A handler that does nothing, not SIG_IGN: programs
    // started later begin with the default again, as exec resets handled signals but keeps
    // ignored ones.
    static void failWrites();
};

} // namespace quillmere
