#pragma once

// The real program, not started yet, on the test's X display and a session bus of its own: what
// the tests of its settings file and of its last writes set up before they start it.
#include "AppProcess.h"
#include "PrivateBus.h"
#include "ProgramWindows.h"
#include "Pump.h"
#include "XDesktop.h"

#include <gtest/gtest.h>

#include <optional>

namespace quillmere::test {

class ProgramOnPrivateBus {
public:
    ProgramOnPrivateBus() : app(bus.address()) {}

    // Whether the display and the bus are there; when not, which one is missing.
    ::testing::AssertionResult isReady() const {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            return ::testing::AssertionFailure() << "needs an X display";
        }
        if (!desktop.isConnected()) {
            return ::testing::AssertionFailure() << "no connection to the X display";
        }
        if (!bus.isRunning()) {
            return ::testing::AssertionFailure() << bus.error().toStdString();
        }
        return ::testing::AssertionSuccess();
    }

    // Before the start: a key of the user's in the settings file (the dark theme); the file.
    QString settingsWithATheme() {
        app.setSetting(QStringLiteral("appearance.theme"), QStringLiteral("dark"));
        return app.settingsFile();
    }

    // Waits for the started program's settings window; none when it did not show in time.
    std::optional<XDesktop::Window> waitForSettingsWindow() {
        std::optional<XDesktop::Window> window;
        pumpUntil(
            [&] {
                window = settingsWindowOf(desktop, app.pid());
                return window.has_value();
            },
            startTimeout);
        return window;
    }

    XDesktop desktop;
    PrivateBus bus;
    AppProcess app;
};

} // namespace quillmere::test
