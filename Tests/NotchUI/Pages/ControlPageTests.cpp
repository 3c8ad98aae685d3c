/*
 * Drives ControlPage through a ModelHarness whose FakeSystemBridge, reached by machine(), answers
 * for Bluetooth, brightness, outputs, theme, lock and sound. The fixture turns motion off and
 * routes the model's Wi-Fi, volume, mute and network-name callbacks into lists and counters the
 * tests inspect. makePage builds a page on the shared model and brings it on screen. Changes made
 * on the machine reach the page only after model.controls().refresh(), refreshOutputs() or a
 * model.setTick, so tests call one of these after editing the machine. Hint timers advance through
 * harness.scheduler, and snapshot renders the page on a background that matches the current
 * appearance.
 */
#include "../Design/ViewTesting.h"
#include "ModelHarness.h"
#include "NotchCore/Support/Format.h"
#include "NotchCore/System/SystemControls.h"
#include "NotchUI/Components/ControlTile.h"
#include "NotchUI/Components/MiniSlider.h"
#include "NotchUI/Components/SliderRow.h"
#include "NotchUI/Design/Metric.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Pages/ControlPage.h"
#include "QtPrinters.h"
#include "SampleTime.h"
#include "StatusStripInk.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace quillmere;
using test::now;
using namespace quillmere::test;
using Tile = ControlPage::Tile;

namespace {

// Builds an AudioOutput from an id, a UTF-8 name and the default flag, leaving the last field at
// 0.
AudioOutput output(std::uint32_t id, const char* name, bool isDefault) {
    return AudioOutput{id, QString::fromUtf8(name), isDefault, 0};
}

class ControlPageTest : public testing::Test {
protected:
    // Motion is set off before any page exists, and every handler only records its argument so
    // tests can compare the exact sequence of calls.
    ControlPageTest() {
        Appearance::shared().setSpeed(MotionSpeed::off);
        model.wifiHandler = [this](bool on) { wifi.append(on); };
        model.volumeHandler = [this](float level) { volumes.append(level); };
        model.muteHandler = [this](bool muted) { mutes.append(muted); };
        model.requestNetworkName = [this] { ++nameRequests; };
    }
    // Every tile present: Bluetooth ready, Wi-Fi hardware, two outputs, a lock.
    void fullMachine() {
        // These only change the machine; the model reads them when a page comes on screen or on
        // the next refresh.
        machine().access = BluetoothAccess::ready;
        machine().lockable = true;
        machine().display = 0.7f;
        machine().keyboard = 0.3f;
        machine().outputs = {output(1, "Built-in Speakers", true),
                             output(2, "Wireless Earbuds", false),
                             output(3, "Office Display", false)};
        model.setNetwork(
            {true, true, false, QStringLiteral("Home"), 2, QStringLiteral("wlan0"), true});
        // The last field, 12000 s (3 h 20 min), is the remaining time that the 3600 case in
        // PowerTintAndSubtitle shows as a subtitle.
        model.setPower(PowerInfo{76, false, false, std::nullopt, 3 * 3600 + 20 * 60});
        model.setVolume(VolumeInfo{0.55f, false, QStringLiteral("Speakers"), true});
    }
    // Dereferences harness.machine, so the harness must have created its machine before this is
    // called.
    FakeSystemBridge& machine() { return *harness.machine; }
    // Resizing happens before show so the first layout uses 470×230. Expanding the control page
    // plus processEvents puts the page on screen, which is what triggers the first read of the
    // machine (see ComingOnScreenReadsTheMachineAndTicksRefresh).
    std::unique_ptr<ControlPage> makePage() {
        auto page = std::make_unique<ControlPage>(
            model, &harness.scheduler, ControlPage::Panes{[this] { ++fullDiskPanes; }, {}});
        page->resize(470, 230);
        model.state().expand(NotchPage::control);
        page->show();
        QCoreApplication::processEvents();
        return page;
    }
    // A null widget fails the test, but ASSERT_TRUE in a helper only returns from the helper, so
    // the calling test goes on.
    static void click(QWidget* widget) {
        ASSERT_TRUE(widget);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }
    // Flushes pending events first so the snapshot shows the latest state, on a dark or light
    // background matching the appearance.
    void snapshot(ControlPage& page, const QString& name) {
        QCoreApplication::processEvents();
        EXPECT_TRUE(
            saveSnapshot(render(page, Appearance::shared().isDark() ? QColor(18, 18, 20)
                                                                    : QColor(246, 246, 248)),
                         name));
    }

