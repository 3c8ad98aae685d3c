#pragma once

// An X server of the test's own, of a given screen size, for a test that needs another screen than
// the one the suite runs on. The test program's display variable names it while it lives, so that
// everything made after it (the program, the window manager, the test's own connections) meets it.
#include <QByteArray>
#include <QProcess>
#include <QSize>

namespace quillmere::test {

class PrivateDisplay {
public:
    explicit PrivateDisplay(QSize size);
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    bool isRunning() const { return !display_.isEmpty(); }
    // Ends the server, as the end of a session does; the display variable still names it.
    void stop();

private:
    QByteArray previousDisplay_;
    QByteArray display_;
    QProcess server_;
};

} // namespace quillmere::test
