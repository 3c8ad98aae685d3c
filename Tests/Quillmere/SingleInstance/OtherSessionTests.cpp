// Every session of a user shares the runtime folder, so a start of another session finds the
// running instance's socket: it asks which session that instance runs in and knocks only when it
// is its own. Older instances, which do not say, and older starts, which do not ask, still meet.
#include "CategoryLog.h"
#include "OwnRuntimeFolder.h"
#include "QtPrinters.h"
#include "Quillmere/SingleInstance.h"
#include "StartElsewhere.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace quillmere;
using quillmere::test::reaches;
using quillmere::test::startElsewhere;
using quillmere::test::StartOutcome;

namespace {

const QString runningBus = QStringLiteral("11111111111111111111111111111111");
const QString otherBus = QStringLiteral("22222222222222222222222222222222");

// An instance of a version that did not tell sessions apart: it takes one line per connection
// and closes it, answering nothing. It listens at `path` and takes `connections` of them on a
// thread of its own.
class OlderInstance {
public:
    OlderInstance(const QString& path, int connections) {
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        if (size_t(name.size()) >= sizeof(address.sun_path)) {
            return; // no address holds it
        }
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        listening_ = listener_ >= 0 &&
                     bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                     listen(listener_, 8) == 0;
        if (!listening_) {
            return;
        }
        server_ = std::thread([this, connections] {
            for (int i = 0; i < connections; ++i) {
                const int peer = accept(listener_, nullptr, nullptr);
                if (peer < 0) {
                    return;
                }
                QByteArray line;
                char byte = 0;
                while (!line.endsWith('\n') && recv(peer, &byte, 1, 0) == 1) {
                    line.append(byte);
                }
                close(peer);
                lines_.push_back(line);
            }
        });
    }
    ~OlderInstance() {
        if (server_.joinable()) {
            shutdown(listener_, SHUT_RDWR);
            server_.join();
        }
        if (listener_ >= 0) {
            close(listener_);
        }
    }

    bool isListening() const { return listening_; }
    // The lines it was sent, once it has taken all its connections.
    std::vector<QByteArray> lines() {
        server_.join();
        return lines_;
    }

private:
    int listener_ = -1;
    bool listening_ = false;
    std::thread server_;
    std::vector<QByteArray> lines_;
};

class OtherSessionTest : public test::OwnRuntimeFolderTest {};

} // namespace

// A start of another session is told which one runs, and asks nothing of it; one of the same
// session hands over as before, for the panel and for the settings alike.
TEST_F(OtherSessionTest, OnlyAStartOfTheSameSessionHandsOver) {
    const SessionIdentity running{QStringLiteral(":0"), runningBus};
    SingleInstance first(nullptr, SingleInstance::LockCalls::system(), [&] { return running; });
    QSignalSpy shows(&first, &SingleInstance::showRequested);
    QSignalSpy settings(&first, &SingleInstance::settingsRequested);
    ASSERT_TRUE(first.claim());

    const struct {
        const char* name;
        SessionIdentity session;
        bool same;
    } cases[] = {
        {"the same session", {":0", runningBus}, true},
        {"the same display, another screen", {":0.1", runningBus}, true},
        {"the same display, its bus restarted", {":0", otherBus}, true},
        {"a start that knows nothing", {}, true},
        {"another display on the same user bus", {":1", runningBus}, false},
        {"another display and bus", {":1", otherBus}, false},
    };
    int panels = 0;
    int settingsWindows = 0;
    for (const auto& c : cases) {
        for (const auto request :
             {SingleInstance::Request::showPanel, SingleInstance::Request::showSettings}) {
            const bool panel = request == SingleInstance::Request::showPanel;
            SCOPED_TRACE(std::string(c.name) + (panel ? ", panel" : ", settings"));
            test::CategoryLog log("com.orvak.notch.app");
            const StartOutcome start = startElsewhere(request, c.session);
            EXPECT_FALSE(start.claimed);
            EXPECT_FALSE(start.dataHeldElsewhere);
            if (c.same) {
                EXPECT_FALSE(start.otherSession.has_value());
                (panel ? panels : settingsWindows) += 1;
            } else {
                EXPECT_EQ(start.otherSession, std::optional<SessionIdentity>(running));
                EXPECT_EQ(log.count(QStringLiteral("Quillmere уже запущен в другом сеансе "
                                                   "(дисплей «:0»)")),
                          1);
                // The instance sees the start leave without a request.
                EXPECT_TRUE(QTest::qWaitFor(
                    [&] { return log.count(QStringLiteral("узнал сеанс и ушёл")) == 1; }, 10000));
            }
            EXPECT_TRUE(reaches(shows, panels));
            EXPECT_TRUE(reaches(settings, settingsWindows));
        }
    }
    EXPECT_EQ(panels, 4);
    EXPECT_TRUE(first.isListening());
}

