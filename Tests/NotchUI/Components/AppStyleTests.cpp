#include "../Design/ViewTesting.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchUI/Design/AppStyle.h"
#include "NotchUI/Design/Fonts.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Design/Typo.h"

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

// The application's style for one test; the style and palette the other tests of the program
// run with come back afterwards.
class AppStyleTest : public testing::Test {
protected:
    AppStyleTest()
        : formerStyle_(QApplication::style()->name()), formerPalette_(QApplication::palette()),
          formerMenuFont_(QApplication::font("QMenu")),
          formerMenuBarFont_(QApplication::font("QMenuBar")) {
        AppStyle::install(*qApp);
    }
    ~AppStyleTest() override {
        QApplication::setStyle(QStyleFactory::create(formerStyle_));
        QApplication::setPalette(formerPalette_);
        QApplication::setFont(formerMenuFont_, "QMenu");
        QApplication::setFont(formerMenuBarFont_, "QMenuBar");
    }

    static void setDark(bool dark) {
        Appearance::shared().setTheme(NotchTheme::system);
        Appearance::shared().setSystemIsDark(dark);
    }

    test::AppearanceReset look_;

private:
    QString formerStyle_;
    QPalette formerPalette_;
    QFont formerMenuFont_;
    QFont formerMenuBarFont_;
};

// The mean lightness of an image, 0 (black) to 1 (white).
double meanLightness(const QImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            sum += QColor(image.pixel(x, y)).lightnessF();
        }
    }
    return sum / (double(image.width()) * image.height());
}

// The share of an image's pixels lighter than the middle grey.
double lightShare(const QImage& image) {
    qint64 light = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            light += QColor(image.pixel(x, y)).lightnessF() > 0.5 ? 1 : 0;
        }
    }
    return double(light) / (double(image.width()) * image.height());
}

const struct LookCase {
    const char* name;
    bool dark;
} appStyleLooks[] = {{"dark", true}, {"light", false}};

} // namespace

// A menu is drawn on the colour of the windows: dark on dark windows, light on light ones.
TEST_F(AppStyleTest, MenusTakeTheWindowsLook) {
    for (const LookCase& look : appStyleLooks) {
        setDark(look.dark);
        QMenu menu;
        menu.addAction(QStringLiteral("Показать панель"));
        menu.addSeparator();
        menu.addAction(QStringLiteral("Настройки…"));
        menu.addAction(QStringLiteral("Выйти"));
        menu.adjustSize();
        const QImage image = test::render(menu, Qt::magenta);
        const double window = AppStyle::palette().color(QPalette::Window).lightnessF();
        EXPECT_NEAR(meanLightness(image), window, 0.2) << look.name;
        EXPECT_EQ(QApplication::palette().color(QPalette::Window),
                  AppStyle::palette().color(QPalette::Window))
            << look.name;
        EXPECT_TRUE(test::saveSnapshot(image, QStringLiteral("app-menu-%1").arg(look.name)));
    }
}

// Menus and menu bars, which no view of ours gives a font, are in the body text's font like the
// rest, at every text size; a menu already made follows a change of size.
TEST_F(AppStyleTest, MenusTakeTheBodyFontAtEveryTextSize) {
    QMenu early;
    for (const PanelScale scale : OptionTraits<PanelScale>::cases) {
        Appearance::shared().setScale(scale);
        QMenu menu;
        QMenuBar bar;
        const QFont body = Typo::body();
        for (QWidget* widget : {static_cast<QWidget*>(&menu), static_cast<QWidget*>(&bar),
                                static_cast<QWidget*>(&early)}) {
            SCOPED_TRACE(widget->metaObject()->className());
            // As before it first shows.
            widget->ensurePolished();
            EXPECT_EQ(widget->font().family(), Fonts::family());
            EXPECT_EQ(QFontInfo(widget->font()).family(), Fonts::family()) << "Lato is missing";
            EXPECT_EQ(widget->font().pixelSize(), body.pixelSize());
        }
    }
}

// A scroll bar appears only with something to scroll, thin and without a light groove.
TEST_F(AppStyleTest, ScrollBarsAreThinDarkOnDarkAndOnlyWhereSomethingScrolls) {
    setDark(true);
    QScrollArea area;
    area.setWidgetResizable(true);
    auto* content = new QLabel(QStringLiteral("строка"));
    area.setWidget(content);
    area.resize(240, 200);
    area.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(area.verticalScrollBar()->isVisible());

    content->setMinimumHeight(2000);
    QCoreApplication::processEvents();
    QScrollBar* bar = area.verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->width(), AppStyle::scrollBarExtent);
    const QImage image = test::render(*bar, AppStyle::palette().color(QPalette::Window));
    EXPECT_EQ(lightShare(image), 0.0);
    // The handle shows where the view stands.
    EXPECT_GT(meanLightness(image), AppStyle::palette().color(QPalette::Window).lightnessF());
}
