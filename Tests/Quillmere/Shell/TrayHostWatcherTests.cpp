#include "PrivateBus.h"

#include "Quillmere/TrayHostWatcher.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

using namespace quillmere;

namespace quillmere::test {

// A status-notifier watcher on a test bus, answering on a thread of its own so that the test
// may block on a call to it.

class FakeNotifierWatcherAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
public:
    FakeNotifierWatcherAdaptor(QObject* home, std::atomic<bool>& host)
        : QDBusAbstractAdaptor(home), host_(host) {}
    bool isHostRegistered() const { return host_; }

signals:
    void StatusNotifierHostRegistered();

private:
    std::atomic<bool>& host_;
};

class FakeNotifierWatcher {
public:
    FakeNotifierWatcher(const QString& address, bool hostRegistered)
        : host_(hostRegistered),
          connection_(QDBusConnection::connectToBus(address, QStringLiteral("fake-sn-watcher"))) {
        thread_.start();
        home_ = new QObject;
        adaptor_ = new FakeNotifierWatcherAdaptor(home_, host_);
        home_->moveToThread(&thread_);
        registered_ = connection_.registerObject(QStringLiteral("/StatusNotifierWatcher"), home_,
                                                 QDBusConnection::ExportAdaptors) &&
                      connection_.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }
    ~FakeNotifierWatcher() {
        connection_.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        connection_.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-sn-watcher"));
        QObject* home = home_;
        QMetaObject::invokeMethod(
            home, [home] { delete home; }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }

    bool isRegistered() const { return registered_; }
    // A host registers with the watcher.
    void registerHost() {
        host_ = true;
        FakeNotifierWatcherAdaptor* adaptor = adaptor_;
        QMetaObject::invokeMethod(
            adaptor, [adaptor] { emit adaptor->StatusNotifierHostRegistered(); },
            Qt::BlockingQueuedConnection);
    }

private:
    std::atomic<bool> host_;
    QDBusConnection connection_;
    QThread thread_;
    QObject* home_ = nullptr;
    FakeNotifierWatcherAdaptor* adaptor_ = nullptr;
    bool registered_ = false;
};

} // namespace quillmere::test

namespace {

// Real bus traffic: a generous deadline, never a fixed wait.
bool pumpUntilTray(const std::function<bool()>& done) {
    QDeadlineTimer deadline(30000);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

} // namespace

// A panel that starts after the program: its watcher, and then its host, are noticed.
TEST(TrayHostWatcher, NoticesAWatcherAndAHostThatComeLater) {
    test::PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    {
        QDBusConnection connection =
            QDBusConnection::connectToBus(bus.address(), QStringLiteral("tray-watch-test"));
        ASSERT_TRUE(connection.isConnected());
        TrayHostWatcher watcher(connection);
        QSignalSpy appeared(&watcher, &TrayHostWatcher::appeared);
        EXPECT_FALSE(watcher.isPresent());

        // The watcher's name first, with no host behind it yet: not a tray to show an icon in.
        auto panel = std::make_unique<test::FakeNotifierWatcher>(bus.address(), false);
        ASSERT_TRUE(panel->isRegistered());
        ASSERT_TRUE(pumpUntilTray([&] { return appeared.count() >= 1; }));
        EXPECT_FALSE(watcher.isPresent());

        const qsizetype before = appeared.count();
        panel->registerHost();
        ASSERT_TRUE(pumpUntilTray([&] { return appeared.count() > before; }));
        EXPECT_TRUE(watcher.isPresent());
        EXPECT_TRUE(watcher.hasNotifierHost());

        // Gone again, and back after a restart of the panel.
        panel.reset();
        ASSERT_TRUE(pumpUntilTray([&] { return !watcher.hasNotifierHost(); }));
        const qsizetype again = appeared.count();
        panel = std::make_unique<test::FakeNotifierWatcher>(bus.address(), true);
        ASSERT_TRUE(pumpUntilTray([&] { return appeared.count() > again; }));
        EXPECT_TRUE(watcher.isPresent());
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("tray-watch-test"));
}

#include "TrayHostWatcherTests.moc"
