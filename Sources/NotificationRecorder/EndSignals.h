#pragma once

namespace quillmere::recorder {

// The signals that end the recorder: SIGTERM (the program quitting or gone, a logout), SIGINT and
// SIGHUP (a terminal, the session going). They are blocked and read from a descriptor waited on
// beside the bus, rather than caught by handlers, so that one coming during any wait is seen at
// once and what waits in memory gets its last write before the recorder ends. Where no descriptor
// can be had they end the recorder at once, as they would without this.
class EndSignals {
public:
    EndSignals();
    ~EndSignals();
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

    // To poll for reading; -1 where the signals are not taken.
    int descriptor() const { return descriptor_; }
    // The number of an end signal that came, taken without waiting; 0 when none did.
    int take();
    // Waits up to `ms` milliseconds for an end signal: its number, or 0 when the time ran out.
    int wait(int ms);

private:
    int descriptor_ = -1;
};

} // namespace quillmere::recorder
