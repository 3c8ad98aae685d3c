// The system controller against real daemons' interfaces: python3-dbusmock's templates on a
// private bus serving as the system bus, and a private sound server with null sinks driven by
// pactl. Waits have a generous deadline and no upper bound on how fast things must happen.
#include "DBusMock.h"
#include "ModelHarness.h"
#include "PrivateBus.h"
#include "PrivateSoundServer.h"
#include "PrivateSystemServices.h"
#include "QtPrinters.h"

#include "NotchCore/Support/QtScheduler.h"
#include "NotchCore/System/AudioOutputs.h"
#include "NotchCore/System/LiveSystemBridge.h"
#include "NotchCore/System/LiveSystemController.h"
#include "NotchCore/System/NetworkManagerSource.h"
#include "NotchCore/System/NetworkService.h"
#include "NotchCore/System/PowerService.h"
#include "NotchCore/System/PulseAudioHardware.h"
#include "NotchCore/System/UPowerSource.h"

#include <QDBusConnectionInterface>
#include <QTest>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

using namespace quillmere;
using test::DBusMock;

namespace {

// One deadline in milliseconds for every wait in this file; it only caps how long a wait may take,
// so a slow machine passes and no test demands speed.
constexpr int deadline = 30000;

// Object paths and interfaces of the UPower and NetworkManager manager objects, used where the
// tests set or read the daemons' own properties rather than a device's.
const QString upowerPath = QStringLiteral("/org/freedesktop/UPower");
const QString upowerInterface = QStringLiteral("org.freedesktop.UPower");
const QString nmPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString nmInterface = QStringLiteral("org.freedesktop.NetworkManager");

// A private system bus, a sound server with two null sinks, and a controller over both on the
// real scheduler. Each test starts the daemons it needs before `startController`.
class SystemServicesTest : public ::testing::Test {
protected:
    // Both the private bus and the sound server are started by the fields before SetUp runs; a
    // failure to start is reported with their own error text instead of surfacing later as a
    // timeout.
    void SetUp() override {
        ASSERT_TRUE(bus.isRunning()) << qPrintable(bus.error());
        ASSERT_TRUE(sound.isRunning()) << qPrintable(sound.error());
        // The connection gets a name that is unique to each test, so TearDown can disconnect
        // exactly this one by name and no test inherits another's connection.
        connection = QDBusConnection::connectToBus(bus.address(),
                                                   "system-" + QUuid::createUuid().toString());
        ASSERT_TRUE(connection.isConnected());
    }
    // Teardown runs in dependency order: the controller is stopped and destroyed before the
    // hardware and the connection it was given, and the connection is closed last.
    void TearDown() override {
        if (controller) {
            controller->stop();
            controller.reset();
        }
        hardware.reset();
        QDBusConnection::disconnectFromBus(connection.name());
    }

    // Daemons must already be on the bus when this runs if a test expects them in the first
    // reading; the hardware is built here, on the private sound server's address, and shared with
    // the services.
    void startController() {
        hardware = std::make_shared<PulseAudioHardware>(sound.address());
        controller = std::make_unique<LiveSystemController>(
            model, test::privateSystemServices(connection, hardware, QtScheduler::shared()));
        controller->start();
    }

    // Gives nullopt when the model shows no activity, so a wait can compare against one kind
    // without checking for an empty activity first.
    std::optional<NotchActivity::Kind> shownKind() const {
        const auto& shown = model.activity();
        return shown ? std::optional(shown->kind()) : std::nullopt;
    }

