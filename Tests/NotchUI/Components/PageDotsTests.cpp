#include "../Design/ViewTesting.h"
#include "ManualClock.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/Support/Clock.h"
#include "NotchUI/Components/EmptyPagesHint.h"
#include "NotchUI/Components/PageDots.h"
#include "NotchUI/Design/AnimatedValue.h"
#include "NotchUI/Design/Palette.h"
#include "PaintCounter.h"
#include "QtPrinters.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace quillmere;

namespace {

QPoint at(const QPointF& point) {
    return point.toPoint();
}

} // namespace

TEST(PageDots, OneDotPerPageTheCurrentOneWide) {
    test::AppearanceReset reset;
    std::vector<NotchPage> selected;
    PageDots dots(NotchPage::notes, {NotchPage::player, NotchPage::calendar, NotchPage::notes},
                  [&](NotchPage page) { selected.push_back(page); });
    dots.resize(dots.sizeHint());
    // 14 + 5 + 5 plus two gaps of 5, grown by 6 on each side.
    EXPECT_EQ(dots.sizeHint(), QSize(46, 17));
    EXPECT_DOUBLE_EQ(dots.dotRect(0).width(), 5);
    EXPECT_DOUBLE_EQ(dots.dotRect(1).width(), 5);
    EXPECT_DOUBLE_EQ(dots.dotRect(2).width(), 14);
    EXPECT_DOUBLE_EQ(dots.dotRect(0).height(), 5);
    EXPECT_DOUBLE_EQ(dots.dotRect(1).left() - dots.dotRect(0).right(), 5);

    QTest::mouseClick(&dots, Qt::LeftButton, {}, at(dots.dotRect(0).center()));
    QTest::mouseClick(&dots, Qt::LeftButton, {}, at(dots.dotRect(2).center())); // current too
    EXPECT_EQ(selected, (std::vector<NotchPage>{NotchPage::player, NotchPage::notes}));

    PageDots single(NotchPage::player, {NotchPage::player}, {});
    single.resize(single.sizeHint());
    EXPECT_DOUBLE_EQ(single.dotRect(0).width(), 14);
}

TEST(PageDots, ClicksNearADotSelectIt) {
    test::AppearanceReset reset;
    std::vector<NotchPage> selected;
    PageDots dots(NotchPage::player, {NotchPage::player, NotchPage::calendar, NotchPage::control},
                  [&](NotchPage page) { selected.push_back(page); });
    dots.resize(dots.sizeHint());
    const QRectF last = dots.dotRect(2);
    // 5 points beside the last dot, and 5 above the first one.
    QTest::mouseClick(&dots, Qt::LeftButton, {}, at(QPointF(last.right() + 5, last.center().y())));
    QTest::mouseClick(&dots, Qt::LeftButton, {},
                      at(QPointF(dots.dotRect(0).center().x(), dots.dotRect(0).top() - 5)));
    // Between two dots the nearer one wins.
    EXPECT_EQ(dots.pageAt(QPointF(dots.dotRect(1).right() + 1, 8)), NotchPage::calendar);
    EXPECT_EQ(dots.pageAt(QPointF(dots.dotRect(2).left() - 1, 8)), NotchPage::control);
    EXPECT_EQ(selected, (std::vector<NotchPage>{NotchPage::control, NotchPage::player}));
}

TEST(PageDots, EachDotIsAnAccessibleButtonNamedAfterItsPage) {
    test::AppearanceReset reset;
    std::vector<NotchPage> selected;
    PageDots dots(NotchPage::calendar, {NotchPage::player, NotchPage::calendar},
                  [&](NotchPage page) { selected.push_back(page); });
    dots.resize(dots.sizeHint());
    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(&dots);
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->childCount(), 2);
    QAccessibleInterface* first = row->child(0);
    QAccessibleInterface* second = row->child(1);
    EXPECT_EQ(first->text(QAccessible::Name), title(NotchPage::player));
    EXPECT_EQ(second->text(QAccessible::Name), title(NotchPage::calendar));
    EXPECT_EQ(first->role(), QAccessible::Button);
    EXPECT_FALSE(first->state().checked);
    EXPECT_TRUE(second->state().checked);
    EXPECT_EQ(row->indexOfChild(second), 1);
    EXPECT_EQ(first->rect().size(), dots.dotRect(0).toAlignedRect().size());

    first->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(selected, std::vector<NotchPage>{NotchPage::player});

    // A dot whose page went away answers nothing.
    dots.setPages({NotchPage::notes});
    EXPECT_EQ(row->childCount(), 1);
    EXPECT_EQ(row->child(0)->text(QAccessible::Name), title(NotchPage::notes));
    EXPECT_FALSE(second->isValid());
}

