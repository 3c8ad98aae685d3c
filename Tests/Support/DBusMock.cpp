/*
 * Runs python3-dbusmock as a child process on a given bus and talks to it through a named
 * connection of its own. The constructor returns only once the child owns its bus name; otherwise
 * it leaves a reason in error_. call carries every request as a blocking call with the shared
 * deadline, and control, the property helpers, hangOnFirstCall and calls all build on it. pause,
 * resume and isStopped work on the child's process directly through signals and /proc. The
 * destructor resumes, terminates, and if needed kills the child before it drops the connection.
 */
#include "DBusMock.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <QUuid>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

namespace quillmere::test {

namespace {

// Generous, so that a busy machine never fails a test: starting the interpreter, taking the
// name, answering a call.
constexpr int deadlineMs = 30000;

const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

QVariant plain(const QVariant& value) {
    // A Properties.Get reply wraps the value in a D-Bus variant, which may itself hold another.
    // Unwrapping repeats until a plain value is left.
    if (value.userType() == qMetaTypeId<QDBusVariant>()) {
        return plain(value.value<QDBusVariant>().variant());
    }
    return value;
}

QStringList templateArguments(const DBusMock::Template& service) {
    // Example: {"logind", busName, ""} gives "--template logind". A non-empty parameters string
    // adds "--parameters" followed by that JSON.
    QStringList arguments{QStringLiteral("--template"), service.name};
    if (!service.parameters.isEmpty()) {
        arguments << QStringLiteral("--parameters") << service.parameters;
    }
    return arguments;
}

QStringList objectArguments(const DBusMock::Object& service) {
    QStringList arguments;
    if (!service.logFile.isEmpty()) {
        arguments << QStringLiteral("--logfile") << service.logFile;
    }
    // The optional --logfile goes first, followed by the three positional arguments in the order
    // bus name, path, interface.
    return arguments << service.busName << service.path << service.interface;
}

} // namespace

DBusMock::DBusMock(const QString& busAddress, const Template& service)
    : DBusMock(busAddress, service.busName, templateArguments(service)) {}

DBusMock::DBusMock(const QString& busAddress, const Object& service)
    : DBusMock(busAddress, service.busName, objectArguments(service)) {}

DBusMock::DBusMock(const QString& busAddress, const QString& busName, const QStringList& arguments)
    : busName_(busName), connectionName_("dbusmock-" + QUuid::createUuid().toString()),
      connection_(QDBusConnection::connectToBus(busAddress, connectionName_)) {
    if (!connection_.isConnected()) {
        error_ = "no connection to the bus at " + busAddress;
        return;
    }
    // The private bus stands for both: a template picks the one its module names.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), busAddress);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    // Cleared so that the child does not load modules from a Python path inherited from the test's
    // environment.
    environment.remove(QStringLiteral("PYTHONPATH"));
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The mock logs every call on its output, which nobody reads: a pipe would fill (64 KB of
    // long notifications) and stop it mid-call.
    process_.setStandardOutputFile(QProcess::nullDevice());
    // getpid is evaluated in the parent and captured. The lambda runs in the child after fork and
    // before exec, and asks for SIGTERM when the parent dies.
    process_.setChildProcessModifier([parent = ::getpid()] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) {
            ::_exit(1); // the parent died before the request took hold
        }
    });
    // The distribution's interpreter: the module is a Debian package.
    process_.start(QStringLiteral("/usr/bin/python3"),
                   QStringList{QStringLiteral("-m"), QStringLiteral("dbusmock")} + arguments);
    if (!process_.waitForStarted(deadlineMs)) {
        error_ = "python3-dbusmock did not start: " + process_.errorString();
        return;
    }
    const QDeadlineTimer deadline(deadlineMs);
    // Polls every 20 ms. A child that exits, or 30 s passing without the name, ends the wait with
    // an error.
    while (!connection_.interface()->isServiceRegistered(busName_)) {
        if (process_.state() == QProcess::NotRunning) {
            error_ = "python3-dbusmock ended before it took " + busName_;
            return;
        }
        if (deadline.hasExpired()) {
            error_ = "python3-dbusmock never took " + busName_;
            return;
        }
        QThread::msleep(20);
    }
}

