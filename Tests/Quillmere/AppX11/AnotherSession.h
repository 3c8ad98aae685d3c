#pragma once

// A second start of the program in another session of the same user: the same home and data,
// a runtime folder of its own, so it cannot reach the first one's socket.
#include "AppProcess.h"
#include "Pump.h"
#include "ShortSocketFolder.h"
#include "XDesktop.h"

#include <QFile>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <optional>

namespace quillmere::test {

// The environment of that session; `runtime` is its runtime folder, kept by the caller.
inline QProcessEnvironment anotherSession(const AppProcess& first,
                                          const ShortSocketFolder& runtime) {
    QFile::setPermissions(runtime.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment other = first.environment();
    other.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    return other;
}

// Started from the desktop's autostart a refused start has no terminal: it says so in a window.
// Waits for that window; none when the start ended or showed nothing in time (`milliseconds`).
inline std::optional<XDesktop::Window> waitForTheRefusal(XDesktop& desktop, AppProcess& second,
                                                         int milliseconds = startTimeout) {
    std::optional<XDesktop::Window> alert;
    pumpUntil(
        [&] {
            for (const XDesktop::Window& one : desktop.windowsOf(second.pid())) {
                if (one.viewable) {
                    alert = one;
                }
            }
            return alert.has_value() || !second.isRunning();
        },
        milliseconds);
    return alert;
}

// Waits for the refusal's window, answers it with Return and waits for the start to end.
inline void answerTheRefusal(XDesktop& desktop, AppProcess& second) {
    constexpr quint32 returnKey = 0xff0d;
    const std::optional<XDesktop::Window> alert = waitForTheRefusal(desktop, second);
    ASSERT_TRUE(alert.has_value()) << "the second start showed nothing\n"
                                   << second.output().toStdString();
    desktop.moveTo(alert->frame.center());
    pumpFor(300);
    desktop.key(returnKey);
    ASSERT_TRUE(second.waitForExit(startTimeout)) << "the second start stays";
}

} // namespace quillmere::test
