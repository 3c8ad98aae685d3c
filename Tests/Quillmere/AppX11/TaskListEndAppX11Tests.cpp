// The planner's tasks tab in the real program, with more to-dos than it can show: the last row in
// view shows whole, its check circle as tall and as bright as the others', never a row cut
// under the list's bottom fade. Driven by pointer and keys, on the walk's world.
#include "NotchCore/State/NotchPage.h"

#include "AppProcess.h"
#include "PageDots.h"
#include "Pump.h"
#include "WalkFixture.h"
#include "WalkWorld.h"
#include "XDesktop.h"

#include <QImage>

#include <gtest/gtest.h>

#include <vector>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// Generous: the machine may be busy with other tests.
constexpr int listEndTimeout = 20000;
// The tasks tab's chip, in the open panel's coordinates.
const QRect listEndTasksChip(32, 36, 68, 16);
// The rows' check circles lie in this strip at the list's leading edge.
constexpr int listEndCircleLeft = 30;
constexpr int listEndCircleRight = 56;
// Below the page's toolbar.
constexpr int listEndListTop = 60;

// The walk's to-do list is amber; so are its rows' check circles, thin rings whose edges the
// antialiasing dims: any warm pixel counts, and how bright it is.
int listEndWarmth(QRgb pixel) {
    return qRed(pixel) > 90 && qRed(pixel) - qBlue(pixel) > 50 ? qRed(pixel) : 0;
}

struct ListEndCircle {
    int top = 0;
    int height = 0;
    int warmth = 0; // a ring under a fade has less
};

// The check circles of the rows in view, top to bottom: runs of pixel rows with warm pixels in
// the circles' strip, gaps of a few rows inside a ring bridged.
std::vector<ListEndCircle> listEndCircles(const QImage& panel) {
    constexpr int bridged = 3;
    std::vector<ListEndCircle> circles;
    int lastWarm = -100;
    for (int y = listEndListTop; y < panel.height(); ++y) {
        int warmth = 0;
        for (int x = listEndCircleLeft; x < listEndCircleRight && x < panel.width(); ++x) {
            warmth += listEndWarmth(panel.pixel(x, y));
        }
        if (warmth == 0) {
            continue;
        }
        if (y - lastWarm > bridged + 1) {
            circles.push_back({y, 0, 0});
        }
        circles.back().height = y - circles.back().top + 1;
        circles.back().warmth += warmth;
        lastWarm = y;
    }
    return circles;
}

class TaskListEndAppX11 : public WalkFixture {};

} // namespace

TEST_F(TaskListEndAppX11, TheLastTaskRowShownIsWhole) {
    ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, startTimeout)) << "no collapsed notch\n"
                                                                     << app->output().toStdString();
    notchId = notchWindow()->id;
    ASSERT_TRUE(world.addToDos(QStringLiteral("end"), 40, 2));

    // On a loaded machine a key may come before the opening panel takes keys, or the panel may
    // have closed again meanwhile: open it and press again until the page comes.
    const int planner = pageIndex(NotchPage::planner);
    bool turned = false;
    for (int attempt = 0; attempt < 4 && !turned; ++attempt) {
        if (!isOpen()) {
            desktop.moveTo(notchCentre());
            ASSERT_TRUE(pumpUntil([&] { return isOpen(); }, listEndTimeout))
                << "hover opens the panel";
            desktop.moveTo(notchOnScreen()->center());
            pumpFor(500);
        }
        desktop.key(0x31 + planner);
        turned = pumpUntil([&] { return markedPage(notchImage()) == planner; }, listEndTimeout / 2);
    }
    ASSERT_TRUE(turned) << "the planner page does not come\n" << app->output().toStdString();
    pumpFor(600);
    clickPanel(listEndTasksChip.center());
    ASSERT_TRUE(pumpUntil([&] { return chipSelected(listEndTasksChip); }, listEndTimeout));
    // The list fills the tab once the new to-dos are read.
    ASSERT_TRUE(pumpUntil([&] { return listEndCircles(notchImage()).size() >= 4; }, listEndTimeout))
        << "the tasks tab never shows a full list";
    pumpFor(1500);

    const QImage panel = notchImage();
    keepPicture(panel, QStringLiteral("walk-tasks-list-end"));
    ASSERT_TRUE(app->isRunning()) << "the program ended\n" << app->output().toStdString();
    const std::vector<ListEndCircle> circles = listEndCircles(panel);
    ASSERT_GE(circles.size(), 4u);
    const ListEndCircle& first = circles.front();
    for (size_t i = 1; i < circles.size(); ++i) {
        SCOPED_TRACE("circle " + std::to_string(i) + " at " + std::to_string(circles[i].top));
        EXPECT_NEAR(circles[i].height, first.height, 1) << "a row cut short";
        EXPECT_GE(circles[i].warmth * 10, first.warmth * 9) << "a row under the fade";
    }
    const QStringList unexpected = output.unexpected(app->output());
    EXPECT_TRUE(unexpected.isEmpty()) << "unexpected output:\n"
                                      << unexpected.join(QLatin1Char('\n')).toStdString();
}