// The instance says which session it runs in when asked, not as it was at its own start: a bus
// restarted since has another id.
TEST_F(OtherSessionTest, TheInstanceSaysItsSessionAsItIsWhenAsked) {
    SessionIdentity running{QStringLiteral(":0"), runningBus};
    int asked = 0;
    SingleInstance first(nullptr, SingleInstance::LockCalls::system(), [&] {
        ++asked;
        return running;
    });
    QSignalSpy shows(&first, &SingleInstance::showRequested);
    ASSERT_TRUE(first.claim());
    EXPECT_EQ(asked, 0) << "no one to tell it to";

    for (const QString& bus : {runningBus, otherBus}) {
        running.busId = bus;
        QLocalSocket peer;
        peer.connectToServer(socketPath());
        ASSERT_TRUE(peer.waitForConnected(10000));
        peer.write(SingleInstance::hello);
        ASSERT_TRUE(QTest::qWaitFor([&] { return peer.canReadLine(); }, 10000));
        EXPECT_EQ(SessionIdentity::fromLine(peer.readLine()),
                  std::optional<SessionIdentity>(running));
        // The knock follows on the same connection.
        peer.write(SingleInstance::knock);
        ASSERT_TRUE(peer.waitForBytesWritten(10000));
        EXPECT_TRUE(reaches(shows, bus == runningBus ? 1 : 2));
    }
    EXPECT_EQ(asked, 2);
}

// After the answer the instance takes a knock and nothing else; asking twice is not a knock.
TEST_F(OtherSessionTest, AfterTheAnswerOnlyAKnockCounts) {
    SingleInstance first(nullptr, SingleInstance::LockCalls::system(), [] {
        return SessionIdentity{QStringLiteral(":0"), runningBus};
    });
    QSignalSpy shows(&first, &SingleInstance::showRequested);
    QSignalSpy settings(&first, &SingleInstance::settingsRequested);
    ASSERT_TRUE(first.claim());

    const QByteArray hello(SingleInstance::hello);
    const QByteArray afterTheAnswer[] = {hello, "quillmere show-panel!\n", "\n",
                                         QByteArray(4096, 'x')};
    for (const QByteArray& bytes : afterTheAnswer) {
        SCOPED_TRACE(bytes.left(40).toStdString());
        QLocalSocket peer;
        peer.connectToServer(socketPath());
        ASSERT_TRUE(peer.waitForConnected(10000));
        peer.write(hello);
        ASSERT_TRUE(QTest::qWaitFor([&] { return peer.canReadLine(); }, 10000));
        EXPECT_TRUE(SessionIdentity::fromLine(peer.readLine()).has_value());
        peer.write(bytes);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return peer.state() == QLocalSocket::UnconnectedState; }, 10000))
            << "dropped";
    }
    EXPECT_EQ(shows.count(), 0);

    // The question and the knock at once: the knock waits for the answer.
    QLocalSocket peer;
    peer.connectToServer(socketPath());
    ASSERT_TRUE(peer.waitForConnected(10000));
    peer.write(hello + SingleInstance::settingsKnock);
    EXPECT_TRUE(reaches(settings, 1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return peer.canReadLine(); }, 10000));
    EXPECT_TRUE(SessionIdentity::fromLine(peer.readLine()).has_value());
    EXPECT_EQ(shows.count(), 0);
}

// A start meets an instance of a version that did not tell sessions apart (the program was
// updated while it ran): that instance drops the question, and the start knocks as starts did
// then, which is right for the start of its own session, by far the most common one.
TEST_F(OtherSessionTest, AnOlderInstanceThatSaysNothingIsKnockedAtAsBefore) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(socketPath()).path()));
    ASSERT_EQ(chmod(QFile::encodeName(QFileInfo(socketPath()).path()).constData(), 0700), 0);
    for (const auto request :
         {SingleInstance::Request::showPanel, SingleInstance::Request::showSettings}) {
        QFile::remove(socketPath());
        OlderInstance older(socketPath(), 2);
        ASSERT_TRUE(older.isListening());
        test::CategoryLog log("com.orvak.notch.app");
        SingleInstance start(nullptr, SingleInstance::LockCalls::system(), [] {
            return SessionIdentity{QStringLiteral(":1"), otherBus};
        });
        EXPECT_FALSE(start.claim(request));
        EXPECT_FALSE(start.otherSession().has_value());
        EXPECT_FALSE(start.isListening());
        const QByteArray knock(request == SingleInstance::Request::showPanel
                                   ? SingleInstance::knock
                                   : SingleInstance::settingsKnock);
        EXPECT_EQ(older.lines(), (std::vector<QByteArray>{SingleInstance::hello, knock}));
        EXPECT_EQ(log.count(QStringLiteral("не говорит, в каком он сеансе")), 1);
    }
}
