#pragma once

#include <functional>

namespace quillmere {

// The application's last writes on the way out that skips the quit: when the connection to the X
// server breaks (the display or the session ended), Qt reports it and calls exit() from inside
// the event loop. While an object lives, a message of Qt's while the application's X connection
// is broken runs its writes once, on the main thread, before that exit(): with every object
// alive, unlike an exit handler, which runs as statics are already going. At most one at a time.
// Main thread only.
class ExitWrites {
public:
    explicit ExitWrites(std::function<void()> writes);
    ~ExitWrites();
    ExitWrites(const ExitWrites&) = delete;
    ExitWrites& operator=(const ExitWrites&) = delete;

    // Runs the writes now unless they ran.
    void run();

private:
    std::function<void()> writes_;
    bool ran_ = false;
};

} // namespace quillmere