    // Fields are built in declaration order and destroyed in reverse, so the bus and the sound
    // server outlive the connection, and the controller goes before the model it was handed.
    test::PrivateBus bus;
    // Two null sinks, "one" and "two", described "One" and "Two"; the tests find "One" as the
    // default output at the start.
    test::PrivateSoundServer sound{{{QStringLiteral("one"), QStringLiteral("One")},
                                    {QStringLiteral("two"), QStringLiteral("Two")}}};
    QDBusConnection connection{QString()};
    test::ModelHarness harness{0};
    AppModel& model = harness.model;
    // Kept outside the controller so a test can query or drive the outputs directly, as the volume
    // test does through AudioOutputs.
    std::shared_ptr<PulseAudioHardware> hardware;
    std::unique_ptr<LiveSystemController> controller;
};

// UPower starts with OnBattery true and a battery discharging at 50% with 3600 seconds left; the
// first reading fills the model and raises no activity.
TEST_F(SystemServicesTest, BatteryFillsTheModelAndPluggingInAndLowBatteryShow) {
    DBusMock upower(bus.address(), DBusMock::Template{QStringLiteral("upower"),
                                                      QStringLiteral("org.freedesktop.UPower"),
                                                      QStringLiteral(R"({"OnBattery": true})")});
    ASSERT_TRUE(upower.isRunning()) << qPrintable(upower.error());
    // AddDischargingBattery answers with the new device's object path, kept so its properties can
    // be changed later.
    const QDBusMessage added =
        upower.call(upowerPath, DBusMock::mockInterface, QStringLiteral("AddDischargingBattery"),
                    {QStringLiteral("bat0"), QStringLiteral("Battery"), 50.0, qint64(3600)});
    ASSERT_EQ(added.type(), QDBusMessage::ReplyMessage) << qPrintable(added.errorMessage());
    const QString battery = added.arguments().first().toString();

    startController();
    ASSERT_TRUE(QTest::qWaitFor([this] { return model.power().has_value(); }, deadline));
    // The 3600 seconds given as time left while discharging appears as the last field; the
    // charging test below puts its 1800 in the field before it.
    EXPECT_EQ(model.power(), (PowerInfo{50, false, false, std::nullopt, 3600.0}));
    EXPECT_FALSE(model.activity());

    // UPower device state 1 is charging; together with OnBattery false this reads as a plug pushed
    // in, so the charging activity appears.
    upower.setProperty(battery, QStringLiteral("org.freedesktop.UPower.Device"),
                       QStringLiteral("State"), uint(1));
    upower.setProperty(upowerPath, upowerInterface, QStringLiteral("OnBattery"), false);
    EXPECT_TRUE(
        QTest::qWaitFor([this] { return shownKind() == NotchActivity::Kind::charging; }, deadline));
    EXPECT_TRUE(model.power()->isCharging);

    // State 2 is discharging; back on battery at 10%, the low-battery activity is raised and
    // carries the percentage it was raised for.
    upower.setProperty(battery, QStringLiteral("org.freedesktop.UPower.Device"),
                       QStringLiteral("State"), uint(2));
    upower.setProperty(upowerPath, upowerInterface, QStringLiteral("OnBattery"), true);
    upower.setProperty(battery, QStringLiteral("org.freedesktop.UPower.Device"),
                       QStringLiteral("Percentage"), 10.0);
    EXPECT_TRUE(QTest::qWaitFor([this] { return shownKind() == NotchActivity::Kind::lowBattery; },
                                deadline));
    EXPECT_EQ(model.activity()->powerInfo()->percent, 10);
}

// A desktop: the daemon runs, knows the mains adapter and no battery, and says the machine is not
// on battery. A battery that comes and goes while running is followed, and raises no activity.
TEST_F(SystemServicesTest, AMachineWithoutABatteryHasNoPowerRecordUntilOneComes) {
    DBusMock upower(bus.address(), DBusMock::Template{QStringLiteral("upower"),
                                                      QStringLiteral("org.freedesktop.UPower"),
                                                      QStringLiteral(R"({"OnBattery": false})")});
    ASSERT_TRUE(upower.isRunning()) << qPrintable(upower.error());
    // A mains adapter and no battery: the daemon answers, and its answer is that there is no
    // battery.
    const QDBusMessage mains = upower.control(upowerPath, QStringLiteral("AddAC"),
                                              {QStringLiteral("ac"), QStringLiteral("Mains")});
    ASSERT_EQ(mains.type(), QDBusMessage::ReplyMessage) << qPrintable(mains.errorMessage());
    int powerChanges = 0;
    QObject::connect(&model, &AppModel::powerChanged, [&powerChanges] { ++powerChanges; });

    startController();
    // Checked at once after start, with no wait: while there is no battery the model must hold no
    // power record and must not publish a change.
    EXPECT_EQ(model.power(), std::nullopt);
    EXPECT_EQ(powerChanges, 0) << "nothing to show, nothing published";

    // A battery arriving after the start is read and shown, but it is not treated as a charger
    // being plugged in.
    const QDBusMessage added =
        upower.control(upowerPath, QStringLiteral("AddChargingBattery"),
                       {QStringLiteral("bat0"), QStringLiteral("Battery"), 40.0, qint64(1800)});
    ASSERT_EQ(added.type(), QDBusMessage::ReplyMessage) << qPrintable(added.errorMessage());
    EXPECT_TRUE(QTest::qWaitFor([this] { return model.power().has_value(); }, deadline));
    EXPECT_EQ(model.power(), (PowerInfo{40, true, true, 1800.0, std::nullopt}));
    EXPECT_FALSE(model.activity()) << "a battery that comes is no plug pushed in";

    // Removing the only battery takes the power record away again.
    const QDBusMessage removed = upower.control(upowerPath, QStringLiteral("RemoveDevice"),
                                                {added.arguments().first().toString()});
    ASSERT_EQ(removed.type(), QDBusMessage::ReplyMessage) << qPrintable(removed.errorMessage());
    EXPECT_TRUE(QTest::qWaitFor([this] { return !model.power(); }, deadline));

    // Back, low, on battery: a first reading again, which announces nothing.
    upower.setProperty(upowerPath, upowerInterface, QStringLiteral("OnBattery"), true);
    // At 9% on battery this would count as low, yet it is the first reading after a spell with no
    // battery, so the model fills without an activity.
    const QDBusMessage again =
        upower.control(upowerPath, QStringLiteral("AddDischargingBattery"),
                       {QStringLiteral("bat1"), QStringLiteral("Battery"), 9.0, qint64(900)});
    ASSERT_EQ(again.type(), QDBusMessage::ReplyMessage) << qPrintable(again.errorMessage());
    EXPECT_TRUE(QTest::qWaitFor([this] { return model.power().has_value(); }, deadline));
    EXPECT_EQ(model.power(), (PowerInfo{9, false, false, std::nullopt, 900.0}));
    EXPECT_FALSE(model.activity());
}

// The reader tells a desktop (the daemon answers: no battery) from a daemon that is not there,
// which leaves what was known as it was. A battery slot left empty is no battery.
TEST_F(SystemServicesTest, ThePowerReaderTellsNoBatteryFromNoDaemon) {
    // The reader is started with no UPower on the bus; the callback counts every reading the
    // source reports.
    UPowerSource source(connection);
    int readings = 0;
    ASSERT_TRUE(source.start([&readings] { ++readings; }));
    ASSERT_TRUE(QTest::qWaitFor([&readings] { return readings > 0; }, deadline));
    // With no daemon there is no answer, and the default reading stands for exactly that.
    EXPECT_EQ(source.read(), PowerSource::Reading{}) << "no daemon: no answer";
    const auto reads = [&source](const PowerSource::Reading& expected) {
        return QTest::qWaitFor([&] { return source.read() == expected; }, deadline);
    };

    auto upower = std::make_unique<DBusMock>(
        bus.address(),
        DBusMock::Template{QStringLiteral("upower"), QStringLiteral("org.freedesktop.UPower")});
    ASSERT_TRUE(upower->isRunning()) << qPrintable(upower->error());
    // Once the daemon is up with only a mains adapter, the reading becomes an answer that holds no
    // battery.
    upower->control(upowerPath, QStringLiteral("AddAC"),
                    {QStringLiteral("ac"), QStringLiteral("Mains")});
    EXPECT_TRUE(reads({true, std::nullopt}));

    const QDBusMessage added =
        upower->control(upowerPath, QStringLiteral("AddChargingBattery"),
                        {QStringLiteral("bat0"), QStringLiteral("Battery"), 40.0, qint64(1800)});
    ASSERT_EQ(added.type(), QDBusMessage::ReplyMessage) << qPrintable(added.errorMessage());
    // The charging battery is read with state 1 and its 1800 seconds in the fourth field, the
    // fifth being 0.
    EXPECT_TRUE(reads({true, PowerSource::Battery{40, 1, false, 1800, 0}}));
    // A battery slot marked as not present counts as no battery, the same as a desktop.
    upower->setProperty(added.arguments().first().toString(),
                        QStringLiteral("org.freedesktop.UPower.Device"),
                        QStringLiteral("IsPresent"), false);
    EXPECT_TRUE(reads({true, std::nullopt}));

    // Present again, then the daemon gone: its battery goes with it.
    upower->setProperty(added.arguments().first().toString(),
                        QStringLiteral("org.freedesktop.UPower.Device"),
                        QStringLiteral("IsPresent"), true);
    EXPECT_TRUE(reads({true, PowerSource::Battery{40, 1, false, 1800, 0}}));
    // When the daemon leaves the bus its battery goes with it; the reading keeps the form of an
    // answer with no battery rather than falling back to no answer.
    upower.reset();
    EXPECT_TRUE(reads({true, std::nullopt})) << "the daemon gone: its battery with it";
    source.stop();
}

// A daemon that hangs halfway through a reading (stopped as it is asked for its devices) keeps
// no one waiting: the event loop turns while the call is unanswered, nothing is reported from
// it, and once the daemon goes on its answer is read.
TEST_F(SystemServicesTest, AHangingPowerDaemonKeepsNoOneWaiting) {
    DBusMock upower(bus.address(), DBusMock::Template{QStringLiteral("upower"),
                                                      QStringLiteral("org.freedesktop.UPower"),
                                                      QStringLiteral(R"({"OnBattery": true})")});
    ASSERT_TRUE(upower.isRunning()) << qPrintable(upower.error());
    const QDBusMessage added =
        upower.call(upowerPath, DBusMock::mockInterface, QStringLiteral("AddDischargingBattery"),
                    {QStringLiteral("bat0"), QStringLiteral("Battery"), 50.0, qint64(3600)});
    ASSERT_EQ(added.type(), QDBusMessage::ReplyMessage) << qPrintable(added.errorMessage());
    // The mock stops itself the first time EnumerateDevices is called and only answers after
    // resume; the script lists device paths, leaving out DisplayDevice. An empty return means the
    // hang was set up.
    ASSERT_EQ(
        upower.hangOnFirstCall(upowerPath, upowerInterface, QStringLiteral("EnumerateDevices"),
                               QString(), QStringLiteral("ao"),
                               QStringLiteral("ret = [dbus.ObjectPath(p) for p in objects "
                                              "if p.startswith('/org/freedesktop/UPower/devices/') "
                                              "and not p.endswith('/DisplayDevice')]\n")),
        QString());

    // Longer than any test: only the daemon's answer can end the call.
    constexpr int patientMs = 10 * 60 * 1000;
    // The call timeout is ten minutes, longer than any test, so only the daemon's answer can end
    // the pending call.
    PowerService service(std::make_unique<UPowerSource>(connection, patientMs));
    int reports = 0;
    std::optional<PowerInfo> reported;
    service.onChange = [&](const std::optional<PowerInfo>& info) {
        ++reports;
        reported = info;
    };
    service.start();
    // The daemon stopping proves the reading reached the device enumeration, which is where it now
    // sits unanswered.
    ASSERT_TRUE(QTest::qWaitFor([&upower] { return upower.isStopped(); }, deadline))
        << "the daemon was never asked";
    bool turned = false;
    // A zero-delay timer fires only when the event loop turns, which shows that the pending call
    // does not block the thread.
    QTimer::singleShot(0, [&turned] { turned = true; });
    EXPECT_TRUE(QTest::qWaitFor([&turned] { return turned; }, deadline));
    EXPECT_TRUE(upower.isStopped());
    EXPECT_EQ(reports, 0) << "a reading reported without the daemon's answer";

    // After resume the held answer arrives; it must be used, not dropped, and it yields the same
    // record the battery was created with.
    upower.resume();
    EXPECT_TRUE(QTest::qWaitFor([&reports] { return reports > 0; }, deadline))
        << "the daemon's late answer was dropped";
    EXPECT_EQ(reported, (PowerInfo{50, false, false, std::nullopt, 3600.0}));
    service.stop();
}

// The daemon's name on the bus is followed: a daemon that ends takes its battery off the page (its
// activities with it), and one that comes back is read again, before any device of it speaks.
TEST_F(SystemServicesTest, TheBatteryGoesWithThePowerDaemonAndComesBackWithIt) {
    // Each daemon started here is a new process that takes the UPower name on the bus, with
    // OnBattery true.
    const auto startDaemon = [this] {
        return std::make_unique<DBusMock>(
            bus.address(),
            DBusMock::Template{QStringLiteral("upower"), QStringLiteral("org.freedesktop.UPower"),
                               QStringLiteral(R"({"OnBattery": true})")});
    };
    const auto addBattery = [](const DBusMock& upower, double percentage) {
        return upower.control(
            upowerPath, QStringLiteral("AddDischargingBattery"),
            {QStringLiteral("bat0"), QStringLiteral("Battery"), percentage, qint64(2 * 3600)});
    };
    auto upower = startDaemon();
    ASSERT_TRUE(upower->isRunning()) << qPrintable(upower->error());
    // The battery at 64% is what the first daemon reports; the second reports 63%, so the model
    // can only reach 63 by reading the new daemon.
    ASSERT_EQ(addBattery(*upower, 64.0).type(), QDBusMessage::ReplyMessage);
    startController();
    ASSERT_TRUE(QTest::qWaitFor([this] { return model.power().has_value(); }, deadline));
    EXPECT_EQ(model.power()->percent, 64);

    // Destroying the mock ends the daemon; the model has to drop the battery because the name went
    // away, since no device signal announces it.
    upower.reset();
    EXPECT_TRUE(QTest::qWaitFor([this] { return !model.power().has_value(); }, deadline))
        << "the battery outlives its daemon";

    upower = startDaemon();
    ASSERT_TRUE(upower->isRunning()) << qPrintable(upower->error());
    ASSERT_EQ(addBattery(*upower, 63.0).type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return model.power().has_value() && model.power()->percent == 63; }, deadline));
}

