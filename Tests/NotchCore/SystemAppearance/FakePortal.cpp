#include "FakePortal.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QFile>
#include <QMetaObject>
#include <QMutexLocker>

namespace quillmere::test {

namespace {

const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");

} // namespace

FakePortal::FakePortal(const QString& address, std::optional<QVariant> value, Shape shape,
                       int stallMs)
    : connection_(QDBusConnection::connectToBus(address, QStringLiteral("test-portal"))),
      connectionName_(QStringLiteral("test-portal")), value_(std::move(value)), shape_(shape),
      stallMs_(stallMs) {
    thread_.start();
    // The settings object is created without a QObject parent, which moveToThread requires.
    home_ = new FakePortalSettings(this);
    home_->moveToThread(&thread_);
    // True only when the connection is up, the object is exported and the service name is claimed.
    registered_ = connection_.isConnected() &&
                  connection_.registerObject(portalPath, home_, QDBusConnection::ExportAllSlots) &&
                  connection_.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
}

FakePortal::~FakePortal() {
    connection_.unregisterObject(portalPath);
    QDBusConnection::disconnectFromBus(connectionName_);
    QObject* home = home_;
    // The object lives on thread_, so it is deleted there. The blocking call waits until it is
    // gone before the thread is stopped.
    QMetaObject::invokeMethod(
        home, [home] { delete home; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

void FakePortal::sendChange(const QString& group, const QString& key, const QVariant& value) {
    QDBusMessage signal =
        QDBusMessage::createSignal(portalPath, settingsInterface, QStringLiteral("SettingChanged"));
    signal << group << key << QVariant::fromValue(QDBusVariant(value));
    connection_.send(signal);
}

std::optional<QVariant> FakePortal::value() const {
    // Locked because the adaptor reads the value from the portal thread.
    QMutexLocker guard(&lock_);
    return value_;
}

std::optional<QVariant> FakePortalSettings::answer(const QString& group, const QString& key) {
    // The sleep runs on the portal thread, so the caller's synchronous call waits that long.
    if (portal_->stallMs() > 0) {
        QThread::msleep(static_cast<unsigned long>(portal_->stallMs()));
    }
    const std::optional<QVariant> value = portal_->value();
    if (group != QStringLiteral("org.freedesktop.appearance") ||
        key != QStringLiteral("color-scheme") || !value) {
        sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                       QStringLiteral("Requested setting not found"));
        // The error reply is what goes back; Read and ReadOne return an empty variant after this.
        return std::nullopt;
    }
    return value;
}

QDBusVariant FakePortalSettings::Read(const QString& group, const QString& key) {
    if (portal_->shape() == FakePortal::Shape::readOneOnly) {
        sendErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method"));
        return {};
    }
    const std::optional<QVariant> value = answer(group, key);
    if (!value) {
        return {};
    }
    if (portal_->shape() == FakePortal::Shape::single) {
        return QDBusVariant(*value);
    }
    // Nested shape: the value wrapped twice.
    return QDBusVariant(QVariant::fromValue(QDBusVariant(*value)));
}

QDBusVariant FakePortalSettings::ReadOne(const QString& group, const QString& key) {
    const std::optional<QVariant> value = answer(group, key);
    return value ? QDBusVariant(*value) : QDBusVariant();
}

} // namespace quillmere::test