namespace {

// A busy machine: every reading of the clock comes later than the one before, by uneven
// amounts (2 to 51 ms, from a fixed pseudo-random sequence), as when the process is preempted
// between two values' steps.
class ReadingsTakeTime final : public Clock {
public:
    Date now() const override { return 0; }
    double monotonic() const override {
        state_ = (state_ * 1103515245u + 12345u) & 0x7fffffffu;
        time_ += 0.002 + double(state_ % 50) / 1000;
        return time_;
    }

private:
    mutable double time_ = 1000;
    mutable quint32 state_ = 1;
};

} // namespace

TEST(PageDots, ANewPageWidensItsDotOnThePageSpring) {
    test::AppearanceReset reset;
    ReadingsTakeTime clock;
    PageDots dots(NotchPage::player, {NotchPage::player, NotchPage::calendar}, {}, nullptr, &clock);
    dots.resize(dots.sizeHint());
    // Both dots move on one time: the shrinking one mirrors the widening one at every frame (the
    // springs' values, as a width does not go below a plain dot's when the spring overshoots).
    int frames = 0;
    std::vector<double> apart;
    const QList<AnimatedValue*> springs = dots.findChildren<AnimatedValue*>();
    ASSERT_EQ(springs.size(), 2);
    QObject::connect(springs[1], &AnimatedValue::valueChanged, [&] {
        ++frames;
        apart.push_back(springs[0]->value() + springs[1]->value() - 1);
    });
    dots.setCurrent(NotchPage::calendar);
    // Animated: nothing has moved yet.
    EXPECT_DOUBLE_EQ(dots.dotRect(0).width(), 14);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !springs[1]->isAnimating(); }, 10000));
    EXPECT_GT(frames, 2);
    for (const double gap : apart) {
        EXPECT_NEAR(gap, 0, 1e-9);
    }
    EXPECT_DOUBLE_EQ(dots.dotRect(1).width(), 14);
    EXPECT_DOUBLE_EQ(dots.dotRect(0).width(), 5);

    Appearance::shared().setSpeed(MotionSpeed::off);
    dots.setCurrent(NotchPage::player);
    EXPECT_DOUBLE_EQ(dots.dotRect(0).width(), 14);
    EXPECT_DOUBLE_EQ(dots.dotRect(1).width(), 5);

    dots.setPages({NotchPage::player, NotchPage::calendar, NotchPage::shelf});
    EXPECT_DOUBLE_EQ(dots.dotRect(2).width(), 5);
    EXPECT_EQ(dots.sizeHint().width(), 46);
}

// The dots' springs step together, one repaint a frame, and a frame that moves no dot by a
// visible amount (the springs' last ones) repaints nothing; the last paint shows them at rest.
// Time moves one frame at a time on a manual clock: on a busy machine late frames would move
// the dots far enough at every step to repaint each one.
TEST(PageDots, APageChangeRepaintsOncePerVisibleStep) {
    test::AppearanceReset reset;
    test::ManualClock clock;
    const QList<NotchPage> pages{NotchPage::player, NotchPage::calendar, NotchPage::shelf};
    PageDots dots(NotchPage::player, pages, {}, nullptr, &clock);
    dots.resize(dots.sizeHint());
    dots.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dots));
    QCoreApplication::processEvents();
    // Every step of the spring that widens the new page's dot.
    const QList<AnimatedValue*> springs = dots.findChildren<AnimatedValue*>();
    ASSERT_EQ(springs.size(), pages.size());
    int steps = 0;
    QObject::connect(springs[2], &AnimatedValue::valueChanged, [&] { ++steps; });
    test::PaintCounter paints(&dots);
    dots.setCurrent(NotchPage::shelf);
    ASSERT_TRUE(springs[2]->isAnimating());
    const auto resting = [&] {
        return std::none_of(springs.begin(), springs.end(),
                            [](const AnimatedValue* v) { return v->isAnimating(); });
    };
    // Each turn lets one frame of the springs' own timer read a clock moved by one frame's time;
    // frames in between read no time passing and move nothing. Only a generous deadline bounds
    // each wait.
    for (int frame = 0; frame < 600 && !resting(); ++frame) {
        clock.advance(AnimatedValue::frameMilliseconds / 1000.0);
        const int before = steps;
        ASSERT_TRUE(QTest::qWaitFor([&] { return steps > before || resting(); }, 20000));
        QCoreApplication::processEvents(); // the frame's repaint
    }
    ASSERT_TRUE(resting());
    QTest::qWait(50);
    EXPECT_GT(paints.count, 1);
    EXPECT_LT(paints.count, steps);
    EXPECT_EQ(dots.dotRect(2).width(), 14);
    EXPECT_EQ(dots.dotRect(0).width(), 5);
}

