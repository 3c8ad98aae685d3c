// An instance that does not answer (stopped, or hung) is not taken for one that took the
// request: a start waits for it a bounded time, asks nothing of it and says it does not answer,
// whichever session it is started in. The instance is stood in for by a real listener, stopped
// for real.
#include "ForeignListener.h"
#include "OwnRuntimeFolder.h"
#include "QtPrinters.h"
#include "Quillmere/SingleInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace quillmere;
using quillmere::test::ForeignListener;

namespace {

const SessionIdentity running{QStringLiteral(":0"),
                              QStringLiteral("44444444444444444444444444444444")};
// A stopped instance never answers, so a short wait tells the same as the program's own.
constexpr int shortWaitMs = 300;

class SilentInstanceTest : public test::OwnRuntimeFolderTest {
protected:
    void SetUp() override {
        OwnRuntimeFolderTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(ownFolder()));
        ASSERT_EQ(::chmod(QFile::encodeName(ownFolder()).constData(), 0700), 0);
    }

    // The instance's stand-in, listening with the given queue and answering as the instance
    // of `running` does.
    std::unique_ptr<ForeignListener> instance(int backlog) {
        return std::make_unique<ForeignListener>(
            QFile::encodeName(socketPath()),
            ForeignListener::Options{std::nullopt, std::nullopt, running.line(), backlog});
    }
};

// Lets a stopped process go on however the test ends.
struct Resume {
    ForeignListener& stopped;
    ~Resume() { stopped.resume(); }
};

// Connections a stopped listener's queue takes until it is full; they are closed with it.
std::vector<int> fillQueue(const QString& path) {
    std::vector<int> held;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (size_t(name.size()) >= sizeof(address.sun_path)) {
        return held; // no address holds it
    }
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    for (int i = 0; i < 64; ++i) {
        const int one = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (::connect(one, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(one);
            break;
        }
        held.push_back(one);
    }
    return held;
}

} // namespace

TEST_F(SilentInstanceTest, AStartThatMeetsAStoppedInstanceSaysItDoesNotAnswer) {
    const SessionIdentity otherSession{QStringLiteral(":1"),
                                       QStringLiteral("55555555555555555555555555555555")};
    const struct {
        const char* name;
        SessionIdentity session;
        bool queueFull;
    } cases[] = {
        {"a start of its own session", running, false},
        {"a start of another session", otherSession, false},
        {"a start that finds its queue full", running, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(socketPath());
        const std::unique_ptr<ForeignListener> first = instance(c.queueFull ? 0 : 8);
        ASSERT_TRUE(first->isListening());

        // While it runs it answers, and takes the request.
        {
            SingleInstance start(
                nullptr, SingleInstance::LockCalls::system(), [] { return running; },
                shortWaitMs * 100);
            EXPECT_FALSE(start.claim());
            EXPECT_FALSE(start.notAnswering());
            EXPECT_FALSE(start.otherSession().has_value());
        }

        ASSERT_TRUE(first->stop());
        const Resume resume{*first};
        std::vector<int> queued;
        if (c.queueFull) {
            queued = fillQueue(socketPath());
        }
        SingleInstance start(
            nullptr, SingleInstance::LockCalls::system(), [&] { return c.session; }, shortWaitMs);
        EXPECT_FALSE(start.claim());
        EXPECT_TRUE(start.notAnswering());
        EXPECT_FALSE(start.otherSession().has_value());
        EXPECT_FALSE(start.dataHeldElsewhere());
        EXPECT_FALSE(start.isListening());
        // Its process is named where the system tells it: a full queue lets nobody connect.
        EXPECT_EQ(start.silentProcess(), c.queueFull ? 0 : qint64(first->pid()));
        // The stopped one's socket stays: it is no leftover.
        EXPECT_TRUE(QFile::exists(socketPath()));
        for (const int one : queued) {
            ::close(one);
        }
    }
}

// Two starts meet one instance that takes their question and never answers: the second, begun
// while the first waits, is told within the same bound, not once the first has given up.
TEST_F(SilentInstanceTest, EveryStartIsToldWithinTheBoundWhateverOtherStartsDo) {
    // Long enough that a start held up by the first one's wait (nearly twice this) stands well
    // apart from one told within its own, however busy the machine.
    constexpr int waitMs = 8000;
    // Takes the first line and answers nothing.
    ForeignListener silent(QFile::encodeName(socketPath()),
                           ForeignListener::Options{std::nullopt, std::nullopt, {}, 8});
    ASSERT_TRUE(silent.isListening());

    std::atomic<bool> firstTold = false;
    std::thread first([&] {
        SingleInstance start(
            nullptr, SingleInstance::LockCalls::system(), [] { return running; }, waitMs);
        EXPECT_FALSE(start.claim());
        EXPECT_TRUE(start.notAnswering());
        firstTold = true;
    });
    // The second begins once the first has asked and waits for the answer.
    QElapsedTimer asked;
    asked.start();
    while (!silent.received().contains(SingleInstance::hello) && asked.elapsed() < 30000) {
        QThread::msleep(5);
    }
    ASSERT_TRUE(silent.received().contains(SingleInstance::hello));
    EXPECT_FALSE(firstTold);

    SingleInstance second(
        nullptr, SingleInstance::LockCalls::system(), [] { return running; }, waitMs);
    QElapsedTimer waited;
    waited.start();
    EXPECT_FALSE(second.claim());
    const qint64 took = waited.elapsed();
    first.join();
    EXPECT_TRUE(second.notAnswering());
    EXPECT_EQ(second.silentProcess(), qint64(silent.pid()));
    // Its own wait and no more: before, it first waited for the first one's lock.
    EXPECT_GE(took, waitMs - 100);
    EXPECT_LT(took, waitMs + 6000) << "the second start waited for the first";
}
