// The real program while a track plays: a timer started on the tools page rings in the collapsed
// notch, and then a Bluetooth device connects and is announced there; after each notice the
// notch shows the player again. Driven by pointer alone, on the walk's world.
#include "NotchCore/State/NotchPage.h"

#include "AppProcess.h"
#include "ExpectedOutput.h"
#include "PageDots.h"
#include "Pump.h"
#include "SoundServerEvents.h"
#include "WalkFixture.h"
#include "WalkWorld.h"
#include "XDesktop.h"

#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// Generous: the machine may be busy with other tests.
constexpr int ringWalkTimeout = 20000;
// In the open panel's coordinates: the timer tab's chip on the tools page, and on its timer pane
// the shortest preset (a minute) and the button that takes a minute away.
const QPoint ringWalkTimerChip(132, 44);
const QPoint ringWalkMinutePreset(233, 137);
const QPoint ringWalkMinuteLess(266, 82);
// The device the user connects.
const QString ringWalkDeviceAddress = QStringLiteral("11:22:33:44:55:66");
const QString ringWalkDeviceName = QStringLiteral("Наушники прогулки");

// Pixels of `image` that `match` accepts.
int ringWalkCount(const QImage& image, const std::function<bool(QRgb)>& match) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += match(image.pixel(x, y)) ? 1 : 0;
        }
    }
    return count;
}
// The walk player's cover, an orange square, drawn at the notch's leading side.
bool ringWalkCover(QRgb pixel) {
    return qAbs(qRed(pixel) - 200) <= 12 && qAbs(qGreen(pixel) - 90) <= 12 &&
           qAbs(qBlue(pixel) - 40) <= 12;
}
// A finished timer's ring and words are amber.
bool ringWalkAmber(QRgb pixel) {
    return qRed(pixel) > 180 && qGreen(pixel) > 100 && qGreen(pixel) < 210 && qBlue(pixel) < 60 &&
           qRed(pixel) - qGreen(pixel) > 30;
}

class TimerDeviceAppX11 : public WalkFixture {
protected:
    int closedWidth() {
        const auto drawn = notchOnScreen();
        return drawn && drawn->height() <= 40 ? drawn->width() : -1;
    }
    // The collapsed notch, held still over two grabs 300 ms apart, so that a notch on its way
    // does not count: its width and picture.
    std::optional<std::pair<int, QImage>> steadyNotch() {
        const int width = closedWidth();
        const QImage image = notchImage();
        if (width < 0 || image.isNull()) {
            return std::nullopt;
        }
        pumpFor(300);
        if (closedWidth() != width) {
            return std::nullopt;
        }
        return std::pair{width, notchImage()};
    }
    // The collapsed notch shows the player: the track's cover and nothing amber; `width`, when
    // given, is the player's.
    bool showsPlayer(std::optional<int>* width) {
        return pumpUntil(
            [&] {
                const auto notch = steadyNotch();
                if (!notch || ringWalkCount(notch->second, ringWalkCover) < 40 ||
                    ringWalkCount(notch->second, ringWalkAmber) > 0) {
                    return false;
                }
                if (!width->has_value()) {
                    *width = notch->first;
                }
                return notch->first == **width;
            },
            ringWalkTimeout);
    }
    // A call on the mocked Bluetooth daemon, on the system bus the program was given.
    bool bluetooth(const QString& method, const QStringList& arguments) {
        QProcess gdbus;
        gdbus.setProcessChannelMode(QProcess::MergedChannels);
        gdbus.start(QStringLiteral("gdbus"),
                    QStringList{QStringLiteral("call"), QStringLiteral("--address"),
                                app->environment().value(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS")),
                                QStringLiteral("--dest"), QStringLiteral("org.bluez"),
                                QStringLiteral("--object-path"), QStringLiteral("/org/bluez"),
                                QStringLiteral("--method"), "org.bluez.Mock." + method} +
                        arguments);
        const bool done = gdbus.waitForFinished(callTimeout * 3) && gdbus.exitCode() == 0;
        EXPECT_TRUE(done) << method.toStdString() << ": " << gdbus.readAll().toStdString();
        return done;
    }
    // A stream plays on the sound server.
    bool soundPlays() {
        const auto streams = world.soundServer().pactl(
            {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
        return streams && !streams->trimmed().isEmpty();
    }

    // The program runs and has printed nothing unexpected; keeps the notch's picture for a look.
    void step(const QString& name) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(app->isRunning()) << "the program ended\n" << app->output().toStdString();
        keepPicture(notchImage(), QStringLiteral("walk-timer-device-%1").arg(name));
        const QStringList unexpected = output.unexpected(app->output());
        EXPECT_TRUE(unexpected.isEmpty()) << "unexpected output:\n"
                                          << unexpected.join(QLatin1Char('\n')).toStdString();
    }
};

TEST_F(TimerDeviceAppX11, ATimerRingsAndThenADeviceConnectsWhileATrackPlays) {
    ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, startTimeout)) << "no collapsed notch\n"
                                                                     << app->output().toStdString();
    notchId = notchWindow()->id;
    ASSERT_TRUE(
        pumpUntil([&] { return app->output().contains("Трек: Прогулочная"); }, ringWalkTimeout))
        << app->output().toStdString();
    std::optional<int> playerWidth;
    ASSERT_TRUE(showsPlayer(&playerWidth)) << "the collapsed notch never shows the track's cover";
    step(QStringLiteral("1-player"));