// The reader hears of the daemon ending, coming back and being replaced by another, though no
// device of it says anything; a daemon that is gone knows no battery, and is not called.
TEST_F(SystemServicesTest, ThePowerReaderFollowsTheDaemonsName) {
    const auto startDaemon = [this] {
        return std::make_unique<DBusMock>(
            bus.address(),
            DBusMock::Template{QStringLiteral("upower"), QStringLiteral("org.freedesktop.UPower")});
    };
    auto upower = startDaemon();
    ASSERT_TRUE(upower->isRunning()) << qPrintable(upower->error());
    ASSERT_EQ(upower
                  ->control(upowerPath, QStringLiteral("AddChargingBattery"),
                            {QStringLiteral("bat0"), QStringLiteral("Battery"), 40.0, qint64(1800)})
                  .type(),
              QDBusMessage::ReplyMessage);
    // The source is started against a daemon that already has a charging battery; changes counts
    // every notice the reader raises.
    UPowerSource source(connection);
    int changes = 0;
    ASSERT_TRUE(source.start([&changes] { ++changes; }));
    ASSERT_TRUE(QTest::qWaitFor([&source] { return source.read().battery.has_value(); }, deadline));

    // The counter is reset before each event so every wait sees only the notice caused by that
    // event.
    changes = 0;
    upower.reset();
    EXPECT_TRUE(QTest::qWaitFor([&changes] { return changes > 0; }, deadline)) << "ended";
    EXPECT_EQ(source.read(), (PowerSource::Reading{true, std::nullopt}));

    changes = 0;
    // The returning daemon has no battery yet, so the reader must notice the name coming back
    // purely from the bus and report an answer with no battery.
    upower = startDaemon();
    ASSERT_TRUE(upower->isRunning()) << qPrintable(upower->error());
    EXPECT_TRUE(QTest::qWaitFor([&changes] { return changes > 0; }, deadline)) << "came back";
    EXPECT_EQ(source.read(), (PowerSource::Reading{true, std::nullopt}));
    changes = 0;
    // The battery added now is what fires the next notice; the wait that follows makes sure it has
    // been counted before the name is replaced.
    upower->control(upowerPath, QStringLiteral("AddChargingBattery"),
                    {QStringLiteral("bat0"), QStringLiteral("Battery"), 41.0, qint64(1800)});
    // Its DeviceAdded arrives before the next step counts again.
    EXPECT_TRUE(QTest::qWaitFor([&changes] { return changes > 0; }, deadline)) << "device added";
    EXPECT_TRUE(QTest::qWaitFor([&source] { return source.read().battery.has_value(); }, deadline));

    // Another daemon takes the name over: nothing of the first one's is known any longer.
    changes = 0;
    const QString service = QStringLiteral("org.freedesktop.UPower");
    // The unique name currently owning UPower, used to wait until the replacement daemon really
    // holds the name.
    const QString first = connection.interface()->serviceOwner(service);
    // The replacement starts with no devices, so once it owns the name the previous daemon's
    // battery must no longer be known.
    auto replacement = startDaemon();
    ASSERT_TRUE(replacement->isRunning()) << qPrintable(replacement->error());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return connection.interface()->serviceOwner(service).value() != first; }, deadline));
    EXPECT_TRUE(QTest::qWaitFor([&changes] { return changes > 0; }, deadline)) << "replaced";
    EXPECT_TRUE(QTest::qWaitFor(
        [&source] {
            return source.read() == PowerSource::Reading{true, std::nullopt};
        },
        deadline));
    source.stop();
}

