// The settings and quit keys that the notch's menu shows beside its items (Ctrl+, and Ctrl+Q),
// typed on the keyboard of the test's display under a window manager (openbox) wherever the real
// program has the keyboard: over its open menu, over the open panel under the pointer, in the
// welcome window and in the settings window. Ctrl+, opens the settings; Ctrl+Q ends the program
// as the menu's quit item does, with success.
#include "Pump.h"
#include "WalkFixture.h"
#include "XDesktop.h"
#include "XTestKeyboard.h"

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

constexpr quint32 controlKey = 0xffe3;
constexpr quint32 commaKey = 0x2c;
constexpr quint32 qKey = 0x71;

enum class Place { menu, panel, welcome, settings };

std::string name(Place place) {
    switch (place) {
    case Place::menu:
        return "Menu";
    case Place::panel:
        return "Panel";
    case Place::welcome:
        return "Welcome";
    case Place::settings:
        return "Settings";
    }
    return "Unknown";
}

class MenuKeysAppX11 : public WalkFixture, public ::testing::WithParamInterface<Place> {
protected:
    bool managed() const override { return true; }

    std::optional<XDesktop::Window> settingsWindow() {
        return windowWhere([&](const XDesktop::Window& one) {
            return one.id != notchId && one.frame.width() >= 620 && one.frame.height() >= 420;
        });
    }
    std::optional<XDesktop::Window> welcomeWindow() {
        return windowWhere([&](const XDesktop::Window& one) {
            return one.id != notchId && one.frame.width() < 620 && one.frame.height() >= 600;
        });
    }
    std::optional<XDesktop::Window> menu() {
        return windowWhere([&](const XDesktop::Window& one) {
            return one.id != notchId && one.frame.width() >= 150 && one.frame.width() < 560 &&
                   one.frame.height() >= 200;
        });
    }

    // Opens a window from the menu and waits until it has the keyboard, the pointer resting on
    // it (away from the notch, whose open panel takes keys of its own).
    void openWindow(int AppMenuRows::*row,
                    const std::function<std::optional<XDesktop::Window>()>& window) {
        desktop.moveTo(notchCentre());
        pumpFor(300);
        ASSERT_NO_FATAL_FAILURE(chooseFromMenu(row));
        ASSERT_TRUE(pumpUntil([&] { return window().has_value(); }, menuTimeout))
            << "the window does not open\n"
            << app->output().toStdString();
        desktop.moveTo(window()->frame.center());
        ASSERT_TRUE(pumpUntil(
            [&] {
                const auto shown = window();
                return shown && desktop.focus() == shown->id && isClosed();
            },
            menuTimeout))
            << "the window does not get the keyboard";
    }

    // Brings the keyboard to `place`.
    void reach(Place place) {
        switch (place) {
        case Place::menu: {
            desktop.moveTo(notchCentre());
            pumpFor(300);
            desktop.click(3);
            ASSERT_TRUE(pumpUntil(
                [&] {
                    const auto shown = menu();
                    return shown && AppMenuRows::read(imageOf(*shown)).has_value();
                },
                menuTimeout))
                << "no menu";
            break;
        }
        case Place::panel:
            desktop.moveTo(notchCentre());
            ASSERT_TRUE(pumpUntil([&] { return isOpen(); }, menuTimeout)) << "hover opens it";
            desktop.moveTo(notchOnScreen()->center());
            // The open panel holds its keys while the pointer rests on it.
            ASSERT_TRUE(app->waitForOutput("Клавиши панели: занято", menuTimeout))
                << app->output().toStdString();
            pumpFor(300);
            break;
        case Place::welcome:
            ASSERT_NO_FATAL_FAILURE(
                openWindow(&AppMenuRows::setup, [this] { return welcomeWindow(); }));
            break;
        case Place::settings:
            ASSERT_NO_FATAL_FAILURE(
                openWindow(&AppMenuRows::settings, [this] { return settingsWindow(); }));
            break;
        }
    }

    void SetUp() override {
        WalkFixture::SetUp();
        ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, startTimeout))
            << app->output().toStdString();
        notchId = notchWindow()->id;
    }

    XTestKeyboard keyboard;
};

class SettingsKeyAppX11 : public MenuKeysAppX11 {};
class QuitKeyAppX11 : public MenuKeysAppX11 {};

TEST_P(SettingsKeyAppX11, OpensTheSettings) {
    ASSERT_NO_FATAL_FAILURE(reach(GetParam()));
    ASSERT_FALSE(settingsWindow().has_value());
    keyboard.tap(commaKey, {controlKey});
    EXPECT_TRUE(pumpUntil([&] { return settingsWindow().has_value(); }, menuTimeout))
        << "Ctrl+, leaves the settings closed\n"
        << app->output().toStdString();
    if (GetParam() == Place::menu) {
        EXPECT_TRUE(pumpUntil([&] { return !menu().has_value(); }, menuTimeout))
            << "the menu stays open";
    }
    ASSERT_TRUE(app->isRunning());
    const QStringList unexpected = output.unexpected(app->output());
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(QLatin1Char('\n')).toStdString();
}

TEST_P(QuitKeyAppX11, EndsTheProgram) {
    ASSERT_NO_FATAL_FAILURE(reach(GetParam()));
    keyboard.tap(qKey, {controlKey});
    ASSERT_TRUE(app->waitForExit(menuTimeout)) << "Ctrl+Q leaves the program running\n"
                                               << app->output().toStdString();
    EXPECT_TRUE(app->exitedNormally());
    EXPECT_EQ(app->exitCode(), 0) << app->output().toStdString();
    const QStringList unexpected = output.unexpected(app->output());
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(QLatin1Char('\n')).toStdString();
}

const auto placeName = [](const ::testing::TestParamInfo<Place>& info) { return name(info.param); };

INSTANTIATE_TEST_SUITE_P(WhereTheProgramHasTheKeyboard, SettingsKeyAppX11,
                         ::testing::Values(Place::menu, Place::panel, Place::welcome), placeName);
INSTANTIATE_TEST_SUITE_P(WhereTheProgramHasTheKeyboard, QuitKeyAppX11,
                         ::testing::Values(Place::menu, Place::panel, Place::welcome,
                                           Place::settings),
                         placeName);

} // namespace
