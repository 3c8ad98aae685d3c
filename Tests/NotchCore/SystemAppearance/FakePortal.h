#pragma once

// A private session bus and a desktop portal's settings interface on it. The portal answers on
// a thread of its own, so the code under test may call it synchronously from the main thread.
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QMutex>
#include <QObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QVariant>

#include <optional>

#include "PrivateBus.h"

namespace quillmere::test {

class FakePortal : public QObject {
    Q_OBJECT
public:
    // How Read answers: wrapped twice as specified, wrapped once as some portals do, or not at
    // all (the method is unknown; only ReadOne answers). `stall` holds every answer that long.
    enum class Shape { nested, single, readOneOnly };

    // `value` is the colour-scheme value; empty: the setting is not found.
    FakePortal(const QString& address, std::optional<QVariant> value, Shape shape = Shape::nested,
               int stallMs = 0);
    ~FakePortal() override;

    bool isRegistered() const { return registered_; }

    // Sends SettingChanged(group, key, value) with the value wrapped once.
    void sendChange(const QString& group, const QString& key, const QVariant& value);

    // For the adaptor, on the portal's thread.
    std::optional<QVariant> value() const;
    Shape shape() const { return shape_; }
    int stallMs() const { return stallMs_; }

private:
    QThread thread_;
    QObject* home_ = nullptr; // lives on thread_
    QDBusConnection connection_;
    QString connectionName_;
    std::optional<QVariant> value_;
    Shape shape_;
    int stallMs_;
    bool registered_ = false;
    mutable QMutex lock_;
};

class FakePortalSettings : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    explicit FakePortalSettings(FakePortal* portal) : portal_(portal) {}

public slots:
    QDBusVariant Read(const QString& group, const QString& key);
    QDBusVariant ReadOne(const QString& group, const QString& key);

private:
    std::optional<QVariant> answer(const QString& group, const QString& key);
    FakePortal* portal_;
};

} // namespace quillmere::test