    // The tools page's timer tab.
    ASSERT_NO_FATAL_FAILURE(openUnderPointer(ringWalkTimeout));
    const int tools = pageIndex(NotchPage::tools);
    desktop.key(0x31 + tools);
    ASSERT_TRUE(pumpUntil([&] { return markedPage(notchImage()) == tools; }, ringWalkTimeout));
    pumpFor(600);
    clickPanel(ringWalkTimerChip);
    pumpFor(800);
    ASSERT_FALSE(soundPlays()) << "a sound before the timer rang";

    // The shortest preset runs a minute; taking that minute away ends it at once, as waiting
    // it out would.
    clickPanel(ringWalkMinutePreset);
    pumpFor(1500);
    step(QStringLiteral("2-timer-running"));
    SoundServerEvents events(world.soundServer().clientEnvironment());
    ASSERT_TRUE(events.listening());
    clickPanel(ringWalkMinuteLess);
    // It rings: the pane's dial turns amber, its chime plays on the sound server, and once the
    // pointer leaves, the collapsed notch shows the finished timer in amber in place of the track.
    ASSERT_TRUE(pumpUntil([&] { return ringWalkCount(notchImage(), ringWalkAmber) >= 20; },
                          ringWalkTimeout))
        << "the timer pane shows no finished timer";
    step(QStringLiteral("3-timer-finished-pane"));
    desktop.moveTo(away());
    // However short the chime, its stream came to the server.
    EXPECT_TRUE(events.await(SoundServerEvents::newStream)) << "no chime";
    EXPECT_TRUE(pumpUntil(
        [&] {
            const QImage image = notchImage();
            return isClosed() && ringWalkCount(image, ringWalkAmber) >= 20 &&
                   ringWalkCount(image, ringWalkCover) == 0;
        },
        ringWalkTimeout))
        << "the collapsed notch shows no finished timer";
    step(QStringLiteral("4-timer-rang"));
    // The notice ends and the player comes back.
    ASSERT_TRUE(showsPlayer(&playerWidth)) << "the player does not come back after the timer";
    step(QStringLiteral("5-player-after-timer"));

    // A Bluetooth device connects: the collapsed notch announces it, wider than the player and
    // without its cover, and then shows the player again.
    ASSERT_TRUE(bluetooth(QStringLiteral("AddDevice"),
                          {QStringLiteral("hci0"), ringWalkDeviceAddress, ringWalkDeviceName}));
    ASSERT_TRUE(bluetooth(QStringLiteral("ConnectDevice"),
                          {QStringLiteral("hci0"), ringWalkDeviceAddress}));
    EXPECT_TRUE(pumpUntil(
        [&] { return app->output().contains(("Подключено: " + ringWalkDeviceName).toUtf8()); },
        ringWalkTimeout))
        << app->output().toStdString();
    EXPECT_TRUE(pumpUntil(
        [&] {
            const auto notch = steadyNotch();
            return notch && notch->first > *playerWidth &&
                   ringWalkCount(notch->second, ringWalkCover) == 0 &&
                   ringWalkCount(notch->second, ringWalkAmber) == 0;
        },
        ringWalkTimeout))
        << "the collapsed notch does not announce the device";
    step(QStringLiteral("6-device"));
    ASSERT_TRUE(showsPlayer(&playerWidth)) << "the player does not come back after the device";
    step(QStringLiteral("7-player-after-device"));
}

} // namespace
