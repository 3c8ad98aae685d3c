#include "NotchCore/Settings/Appearance.h"
#include "NotchUI/Design/WindowChrome.h"
#include "OpaqueWindow.h"
#include "ViewTesting.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace quillmere;

TEST(WindowChrome, GivesTheWindowThePanelsTheme) {
    test::AppearanceReset reset;
    QWidget window;
    WindowChrome::apply(&window);
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor(Qt::black));
    EXPECT_EQ(window.palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_TRUE(window.autoFillBackground());
    EXPECT_FALSE(window.testAttribute(Qt::WA_TranslucentBackground));

    // The glass theme's panel colour, opaque: only the panel itself is see-through.
    Appearance::shared().setTheme(NotchTheme::glass);
    WindowChrome::apply(&window);
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor(Qt::black));
    EXPECT_FALSE(window.testAttribute(Qt::WA_TranslucentBackground));

    Appearance::shared().setTheme(NotchTheme::system);
    Appearance::shared().setSystemIsDark(false);
    WindowChrome::apply(&window);
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor::fromRgbF(0.97, 0.97, 0.97));
    EXPECT_EQ(window.palette().color(QPalette::WindowText), QColor(Qt::black));
    EXPECT_FALSE(window.testAttribute(Qt::WA_TranslucentBackground));
}

TEST(WindowChrome, FollowedWindowsChangeWithTheAppearanceAndMayGoAway) {
    test::AppearanceReset reset;
    QWidget settings;
    auto notes = std::make_unique<QWidget>();
    WindowChrome::follow(&settings);
    WindowChrome::follow(notes.get());

    // Black to system while the desktop is light: light at once; dark again with the desktop.
    Appearance::shared().setSystemIsDark(false);
    Appearance::shared().setTheme(NotchTheme::system);
    EXPECT_EQ(settings.palette().color(QPalette::WindowText), QColor(Qt::black));
    Appearance::shared().setSystemIsDark(true);
    EXPECT_EQ(settings.palette().color(QPalette::WindowText), QColor(Qt::white));

    // A closed and released window leaves an observer that does nothing.
    notes.reset();
    Appearance::shared().setSystemIsDark(false);
    EXPECT_EQ(settings.palette().color(QPalette::WindowText), QColor(Qt::black));
}

// A window made see-through by someone else is opaque again once it takes the theme.
TEST(WindowChrome, WindowsStayOpaqueUnderEveryTheme) {
    test::AppearanceReset reset;
    QWidget window;
    window.setAttribute(Qt::WA_TranslucentBackground);
    WindowChrome::follow(&window);
    window.resize(200, 120);
    window.show();
    EXPECT_TRUE(test::isOpaqueWindow(window));
    for (const NotchTheme theme :
         {NotchTheme::glass, NotchTheme::system, NotchTheme::black, NotchTheme::glass}) {
        Appearance::shared().setTheme(theme);
        EXPECT_TRUE(test::isOpaqueWindow(window)) << int(theme);
    }
}
