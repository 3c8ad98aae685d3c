// The control page over the machine's services, every one of them the test's own: a private bus
// serving as the system bus with python3-dbusmock's power, network, Bluetooth and login daemons,
// and a private sound server with two null sinks. The live controller, bridge and controls drive
// the page; pactl and the mocks read back what its slider and tiles did. Waits have a generous
// deadline and no bound on how fast things happen.
#include "../Design/ViewTesting.h"

#include "DBusMock.h"
#include "FakeScheduler.h"
#include "ManualClock.h"
#include "PrivateBus.h"
#include "PrivateSoundServer.h"
#include "PrivateSystemServices.h"
#include "QtPrinters.h"
#include "QuietLoadSource.h"
#include "RecordingSoundPlayer.h"
#include "Settles.h"

#include "NotchCore/State/AppModel.h"
#include "NotchCore/State/NotchState.h"
#include "NotchCore/Support/Format.h"
#include "NotchCore/Support/MemoryDefaultsStore.h"
#include "NotchCore/Support/QtScheduler.h"
#include "NotchCore/System/AudioOutputs.h"
#include "NotchCore/System/LiveSystemBridge.h"
#include "NotchCore/System/PulseAudioHardware.h"
#include "NotchCore/System/PulseLibrary.h"
#include "NotchCore/System/SystemControls.h"
#include "NotchUI/Components/ControlTile.h"
#include "NotchUI/Components/MiniSlider.h"
#include "NotchUI/Components/SliderRow.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Pages/ControlPage.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <cmath>

using namespace quillmere;
using namespace quillmere::test;
using Tile = ControlPage::Tile;

