#pragma once

#include "NotchCore/Support/InotifyHub.h"
#include "NotchCore/Support/LinuxInotifyCalls.h"

#include <cerrno>
#include <memory>

namespace quillmere::test {

// The system's inotify calls, but for those the test refuses: while `instance` or `watch` holds
// an error number, making an instance or adding a watch fails with it, as on a machine whose
// user has used up the instances or the watches.
class RefusingInotifyCalls final : public InotifyCalls {
public:
    struct Refusals {
        int instance = 0;
        int watch = 0;
        int instancesMade = 0;
        int watchesAdded = 0;
        int instancesAsked = 0; // made or refused
        int watchesAsked = 0;
    };

    explicit RefusingInotifyCalls(std::shared_ptr<Refusals> refusals)
        : refusals_(std::move(refusals)) {}

    int init() override {
        ++refusals_->instancesAsked;
        if (refusals_->instance != 0) {
            errno = refusals_->instance;
            return -1;
        }
        const int made = system_.init();
        refusals_->instancesMade += made >= 0 ? 1 : 0;
        return made;
    }
    int addWatch(int instance, const QByteArray& path, std::uint32_t mask) override {
        ++refusals_->watchesAsked;
        if (refusals_->watch != 0) {
            errno = refusals_->watch;
            return -1;
        }
        const int added = system_.addWatch(instance, path, mask);
        refusals_->watchesAdded += added >= 0 ? 1 : 0;
        return added;
    }
    int removeWatch(int instance, int watch) override {
        return system_.removeWatch(instance, watch);
    }

    // A hub on these calls.
    static std::unique_ptr<InotifyHub> hub(std::shared_ptr<Refusals> refusals) {
        return std::make_unique<InotifyHub>(
            std::make_unique<RefusingInotifyCalls>(std::move(refusals)));
    }

private:
    std::shared_ptr<Refusals> refusals_;
    LinuxInotifyCalls system_;
};

} // namespace quillmere::test