    AppearanceReset appearance;
    // Declared before model, because model is a reference into the harness and members initialise
    // in declaration order.
    ModelHarness harness{now};
    AppModel& model = harness.model;
    QList<bool> wifi, mutes;
    QList<float> volumes;
    int nameRequests = 0, fullDiskPanes = 0;
};

} // namespace

// One network-name request and a read of outputs and brightness happen on coming on screen; a tick
// half a second later reads 0.2 from the machine and the display row follows.
TEST_F(ControlPageTest, ComingOnScreenReadsTheMachineAndTicksRefresh) {
    fullMachine();
    auto page = makePage();
    EXPECT_TRUE(page->isOnScreen());
    EXPECT_EQ(nameRequests, 1);
    EXPECT_EQ(model.controls().outputs().size(), 3);
    EXPECT_EQ(model.controls().displayBrightness(), 0.7f);

    machine().display = 0.2f;
    model.setTick(now + 0.5);
    EXPECT_EQ(model.controls().displayBrightness(), 0.2f);
    ASSERT_TRUE(page->displayRow());
    EXPECT_DOUBLE_EQ(page->displayRow()->value(), 0.2f);
}

// With the machine left empty only five tiles are present, in this fixed order.
TEST_F(ControlPageTest, GridOrderSkipsMissingTiles) {
    auto page = makePage();
    EXPECT_EQ(page->presentTiles(), (QList<Tile>{Tile::wifi, Tile::focus, Tile::caffeine,
                                                 Tile::theme, Tile::displaySleep}));
    model.modifyNetwork([](NetworkInfo& n) { n.hasWiFi = false; });
    // With Wi-Fi gone, the remaining tiles close up, so Focus sits at the left padding.
    EXPECT_EQ(page->presentTiles().first(), Tile::focus) << "Focus takes the first cell";
    EXPECT_EQ(page->tile(Tile::focus)->geometry().left(), int(std::lround(Metric::hPad())));
    EXPECT_EQ(page->tile(Tile::bluetooth), nullptr);
    EXPECT_EQ(page->displayRow(), nullptr);

    fullMachine();
    // Both refreshes are needed: refresh() reads Bluetooth, lock and brightness, while the outputs
    // have their own refresh.
    model.controls().refresh();
    model.controls().refreshOutputs();
    // Wi-Fi comes back and Bluetooth, output and lock join the first five, giving 8.
    EXPECT_EQ(page->presentTiles().size(), 8);
    // The fifth tile starts the second row.
    EXPECT_GT(page->tile(Tile::output)->geometry().top(),
              page->tile(Tile::bluetooth)->geometry().top());
}

