#include "Quillmere/BrokenPipes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quillmere;

// A write to a peer that is gone, sent as the X library sends (no MSG_NOSIGNAL), fails with EPIPE
// and the program goes on to save. A program started afterwards still meets the default: a shell
// that sends itself SIGPIPE ends by it, as it would not if the signal were ignored.
TEST(BrokenPipes, AWriteToAGonePeerFailsAndProgramsStartedLaterKeepTheDefault) {
    struct sigaction before {};
    sigaction(SIGPIPE, nullptr, &before);
    BrokenPipes::failWrites();

    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    ::close(ends[1]);
    errno = 0;
    EXPECT_EQ(::send(ends[0], "x", 1, 0), -1);
    EXPECT_EQ(errno, EPIPE);
    ::close(ends[0]);

    const int status = std::system("sh -c 'kill -PIPE $$; exit 0'");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGPIPE);

    sigaction(SIGPIPE, &before, nullptr);
}