// A device the daemon lists but cannot be read (its properties fail) is passed over: the battery
// beside it still counts. Without a battery read, the unread device may be the battery: the
// reading is no answer (what was known stays), not a machine without a battery, whose battery
// and charging activity would go.
TEST_F(SystemServicesTest, AnUnreadableDeviceIsPassedOver) {
    DBusMock upower(bus.address(), DBusMock::Template{QStringLiteral("upower"),
                                                      QStringLiteral("org.freedesktop.UPower")});
    ASSERT_TRUE(upower.isRunning()) << qPrintable(upower.error());
    // Gives the object at path a Properties.GetAll method that always fails with AccessDenied; it
    // returns an empty string on success and the mock's error text otherwise.
    const auto unreadable = [&upower](const QString& path) {
        const QDBusMessage made =
            upower.control(path, QStringLiteral("AddMethod"),
                           {QStringLiteral("org.freedesktop.DBus.Properties"),
                            QStringLiteral("GetAll"), QStringLiteral("s"), QStringLiteral("a{sv}"),
                            QStringLiteral("raise dbus.exceptions.DBusException('unreadable', "
                                           "name='org.freedesktop.DBus.Error.AccessDenied')")});
        return made.type() == QDBusMessage::ReplyMessage ? QString() : made.errorMessage();
    };
    const QDBusMessage mains = upower.control(upowerPath, QStringLiteral("AddAC"),
                                              {QStringLiteral("ac"), QStringLiteral("Mains")});
    ASSERT_EQ(mains.type(), QDBusMessage::ReplyMessage) << qPrintable(mains.errorMessage());
    // A mouse battery at 10% whose properties cannot be read; it is listed before the real
    // battery, and reading must continue past it.
    const QDBusMessage mouse =
        upower.control(upowerPath, QStringLiteral("AddDischargingBattery"),
                       {QStringLiteral("a_mouse"), QStringLiteral("Mouse"), 10.0, qint64(60)});
    ASSERT_EQ(mouse.type(), QDBusMessage::ReplyMessage) << qPrintable(mouse.errorMessage());
    ASSERT_EQ(unreadable(mouse.arguments().constFirst().toString()), QString());
    const QDBusMessage battery =
        upower.control(upowerPath, QStringLiteral("AddDischargingBattery"),
                       {QStringLiteral("bat0"), QStringLiteral("Battery"), 70.0, qint64(3600)});
    ASSERT_EQ(battery.type(), QDBusMessage::ReplyMessage) << qPrintable(battery.errorMessage());

    UPowerSource source(connection);
    ASSERT_TRUE(source.start([] {}));
    const auto reads = [&source](const PowerSource::Reading& expected) {
        return QTest::qWaitFor([&] { return source.read() == expected; }, deadline);
    };
    // With the mouse passed over, the 70% battery is read as discharging, state 2, with its 3600
    // seconds in the fifth field.
    EXPECT_TRUE(reads({true, PowerSource::Battery{70, 2, false, 0, 3600}}));

    // Now the battery cannot be read either; a change to OnBattery prompts a fresh reading.
    ASSERT_EQ(unreadable(battery.arguments().constFirst().toString()), QString());
    // Read again on the manager's next notice.
    upower.setProperty(upowerPath, upowerInterface, QStringLiteral("OnBattery"), true);
    // With no battery read, the unreadable devices may include the battery, so the result is no
    // answer instead of an answer with no battery.
    EXPECT_TRUE(reads(PowerSource::Reading{}));
    source.stop();
}

