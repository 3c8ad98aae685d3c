#include "NotchCore/Support/InotifyEvents.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace quillmere;

namespace {

// The bytes of one event as the kernel lays them out: the header, then `len` bytes of name.
std::string inotifyRecord(int watch, uint32_t len, const std::string& name) {
    inotify_event event{};
    event.wd = watch;
    event.mask = IN_CREATE;
    event.len = len;
    std::string bytes(reinterpret_cast<const char*>(&event), sizeof event);
    bytes += name;
    return bytes;
}

} // namespace

// A read hands out only events whose names lie within the bytes read: one whose length runs
// past them is not given to the reader, which would read its name from beyond the buffer's data.
TEST(InotifyEvents, AnEventWhoseNameRunsPastTheBytesReadIsNotHandedOut) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
    const std::string whole =
        inotifyRecord(1, 16, std::string("a\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16));
    const std::string cut = inotifyRecord(2, 4096, "b");
    const std::string bytes = whole + cut;
    ASSERT_EQ(::write(ends[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    ::close(ends[1]);

    std::vector<std::string> names;
    InotifyEvents::drain(ends[0], [&](const inotify_event& event) {
        names.emplace_back(event.len > 0 ? event.name : "");
    });
    ::close(ends[0]);
    EXPECT_EQ(names, std::vector<std::string>{"a"});
}
