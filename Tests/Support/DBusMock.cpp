#include "DBusMock.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QThread>
#include <QUuid>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

namespace quillmere::test {

DBusMock::DBusMock(const QString& busAddress, const QStringList& arguments, const QString& name)
    : name_(name), connectionName_("dbusmock-" + QUuid::createUuid().toString()),
      connection_(QDBusConnection::connectToBus(busAddress, connectionName_)) {
    if (!connection_.isConnected()) {
        error_ = "no connection to the bus at " + busAddress;
        return;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), busAddress);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.setChildProcessModifier([parent = ::getpid()] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) {
            ::_exit(1);
        }
    });
    // The distribution's interpreter: the module is a Debian package.
    process_.start(QStringLiteral("/usr/bin/python3"),
                   QStringList{QStringLiteral("-m"), QStringLiteral("dbusmock")} + arguments);
    if (!process_.waitForStarted(10000)) {
        error_ = "python3-dbusmock did not start: " + process_.errorString();
        return;
    }
    QElapsedTimer timer;
    timer.start();
    while (!connection_.interface()->isServiceRegistered(name_)) {
        if (process_.state() != QProcess::Running || timer.elapsed() > 20000) {
            error_ = "python3-dbusmock did not take " + name_;
            return;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
}

DBusMock::~DBusMock() {
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    connection_ = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(connectionName_);
}

QDBusMessage DBusMock::call(const QString& path, const QString& interface, const QString& method,
                            const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(name_, path, interface, method);
    message.setArguments(arguments);
    return connection_.call(message, QDBus::Block, 10000);
}

QDBusMessage DBusMock::control(const QString& path, const QString& method,
                               const QVariantList& arguments) {
    return call(path, QStringLiteral("org.freedesktop.DBus.Mock"), method, arguments);
}

} // namespace quillmere::test