TEST_F(SystemServicesTest, WiFiFillsTheModelAndTheSwitchReachesTheDaemon) {
    DBusMock nm(bus.address(),
                DBusMock::Template{QStringLiteral("networkmanager"),
                                   QStringLiteral("org.freedesktop.NetworkManager")});
    ASSERT_TRUE(nm.isRunning()) << qPrintable(nm.error());
    // The helper joins a Wi-Fi network at strength 80 and returns an empty string on success; that
    // strength shows in the model as 3 signal bars.
    ASSERT_EQ(test::joinWiFi(nm, QStringLiteral("Дача"), 80), QString());

    startController();
    ASSERT_TRUE(QTest::qWaitFor([this] { return model.network().hasWiFi; }, deadline));
    EXPECT_EQ(model.network(), (NetworkInfo{true, true, false, QStringLiteral("Дача"), 3,
                                            QStringLiteral("wlan0"), true}));

    // Turning Wi-Fi off in the model has to reach the daemon's WirelessEnabled property, after
    // which the model shows Wi-Fi unpowered with zero bars.
    model.setWiFi(false);
    EXPECT_TRUE(QTest::qWaitFor(
        [&nm] {
            return nm.property(nmPath, nmInterface, QStringLiteral("WirelessEnabled")) ==
                   QVariant(false);
        },
        deadline));
    EXPECT_TRUE(QTest::qWaitFor([this] { return !model.network().isWiFiPowered; }, deadline));
    EXPECT_EQ(model.network().signalBars, 0);

    // Global state 20 is NetworkManager's disconnected state, and the model follows it with
    // isConnected false.
    nm.call(QStringLiteral("/org/freedesktop"), DBusMock::mockInterface,
            QStringLiteral("SetGlobalConnectionState"), {uint(20)});
    EXPECT_TRUE(QTest::qWaitFor([this] { return !model.network().isConnected; }, deadline));
}