// Twenty percent on battery is tinted danger and 21 is not, so the threshold lies between them.
// Charging is tinted success even at 5%. A time-to-full of 0 adds nothing to the subtitle, while
// 5400 s adds it. No battery at all gives neither a tint nor a subtitle.
TEST_F(ControlPageTest, PowerTintAndSubtitle) {
    auto page = makePage();
    const struct {
        std::optional<PowerInfo> power;
        std::optional<QColor> tint;
        std::optional<QString> subtitle;
    } cases[] = {
        {PowerInfo{20, false, false, std::nullopt, std::nullopt}, Palette::danger(), "От батареи"},
        {PowerInfo{21, false, false, std::nullopt, std::nullopt}, Palette::textPrimary(),
         "От батареи"},
        {PowerInfo{5, true, true, std::nullopt, std::nullopt}, Palette::success(), "Заряжается"},
        {PowerInfo{5, true, true, 0.0, std::nullopt}, Palette::success(), "Заряжается"},
        {PowerInfo{5, true, true, 5400.0, std::nullopt}, Palette::success(),
         "Заряжается · до полного " + Format::duration(5400)},
        {PowerInfo{10, false, true, std::nullopt, std::nullopt}, Palette::textPrimary(), "От сети"},
        {PowerInfo{50, false, false, std::nullopt, 3600.0}, Palette::textPrimary(),
         "Осталось " + Format::duration(3600)},
        {std::nullopt, std::nullopt, std::nullopt}, // no battery: no battery part
    };
    for (const auto& c : cases) {
        model.setPower(c.power);
        // The -1 only labels failure messages for the no-battery case.
        const int percent = c.power ? c.power->percent : -1;
        EXPECT_EQ(page->powerTint(), c.tint) << percent;
        EXPECT_EQ(page->powerSubtitle(), c.subtitle) << percent;
    }
}

// A desktop: the strip shows the network alone, from the start and once a battery is gone.
TEST_F(ControlPageTest, WithoutABatteryTheStripShowsTheNetworkAlone) {
    // The network is set before the page exists, so the strip starts with the network only.
    model.setNetwork({true, true, false, QStringLiteral("Home"), 2, QStringLiteral("wlan0"), true});
    auto page = makePage();
    EXPECT_EQ(model.power(), std::nullopt) << "nothing reported yet";
    EXPECT_EQ(batteryPartInk(*page), 0) << "no symbol, percent or subtitle";
    snapshot(*page, QStringLiteral("control-page-no-battery"));

    model.setPower(PowerInfo{100, false, false, std::nullopt, std::nullopt});
    EXPECT_GT(batteryPartInk(*page), 0) << "a battery shows on the left";
    model.setPower(std::nullopt);
    EXPECT_EQ(batteryPartInk(*page), 0) << "and goes with the battery";
}

// Hints last 4 s. "first" is shown at t=0 and "second" at t=2; at t=4 the first timer finds other
// text and leaves it, and at t=6 the second timer clears it. Then "same" is shown at t=0 and again
// at t=3; at t=4 the first timer finds the same text and clears it, though the latest showing is
// only 1 s old.
TEST_F(ControlPageTest, HintsLast4SecondsAndOnlyTheirOwnTimerClearsThem) {
    auto page = makePage();
    page->showHint(QStringLiteral("first"));
    harness.scheduler.advance(2);
    page->showHint(QStringLiteral("second"));
    harness.scheduler.advance(2);
    EXPECT_EQ(page->hint(), QStringLiteral("second")) << "the first timer leaves a newer hint";
    harness.scheduler.advance(2);
    EXPECT_EQ(page->hint(), std::nullopt);

    page->showHint(QStringLiteral("same"));
    harness.scheduler.advance(3);
    page->showHint(QStringLiteral("same"));
    harness.scheduler.advance(1);
    EXPECT_EQ(page->hint(), std::nullopt) << "the first timer finds its own text";
}

