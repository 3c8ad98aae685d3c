// The live probes are made with the program, before its first frame: the buses wait for the
// watcher's first question. The check runs in a child process of this test program, as the
// default bus connections are the process's own once made.
#include "NotchCore/Standby/LiveIdleProbes.h"

#include "PrivateBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdio>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// Set in the child: the address of the parent's private bus.
const char* const probesBusSwitch = "QUILLMERE_TEST_LIVE_PROBES_BUS";

// Clients on the bus at `address` besides the one that asks.
int otherClients(const QString& address) {
    int clients = 0;
    {
        QDBusConnection observer =
            QDBusConnection::connectToBus(address, QStringLiteral("observer"));
        const QStringList names = observer.interface()->registeredServiceNames().value();
        for (const QString& name : names) {
            clients += name.startsWith(':') && name != observer.baseService() ? 1 : 0;
        }
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("observer"));
    return clients;
}

} // namespace

// The child's side: prints the bus's other clients once the probes are made, then after the
// first question. Skipped when not run as the child.
TEST(LiveIdleProbes, ChildSide) {
    const QString address = qEnvironmentVariable(probesBusSwitch);
    if (address.isEmpty()) {
        GTEST_SKIP() << "run by ReachTheBusesOnlyWhenFirstAsked";
    }
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address.toUtf8());
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    const IdleWatcher::Probes probes = liveIdleProbes();
    QCoreApplication::processEvents();
    const int made = otherClients(address);
    probes.displayHeld();
    const int asked = otherClients(address);
    std::printf("\ncounts %d %d\n", made, asked);
    std::fflush(stdout);
}

TEST(LiveIdleProbes, ReachTheBusesOnlyWhenFirstAsked) {
    if (qEnvironmentVariableIsSet(probesBusSwitch)) {
        GTEST_SKIP();
    }
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(probesBusSwitch), bus.address());
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*=false"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=LiveIdleProbes.ChildSide")});
    ASSERT_TRUE(child.waitForFinished(30000));
    const QByteArray output = child.readAllStandardOutput();
    const qsizetype at = output.indexOf("\ncounts ");
    ASSERT_GE(at, 0) << output.toStdString();
    const QList<QByteArray> counts =
        output.mid(at + 8, output.indexOf('\n', at + 1) - at - 8).split(' ');
    ASSERT_EQ(counts.size(), 2) << output.toStdString();
    EXPECT_EQ(counts[0].toInt(), 0) << "a bus was reached when the probes were made";
    EXPECT_GE(counts[1].toInt(), 1) << "the first question reached no bus";
}
