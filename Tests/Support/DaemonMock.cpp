/*
 * Runs python3-dbusmock with one of its templates as a child whose system bus is the test's
 * private bus, and talks to it through a connection of its own. The constructor starts the child
 * and polls until the mock owns its name. Any failure stores a message in error_ and ends
 * construction early, and isRunning reports exactly that. call sends blocking calls, on which
 * setProperty and property build.
 */
#include "DaemonMock.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QThread>
#include <QUuid>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

namespace quillmere::test {

// The connection name gets a fresh UUID, because connectToBus with an existing name hands back
// that earlier connection instead of opening a new one.
DaemonMock::DaemonMock(const QString& busAddress, const QString& templateName,
                       const QString& busName, const QString& parameters)
    : bus_(QDBusConnection::connectToBus(busAddress, "mock-" + QUuid::createUuid().toString())),
      busName_(busName) {
    if (!bus_.isConnected()) {
        error_ = "no connection to the bus: " + bus_.lastError().message();
        return;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // dbusmock's --system flag makes it join whatever bus this variable names, so the mock lands
    // on the private bus rather than the machine's.
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), busAddress);
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Runs in the child before exec: the kernel sends it SIGTERM when the test dies, and if the
    // test already died before prctl took effect the child has been reparented, so getppid differs
    // and it exits at once.
    process_.setChildProcessModifier([parent = ::getpid()] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) {
            ::_exit(1);
        }
    });
    QStringList arguments{QStringLiteral("-m"), QStringLiteral("dbusmock"),
                          QStringLiteral("--system"), QStringLiteral("--template"), templateName};
    if (!parameters.isEmpty()) {
        arguments << QStringLiteral("--parameters") << parameters;
    }
    // Debian's interpreter, which has the dbusmock module.
    process_.start(QStringLiteral("/usr/bin/python3"), arguments);
    if (!process_.waitForStarted(30000)) {
        error_ = "dbusmock did not start: " + process_.errorString();
        return;
    }
    const QDeadlineTimer deadline(30000);
    // Polls every 20 ms for up to 30 s, giving up early if the child has exited.
    while (!bus_.interface()->isServiceRegistered(busName_)) {
        if (deadline.hasExpired() || process_.state() == QProcess::NotRunning) {
            error_ = "dbusmock never took " + busName_;
            return;
        }
        QThread::msleep(20);
    }
}

// SIGTERM first with 10 s to finish, then SIGKILL.
DaemonMock::~DaemonMock() {
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }
}

QDBusMessage DaemonMock::call(const QString& path, const QString& interface, const QString& method,
                              const QVariantList& arguments) const {
    QDBusMessage message = QDBusMessage::createMethodCall(busName_, path, interface, method);
    message.setArguments(arguments);
    // Waits up to 30 s; a failure comes back as an error message rather than an exception.
    return bus_.call(message, QDBus::Block, 30000);
}

QDBusMessage DaemonMock::setProperty(const QString& path, const QString& interface,
                                     const QString& name, const QVariant& value) const {
    // Properties.Set takes its value as a variant, so the value is wrapped in QDBusVariant to be
    // marshalled as one.
    return call(path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                {interface, name, QVariant::fromValue(QDBusVariant(value))});
}

QVariant DaemonMock::property(const QString& path, const QString& interface,
                              const QString& name) const {
    const QDBusMessage reply = call(path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                    QStringLiteral("Get"), {interface, name});
    // An error reply or an empty one yields an invalid QVariant.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    // Get answers with a variant, which is unwrapped here.
    return reply.arguments().first().value<QDBusVariant>().variant();
}

} // namespace quillmere::test