TEST_F(ControlPageTest, RefusedActionsShowTheirHints) {
    fullMachine();
    auto page = makePage();
    // From here the machine refuses every request, so each click below must end in that tile's
    // refusal hint.
    machine().accepts = false;
    const struct {
        Tile tile;
        const char* hint;
    } cases[] = {
        {Tile::theme, "Рабочий стол не дал сменить тему"},
        {Tile::displaySleep, "Система не дала погасить экран"},
        {Tile::lock, "Система не дала заблокировать экран"},
        {Tile::caffeine, "Сеанс не дал запретить сон экрана"},
    };
    for (const auto& c : cases) {
        click(page->tile(c.tile));
        EXPECT_EQ(page->hint(), QString::fromUtf8(c.hint));
    }
    EXPECT_FALSE(page->tile(Tile::caffeine)->isOn()) << "a refused keep-awake stays off";
    // Shows a hint and lets 5 s pass so it expires, so a null hint after the Bluetooth click means
    // that click showed none.
    page->showHint(QStringLiteral("x"));
    harness.scheduler.advance(5);
    click(page->tile(Tile::bluetooth));
    EXPECT_EQ(page->hint(), std::nullopt) << "Bluetooth shows no hint";
}

TEST_F(ControlPageTest, TilesActThroughTheModel) {
    fullMachine();
    auto page = makePage();
    // The click asks the handler for the opposite of the current Wi-Fi state; after fullMachine
    // that is false.
    click(page->tile(Tile::wifi));
    EXPECT_EQ(wifi, QList<bool>{false});
    click(page->tile(Tile::caffeine));
    EXPECT_TRUE(machine().caffeine);
    EXPECT_TRUE(page->tile(Tile::caffeine)->isOn());
    click(page->tile(Tile::bluetooth));
    EXPECT_TRUE(model.controls().isBluetoothOn());
    EXPECT_TRUE(page->tile(Tile::bluetooth)->isOn());
    EXPECT_EQ(page->tile(Tile::bluetooth)->tint(), Palette::info());
}

TEST_F(ControlPageTest, BluetoothTileByAccess) {
    auto page = makePage();
    // Each access state is set on the machine and read by refresh() before the click that depends
    // on it.
    machine().access = BluetoothAccess::needsPermission;
    model.controls().refresh();
    click(page->tile(Tile::bluetooth));
    EXPECT_EQ(machine().accessRequests, 1);
    EXPECT_FALSE(page->tile(Tile::bluetooth)->isOn());
    EXPECT_EQ(page->hint(), QStringLiteral("Разрешите доступ — и плитка заработает"));

    machine().access = BluetoothAccess::denied;
    model.controls().refresh();
    click(page->tile(Tile::bluetooth));
    EXPECT_EQ(page->hint(), QStringLiteral("Bluetooth закрыт в настройках приватности"));
    EXPECT_FALSE(machine().bluetooth);

    machine().access = BluetoothAccess::ready;
    model.controls().refresh();
    click(page->tile(Tile::bluetooth));
    EXPECT_TRUE(machine().bluetooth);
}

TEST_F(ControlPageTest, OutputTileCyclesFromTheCurrentDefault) {
    fullMachine();
    auto page = makePage();
    // The default is output 1, and each click moves to the next one after the last selected,
    // wrapping from 3 back to 1.
    for (const std::uint32_t expected : {2u, 3u, 1u}) {
        click(page->tile(Tile::output));
        EXPECT_EQ(machine().selected.back(), expected);
    }
    EXPECT_EQ(page->tile(Tile::output)->toolTip(), QStringLiteral("Built-in Speakers"));

    // With no output marked default, the first entry counts as current.
    machine().outputs = {output(5, "A", false), output(6, "B", false)};
    model.controls().refreshOutputs();
    EXPECT_EQ(page->currentOutput()->id, 5u) << "no default: the first entry";
    click(page->tile(Tile::output));
    EXPECT_EQ(machine().selected.back(), 6u);
}

