#pragma once

#include "NotchCore/Support/InotifyCalls.h"

namespace quillmere {

// The system's own inotify calls.
class LinuxInotifyCalls final : public InotifyCalls {
public:
    int init() override;
    int addWatch(int instance, const QByteArray& path, std::uint32_t mask) override;
    int removeWatch(int instance, int watch) override;
};

} // namespace quillmere
