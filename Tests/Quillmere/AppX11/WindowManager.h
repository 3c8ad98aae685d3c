#pragma once

// A real window manager on the test's display for as long as the object lives: openbox with a
// throw-away home and settings folder, so that nothing of the machine's configuration counts.
// It ends with its test, and with the test program should that die first; the root's properties
// it leaves behind and the keyboard focus are put back as they were before it.
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <xcb/xcb.h>

namespace quillmere::test {

class WindowManager {
public:
    // Starts it and waits until it manages the screen and focuses the windows mapped on it.
    WindowManager();
    // Ends it and waits until the screen has none again.
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    bool isRunning() const { return running_; }
    // Stops the manager where it is, as a busy one that answers nothing for a while, and lets it
    // go on: what happens meanwhile is the programs' own doing.
    void pause();
    void resume();
    const QString& error() const { return error_; }

private:
    QTemporaryDir home_;
    QProcess process_;
    QList<xcb_atom_t> rootBefore_;
    xcb_window_t focusBefore_ = XCB_NONE;
    bool recorded_ = false;
    bool running_ = false;
    QString error_;
};

} // namespace quillmere::test