// The same for the network daemon, stopped as it is asked for the manager's properties: the
// first step of every reading.
TEST_F(SystemServicesTest, AHangingNetworkDaemonKeepsNoOneWaiting) {
    DBusMock nm(bus.address(),
                DBusMock::Template{QStringLiteral("networkmanager"),
                                   QStringLiteral("org.freedesktop.NetworkManager")});
    ASSERT_TRUE(nm.isRunning()) << qPrintable(nm.error());
    ASSERT_EQ(test::joinWiFi(nm, QStringLiteral("Дача"), 80), QString());
    // The mock stops on its first GetAll on the manager; the script answers with the requested
    // interface's properties once it is resumed.
    ASSERT_EQ(nm.hangOnFirstCall(nmPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                 QStringLiteral("GetAll"), QStringLiteral("s"),
                                 QStringLiteral("a{sv}"),
                                 QStringLiteral("ret = dbus.Dictionary(self.props[args[0]], "
                                                "signature='sv')\n")),
              QString());

    constexpr int patientMs = 10 * 60 * 1000;
    // A ten-minute call timeout here as well, so only the resumed daemon can finish the reading.
    NetworkService service(std::make_unique<NetworkManagerSource>(connection, patientMs));
    std::optional<NetworkInfo> reported;
    service.onChange = [&reported](const NetworkInfo& info) { reported = info; };
    service.start();
    ASSERT_TRUE(QTest::qWaitFor([&nm] { return nm.isStopped(); }, deadline))
        << "the daemon was never asked";
    bool turned = false;
    QTimer::singleShot(0, [&turned] { turned = true; });
    EXPECT_TRUE(QTest::qWaitFor([&turned] { return turned; }, deadline));
    EXPECT_TRUE(nm.isStopped());
    // A report may already exist here, since the service can publish a default, but it must not
    // claim Wi-Fi before the daemon has answered.
    EXPECT_FALSE(reported && reported->hasWiFi) << "Wi-Fi known without the daemon's answer";

    nm.resume();
    EXPECT_TRUE(QTest::qWaitFor([&reported] { return reported && reported->hasWiFi; }, deadline))
        << "the daemon's late answer was dropped";
    // The late answer gives the same record the unblocked Wi-Fi test sees.
    EXPECT_EQ(reported, (NetworkInfo{true, true, false, QStringLiteral("Дача"), 3,
                                     QStringLiteral("wlan0"), true}));
    service.stop();
}

