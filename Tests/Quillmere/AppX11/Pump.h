#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

namespace quillmere::test {

// How long the program may take to start and show its window, and a D-Bus call to answer.
inline constexpr int startTimeout = 30000;
inline constexpr int callTimeout = 10000;

// Runs the test's own event loop until `done` holds or the time is up; the program under test
// runs beside it on the real clock, so every wait is generous. The answer is the one that ended
// the wait: asked again, a condition read off the screen may already read otherwise (a frame
// grabbed mid-paint on a busy machine).
//
// Many conditions read the screen through the X server, which costs the test and the server
// CPU at every look: after the first second a wait looks 25 times a second rather than a
// hundred, so that a wait of a minute (for the idle screen) does not take a core's tenth.
inline bool pumpUntil(const std::function<bool()>& done, int milliseconds = 10000) {
    QElapsedTimer timer;
    timer.start();
    bool met = done();
    while (!met && timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(timer.elapsed() < 1000 ? 5 : 40);
        met = done();
    }
    return met;
}

inline void pumpFor(int milliseconds) {
    pumpUntil([] { return false; }, milliseconds);
}

} // namespace quillmere::test
