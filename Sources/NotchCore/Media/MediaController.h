#pragma once

namespace quillmere {

// The media module's service as the application shell switches it: created when the module goes
// on, started, stopped and dropped when it goes off. `LiveMediaController` is the real one.
class MediaController {
public:
    virtual ~MediaController() = default;
    virtual void start() = 0;
    // Stops listening to the sources; publishes nothing (the shell resets the model's track).
    virtual void stop() = 0;
};

} // namespace quillmere