namespace {

constexpr int deadline = 30000;
constexpr Date start = 700000000;

const QString sessionPath = QStringLiteral("/org/freedesktop/login1/session/auto");
const QString adapterPath = QStringLiteral("/org/bluez/hci0");

class ControlPageEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus.isRunning()) << qPrintable(bus.error());
        ASSERT_TRUE(sound.isRunning()) << qPrintable(sound.error());
        Appearance::shared().setSpeed(MotionSpeed::off);
        // The back-end libraries reach the system bus through the environment; brightness finds
        // no lights in an empty tree, so the machine's own are never read.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().toUtf8());
        qputenv("QUILLMERE_SYSFS_ROOT", QFile::encodeName(noLights.path()));

        upower = std::make_unique<DBusMock>(
            bus.address(),
            DBusMock::Template{QStringLiteral("upower"), QStringLiteral("org.freedesktop.UPower"),
                               QStringLiteral(R"({"OnBattery": true})")});
        ASSERT_TRUE(upower->isRunning()) << qPrintable(upower->error());
        const QDBusMessage battery = upower->control(
            QStringLiteral("/org/freedesktop/UPower"), QStringLiteral("AddDischargingBattery"),
            {QStringLiteral("bat0"), QStringLiteral("Battery"), 64.0, qint64(5400)});
        ASSERT_EQ(battery.type(), QDBusMessage::ReplyMessage) << qPrintable(battery.errorMessage());
        batteryPath = battery.arguments().first().toString();

        networkManager = std::make_unique<DBusMock>(
            bus.address(), DBusMock::Template{QStringLiteral("networkmanager"),
                                              QStringLiteral("org.freedesktop.NetworkManager")});
        ASSERT_TRUE(networkManager->isRunning()) << qPrintable(networkManager->error());
        ASSERT_EQ(joinWiFi(*networkManager, QStringLiteral("Дача"), 80), QString());

        bluez = std::make_unique<DBusMock>(
            bus.address(),
            DBusMock::Template{QStringLiteral("bluez5"), QStringLiteral("org.bluez")});
        ASSERT_TRUE(bluez->isRunning()) << qPrintable(bluez->error());
        const QDBusMessage adapter = bluez->control(
            QStringLiteral("/"), QStringLiteral("AddAdapter"),
            {QStringLiteral("hci0"), QStringLiteral("computer")}, QStringLiteral("org.bluez.Mock"));
        ASSERT_EQ(adapter.type(), QDBusMessage::ReplyMessage) << qPrintable(adapter.errorMessage());

        logind = std::make_unique<DBusMock>(
            bus.address(),
            DBusMock::Template{QStringLiteral("logind"), QStringLiteral("org.freedesktop.login1")});
        ASSERT_TRUE(logind->isRunning()) << qPrintable(logind->error());
        // The session the lock library reaches as "auto".
        const QDBusMessage session =
            logind->control(QStringLiteral("/org/freedesktop/login1"), QStringLiteral("AddSession"),
                            {QStringLiteral("auto"), QStringLiteral("seat0"),
                             QVariant::fromValue(uint(1000)), QStringLiteral("user"), true});
        ASSERT_EQ(session.type(), QDBusMessage::ReplyMessage) << qPrintable(session.errorMessage());

        connection = QDBusConnection::connectToBus(bus.address(),
                                                   "control-" + QUuid::createUuid().toString());
        ASSERT_TRUE(connection.isConnected());
        // The bridge and the controller each hold a connection to the sound server, as in the
        // program; they try again when the test says. The private bus is the session's too, for
        // keep-awake.
        bridgeAudio = std::make_shared<PulseAudioHardware>(sound.address(), PulseLibrary::shared(),
                                                           soundRetries);
        model = std::make_unique<AppModel>(
            notch,
            AppModel::Environment{clock, scheduler, appearance, defaults, sounds.player,
                                  std::make_shared<QuietLoadSource>(),
                                  std::make_unique<LiveSystemBridge>(bridgeAudio, connection)});
        controller = std::make_unique<LiveSystemController>(
            *model,
            privateSystemServices(connection,
                                  std::make_shared<PulseAudioHardware>(
                                      sound.address(), PulseLibrary::shared(), soundRetries),
                                  QtScheduler::shared()));
        controller->start();

        // The page opens once the servers have answered, as a person opens it some time after
        // the start: it reads the output list when it comes on screen.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return model->power() && model->power()->percent == 64 &&
                       model->network().ssid == QStringLiteral("Дача") &&
                       model->volume().deviceName == QStringLiteral("One") &&
                       AudioOutputs::all(*bridgeAudio).size() == 2;
            },
            deadline));
        page = std::make_unique<ControlPage>(*model, &scheduler);
        page->resize(470, 230);
        model->state().expand(NotchPage::control);
        page->show();
        ASSERT_TRUE(page->isOnScreen());
    }
    void TearDown() override {
        page.reset();
        if (controller) {
            controller->stop();
            controller.reset();
        }
        model.reset();
        QDBusConnection::disconnectFromBus(connection.name());
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", PrivateBus::noBus);
        qunsetenv("QUILLMERE_SYSFS_ROOT");
    }

    // A tick of the model's clock, which reads the controls again while the page is on screen.
    void tick() {
        clock.advance(0.5);
        model->setTick(clock.now());
    }
    // Ticks until `done`, for at most the deadline.
    bool tickUntil(const std::function<bool()>& done) {
        return QTest::qWaitFor(
            [&] {
                tick();
                return done();
            },
            deadline);
    }
    static void click(QWidget* widget) {
        ASSERT_TRUE(widget);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }

    // The sink's volume in percent as pactl reports it (its first channel), -1 when unread.
    int sinkPercent(const QString& sink) const {
        const auto shown = sound.pactl({QStringLiteral("get-sink-volume"), sink});
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("(\\d+)%")).match(shown.value_or(QString()));
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    }
    std::optional<QString> defaultSink() const {
        const auto shown = sound.pactl({QStringLiteral("get-default-sink")});
        return shown ? std::optional(shown->trimmed()) : std::nullopt;
    }
    bool wirelessEnabled() const {
        return networkManager
            ->property(QStringLiteral("/org/freedesktop/NetworkManager"),
                       QStringLiteral("org.freedesktop.NetworkManager"),
                       QStringLiteral("WirelessEnabled"))
            .toBool();
    }
    bool adapterPowered() const {
        return bluez
            ->property(adapterPath, QStringLiteral("org.bluez.Adapter1"), QStringLiteral("Powered"))
            .toBool();
    }

    void snapshot(const QString& name) {
        QCoreApplication::processEvents();
        EXPECT_TRUE(saveSnapshot(render(*page, QColor(18, 18, 20)), name));
    }

    AppearanceReset reset;
    PrivateBus bus;
    PrivateSoundServer sound{{{QStringLiteral("one"), QStringLiteral("One")},
                              {QStringLiteral("two"), QStringLiteral("Two")}}};
    // The sound connections' retries, on a clock of their own: a server that was gone for long
    // on a busy machine would otherwise be tried again only after a wait grown that long.
    ManualClock retryClock{start};
    FakeScheduler soundRetries{retryClock};
    QTemporaryDir noLights;
    std::unique_ptr<DBusMock> upower;
    QString batteryPath;
    std::unique_ptr<DBusMock> networkManager;
    std::unique_ptr<DBusMock> bluez;
    std::unique_ptr<DBusMock> logind;
    QDBusConnection connection{QString()};

    ManualClock clock{start};
    FakeScheduler scheduler{clock};
    MemoryDefaultsStore defaults;
    Appearance appearance{defaults};
    NotchState notch{{QRectF(0, 0, 1512, 982), QRectF(661, 0, 190, 32), true}, appearance};
    RecordingSoundPlayer sounds;
    std::shared_ptr<PulseAudioHardware> bridgeAudio; // the bridge's connection
    std::unique_ptr<AppModel> model;
    std::unique_ptr<LiveSystemController> controller;
    std::unique_ptr<ControlPage> page;
};

} // namespace

