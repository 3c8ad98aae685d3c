// The test programs' own harness (Tests/Support): a test reaches no session bus it did not start,
// D-Bus never starts one on a test's behalf, and every bus a test starts ends with it.
#include "PrivateBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

using quillmere::test::PrivateBus;

namespace {

const char* const childSwitch = "QUILLMERE_TEST_HARNESS_CHILD";

// Run as a child, this program does one thing before the test main runs, and leaves: "bus" asks
// for the session bus as any program does and prints whether it got one; "private-bus" starts a
// PrivateBus, prints its daemon's process id and dies without ending it.
const bool ranAsChild = [] {
    const QByteArray role = qgetenv(childSwitch);
    if (role.isEmpty()) {
        return false;
    }
    int argc = 1;
    char name[] = "harness";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    if (role == "bus") {
        const bool connected =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("harness"))
                .isConnected();
        std::fputs(connected ? "connected\n" : "no bus\n", stdout);
    } else if (role == "private-bus") {
        const auto* bus = new PrivateBus; // never ended: the program dies first
        std::printf("%lld\n", bus->isRunning() ? static_cast<long long>(bus->pid()) : 0LL);
    }
    std::fflush(stdout);
    std::_Exit(0);
}();

QProcess* startChild(const QByteArray& role, QProcessEnvironment environment) {
    environment.insert(QString::fromLatin1(childSwitch), QString::fromLatin1(role));
    auto* child = new QProcess;
    child->setProcessEnvironment(environment);
    child->start(QCoreApplication::applicationFilePath(), {});
    return child;
}

// Whether `pid` is a dbus-daemon that has not ended (a zombie has).
bool daemonRuns(qint64 pid) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!comm.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    if (comm.readAll().trimmed() != "dbus-daemon") {
        return false;
    }
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')');
    const char state = end >= 0 && end + 2 < line.size() ? line.at(end + 2) : 'X';
    return state != 'Z' && state != 'X';
}

bool waitUntil(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) {
        QThread::msleep(20);
    }
    return done();
}

} // namespace

TEST(TestHarness, ATestProgramAndItsChildrenAskForNoSessionBus) {
    EXPECT_EQ(qgetenv("DBUS_SESSION_BUS_ADDRESS"), QByteArray(PrivateBus::noBus));

    // Without an address D-Bus would start a bus through dbus-launch and leave it running; a
    // stand-in that only notes its start shows whether that was tried.
    QTemporaryDir tools;
    ASSERT_TRUE(tools.isValid());
    const QString launched = tools.filePath(QStringLiteral("launched"));
    QFile launcher(tools.filePath(QStringLiteral("dbus-launch")));
    ASSERT_TRUE(launcher.open(QIODevice::WriteOnly));
    launcher.write("#!/bin/sh\necho \"$@\" >>'" + launched.toUtf8() + "'\nexit 1\n");
    launcher.close();
    launcher.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                            QFileDevice::ExeOwner);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"),
                       tools.path() + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
    if (environment.value(QStringLiteral("DISPLAY")).isEmpty()) {
        // D-Bus starts a bus only for a program on a display.
        environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":0"));
    }
    std::unique_ptr<QProcess> child(startChild("bus", environment));
    ASSERT_TRUE(child->waitForFinished(60000)) << child->errorString().toStdString();
    EXPECT_EQ(child->readAllStandardOutput(), QByteArray("no bus\n"));
    EXPECT_FALSE(QFile::exists(launched)) << "D-Bus tried to start a session bus";
}

TEST(TestHarness, APrivateBusEndsWithItsObject) {
    qint64 pid = 0;
    {
        PrivateBus bus;
        ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
        pid = bus.pid();
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(daemonRuns(pid));
    }
    EXPECT_FALSE(daemonRuns(pid));
}

TEST(TestHarness, APrivateBusEndsWhenItsTestProgramDies) {
    // The child's bus folder goes in here, which this test removes.
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), scratch.path());
    std::unique_ptr<QProcess> child(startChild("private-bus", environment));
    ASSERT_TRUE(child->waitForFinished(60000)) << child->errorString().toStdString();
    const qint64 pid = child->readAllStandardOutput().trimmed().toLongLong();
    ASSERT_GT(pid, 0) << "the child started no bus: "
                      << child->readAllStandardError().toStdString();

    const bool ended = waitUntil([pid] { return !daemonRuns(pid); }, 30000);
    if (!ended) {
        ::kill(static_cast<pid_t>(pid), SIGKILL); // leave nothing behind, even failing
    }
    EXPECT_TRUE(ended) << "the bus of a test program that died is still running";
}
