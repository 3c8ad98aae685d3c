/*
 * Gives the settings tests a shared fixture: SettingsFixture builds preferences over an in-memory
 * store and fills every SettingsActions callback with one that appends a word to `calls`. It
 * points SettingsEnvironment at the harness defaults, the fake login item and recorders for sounds
 * and opened links. Tests read `calls`, `played` and `opened` to see what a view asked for, and
 * steer the login item through `login.state` and `login.failure`. waitFor pumps the Qt event loop
 * for tests whose work finishes later.
 */
#pragma once

// Shared by the settings window tests: a model and preferences in memory, recorded actions and a
// fake machine for the window.
#include "../Design/ViewTesting.h"
#include "ModelHarness.h"
#include "NotchCore/Settings/Preferences.h"
#include "NotchUI/Settings/SettingsView.h"
#include "NotchUI/Settings/SettingsWindowController.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace quillmere::test {

// A login item that records what it is asked.
class FakeLoginService : public LaunchAtLogin::Service {
public:
    // Reports `state`, which a test may set directly and which registerItem and unregisterItem
    // change only when no failure is set.
    LaunchAtLogin::Status status() const override { return state; }
    std::optional<QString> registerItem() override {
        // Counted before the failure check, so failed attempts count too; a test can then tell
        // that adopting a state registered nothing.
        ++registers;
        // A set `failure` is handed back as the error text and leaves `state` as it was.
        if (failure) {
            return failure;
        }
        state = LaunchAtLogin::Status::enabled;
        return std::nullopt;
    }
    std::optional<QString> unregisterItem() override {
        if (failure) {
            return failure;
        }
        state = LaunchAtLogin::Status::notRegistered;
        return std::nullopt;
    }
    bool openSettings() override { return false; }

    LaunchAtLogin::Status state = LaunchAtLogin::Status::notRegistered;
    std::optional<QString> failure;
    int registers = 0;
};

// Members are built in declaration order, so the harness and preferenceStore exist before
// `preferences`. The constructor's lambdas capture `this`, so the fixture must outlive every view
// built from it.
struct SettingsFixture {
    SettingsFixture() {
        preferences.onLaunchAtLoginChange = [this](bool on) {
            // Goes through the same context that `environment.loginItem` returns, so preferences
            // and the view see one login item.
            return LaunchAtLogin::set(on, {true, &login});
        };
        actions.showStandby = [this] { calls << QStringLiteral("standby"); };
        actions.restart = [this] { calls << QStringLiteral("restart"); };
        actions.openSetup = [this] { calls << QStringLiteral("setup"); };
        actions.openFullDiskAccess = [this] { calls << QStringLiteral("access"); };
        actions.installFocusShortcuts = [this] { calls << QStringLiteral("install"); };
        environment.defaults = &harness.defaults;
        environment.loginItem = [this] { return LaunchAtLogin::Context{true, &login}; };
        // A copy: the probe may run after the fixture is gone.
        environment.availability = [rows = rows] { return rows; };
        environment.playSound = [this](NotificationSound sound) { played << sound; };
        // A fixed value, so anything the view shows from it is the same on every run.
        environment.modelBytes = [] { return std::uint64_t{670'000'000}; };
        environment.openUrl = [this](const QUrl& url) { opened << url; };
        environment.shortVersion = QStringLiteral("1.4.2");
        environment.build = QStringLiteral("57");
    }

    std::unique_ptr<SettingsView> view(SettingsTab tab) {
        // Each call builds a new view over the same model, preferences, actions and environment,
        // so views made one after another share stored state and recorders.
        auto view =
            std::make_unique<SettingsView>(harness.model, preferences, actions, environment, tab);
        // A fixed size keeps layouts and rendered pictures independent of the screen.
        view->resize(660, 900);
        return view;
    }

    // Declared first, so it is constructed before and destroyed after every other member.
    AppearanceReset look;
    ModelHarness harness{1000};
    MemoryDefaultsStore preferenceStore;
    Preferences preferences{preferenceStore};
    FakeLoginService login;
    SettingsActions actions;
    SettingsEnvironment environment;
    // The availability probe copied this list when the constructor ran, so later edits by a test
    // do not reach it.
    QList<PrivateAPI::Row> rows{{QStringLiteral("Яркость экрана"), true},
                                {QStringLiteral("Подсветка клавиатуры"), false},
                                {QStringLiteral("Bluetooth"), true},
                                {QStringLiteral("Блокировка экрана"), true}};
    QStringList calls;
    QList<NotificationSound> played;
    QList<QUrl> opened;
};

// Runs the event loop until `done` holds, for at most 20 s.
template <typename Done> bool waitFor(Done done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        // Gives up once more than 20000 ms have passed; the clock is only checked between passes,
        // so the wait can run slightly over.
        if (timer.elapsed() > 20000) {
            return false;
        }
        // Handles events for up to 20 ms, then sleeps 2 ms so work on other threads can progress.
        // A condition already true returns at once without touching the loop.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

} // namespace quillmere::test
