#pragma once

// Shared by the tools page tests: the model on fakes, the panel open on the tools page, and
// renders of the page for a person to look at.
#include "../Design/ViewTesting.h"
#include "ModelHarness.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/State/NotchState.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Pages/ToolsPage.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLocale>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace quillmere::test {

inline constexpr Date toolsStart = 700000000;

// The tools page's area at the regular scale: the panel's width by the page's height above its
// row of dots.
inline constexpr QSize toolsPageSize{470, 241};

class ToolsPageFixture : public testing::Test {
protected:
    // The calculator's decimal key follows the default locale: Russian, as the texts.
    ToolsPageFixture() {
        QLocale::setDefault(QLocale(QStringLiteral("ru_RU")));
        harness.state.setPages({NotchPage::player, NotchPage::tools});
    }
    ~ToolsPageFixture() override { QLocale::setDefault(localeBefore_); }

    // The panel open on the tools page and the page on screen.
    ToolsPage& openPage() {
        harness.state.expand(NotchPage::tools);
        return showPage();
    }
    ToolsPage& showPage() {
        if (!page) {
            page = std::make_unique<ToolsPage>(model);
            page->resize(toolsPageSize);
        }
        page->show();
        QCoreApplication::processEvents();
        return *page;
    }

    static void click(QWidget* widget) {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }

    // Advances the clock and lets the tick, the alarms and the load monitor catch up.
    void advance(double seconds) {
        harness.scheduler.advance(seconds);
        model.advanceTick(harness.clock.now());
    }

    // Renders the page in both themes as tools-<name>-dark.png and tools-<name>-light.png.
    void snapshots(const QString& name) {
        Appearance& look = Appearance::shared();
        const NotchTheme theme = look.theme();
        const bool systemIsDark = look.systemIsDark();
        for (bool dark : {true, false}) {
            Appearance::shared().setTheme(dark ? NotchTheme::black : NotchTheme::system);
            Appearance::shared().setSystemIsDark(dark);
            QCoreApplication::processEvents();
            const QImage image = render(*page, Palette::panel());
            EXPECT_TRUE(saveSnapshot(
                image, QStringLiteral("tools-%1-%2")
                           .arg(name, dark ? QStringLiteral("dark") : QStringLiteral("light"))));
        }
        look.setTheme(theme);
        look.setSystemIsDark(systemIsDark);
        QCoreApplication::processEvents();
    }

    QLocale localeBefore_;
    AppearanceReset appearanceReset;
    ModelHarness harness{toolsStart};
    AppModel& model = harness.model;
    std::unique_ptr<ToolsPage> page;
};

} // namespace quillmere::test
