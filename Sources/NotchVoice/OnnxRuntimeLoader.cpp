/*
 * Opens the runtime lazily behind one mutex. `state_` moves from untried to open or failed once,
 * inside `runtime()`, and never changes after that; `isSupported()` checks the file only while it
 * is still untried.
 */
#include "NotchVoice/OnnxRuntimeLoader.h"

#include "NotchCore/Support/BundleResources.h"

#include <QFileInfo>

namespace quillmere {

OnnxRuntimeLoader::OnnxRuntimeLoader(std::optional<QString> path, Open open)
    : path_(std::move(path)), open_(std::move(open)) {}

OnnxRuntimeLoader::OnnxRuntimeLoader(std::shared_ptr<OnnxRuntime> runtime)
    : state_(runtime ? State::open : State::failed), runtime_(std::move(runtime)) {}

std::shared_ptr<OnnxRuntimeLoader> OnnxRuntimeLoader::shared() {
    // Built on the first call, which looks up the library path; the library itself is opened only
    // when `runtime()` is first called on this loader.
    static const auto loader = std::make_shared<OnnxRuntimeLoader>(
        BundleResources::library(OnnxRuntime::libraryName), [] { return OnnxRuntime::shared(); });
    return loader;
}

bool OnnxRuntimeLoader::isSupported() const {
    std::lock_guard lock(mutex_);
    switch (state_) {
    case State::open:
        return true;
    case State::failed:
        return false;
    case State::untried:
        break;
    }
    if (!path_) {
        return false;
    }
    const QFileInfo file(*path_);
    // A relative path is refused even when a file by that name exists.
    return file.isAbsolute() && file.isFile() && file.isReadable();
}

std::shared_ptr<OnnxRuntime> OnnxRuntimeLoader::runtime() {
    std::lock_guard lock(mutex_);
    if (state_ == State::untried) {
        // A loader with no open function fails for good, the same as a failed open.
        runtime_ = open_ ? open_() : nullptr;
        state_ = runtime_ ? State::open : State::failed;
    }
    return runtime_;
}

bool OnnxRuntimeLoader::isOpen() const {
    std::lock_guard lock(mutex_);
    return state_ == State::open;
}

} // namespace quillmere
