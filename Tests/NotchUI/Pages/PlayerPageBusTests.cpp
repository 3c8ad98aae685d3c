// End to end: an MPRIS player on a private session bus, read by the bridge process (perl, the
// bridge library and its MPRIS provider from the build tree), through the media controller, shown
// on the player page.
#include "BusPlayer.h"
#include "NotchCore/Geometry/NotchMetrics.h"
#include "NotchCore/Media/LiveMediaController.h"
#include "NotchCore/Media/NowPlayingBridge.h"
#include "NotchCore/Notifications/NotificationSoundPlayer.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/State/NotchState.h"
#include "NotchCore/Support/BundleResources.h"
#include "NotchCore/Support/MemoryDefaultsStore.h"
#include "NotchCore/Support/QtScheduler.h"
#include "NotchCore/Support/SystemClock.h"
#include "NotchCore/System/SystemBridge.h"
#include "NotchCore/System/SystemLoadSource.h"
#include "NotchUI/Components/SymbolView.h"
#include "NotchUI/Pages/PlayerPage.h"
#include "PrivateBus.h"
#include "QtPrinters.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;

TEST(PlayerPageOnTheBus, ShowsTheTrackOfAnMprisPlayer) {
    // Without both the MPRIS provider library and the bridge library found by
    // BundleResources::library, no bridge process can read the bus, so the test is skipped rather
    // than failed.
    if (!BundleResources::library("libNowPlayingMPRIS.so") ||
        !BundleResources::library(NowPlayingBridge::libraryName)) {
        GTEST_SKIP() << "the bridge library and its provider are built next to the tests";
    }
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    const QString address = bus.address();
    // The caller's session bus address is kept for the last line to restore. The player, the
    // controller and the bridge it starts all find the private bus through this variable.
    const QByteArray previousBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    // Cleared so that no value inherited from the environment around the test run applies to this
    // run.
    qunsetenv("QUILLMERE_NOWPLAYING_FRAMEWORK");

    // The player registers on the private bus with this metadata. mpris:length is in microseconds,
    // so 180000000 is the 180 s the model's duration must show.
    BusPlayer player(address, {{"mpris:trackid", QVariant::fromValue(QDBusObjectPath("/t/1"))},
                               {"xesam:title", QStringLiteral("Песня с шины")},
                               {"xesam:artist", QStringList{QStringLiteral("Исполнитель")}},
                               {"mpris:length", qlonglong(180000000)}});
    ASSERT_TRUE(player.isRegistered());

    MemoryDefaultsStore defaults;
    NotchState state(NotchMetrics::reference(), Appearance::shared());
    AppModel model(state, AppModel::Environment{SystemClock::shared(), QtScheduler::shared(),
                                                Appearance::shared(), defaults,
                                                NotificationSoundPlayer::shared(),
                                                std::make_shared<SystemLoadSource>(), nullptr});
    // The controller feeds the model; the page follows the model, so the page sees the bus player
    // only through the controller.
    LiveMediaController controller(model, false);
    PlayerPage page(model);
    page.resize(460, 200);
    controller.start();

    // The track arrives through a separate process, so the test pumps the event loop in short
    // slices until the title shows, for at most 15 s, instead of waiting a fixed time.
    QDeadlineTimer deadline(15000);
    while (page.titleText() != QStringLiteral("Песня с шины") && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    EXPECT_EQ(page.titleText(), QStringLiteral("Песня с шины"));
    EXPECT_TRUE(page.showsTrack());
    EXPECT_EQ(model.nowPlaying().artist, QStringLiteral("Исполнитель"));
    EXPECT_DOUBLE_EQ(model.nowPlaying().duration, 180);
    EXPECT_TRUE(model.nowPlaying().isPlaying);
    // Named as the player names itself, not after its process (this test program).
    EXPECT_EQ(model.nowPlaying().appName, QStringLiteral("Радио у окна"));
    EXPECT_EQ(page.outputGlyph()->toolTip(), QStringLiteral("Радио у окна"));

    // The controller is stopped before the previous bus address goes back, so the bridge stops
    // while the private bus is still the session bus.
    controller.stop();
    qputenv("DBUS_SESSION_BUS_ADDRESS", previousBus);
}
