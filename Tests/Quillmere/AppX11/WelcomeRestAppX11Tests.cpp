// The real program's welcome window, its rows taller together than the window: a wheel notch
// over the list, and the list comes to rest with a row's top at its top edge, never a row cut
// there.
#include "NotchCore/Settings/Preferences.h"

#include "AppProcess.h"
#include "Pump.h"
#include "WalkFixture.h"
#include "XDesktop.h"

#include <QImage>

#include <gtest/gtest.h>

#include <optional>

using namespace quillmere;
using namespace quillmere::test;

namespace {

constexpr int welcomeRestTimeout = 20000;

class WelcomeRestAppX11 : public WalkFixture {
protected:
    void configure(AppProcess& started) override {
        started.setSetting(Preferences::Keys::showsSetup, true);
    }
    std::optional<XDesktop::Window> welcome() {
        return windowWhere([&](const XDesktop::Window& one) {
            return one.id != notchId && one.frame.width() >= 560 && one.frame.height() >= 500 &&
                   one.frame.top() > 0;
        });
    }
    // The window once two looks a moment apart are the same.
    QImage settledWelcome() {
        QImage shown;
        pumpUntil(
            [&] {
                const auto window = welcome();
                if (!window) {
                    return false;
                }
                const QImage before = imageOf(*window);
                pumpFor(400);
                shown = imageOf(*window);
                return !shown.isNull() && shown == before;
            },
            welcomeRestTimeout);
        return shown;
    }
};

} // namespace

TEST_F(WelcomeRestAppX11, AWheelNotchLeavesNoRowCutAtTheTop) {
    ASSERT_TRUE(pumpUntil([&] { return welcome().has_value(); }, startTimeout))
        << app->output().toStdString();
    const XDesktop::Window window = *welcome();
    desktop.moveTo(window.frame.center());
    const QImage first = settledWelcome();
    keepPicture(first, QStringLiteral("walk-welcome-rest-first"));
    desktop.click(5);
    const QImage scrolled = settledWelcome();
    keepPicture(scrolled, QStringLiteral("walk-welcome-rest-scrolled"));
    ASSERT_FALSE(scrolled.isNull());
    ASSERT_TRUE(scrolled != first) << "the wheel does not move the list";

    // The list's top edge: below the header, the first pixel row of the list's own background,
    // the darkest colour in the window's middle column; the rows' fill is the first other colour
    // below it.
    const int middle = first.width() / 2;
    int top = -1;
    int darkest = 256;
    for (int y = 0; y < first.height() / 2; ++y) {
        const int grey = qGray(first.pixel(middle, y));
        if (grey < darkest) {
            darkest = grey;
            top = y;
        }
    }
    ASSERT_GT(top, 0);
    const QRgb background = first.pixel(middle, top);
    int rowTop = top;
    while (rowTop < first.height() && first.pixel(middle, rowTop) == background) {
        ++rowTop;
    }
    const QRgb fill = first.pixel(middle, rowTop + 3);
    ASSERT_NE(fill, background);
    // At rest the list's top edge shows a row's top border or the blank between rows, never the
    // inside of a row.
    int inside = 0;
    const int from = first.width() / 4;
    const int to = first.width() * 3 / 4;
    for (int x = from; x < to; ++x) {
        inside += scrolled.pixel(x, top) == fill ? 1 : 0;
    }
    EXPECT_LT(inside * 2, to - from) << "a row is cut at the list's top edge (y " << top << ")";
    const QStringList unexpected = output.unexpected(app->output());
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(QLatin1Char('\n')).toStdString();
}