TEST_F(SystemServicesTest, AConnectingDeviceShowsItsActivity) {
    DBusMock bluez(bus.address(),
                   DBusMock::Template{QStringLiteral("bluez5"), QStringLiteral("org.bluez")});
    ASSERT_TRUE(bluez.isRunning()) << qPrintable(bluez.error());
    const QString mock = QStringLiteral("org.bluez.Mock");
    // BlueZ needs an adapter before devices can be added; hci0 is the adapter the devices are
    // attached to.
    ASSERT_EQ(bluez
                  .call(QStringLiteral("/"), mock, QStringLiteral("AddAdapter"),
                        {QStringLiteral("hci0"), QStringLiteral("computer")})
                  .type(),
              QDBusMessage::ReplyMessage);
    // AddDevice returns the device's object path, which the battery interface is then attached to.
    const QDBusMessage added = bluez.call(
        QStringLiteral("/"), mock, QStringLiteral("AddDevice"),
        {QStringLiteral("hci0"), QStringLiteral("11:22:33:44:55:66"), QStringLiteral("Наушники")});
    ASSERT_EQ(added.type(), QDBusMessage::ReplyMessage) << qPrintable(added.errorMessage());
    const QString devicePath = added.arguments().first().toString();
    // BlueZ reports battery percentage as a byte, hence the uchar; the 64 reappears as the
    // activity's single level.
    bluez.call(devicePath, DBusMock::mockInterface, QStringLiteral("AddProperties"),
               {QStringLiteral("org.bluez.Battery1"),
                QVariantMap{{QStringLiteral("Percentage"), QVariant::fromValue(uchar(64))}}});

    // A keyboard connected before the start: the first list, which raises nothing.
    bluez.call(
        QStringLiteral("/"), mock, QStringLiteral("AddDevice"),
        {QStringLiteral("hci0"), QStringLiteral("AA:AA:AA:AA:AA:AA"), QStringLiteral("Keyboard")});
    // Only the keyboard is connected at start, so the first list holds one device and, being the
    // first, raises no activity.
    bluez.call(QStringLiteral("/"), mock, QStringLiteral("ConnectDevice"),
               {QStringLiteral("hci0"), QStringLiteral("AA:AA:AA:AA:AA:AA")});
    startController();
    EXPECT_TRUE(QTest::qWaitFor([this] { return model.devices().size() == 1; }, deadline));
    EXPECT_FALSE(model.activity());

    // Connecting the headphones after the start is a change against the first list, and it raises
    // the device activity.
    ASSERT_EQ(bluez
                  .call(QStringLiteral("/"), mock, QStringLiteral("ConnectDevice"),
                        {QStringLiteral("hci0"), QStringLiteral("11:22:33:44:55:66")})
                  .type(),
              QDBusMessage::ReplyMessage);
    EXPECT_TRUE(
        QTest::qWaitFor([this] { return shownKind() == NotchActivity::Kind::device; }, deadline));
    const BluetoothDeviceInfo* shown = model.activity()->bluetoothDeviceInfo();
    ASSERT_TRUE(shown);
    // The activity identifies the device by its address and carries the name it was added with.
    EXPECT_EQ(shown->id, QStringLiteral("11:22:33:44:55:66"));
    EXPECT_EQ(shown->name, QStringLiteral("Наушники"));
    EXPECT_EQ(shown->single, 64);
}