TEST_F(ControlPageTest, FocusTileByTheModelsAnswer) {
    auto page = makePage();
    // No handler: no shortcuts.
    click(page->tile(Tile::focus));
    EXPECT_EQ(page->hint(),
              QStringLiteral("Нужны быстрые команды фокуса — они ставятся в настройках"));

    model.focusToggleHandler = [](bool) { return true; };
    model.setFocus({true, QStringLiteral("Работа"), QStringLiteral("moon.fill")});
    EXPECT_EQ(page->tile(Tile::focus)->title(), QStringLiteral("Работа"));
    EXPECT_TRUE(page->tile(Tile::focus)->isOn());
    // Lets the earlier hint expire so that a null hint after the next click comes from that click.
    harness.scheduler.advance(5);
    click(page->tile(Tile::focus)); // switched(false), only-in-the-notch off
    EXPECT_EQ(page->hint(), std::nullopt);
    model.modifyNotificationPreferences([](NotificationPreferences& p) { p.onlyInNotch = true; });
    click(page->tile(Tile::focus));
    EXPECT_EQ(page->hint(), QStringLiteral("Фокус снят — системные баннеры вернулись"));

    // Once focus is unavailable, the tile's title changes and a click opens the full-disk pane
    // through the first Panes callback.
    model.setIsFocusAvailable(false);
    EXPECT_EQ(page->tile(Tile::focus)->title(), QStringLiteral("Нет доступа"));
    click(page->tile(Tile::focus));
    EXPECT_EQ(fullDiskPanes, 1);
}

TEST_F(ControlPageTest, VolumeDragShowsAndReleaseSetsOnce) {
    fullMachine();
    model.modifyVolume([](VolumeInfo& v) { v.isMuted = true; });
    auto page = makePage();
    MiniSlider* slider = page->volumeRow()->slider();
    const int y = slider->height() / 2;
    // A press at a quarter and a move to half the width set the level to about 0.5 in the model
    // only; the volume handler waits for the release.
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(slider->width() / 4, y));
    QTest::mouseMove(slider, QPoint(slider->width() / 2, y));
    EXPECT_NEAR(model.volume().level, 0.5, 0.02);
    EXPECT_EQ(page->volumeRow()->percentText(),
              QStringLiteral("%1%").arg(std::lround(model.volume().level * 100)));
    EXPECT_TRUE(volumes.isEmpty()) << "the machine hears only the release";
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width() / 2, y));
    ASSERT_EQ(volumes.size(), 1);
    EXPECT_FALSE(model.volume().isMuted) << "a level above 0 unmutes";

    // After both clicks the mute handler has been called once, with true, since the release had
    // unmuted.
    click(page->volumeRow());
    QTest::mouseClick(page->volumeRow(), Qt::LeftButton, {},
                      page->volumeRow()->symbolRect().center().toPoint());
    EXPECT_EQ(mutes, QList<bool>{true});
}

TEST_F(ControlPageTest, BrightnessDragSendsEveryStepAndCommitsAtTheEnd) {
    fullMachine();
    auto page = makePage();
    MiniSlider* slider = page->displayRow()->slider();
    const int y = slider->height() / 2;
    // Unlike volume, brightness reaches the machine on every drag step.
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(slider->width() / 4, y));
    QTest::mouseMove(slider, QPoint(slider->width() / 2, y));
    EXPECT_NEAR(*machine().display, 0.5, 0.02);
    // A refresh during the drag must not pull the machine's 0.9 into the model while the slider is
    // held.
    machine().display = 0.9f;
    model.controls().refresh();
    EXPECT_NEAR(*model.controls().displayBrightness(), 0.5, 0.02) << "held while dragging";
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width() / 2, y));
    // Set again after the release, so that the refresh that follows shows the model reading the
    // machine once more.
    machine().display = 0.9f;
    model.controls().refresh();
    EXPECT_EQ(model.controls().displayBrightness(), 0.9f) << "the release ended the hold";
}

TEST_F(ControlPageTest, TheThemeTileIsLitForADarkPreference) {
    // A new page is built on each pass after the machine's theme is refreshed, so the tile starts
    // from the machine's preference.
    for (const bool dark : {false, true}) {
        machine().dark = dark;
        model.controls().refresh();
        auto page = makePage();
        EXPECT_EQ(page->tile(Tile::theme)->isOn(), dark);
        click(page->tile(Tile::theme));
        EXPECT_EQ(page->tile(Tile::theme)->isOn(), !dark) << "follows the switch at once";
    }
}

