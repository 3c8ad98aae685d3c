// The real program's standby screen beside the screen lockers users run, under openbox: come by
// idleness (as a user's comes) or opened from the menu, it keeps none of them from locking, however
// it is started: directly (as xautolock and xidlehook start one), on the X screen saver
// (xss-lock), or on the login manager's lock request (xss-lock on our session's Lock signal). A
// locker has locked once it holds both the keyboard and the pointer (lockers give up only on a
// grab refused) and keeps running; once it has gone, the standby screen has the keys again.
#include "NotchCore/Standby/StandbyPreferences.h"

#include "DBusMock.h"
#include "PrivateBus.h"
#include "WalkFixture.h"
#include "X11DesktopStandIns.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// How long a locker holding the keyboard and pointer is watched keeping them.
constexpr int lockedTime = 1000;
const QString sessionId = QStringLiteral("w5");

// The live processes below `root`, found through their parents in /proc.
std::set<pid_t> descendants(pid_t root) {
    std::map<pid_t, std::vector<pid_t>> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!number || !stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // "pid (name) state parent ...": the name may hold spaces and parentheses.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[0] != "Z") {
            children[pid_t(fields[1].toInt())].push_back(pid);
        }
    }
    std::set<pid_t> found;
    std::vector<pid_t> next{root};
    while (!next.empty()) {
        const pid_t parent = next.back();
        next.pop_back();
        for (const pid_t child : children[parent]) {
            if (found.insert(child).second) {
                next.push_back(child);
            }
        }
    }
    return found;
}

// Ends a locker and every process it started, whatever group or session they moved to
// (xsecurelock's helpers leave its group): each is stopped first, so that none starts another or
// leaves the tree by its parent's end meanwhile, then all are killed.
struct EndTree {
    void operator()(QProcess* process) const {
        if (process->state() != QProcess::NotRunning) {
            const pid_t root = pid_t(process->processId());
            std::set<pid_t> tree{root};
            for (bool grew = true; grew;) {
                grew = false;
                for (const pid_t pid : std::set<pid_t>(tree)) {
                    ::kill(pid, SIGSTOP);
                }
                for (const pid_t pid : descendants(root)) {
                    grew = tree.insert(pid).second || grew;
                }
            }
            for (const pid_t pid : tree) {
                ::kill(pid, SIGKILL);
            }
            process->waitForFinished(30000);
        }
        delete process;
    }
};
using Started = std::unique_ptr<QProcess, EndTree>;

class LockersAppX11 : public WalkFixture {
protected:
    bool managed() const override { return true; }
    void configure(AppProcess& process) override {
        process.setSetting(StandbySettings::Keys::delay, StandbyPreferences::allowedDelays.front());
    }