TEST(PageDots, ColoursFollowTheAppearance) {
    test::AppearanceReset reset;
    Appearance::shared().setTheme(NotchTheme::system);
    Appearance::shared().setSystemIsDark(false);
    PageDots dots(NotchPage::player, {NotchPage::player, NotchPage::calendar}, {});
    dots.resize(dots.sizeHint());
    const QImage image = test::render(dots, Qt::white, 4);
    const auto shade = [&](const QRectF& dot) { return qRed(image.pixel(at(dot.center() * 4))); };
    // Black at 0.85 and at 0.40 over white.
    EXPECT_NEAR(shade(dots.dotRect(0)), 38, 3);
    EXPECT_NEAR(shade(dots.dotRect(1)), 153, 3);
}

TEST(EmptyPagesHint, ButtonOpensTheSettingsWhenItCan) {
    test::AppearanceReset reset;
    int opened = 0;
    EmptyPagesHint hint([&] { ++opened; });
    hint.resize(470, 160);
    hint.show();
    QTest::mouseClick(hint.button(), Qt::LeftButton);
    EXPECT_EQ(opened, 1);
    hint.setOnOpenSettings({});
    QTest::mouseClick(hint.button(), Qt::LeftButton); // nothing installed: nothing happens
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(hint.textLabel()->text(),
              QStringLiteral("Все модули выключены — вырезу нечего показать."));
    EXPECT_EQ(hint.button()->text(), QStringLiteral("Открыть настройки"));
}

TEST(EmptyPagesHint, SizesFollowThePanelScale) {
    test::AppearanceReset reset;
    EmptyPagesHint hint({});
    const struct {
        PanelScale scale;
        double symbol;
        int text, button;
    } rows[] = {{PanelScale::large, 24, 14, 12},
                {PanelScale::compact, 21, 12, 10},
                {PanelScale::regular, 22, 13, 11}};
    for (const auto& row : rows) {
        Appearance::shared().setScale(row.scale);
        EXPECT_EQ(EmptyPagesHint::symbolSize(), row.symbol);
        EXPECT_EQ(hint.textLabel()->font().pixelSize(), row.text);
        EXPECT_EQ(hint.button()->font().pixelSize(), row.button);
        EXPECT_EQ(hint.button()->font().weight(), QFont::DemiBold);
    }
}

TEST(PageDots, Snapshot) {
    test::AppearanceReset reset;
    Appearance::shared().setSpeed(MotionSpeed::off);
    for (const bool dark : {true, false}) {
        Appearance::shared().setTheme(dark ? NotchTheme::black : NotchTheme::system);
        Appearance::shared().setSystemIsDark(dark);
        const QString suffix = dark ? QStringLiteral("dark") : QStringLiteral("light");

        QWidget column;
        auto* layout = new QVBoxLayout(&column);
        layout->setContentsMargins(20, 10, 20, 10);
        const QList<NotchPage> all{
            NotchPage::player,        NotchPage::calendar, NotchPage::planner,
            NotchPage::control,       NotchPage::shelf,    NotchPage::tools,
            NotchPage::notifications, NotchPage::voice,    NotchPage::notes};
        layout->addWidget(new PageDots(NotchPage::player, all, {}), 0, Qt::AlignHCenter);
        layout->addWidget(new PageDots(NotchPage::notes,
                                       {NotchPage::player, NotchPage::calendar, NotchPage::notes},
                                       {}),
                          0, Qt::AlignHCenter);
        layout->addWidget(new PageDots(NotchPage::shelf, {NotchPage::shelf}, {}), 0,
                          Qt::AlignHCenter);
        column.resize(200, column.sizeHint().height());
        EXPECT_TRUE(test::saveSnapshot(test::render(column, Palette::panel()),
                                       QStringLiteral("components-page-dots-") + suffix));

        EmptyPagesHint hint({});
        hint.resize(470, 132);
        hint.show();
        EXPECT_TRUE(test::saveSnapshot(test::render(hint, Palette::panel()),
                                       QStringLiteral("components-empty-pages-hint-") + suffix));
    }
}