DBusMock::~DBusMock() {
    if (process_.state() != QProcess::NotRunning) {
        // A stopped process would keep the termination pending.
        resume();
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }
    // Lets go of this object's handle on the named connection before the connection is
    // disconnected by name.
    connection_ = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(connectionName_);
}

QDBusMessage DBusMock::call(const QString& path, const QString& interface, const QString& method,
                            const QVariantList& arguments) const {
    QDBusMessage message = QDBusMessage::createMethodCall(busName_, path, interface, method);
    message.setArguments(arguments);
    // Blocks for up to 30 s. The caller gets either the reply or an error message.
    return connection_.call(message, QDBus::Block, deadlineMs);
}

QDBusMessage DBusMock::control(const QString& path, const QString& method,
                               const QVariantList& arguments, const QString& interface) const {
    return call(path, interface, method, arguments);
}

QDBusMessage DBusMock::setProperty(const QString& path, const QString& interface,
                                   const QString& name, const QVariant& value) const {
    // The value travels wrapped in a D-Bus variant, as the Set method expects.
    return call(path, propertiesInterface, QStringLiteral("Set"),
                {interface, name, QVariant::fromValue(QDBusVariant(value))});
}

QVariant DBusMock::property(const QString& path, const QString& interface,
                            const QString& name) const {
    const QDBusMessage reply =
        call(path, propertiesInterface, QStringLiteral("Get"), {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    return plain(reply.arguments().constFirst());
}

QString DBusMock::hangOnFirstCall(const QString& path, const QString& interface,
                                  const QString& method, const QString& inSignature,
                                  const QString& outSignature, const QString& code) const {
    // Prepended to `code`. An attribute on the mock object marks the first call, so only that call
    // stops the process (SIGSTOP to its own pid), and later calls run `code` directly once the
    // process is continued.
    const QString stop = QStringLiteral("import os, signal\n"
                                        "if not getattr(self, 'quillmere_hung', False):\n"
                                        "    self.quillmere_hung = True\n"
                                        "    os.kill(os.getpid(), signal.SIGSTOP)\n");
    const QDBusMessage made = control(path, QStringLiteral("AddMethod"),
                                      {interface, method, inSignature, outSignature, stop + code});
    // An empty string means the method was added; otherwise the D-Bus error text is returned.
    return made.type() == QDBusMessage::ReplyMessage ? QString() : made.errorMessage();
}

bool DBusMock::isStopped() const {
    // The state is the field after the command's name, which ends with the last ')'.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(process_.processId()));
    if (process_.state() == QProcess::NotRunning || !stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    // Example: "1234 (python3) T 1 ...": the last ')' is at 13, so the state letter at 15 is 'T'.
    // Searching for the last ')' keeps a name that contains brackets from shifting the field.
    const QByteArray line = stat.read(4096);
    const qsizetype end = line.lastIndexOf(')');
    return end >= 0 && end + 2 < line.size() && (line[end + 2] == 'T' || line[end + 2] == 't');
}

void DBusMock::pause() {
    if (process_.state() != QProcess::NotRunning) {
        ::kill(pid_t(process_.processId()), SIGSTOP);
    }
}

void DBusMock::resume() {
    if (process_.state() != QProcess::NotRunning) {
        ::kill(pid_t(process_.processId()), SIGCONT);
    }
}

QList<DBusMock::Call> DBusMock::calls(const QString& path) const {
    QList<Call> found;
    const QDBusMessage reply = control(path, QStringLiteral("GetCalls"));
    // A failed GetCalls, or one with no arguments, yields an empty list rather than an error.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return found;
    }
    // a(tsav): time, method name, arguments.
    const QDBusArgument list = reply.arguments().constFirst().value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        Call call;
        qulonglong time = 0;
        list.beginStructure();
        list >> time >> call.method;
        list.beginArray();
        while (!list.atEnd()) {
            QDBusVariant value;
            list >> value;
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