    // Whether another client holds the pointer: taking it is refused.
    bool pointerHeld() {
        auto* reply = xcb_grab_pointer_reply(
            looker.connection,
            xcb_grab_pointer(looker.connection, 0, looker.root, 0, XCB_GRAB_MODE_ASYNC,
                             XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
            nullptr);
        const bool held = reply && (reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED ||
                                    reply->status == XCB_GRAB_STATUS_FROZEN);
        if (reply && reply->status == XCB_GRAB_STATUS_SUCCESS) {
            xcb_ungrab_pointer(looker.connection, XCB_CURRENT_TIME);
            looker.sync();
        }
        std::free(reply);
        return held;
    }
    bool locked() { return desktop.keyboardHeld() && pointerHeld(); }

    std::optional<XDesktop::Window> standby() {
        return windowWhere(
            [&](const XDesktop::Window& one) { return one.frame.size() == desktop.screenSize(); });
    }

    // Starts a locker as the user's set-up would, with the login manager's bus as the system bus.
    Started start(const QString& program, const QStringList& arguments) {
        Started process(new QProcess);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemBus.address());
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::MergedChannels);
        // A group of its own, as a locker the session starts has, and ended with the test
        // program however that ends.
        process->setChildProcessModifier([] {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        });
        process->start(program, arguments);
        process->waitForStarted(menuTimeout);
        return process;
    }

    // slock is installed with file capabilities, which a sandbox may refuse to start: a copy
    // without them is the same locker.
    QString slock() {
        const QString copy = scratch.filePath(QStringLiteral("slock"));
        if (!QFile::exists(copy)) {
            QFile::copy(QStringLiteral("/usr/bin/slock"), copy);
        }
        return copy;
    }

    struct Locker {
        const char* name;
        std::function<Started()> start;
        // xss-lock turns the X screen saver off once its locker has gone, which resets the idle
        // time as input does: the idle screen may end with it.
        bool endsIdleness = false;
    };
    std::vector<Locker> lockers() {
        const auto askToLock = [this] {
            const QDBusMessage reply = logind->call(
                QStringLiteral("/org/freedesktop/login1/session/") + sessionId,
                QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Lock"), {});
            EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage)
                << reply.errorMessage().toStdString();
        };
        const auto saverOn = [] {
            QProcess::execute(QStringLiteral("xset"),
                              {QStringLiteral("s"), QStringLiteral("activate")});
        };
        const auto follower = [this](const std::function<void()>& trigger) {
            auto process = start(QStringLiteral("xss-lock"),
                                 {QStringLiteral("--session=") + sessionId, QStringLiteral("--"),
                                  QStringLiteral("i3lock"), QStringLiteral("-n")});
            // It follows the screen saver and the session once it runs.
            pumpFor(1500);
            trigger();
            return process;
        };
        return {
            {"i3lock -n",
             [this] { return start(QStringLiteral("i3lock"), {QStringLiteral("-n")}); }},
            {"xsecurelock", [this] { return start(QStringLiteral("xsecurelock"), {}); }},
            {"slock", [this] { return start(slock(), {}); }},
            {"xss-lock on the session's Lock signal", [=] { return follower(askToLock); }},
            // Last: the screen saver is turned off by resetting the idle time, which is input.
            {"xss-lock on the X screen saver", [=] { return follower(saverOn); }, true},
        };
    }

    // Starts each locker over the standby screen: it locks, and once it has gone the screen is
    // still up with the keys again; a key then ends it.
    void everyLockerLocks() {
        for (const Locker& locker : lockers()) {
            SCOPED_TRACE(locker.name);
            ASSERT_TRUE(standby().has_value()) << app->output().toStdString();
            auto process = locker.start();
            ASSERT_TRUE(pumpUntil([&] { return locked(); }, menuTimeout))
                << "the locker never took the keyboard and pointer\n"
                << process->readAll().toStdString();
            pumpFor(lockedTime);
            EXPECT_EQ(process->state(), QProcess::Running) << "the locker gave up\n"
                                                           << process->readAll().toStdString();
            EXPECT_TRUE(locked()) << "the locker let go";
            process.reset();
            if (locker.endsIdleness) {
                continue;
            }
            EXPECT_TRUE(pumpUntil([&] { return desktop.focusShielded(); }, menuTimeout))
                << "the standby screen has not the keys again\n"
                << app->output().toStdString();
        }
        QProcess::execute(QStringLiteral("xset"), {QStringLiteral("s"), QStringLiteral("reset")});
        pumpFor(500);
        desktop.key(0x61); // "a", where the screen is still up
        EXPECT_TRUE(pumpUntil([&] { return !standby().has_value(); }, menuTimeout))
            << app->output().toStdString();
    }

    x11standins::OwnConnection looker;
    PrivateBus systemBus;
    std::unique_ptr<DBusMock> logind;
    QTemporaryDir scratch;
};

TEST_F(LockersAppX11, EveryLockerLocksOverTheStandbyScreen) {
    ASSERT_TRUE(systemBus.isRunning()) << systemBus.error().toStdString();
    logind = std::make_unique<DBusMock>(
        systemBus.address(),
        DBusMock::Template{QStringLiteral("logind"), QStringLiteral("org.freedesktop.login1")});
    ASSERT_TRUE(logind->isRunning()) << logind->error().toStdString();
    const QDBusMessage added =
        logind->control(QStringLiteral("/org/freedesktop/login1"), QStringLiteral("AddSession"),
                        {sessionId, QStringLiteral("seat0"), QVariant::fromValue(quint32(1000)),
                         QStringLiteral("someone"), true});
    ASSERT_EQ(added.type(), QDBusMessage::ReplyMessage) << added.errorMessage().toStdString();
    ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, startTimeout)) << app->output().toStdString();
    notchId = notchWindow()->id;

    // Come by idleness: nothing moves for the delay.
    ASSERT_TRUE(pumpUntil([&] { return standby().has_value(); },
                          int(StandbyPreferences::allowedDelays.front() * 1000) + 60000))
        << "no standby screen\n"
        << app->output().toStdString();
    ASSERT_TRUE(pumpUntil([&] { return desktop.focusShielded(); }, menuTimeout))
        << "the standby screen does not take the keys";
    ASSERT_NO_FATAL_FAILURE(everyLockerLocks());

    // Opened from the menu.
    desktop.moveTo(notchCentre());
    pumpFor(300);
    ASSERT_NO_FATAL_FAILURE(chooseFromMenu(&AppMenuRows::standby));
    ASSERT_TRUE(
        pumpUntil([&] { return standby().has_value() && desktop.focusShielded(); }, menuTimeout))
        << "no standby screen\n"
        << app->output().toStdString();
    ASSERT_NO_FATAL_FAILURE(everyLockerLocks());
    ASSERT_TRUE(app->isRunning()) << app->output().toStdString();
    const QStringList unexpected = output.unexpected(app->output());
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(QLatin1Char('\n')).toStdString();
}

} // namespace
