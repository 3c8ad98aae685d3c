// The real program's standby screen, opened from the menu under a window manager (openbox), has
// the keyboard focus while it shows and gives it back to the window that had it; when that window
// is gone by the time the standby screen ends, the keyboard is where the system put it, never on
// the root window or a window of the program, and the window manager gives it to the window left.
#include "Pump.h"
#include "StandbyWalkFixture.h"
#include "XDesktop.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// A window of another program on the desktop, which the window manager manages and focuses.
class OtherWindow {
public:
    explicit OtherWindow(QRect frame) : connection_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(connection_)) {
            return;
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        root_ = screen->root;
        id_ = xcb_generate_id(connection_);
        const uint32_t values[] = {screen->white_pixel};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, id_, root_, qint16(frame.x()),
                          qint16(frame.y()), quint16(frame.width()), quint16(frame.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL,
                          values);
        const char title[] = "another program";
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, id_, XCB_ATOM_WM_NAME,
                            XCB_ATOM_STRING, 8, sizeof(title) - 1, title);
        xcb_map_window(connection_, id_);
        xcb_flush(connection_);
    }
    ~OtherWindow() {
        close();
        xcb_disconnect(connection_);
    }
    OtherWindow(const OtherWindow&) = delete;
    OtherWindow& operator=(const OtherWindow&) = delete;

    xcb_window_t id() const { return id_; }
    // The program ends the window: it is destroyed.
    void close() {
        if (id_ != XCB_NONE) {
            xcb_destroy_window(connection_, id_);
            std::free(
                xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
            id_ = XCB_NONE;
        }
    }
    xcb_window_t root() const { return root_; }

private:
    xcb_connection_t* connection_;
    xcb_window_t root_ = XCB_NONE;
    xcb_window_t id_ = XCB_NONE;
};

class FocusBackAppX11 : public StandbyWalkFixture {
protected:
    // Opens the standby screen from the menu of the closed notch.
    void openStandbyFromClosed() {
        desktop.moveTo(away());
        ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, menuTimeout));
        ASSERT_NO_FATAL_FAILURE(openStandby());
    }
    // Ends the standby screen with a key.
    void endStandby() {
        pumpFor(300);
        desktop.key(0xffe1); // Shift
        ASSERT_TRUE(pumpUntil([&] { return !standby().has_value(); }, menuTimeout))
            << "the key leaves the standby screen up\n"
            << app->output().toStdString();
        // The focus as it stays.
        pumpFor(1000);
    }
};

// The test's window manager is ready once it is said to run: a window mapped at once is focused.
TEST(FocusBackWindowManager, FocusesAWindowMappedAsSoonAsItRuns) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs an X display";
    XDesktop desktop;
    WindowManager manager;
    ASSERT_TRUE(manager.isRunning()) << manager.error().toStdString();
    OtherWindow window(QRect(100, 300, 400, 300));
    EXPECT_TRUE(pumpUntil([&] { return desktop.focus() == window.id(); }, 20000))
        << "the window manager does not focus a new window";
}

TEST_F(FocusBackAppX11, AGoneWindowsKeyboardIsNotLeftOnTheRootWindow) {
    ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, startTimeout)) << app->output().toStdString();
    notchId = notchWindow()->id;

    // Two windows of another program; the later one has the keyboard.
    OtherWindow behind(QRect(100, 300, 400, 300));
    ASSERT_TRUE(pumpUntil([&] { return desktop.focus() == behind.id(); }, menuTimeout))
        << "the window manager does not focus a new window";
    auto front = std::make_unique<OtherWindow>(QRect(600, 300, 400, 300));
    ASSERT_TRUE(pumpUntil([&] { return desktop.focus() == front->id(); }, menuTimeout));
    const xcb_window_t root = behind.root();

    // The keyboard goes back to the window that had it.
    ASSERT_NO_FATAL_FAILURE(openStandbyFromClosed());
    ASSERT_NO_FATAL_FAILURE(endStandby());
    EXPECT_EQ(desktop.focus(), front->id()) << "the focus did not come back";

    // The window with the keyboard goes while the screen shows; the window manager is busy as the
    // screen ends, so the keyboard stays where the system put it, on none of the program's
    // windows.
    ASSERT_NO_FATAL_FAILURE(openStandbyFromClosed());
    const xcb_window_t screen = standby()->id;
    const xcb_window_t shield = desktop.focus();
    front.reset();
    manager->pause();
    ASSERT_NO_FATAL_FAILURE(endStandby());
    const xcb_window_t left = desktop.focus();
    manager->resume();
    EXPECT_NE(left, root) << "the keyboard is left on the root window";
    EXPECT_TRUE(left != screen && left != notchId && left != shield)
        << "the keyboard is given to " << left;
    // The window manager, once it goes on, gives it to the window left.
    EXPECT_TRUE(pumpUntil([&] { return desktop.focus() == behind.id(); }, menuTimeout))
        << "the keyboard is " << desktop.focus() << "'s, not the window left's";
    ASSERT_TRUE(app->isRunning()) << app->output().toStdString();
    const QStringList unexpected = output.unexpected(app->output());
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(QLatin1Char('\n')).toStdString();
}

} // namespace
