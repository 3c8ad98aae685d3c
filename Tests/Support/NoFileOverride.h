#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quillmere::test {

// While it lives, this thread gives up root's power to read and search past file modes, so a
// mode-000 file cannot be opened even when the tests run as root (who reads it otherwise); the
// rest of root's rights stay. For any other user it changes nothing, as they have no such power.
class NoFileOverride {
public:
    NoFileOverride() {
        if (geteuid() != 0) {
            usable_ = true;
            return;
        }
        if (syscall(SYS_capget, &header_, saved_) != 0) {
            return;
        }
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        lowered_ = syscall(SYS_capset, &header_, lowered) == 0;
        usable_ = lowered_;
    }
    ~NoFileOverride() {
        if (lowered_) {
            syscall(SYS_capset, &header_, saved_);
        }
    }
    NoFileOverride(const NoFileOverride&) = delete;
    NoFileOverride& operator=(const NoFileOverride&) = delete;

    // False when root could not give that power up.
    bool usable() const { return usable_; }

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0}; // 0: this thread
    __user_cap_data_struct saved_[2]{};
    bool lowered_ = false;
    bool usable_ = false;
};

} // namespace quillmere::test
