#include "PrivateBus.h"

#include "Quillmere/TrayHostWatcher.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>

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
    FakeNotifierWatcherAdaptor(QObject* home, std::atomic<bool>& host, QSemaphore& open,
                               std::atomic<bool>& asked)
        : QDBusAbstractAdaptor(home), host_(host), open_(open), asked_(asked) {}
    bool isHostRegistered() const {
        asked_ = true;
        // Waits while the test holds the watcher, as a hung panel's would.
        open_.acquire();
        open_.release();
        return host_;
    }

signals:
    void StatusNotifierHostRegistered();

private:
    std::atomic<bool>& host_;
    QSemaphore& open_;
    std::atomic<bool>& asked_;
};

class FakeNotifierWatcher {
public:
    FakeNotifierWatcher(const QString& address, bool hostRegistered)
        : host_(hostRegistered),
          connection_(QDBusConnection::connectToBus(address, QStringLiteral("fake-sn-watcher"))) {
        thread_.start();
        home_ = new QObject;
        adaptor_ = new FakeNotifierWatcherAdaptor(home_, host_, open_, asked_);
        home_->moveToThread(&thread_);
        registered_ = connection_.registerObject(QStringLiteral("/StatusNotifierWatcher"), home_,
                                                 QDBusConnection::ExportAdaptors) &&
                      connection_.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }
    ~FakeNotifierWatcher() {
        release();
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
    // The watcher answers no one until release(); whether it has been asked since.
    void hold() {
        if (!held_) {
            open_.acquire();
            held_ = true;
            asked_ = false;
        }
    }
    void release() {
        if (held_) {
            open_.release();
            held_ = false;
        }
    }
    bool asked() const { return asked_; }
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
    QSemaphore open_{1};
    bool held_ = false;
    std::atomic<bool> asked_ = false;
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

// A panel stuck at login: its watcher is on the bus but does not answer. Nothing waits for it:
// the event loop turns while the question is out, no tray is known meanwhile, and the answer
// that comes at last brings the tray.
TEST(TrayHostWatcher, AWatcherThatHangsKeepsNoOneWaiting) {
    test::PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    {
        QDBusConnection connection =
            QDBusConnection::connectToBus(bus.address(), QStringLiteral("tray-hang-test"));
        ASSERT_TRUE(connection.isConnected());
        test::FakeNotifierWatcher panel(bus.address(), true);
        ASSERT_TRUE(panel.isRegistered());
        panel.hold();
        // Longer than any test: only the watcher's answer can end the question.
        TrayHostWatcher watcher(connection, nullptr, 10 * 60 * 1000);
        QSignalSpy appeared(&watcher, &TrayHostWatcher::appeared);
        ASSERT_TRUE(pumpUntilTray([&] { return panel.asked(); })) << "the watcher was never asked";
        bool turned = false;
        QTimer::singleShot(0, [&turned] { turned = true; });
        ASSERT_TRUE(pumpUntilTray([&] { return turned; }));
        EXPECT_TRUE(watcher.isAsking());
        EXPECT_FALSE(watcher.isPresent());
        EXPECT_EQ(appeared.count(), 0);

        panel.release();
        ASSERT_TRUE(pumpUntilTray([&] { return appeared.count() > 0; }))
            << "the watcher's late answer was dropped";
        EXPECT_FALSE(watcher.isAsking());
        EXPECT_TRUE(watcher.isPresent());
        EXPECT_TRUE(watcher.hasNotifierHost());
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("tray-hang-test"));
}

#include "TrayHostWatcherTests.moc"
