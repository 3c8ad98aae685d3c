/*
 * Starts python3-dbusmock as a child on a test's private bus, either with a template as a system
 * service or as one bare object on the session bus. Both public constructors only choose the
 * arguments and bus kind, then pass them to the private one, which starts the child and waits for
 * its bus name. running_ becomes true only once that name appears; every other path leaves a
 * message in error_. control sends blocking calls through the object's own named connection, and
 * calls reads the mock's call log back into plain values.
 */
#include "DbusMockService.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QThread>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

namespace quillmere::test {

namespace {

// Numbers connection names dbusmock-1, dbusmock-2 and so on, so no instance is handed another's
// connection by connectToBus.
int nextConnection = 0;

// Unwraps nested QDBusVariants recursively: a variant holding a QDBusVariant holding 42 becomes
// plain 42; anything else comes back unchanged.
QVariant plain(const QVariant& value) {
    if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
        return plain(value.value<QDBusVariant>().variant());
    }
    return value;
}

} // namespace

DbusMockService::DbusMockService(const QString& busAddress, const QString& templateName,
                                 const QString& busName)
    : DbusMockService(busAddress, busName, true,
                      {QStringLiteral("--system"), QStringLiteral("--template"), templateName}) {}

DbusMockService::DbusMockService(const QString& busAddress, const QString& busName,
                                 const QString& path, const QString& interface)
    : DbusMockService(busAddress, busName, false, {busName, path, interface}) {}

// bus_ is built from connectionName_, which works because connectionName_ is declared, and so
// initialised, before bus_.
DbusMockService::DbusMockService(const QString& busAddress, const QString& busName, bool system,
                                 const QStringList& arguments)
    : busName_(busName), connectionName_(QStringLiteral("dbusmock-%1").arg(++nextConnection)),
      bus_(QDBusConnection::connectToBus(busAddress, connectionName_)) {
    if (!bus_.isConnected()) {
        error_ = QStringLiteral("no connection to the private bus");
        return;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Template mode passes --system, so dbusmock follows the system bus variable; the bare object
    // follows the session one.
    environment.insert(system ? QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS")
                              : QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       busAddress);
    // Keeps the test environment's module path from changing which dbusmock module the interpreter
    // loads.
    environment.remove(QStringLiteral("PYTHONPATH"));
    mock_.setProcessEnvironment(environment);
    mock_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // In the child before exec: SIGTERM when the test dies, and an immediate exit if the test had
    // already died and the child was reparented.
    mock_.setChildProcessModifier([parent = ::getpid()] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) {
            ::_exit(1);
        }
    });
    // The distribution's interpreter: the module is a Debian package.
    mock_.start(QStringLiteral("/usr/bin/python3"),
                QStringList{QStringLiteral("-m"), QStringLiteral("dbusmock")} + arguments);
    if (!mock_.waitForStarted(20000)) {
        error_ = "dbusmock did not start: " + mock_.errorString();
        return;
    }
    const QDeadlineTimer deadline(30000);
    // Polls every 20 ms for up to 30 s, stopping early if the child has exited.
    while (!deadline.hasExpired()) {
        if (bus_.interface()->isServiceRegistered(busName_)) {
            running_ = true;
            return;
        }
        if (mock_.state() == QProcess::NotRunning) {
            error_ = QStringLiteral("dbusmock ended early");
            return;
        }
        QThread::msleep(20);
    }
    // Reached only when the deadline ran out with the child still running.
    error_ = QStringLiteral("dbusmock did not take its name");
}

// SIGTERM with 10 s to finish, then SIGKILL with 5 s more; the named connection is dropped only
// after the child is gone.
DbusMockService::~DbusMockService() {
    if (mock_.state() != QProcess::NotRunning) {
        mock_.terminate();
        if (!mock_.waitForFinished(10000)) {
            mock_.kill();
            mock_.waitForFinished(5000);
        }
    }
    QDBusConnection::disconnectFromBus(connectionName_);
}

QDBusMessage DbusMockService::control(const QString& path, const QString& method,
                                      const QVariantList& arguments, const QString& interface) {
    QDBusMessage message = QDBusMessage::createMethodCall(busName_, path, interface, method);
    message.setArguments(arguments);
    // Waits up to 20 s; a failure comes back as an error message.
    return bus_.call(message, QDBus::Block, 20000);
}

QList<DbusMockService::Call> DbusMockService::calls(const QString& path) {
    QList<Call> found;
    const QDBusMessage reply = control(path, QStringLiteral("GetCalls"), {});
    // An error or empty reply gives an empty list, the same as no calls at all.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return found;
    }
    // a(tsav): time, method name, arguments.
    const QDBusArgument list = reply.arguments().constFirst().value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        Call call;
        // The time stamp is read only to advance past it and is not kept.
        qulonglong time = 0;
        list.beginStructure();
        list >> time >> call.method;
        list.beginArray();
        while (!list.atEnd()) {
            QDBusVariant value;
            list >> value;
            // A call Foo(42) thus becomes Call{"Foo", {42}} with the variant layers removed.
            call.arguments << plain(value.variant());
        }
        list.endArray();
        list.endStructure();
        found << call;
    }
    list.endArray();
    return found;
}

} // namespace quillmere::test
