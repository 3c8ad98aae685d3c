// An X server of two classic screens, named by its second (":N.1"), as a user may start the
// program on it: Qt puts the windows there, and every connection of ours must look at that
// screen's root too, not at the first screen's. Each case is a child process, since the
// application's own connection is opened for the display it starts on.
#include "NotchCore/Geometry/X11StrutWatcher.h"
#include "NotchCore/System/HotKeyCenter.h"
#include "NotchCore/System/HotKeyCombo.h"
#include "NotchCore/System/X11Connection.h"
#include "NotchCore/System/XcbHotKeyGrabber.h"
#include "NotchUI/X11/X11WindowHints.h"
#include "NotchUI/X11/X11WindowManager.h"
#include "X11DesktopStandIns.h"
#include "XTestKeyboard.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <signal.h>
#include <sys/prctl.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

using namespace quillmere;
using namespace quillmere::test;

namespace {

const char* const screensCase = "QUILLMERE_TEST_SCREENS_CASE";

constexpr quint32 f5Sym = 0xffc2;
constexpr quint32 controlSym = 0xffe3;
constexpr quint32 activeWindow = 0x00c00042;

bool pumpUntil(const std::function<bool()>& done, int milliseconds = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return done();
}

// A panel on the first screen, keeping `height` pixels free at its top: what a program on the
// first screen reserves there, which the application on the second must not take for its own.
class FirstScreenPanel {
public:
    explicit FirstScreenPanel(int height) : connection_(xcb_connect(nullptr, nullptr)) {
        const xcb_window_t root = screenOf(connection_, 0)->root;
        const xcb_window_t window = xcb_generate_id(connection_);
        const uint32_t overrideRedirect = 1;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root, 0, 0, 1024,
                          quint16(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
        const uint32_t strut[] = {0, 0, uint32_t(height), 0, 0, 0, 0, 0, 0, 1023, 0, 0};
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window,
                            x11standins::internAtom(connection_, "_NET_WM_STRUT_PARTIAL"),
                            XCB_ATOM_CARDINAL, 32, 12, strut);
        xcb_map_window(connection_, window);
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    ~FirstScreenPanel() { xcb_disconnect(connection_); }

private:
    xcb_connection_t* connection_;
};

// What the child saw, as one line for the parent to compare.
std::string runCase(const QByteArray& name) {
    if (name == "hot key") {
        // A key typed where the user works: on the second screen, the pointer there.
        XTestKeyboard keyboard;
        XcbHotKeyGrabber grabber;
        HotKeyCenter center(grabber);
        int presses = 0;
        if (!center.registerKey(96, HotKeyCombo::control, [&] { ++presses; })) {
            return "refused";
        }
        keyboard.pointAt(400, 300);
        keyboard.tap(f5Sym, {controlSym});
        pumpUntil([&] { return presses > 0; });
        return "presses " + std::to_string(presses);
    }
    if (name == "work area") {
        FirstScreenPanel other(25);
        TopPanelStandIn panel(40, 0, 799);
        X11StrutWatcher watcher;
        std::string seen = "struts";
        for (const TopStrut& strut : watcher.struts()) {
            seen += " " + std::to_string(strut.height) + " " + std::to_string(strut.startX) + "-" +
                    std::to_string(strut.endX);
        }
        return seen;
    }
    if (name == "active window") {
        WindowManagerStandIn manager;
        manager.setActive(activeWindow);
        const auto active = X11WindowManager::activeWindow();
        return active ? "active " + std::to_string(*active) : "no active window";
    }
    if (name == "blur offered") {
        // A compositor that blurs on request names the property on its screen's root.
        x11standins::OwnConnection compositor;
        const xcb_atom_t blur =
            x11standins::internAtom(compositor.connection, "_KDE_NET_WM_BLUR_BEHIND_REGION");
        const uint32_t none = 0;
        xcb_change_property(compositor.connection, XCB_PROP_MODE_REPLACE, compositor.root, blur,
                            XCB_ATOM_CARDINAL, 32, 1, &none);
        compositor.sync();
        return X11WindowHints(nullptr).blurOffered() ? "blur offered" : "no blur";
    }
    return "no such case";
}

// Run as a child, this program is one case on the display it was given.
const bool ranAsChild = [] {
    if (!qEnvironmentVariableIsSet(screensCase)) {
        return false;
    }
    int argc = 1;
    char name[] = "screens";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    const std::string seen = runCase(qgetenv(screensCase));
    std::printf("%s\n", seen.c_str());
    std::fflush(stdout);
    std::_Exit(0);
}();

// An X server of the test's own with two screens of different sizes.
class TwoScreens : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new QProcess;
        server_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        server_->start(
            QStringLiteral("Xvfb"),
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
             QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-screen"),
             QStringLiteral("1"), QStringLiteral("800x600x24"), QStringLiteral("-nolisten"),
             QStringLiteral("tcp"), QStringLiteral("-noreset")});
        if (!server_->waitForStarted(30000)) {
            return;
        }
        QByteArray number;
        while (!number.contains('\n') && server_->waitForReadyRead(30000)) {
            number += server_->readAllStandardOutput();
        }
        if (!number.trimmed().isEmpty()) {
            display_ = ":" + QString::fromLatin1(number.trimmed());
        }
    }
    static void TearDownTestSuite() {
        server_->terminate();
        if (!server_->waitForFinished(10000)) {
            server_->kill();
            server_->waitForFinished(10000);
        }
        delete server_;
        server_ = nullptr;
    }

    // Runs `name` in a child on the server's second screen; what it saw, or why nothing.
    static std::string run(const char* name) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display_ + QStringLiteral(".1"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QString::fromLatin1(screensCase), QString::fromLatin1(name));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {});
        if (!child.waitForFinished(120000)) {
            child.kill();
            child.waitForFinished();
            return "no answer";
        }
        if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            return "ended with " + std::to_string(child.exitCode());
        }
        return child.readAllStandardOutput().trimmed().toStdString();
    }

    static inline QProcess* server_ = nullptr;
    static inline QString display_;
};

} // namespace

// What the program reads or takes on the display's root, each through its own connection: a
// hot key (the application's), the free work area (one of its own), the window manager's
// active window and the compositor's blur (the application's). On the first screen's root each
// saw nothing or another screen's.
TEST_F(TwoScreens, EveryConnectionWorksOnTheScreenTheDisplayNames) {
    ASSERT_FALSE(display_.isEmpty()) << "Xvfb did not start";
    const struct {
        const char* name;
        std::string seen;
    } rows[] = {
        {"hot key", "presses 1"},
        {"work area", "struts 40 0-799"},
        {"active window", "active " + std::to_string(activeWindow)},
        {"blur offered", "blur offered"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(run(row.name), row.seen);
    }
}