TEST_F(ControlPageEndToEnd, ThePageShowsTheBatteryAndTheSinkAndFollowsChangesMadeOutside) {
    EXPECT_EQ(model->power(), (PowerInfo{64, false, false, std::nullopt, 5400.0}));
    EXPECT_EQ(page->powerSubtitle(), QStringLiteral("Осталось %1").arg(Format::duration(5400)));
    EXPECT_EQ(page->powerTint(), Palette::textPrimary());
    const int shown = sinkPercent(QStringLiteral("one"));
    ASSERT_GE(shown, 0);
    EXPECT_EQ(std::lround(page->volumeRow()->value() * 100), shown);
    EXPECT_EQ(model->network().title(), QStringLiteral("Дача"));
    EXPECT_EQ(model->network().signalBars, 3);
    // Tiles of what the private machine has: Wi-Fi, two outputs, an adapter, a session to lock.
    for (const Tile tile : {Tile::wifi, Tile::output, Tile::bluetooth, Tile::lock}) {
        EXPECT_NE(page->tile(tile), nullptr) << int(tile);
    }
    EXPECT_EQ(page->currentOutput().value_or(AudioOutput{}).name, QStringLiteral("One"));
    snapshot(QStringLiteral("control-page-live"));

    ASSERT_TRUE(sound.pactl(
        {QStringLiteral("set-sink-volume"), QStringLiteral("one"), QStringLiteral("30%")}));
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return page->volumeRow()->percentText() == QStringLiteral("30%"); }, deadline));
    EXPECT_NEAR(page->volumeRow()->value(), 0.3, 0.01);

    upower->setProperty(batteryPath, QStringLiteral("org.freedesktop.UPower.Device"),
                        QStringLiteral("Percentage"), 15.0);
    EXPECT_TRUE(QTest::qWaitFor([this] { return model->power()->percent == 15; }, deadline));
    EXPECT_NE(page->powerTint(), Palette::textPrimary()) << "a low battery is tinted";
}

