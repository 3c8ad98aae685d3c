// The planner's tasks tab in the real program, with more to-dos than it can show: the last row in
// view shows whole, its check circle as tall and as bright as the others', never a row cut
// under the list's bottom fade. Driven by pointer and keys, on the walk's world, with the
// program's clock set to a morning and to an evening: the list is the same at any hour.
#include "NotchCore/State/NotchPage.h"

#include "AppProcess.h"
#include "Pump.h"
#include "WalkFixture.h"
#include "WalkWorld.h"
#include "XDesktop.h"

#include <QImage>
#include <QTime>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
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
// antialiasing dims: any amber pixel counts, and how bright it is. The red of an overdue
// section's title, in the same strip, is not amber: it has less green than blue.
int listEndWarmth(QRgb pixel) {
    const bool amber =
        qRed(pixel) > 90 && qRed(pixel) - qBlue(pixel) > 50 && qGreen(pixel) - qBlue(pixel) > 25;
    return amber ? qRed(pixel) : 0;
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

// The hour of the day the program's clock is set to.
// Every row in view shows its check circle as tall and as bright as the tallest one's: none is
// cut short at the bottom or lies under the fade. The first one counts only when it is known
// to be whole.
void expectWholeRows(const QImage& panel, bool firstIsWhole) {
    const std::vector<ListEndCircle> circles = listEndCircles(panel);
    ASSERT_GE(circles.size(), 4u);
    const ListEndCircle whole = *std::max_element(
        circles.cbegin(), circles.cend(), [](const ListEndCircle& a, const ListEndCircle& b) {
            return std::pair(a.height, a.warmth) < std::pair(b.height, b.warmth);
        });
    for (size_t i = firstIsWhole ? 0 : 1; i < circles.size(); ++i) {
        SCOPED_TRACE("circle " + std::to_string(i) + " at " + std::to_string(circles[i].top));
        EXPECT_NEAR(circles[i].height, whole.height, 1) << "a row cut short";
        EXPECT_GE(circles[i].warmth * 10, whole.warmth * 9) << "a row under the fade";
    }
}

class TaskListEndAppX11 : public WalkFixture, public ::testing::WithParamInterface<int> {
protected:
    TaskListEndAppX11() { world.pinClock(QTime(GetParam(), 0)); }
};

} // namespace

TEST_P(TaskListEndAppX11, TheLastTaskRowShownIsWhole) {
    ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, startTimeout)) << "no collapsed notch\n"
                                                                     << app->output().toStdString();
    notchId = notchWindow()->id;
    ASSERT_TRUE(world.addToDos(QStringLiteral("end"), 40, 2));

    // On a loaded machine a key may come before the opening panel takes keys, or the panel may
    // have closed again meanwhile: open it and press again until the page comes.
    ASSERT_NO_FATAL_FAILURE(turnToPage(NotchPage::planner, "planner", listEndTimeout));
    pumpFor(600);
    clickPanel(listEndTasksChip.center());
    ASSERT_TRUE(pumpUntil([&] { return chipSelected(listEndTasksChip); }, listEndTimeout));
    // The list fills the tab once the new to-dos are read.
    ASSERT_TRUE(pumpUntil([&] { return listEndCircles(notchImage()).size() >= 4; }, listEndTimeout))
        << "the tasks tab never shows a full list";
    pumpFor(1500);

    const QImage panel = notchImage();
    keepPicture(panel, QStringLiteral("walk-tasks-list-end-%1").arg(GetParam()));
    ASSERT_TRUE(app->isRunning()) << "the program ended\n" << app->output().toStdString();
    expectWholeRows(panel, true);

    // Scrolled by the wheel, notch by notch, the list comes to rest on whole rows too, at its
    // top edge under the toolbar as at its bottom.
    const auto drawn = notchOnScreen();
    ASSERT_TRUE(drawn.has_value());
    for (int notch = 1; notch <= 6; ++notch) {
        SCOPED_TRACE("after notch " + std::to_string(notch));
        desktop.moveTo(drawn->topLeft() + QPoint(240, 130));
        pumpFor(300);
        desktop.click(5);
        // Off the rows, so that none is hovered in the picture.
        desktop.moveTo(drawn->topLeft() + listEndTasksChip.center() + QPoint(150, 0));
        pumpFor(900);
        const QImage scrolled = notchImage();
        keepPicture(scrolled,
                    QStringLiteral("walk-tasks-list-scrolled-%1-%2").arg(GetParam()).arg(notch));
        expectWholeRows(scrolled, true);
    }
    const QStringList unexpected = output.unexpected(app->output());
    EXPECT_TRUE(unexpected.isEmpty()) << "unexpected output:\n"
                                      << unexpected.join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(MorningAndEvening, TaskListEndAppX11, ::testing::Values(9, 21),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "At" + std::to_string(info.param);
                         });