TEST_F(SystemServicesTest, VolumeFollowsTheServerBothWays) {
    startController();
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return model.volume().deviceName == QStringLiteral("One"); }, deadline));
    // A change made outside the app: 30% set with pactl must reach the model as a level of about
    // 0.3, within 0.01.
    ASSERT_TRUE(sound.pactl(
        {QStringLiteral("set-sink-volume"), QStringLiteral("one"), QStringLiteral("30%")}));
    EXPECT_TRUE(QTest::qWaitFor([this] { return std::abs(model.volume().level - 0.3f) < 0.01f; },
                                deadline));

    // The opposite direction: 0.8 set in the model has to show up on the server as 80% on sink
    // one.
    model.setVolume(0.8f);
    EXPECT_TRUE(QTest::qWaitFor(
        [this] {
            const auto volume =
                sound.pactl({QStringLiteral("get-sink-volume"), QStringLiteral("one")});
            return volume && volume->contains(QStringLiteral("80%"));
        },
        deadline));
    // The mute toggle reaches the server; the model then shows muted because it heard that from
    // the server.
    model.toggleMute();
    EXPECT_TRUE(QTest::qWaitFor(
        [this] {
            const auto mute = sound.pactl({QStringLiteral("get-sink-mute"), QStringLiteral("one")});
            return mute && mute->contains(QStringLiteral("yes"));
        },
        deadline));
    EXPECT_TRUE(model.volume().isMuted);

    // Switching the default to "two" moves the model to that sink, which was never muted, so the
    // model's mute turns off again.
    ASSERT_TRUE(sound.pactl({QStringLiteral("set-default-sink"), QStringLiteral("two")}));
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return model.volume().deviceName == QStringLiteral("Two"); }, deadline));
    EXPECT_FALSE(model.volume().isMuted);
    // The list keeps the server's order, "one" then "two", and marks "two" as the default.
    const QList<AudioOutput> outputs = AudioOutputs::all(*hardware);
    ASSERT_EQ(outputs.size(), 2);
    EXPECT_EQ(outputs[1].name, QStringLiteral("Two"));
    EXPECT_TRUE(outputs[1].isDefault);
    EXPECT_EQ(outputs[1].symbol(), QStringLiteral("waveform")); // a null sink is virtual
    // Choosing "one" by its identifier makes the server's default sink "one" again.
    ASSERT_TRUE(AudioOutputs::select(*hardware, outputs[0].id));
    EXPECT_TRUE(QTest::qWaitFor(
        [this] {
            const auto info = sound.pactl({QStringLiteral("get-default-sink")});
            return info && info->trimmed() == QStringLiteral("one");
        },
        deadline));
}

TEST_F(SystemServicesTest, NoDaemonsAndNoSoundServerLeaveTheModelQuiet) {
    // The socket path does not exist, so the sound server is never reachable; no UPower,
    // NetworkManager or BlueZ mock runs either.
    hardware = std::make_shared<PulseAudioHardware>(QStringLiteral("unix:/nonexistent/native"));
    controller = std::make_unique<LiveSystemController>(
        model, test::privateSystemServices(connection, hardware, QtScheduler::shared()));
    controller->start();
    // A fixed pause, as nothing is awaited: quiet means no change, and this gives the controller
    // time to make any it would make.
    QTest::qWait(300);
    EXPECT_EQ(model.power(), std::nullopt) << "no power daemon: no battery to show";
    EXPECT_FALSE(model.network().hasWiFi);
    // The model keeps its starting volume, 0.5, unmuted and with no device name, since there is no
    // server to read from.
    EXPECT_EQ(model.volume(), (VolumeInfo{0.5f, false, QString(), false}))
        << "with no server there is nothing to set";
    EXPECT_TRUE(model.devices().isEmpty());
}

// The controls' bridge and the system services each ask for the usual server's outputs; they get
// one connection between them, each extra one holding a libpulse thread and a mirror for nothing.
TEST_F(SystemServicesTest, TheControlsAndTheServicesShareOneConnectionToTheSoundServer) {
    // The previous value is saved so it can be put back at the end, whether it was unset or set.
    const QByteArray before = qgetenv("PULSE_SERVER");
    // Pointing PULSE_SERVER at the private server makes it the usual server for both holders.
    qputenv("PULSE_SERVER", sound.address().toUtf8());
    const auto ours = [this] {
        const auto clients = sound.pactl({QStringLiteral("list"), QStringLiteral("clients")});
        // Counts this app's clients in pactl's client list; -1 when pactl fails, so a failure
        // never passes as zero.
        return clients ? clients->count(QStringLiteral("application.name = \"Quillmere\"")) : -1;
    };
    {
        // The services' shared hardware and the bridge are both created inside this block, so both
        // are gone when it closes.
        const std::shared_ptr<PulseAudioHardware> services = PulseAudioHardware::live();
        LiveSystemBridge bridge(nullptr, connection);
        EXPECT_TRUE(
            QTest::qWaitFor([&bridge] { return bridge.isSoundServerAvailable(); }, deadline));
        EXPECT_TRUE(QTest::qWaitFor([&services] { return services->isAvailable(); }, deadline));
        // Exactly one client for the two holders together.
        EXPECT_EQ(ours(), 1);
    }
    // Once both holders are gone the server loses the client, so the connection ended with its
    // last holder.
    EXPECT_TRUE(QTest::qWaitFor([&ours] { return ours() == 0; }, deadline))
        << "the connection ends with its last holder";
    // Unset or restored as it was found, so later tests see the environment they started with.
    if (before.isNull()) {
        qunsetenv("PULSE_SERVER");
    } else {
        qputenv("PULSE_SERVER", before);
    }
}

} // namespace
