#include "NotchCore/Settings/Appearance.h"
#include "NotchUI/Design/WindowChrome.h"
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

    Appearance::shared().setTheme(NotchTheme::glass);
    WindowChrome::apply(&window);
    EXPECT_NEAR(window.palette().color(QPalette::Window).alphaF(), 0.62, 1e-4);
    EXPECT_TRUE(window.testAttribute(Qt::WA_TranslucentBackground));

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
