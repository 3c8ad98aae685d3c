#pragma once

#include "NotchVoice/OnnxRuntime.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace quillmere {

// Opens the speech runtime on first real use: the library maps some 12 MiB and starts threads of
// its own, which an idle program has no use for. Until then, whether speech can run is answered
// from the library file alone; once an open has failed, the answer is no for good. Thread-safe.
class OnnxRuntimeLoader {
public:
    using Open = std::function<std::shared_ptr<OnnxRuntime>()>;

    // `path`: the library file, none when it was not found. `open`: opens it (the process-wide
    // runtime in the program, a given path in tests).
    OnnxRuntimeLoader(std::optional<QString> path, Open open);
    // A loader that is already open (none: one that has failed).
    explicit OnnxRuntimeLoader(std::shared_ptr<OnnxRuntime> runtime);

    // The runtime beside the program, opened through OnnxRuntime::shared() when first used.
    static std::shared_ptr<OnnxRuntimeLoader> shared();

    // Opened, or not tried yet and the library file is there and readable. Opens nothing.
    bool isSupported() const;
    // Opens the runtime unless done before; none when it cannot be opened.
    std::shared_ptr<OnnxRuntime> runtime();
    // Whether the runtime has been opened.
    bool isOpen() const;

private:
    enum class State { untried, open, failed };

    const std::optional<QString> path_;
    const Open open_;
    mutable std::mutex mutex_;
    State state_ = State::untried;
    std::shared_ptr<OnnxRuntime> runtime_;
};

} // namespace quillmere
