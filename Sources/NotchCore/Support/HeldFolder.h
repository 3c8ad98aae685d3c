#pragma once

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace quillmere {

// A folder held open by a handle that only names it (O_PATH), so that what is made, renamed or
// removed relative to it lands in that very folder, whatever is done to the names leading to it
// meanwhile. Shared: copies hold the same handle, closed with the last. All inline: the helper
// programs that build the folder checks in take it with the header.
class HeldFolder {
public:
    HeldFolder() = default;
    // Takes over `descriptor` (none when negative).
    explicit HeldFolder(int descriptor) {
        if (descriptor >= 0) {
            descriptor_ = std::shared_ptr<const int>(new int(descriptor), [](const int* held) {
                ::close(*held);
                delete held;
            });
        }
    }

    int descriptor() const { return descriptor_ ? *descriptor_ : -1; }
    explicit operator bool() const { return descriptor_ != nullptr; }

    // Opens `name` in the folder at `at` (AT_FDCWD: the working folder) as a held folder; a
    // link is followed only with `follow`. Empty, with errno set, when it is no folder.
    static HeldFolder open(int at, const char* name, bool follow) {
        return HeldFolder(
            ::openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW)));
    }

    // A handle on the same folder that can read and sync it, or -1 with errno set; the caller
    // closes it.
    int reopenForReading() const {
        if (!descriptor_) {
            errno = EBADF;
            return -1;
        }
        return ::openat(*descriptor_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }

private:
    std::shared_ptr<const int> descriptor_;
};

} // namespace quillmere
