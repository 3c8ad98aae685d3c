// The theme name from an X settings manager of the test's own on the test's X display.
#include "../SystemAppearance/XSettingsBlock.h"
#include "NotchCore/Support/X11Atom.h"
#include "NotchCore/System/XSettingsThemeName.h"
#include "QtPrinters.h"

#include <QSignalSpy>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace quillmere;
using quillmere::test::XSettingsBlock;

namespace {

// A settings manager: owns the screen's settings selection with a window holding the block.
class SettingsManager {
public:
    SettingsManager() {
        connection_ = xcb_connect(nullptr, &screenNumber_);
        if (xcb_connection_has_error(connection_)) {
            return;
        }
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        for (int i = 0; i < screenNumber_; ++i) {
            xcb_screen_next(&screens);
        }
        root_ = screens.data->root;
        selection_ = atom("_XSETTINGS_S" + QByteArray::number(screenNumber_));
        settings_ = atom("_XSETTINGS_SETTINGS");
    }
    ~SettingsManager() { xcb_disconnect(connection_); }

    bool isConnected() const { return xcb_connection_has_error(connection_) == 0; }

    // Takes the selection with a new window that holds `block`.
    void start(const QByteArray& block) {
        window_ = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root_, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        publish(block);
        xcb_set_selection_owner(connection_, window_, selection_, XCB_CURRENT_TIME);
        roundTrip();
    }
    void publish(const QByteArray& block) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, settings_, settings_, 8,
                            quint32(block.size()), block.constData());
        roundTrip();
    }
    void stop() {
        xcb_destroy_window(connection_, window_);
        roundTrip();
    }

private:
    xcb_atom_t atom(const QByteArray& name) { return internX11Atom(connection_, name); }
    void roundTrip() {
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    xcb_connection_t* connection_ = nullptr;
    int screenNumber_ = 0;
    xcb_window_t root_ = XCB_NONE;
    xcb_window_t window_ = XCB_NONE;
    xcb_atom_t selection_ = XCB_NONE;
    xcb_atom_t settings_ = XCB_NONE;
};

QByteArray withTheme(const QByteArray& name) {
    return XSettingsBlock()
        .integer("Net/DoubleClickTime", 400)
        .string("Net/ThemeName", name)
        .bytes();
}

} // namespace

TEST(XSettingsThemeNameX11, ReadsTheManagersThemeAndFollowsItsChangesAndItsEnd) {
    SettingsManager manager;
    ASSERT_TRUE(manager.isConnected()) << "no X display";
    const QByteArray display = qgetenv("DISPLAY");

    // No manager yet: no name; one that comes is read.
    XSettingsThemeName theme(display);
    EXPECT_EQ(theme.themeName(), std::nullopt);
    QSignalSpy changed(&theme, &DesktopThemeName::themeNameChanged);
    manager.start(withTheme("Adwaita"));
    ASSERT_TRUE(changed.wait(10000));
    EXPECT_EQ(theme.themeName(), QStringLiteral("Adwaita"));

    manager.publish(withTheme("Adwaita-dark"));
    ASSERT_TRUE(changed.wait(10000));
    EXPECT_EQ(theme.themeName(), QStringLiteral("Adwaita-dark"));

    // A broken block from the manager is no name, and no crash.
    manager.publish(withTheme("Adwaita").left(30));
    ASSERT_TRUE(changed.wait(10000));
    EXPECT_EQ(theme.themeName(), std::nullopt);

    manager.publish(withTheme("Yaru-dark"));
    ASSERT_TRUE(changed.wait(10000));
    // A reader started now sees the same at once.
    EXPECT_EQ(XSettingsThemeName(display).themeName(), QStringLiteral("Yaru-dark"));

    manager.stop();
    ASSERT_TRUE(changed.wait(10000));
    EXPECT_EQ(theme.themeName(), std::nullopt);
}

TEST(XSettingsThemeNameX11, NoDisplayNoName) {
    XSettingsThemeName theme(":9999");
    EXPECT_EQ(theme.themeName(), std::nullopt);
}