TEST_F(ControlPageTest, WhileTheSoundServerIsGoneTheVolumeRowAndTheOutputTileSetNothing) {
    fullMachine();
    auto page = makePage();
    // The machine drops the server, and the model gets a level with canControl false, as the
    // volume service reports it.
    machine().soundServer = false;
    // As the volume service reports a lost server: the last level, not controllable.
    model.setVolume(VolumeInfo{0.55f, false, QString(), false});
    model.setTick(now + 0.5);

    EXPECT_FALSE(page->volumeRow()->isEnabled());
    MiniSlider* slider = page->volumeRow()->slider();
    // At 63% of the width this click would change the level if the row were enabled; the level
    // must stay at 0.55.
    QTest::mouseClick(slider, Qt::LeftButton, {},
                      QPoint(slider->width() * 63 / 100, slider->height() / 2));
    click(page->volumeRow());
    EXPECT_TRUE(volumes.isEmpty());
    EXPECT_TRUE(mutes.isEmpty());
    EXPECT_FLOAT_EQ(model.volume().level, 0.55f);

    ControlTile* tile = page->tile(Tile::output);
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->title(), QStringLiteral("Нет звука"));
    EXPECT_EQ(tile->symbol(), QStringLiteral("speaker.slash.fill"));
    EXPECT_EQ(tile->toolTip(), QStringLiteral("Звуковой сервер не отвечает"));
    click(tile);
    EXPECT_TRUE(machine().selected.empty());
    snapshot(*page, QStringLiteral("control-page-no-sound"));

    machine().soundServer = true;
    machine().outputs = {output(4, "Headphones", true), output(5, "Office Display", false)};
    // The next tick sees the server back and reads the output list again, making Headphones the
    // current output.
    model.setTick(now + 1);
    EXPECT_EQ(page->tile(Tile::output)->title(), page->currentOutput()->shortName());
    EXPECT_EQ(page->currentOutput()->id, 4u) << "the list is read again when the server is back";
    click(page->tile(Tile::output));
    EXPECT_EQ(machine().selected, std::vector<std::uint32_t>{5});
}

// Three pages are snapshotted: the default appearance with and without a hint, then a light system
// theme. Last comes a machine with no Bluetooth, lock, brightness or outputs, on a wired network
// with the volume not controllable.
TEST_F(ControlPageTest, Snapshots) {
    fullMachine();
    {
        auto page = makePage();
        snapshot(*page, QStringLiteral("control-page-dark"));
        page->showHint(QStringLiteral("Система не дала погасить экран"));
        snapshot(*page, QStringLiteral("control-page-hint"));
    }
    Appearance::shared().setTheme(NotchTheme::system);
    Appearance::shared().setSystemIsDark(false);
    {
        auto page = makePage();
        snapshot(*page, QStringLiteral("control-page-light"));
    }
    // Restores the black theme and a dark system, so the minimal snapshot is rendered dark like
    // the first.
    Appearance::shared().setTheme(NotchTheme::black);
    Appearance::shared().setSystemIsDark(true);
    machine().access = BluetoothAccess::unavailable;
    machine().lockable = false;
    machine().display.reset();
    machine().keyboard.reset();
    machine().outputs.clear();
    model.modifyNetwork([](NetworkInfo& n) {
        n.hasWiFi = false;
        n.isWired = true;
    });
    model.modifyVolume([](VolumeInfo& v) { v.canControl = false; });
    // The page is built before the refreshes, so the minimal layout comes from tiles dropping out
    // of a page already on screen.
    auto page = makePage();
    model.controls().refresh();
    model.controls().refreshOutputs();
    EXPECT_FALSE(page->volumeRow()->isEnabled());
    snapshot(*page, QStringLiteral("control-page-minimal"));
}