TEST_F(ControlPageEndToEnd, ReleasingTheVolumeSliderSetsTheSink) {
    const int other = sinkPercent(QStringLiteral("two"));
    MiniSlider* slider = page->volumeRow()->slider();
    const int y = slider->height() / 2;
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(slider->width() / 4, y));
    QTest::mouseMove(slider, QPoint(slider->width() / 2, y));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width() / 2, y));
    const long expected = std::lround(model->volume().level * 100);
    ASSERT_GT(expected, 30);
    ASSERT_LT(expected, 70);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return std::abs(sinkPercent(QStringLiteral("one")) - expected) <= 1; }, deadline))
        << sinkPercent(QStringLiteral("one")) << "% against " << expected << "%";
    EXPECT_EQ(sinkPercent(QStringLiteral("two")), other) << "the other sink is left alone";
}

TEST_F(ControlPageEndToEnd, TheOutputTileMakesTheOtherSinkTheDefault) {
    click(page->tile(Tile::output));
    EXPECT_TRUE(
        QTest::qWaitFor([this] { return defaultSink() == QStringLiteral("two"); }, deadline));
    EXPECT_EQ(page->currentOutput().value_or(AudioOutput{}).name, QStringLiteral("Two"));
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return model->volume().deviceName == QStringLiteral("Two"); }, deadline));

    // Past the last output the tile comes back to the first.
    click(page->tile(Tile::output));
    EXPECT_TRUE(
        QTest::qWaitFor([this] { return defaultSink() == QStringLiteral("one"); }, deadline));
}

TEST_F(ControlPageEndToEnd, TheWiFiTileSwitchesTheRadio) {
    ASSERT_TRUE(page->tile(Tile::wifi));
    EXPECT_TRUE(page->tile(Tile::wifi)->isOn());
    click(page->tile(Tile::wifi));
    EXPECT_TRUE(QTest::qWaitFor([this] { return !wirelessEnabled(); }, deadline));
    EXPECT_TRUE(QTest::qWaitFor([this] { return !page->tile(Tile::wifi)->isOn(); }, deadline));

    click(page->tile(Tile::wifi));
    EXPECT_TRUE(QTest::qWaitFor([this] { return wirelessEnabled(); }, deadline));
    EXPECT_TRUE(QTest::qWaitFor([this] { return page->tile(Tile::wifi)->isOn(); }, deadline));
}

TEST_F(ControlPageEndToEnd, TheBluetoothTileSwitchesTheAdaptersPower) {
    ASSERT_TRUE(adapterPowered());
    // The controller's power is read in the background: the tile lights once it is known.
    ASSERT_TRUE(tickUntil([this] {
        const ControlTile* tile = page->tile(Tile::bluetooth);
        return tile && tile->isOn();
    }));

    click(page->tile(Tile::bluetooth));
    EXPECT_FALSE(page->tile(Tile::bluetooth)->isOn());
    EXPECT_TRUE(QTest::qWaitFor([this] { return !adapterPowered(); }, deadline));
    // Once the settling time is over the page reads the adapter itself, and it stays off.
    clock.advance(SystemControls::bluetoothSettle + 1);
    EXPECT_TRUE(tickUntil([this] { return !model->controls().isBluetoothOn(); }));
    EXPECT_FALSE(page->tile(Tile::bluetooth)->isOn());

    click(page->tile(Tile::bluetooth));
    EXPECT_TRUE(QTest::qWaitFor([this] { return adapterPowered(); }, deadline));
    EXPECT_TRUE(page->tile(Tile::bluetooth)->isOn());
}

TEST_F(ControlPageEndToEnd, TheLockTileAsksTheSession) {
    click(page->tile(Tile::lock));
    EXPECT_EQ(page->hint(), std::nullopt);
    int locks = 0;
    for (const auto& call : logind->calls(sessionPath)) {
        locks += call.method == QLatin1String("Lock") ? 1 : 0;
    }
    EXPECT_EQ(locks, 1);
}

// A session without the screen saver's service cannot keep the screen awake: the tile says so and
// stays off. Once a service answers, the same tile holds an inhibition.
TEST_F(ControlPageEndToEnd, KeepAwakeWithoutTheSessionsServiceShowsTheRefusal) {
    ASSERT_TRUE(page->tile(Tile::caffeine));
    click(page->tile(Tile::caffeine));
    // The session's refusal comes through the event loop.
    EXPECT_TRUE(settles([this] { return !model->controls().isCaffeineAsking(); }));
    EXPECT_EQ(page->hint(), QStringLiteral("Сеанс не дал запретить сон экрана"));
    EXPECT_FALSE(page->tile(Tile::caffeine)->isOn());
    EXPECT_FALSE(model->controls().isCaffeineOn());
    snapshot(QStringLiteral("control-page-keep-awake-refused"));

    const QString screenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
    const QString screenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
    DBusMock service(bus.address(), DBusMock::Object{screenSaver, screenSaverPath, screenSaver});
    ASSERT_TRUE(service.isRunning()) << qPrintable(service.error());
    for (const auto& method :
         {QStringList{"Inhibit", "ss", "u", "ret = 3"}, QStringList{"UnInhibit", "u", "", ""}}) {
        const QDBusMessage added =
            service.control(screenSaverPath, QStringLiteral("AddMethod"),
                            {screenSaver, method[0], method[1], method[2], method[3]});
        ASSERT_EQ(added.type(), QDBusMessage::ReplyMessage) << qPrintable(added.errorMessage());
    }
    scheduler.advance(ControlPage::hintDuration + 1);
    click(page->tile(Tile::caffeine));
    EXPECT_TRUE(settles([this] { return !model->controls().isCaffeineAsking(); }));
    EXPECT_EQ(page->hint(), std::nullopt);
    EXPECT_TRUE(page->tile(Tile::caffeine)->isOn());
    int inhibits = 0;
    for (const auto& call : service.calls(screenSaverPath)) {
        inhibits += call.method == QLatin1String("Inhibit") ? 1 : 0;
    }
    EXPECT_EQ(inhibits, 1);
    // Let go before the service does.
    click(page->tile(Tile::caffeine));
    EXPECT_FALSE(page->tile(Tile::caffeine)->isOn());
}

TEST_F(ControlPageEndToEnd, WhileTheSoundServerIsGoneTheVolumeRowAndOutputTileSetNothing) {
    // The page's clock may tick at any moment, also the one at which the outputs' connection
    // counts the server as back: a tick there reads the output list the bridge then has.
    const AudioHardware::ListenerID ticker =
        bridgeAudio->addDefaultOutputListener([this] { tick(); }).id;
    const auto untick = qScopeGuard([&] { bridgeAudio->removeListener(ticker); });
    sound.stop();
    ASSERT_TRUE(tickUntil([this] {
        return !page->volumeRow()->isEnabled() &&
               page->tile(Tile::output)->title() == QStringLiteral("Нет звука");
    }));
    const float shown = model->volume().level;
    MiniSlider* slider = page->volumeRow()->slider();
    QTest::mouseClick(slider, Qt::LeftButton, {},
                      QPoint(slider->width() * 63 / 100, slider->height() / 2));
    click(page->tile(Tile::output));
    EXPECT_FLOAT_EQ(model->volume().level, shown);
    snapshot(QStringLiteral("control-page-end-to-end-no-sound"));

    ASSERT_TRUE(sound.start());
    ASSERT_TRUE(tickUntil([this] {
        // Every wait of the connections' is over: they try again now.
        soundRetries.advance(PulseAudioHardware::longestRetryDelay);
        return page->volumeRow()->isEnabled() && page->tile(Tile::output) &&
               page->tile(Tile::output)->title() != QStringLiteral("Нет звука");
    }));
    EXPECT_EQ(defaultSink(), QStringLiteral("one")) << "nothing was chosen while it was gone";
    EXPECT_TRUE(tickUntil([this] {
        return std::lround(model->volume().level * 100) == sinkPercent(QStringLiteral("one"));
    })) << "the row shows the new server's level";
}
