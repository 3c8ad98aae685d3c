#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/State/NotchActivity.h"
#include "NotchCore/State/NotchLayout.h"
#include "NotchCore/State/NotchState.h"
#include "NotchCore/Support/LocalCalendar.h"
#include "NotchCore/Support/MemoryDefaultsStore.h"
#include "NotchUI/Activities/ActivityBar.h"
#include "NotchUI/Activities/DevicePanel.h"
#include "NotchUI/Components/EmptyPagesHint.h"
#include "NotchUI/Components/MiniSlider.h"
#include "NotchUI/Components/PageDots.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Design/Typo.h"
#include "NotchUI/NotchRootView.h"
#include "NotchUI/PageContent.h"

#include "../Design/ViewTesting.h"
#include "FakeScheduler.h"
#include "FakeSystemBridge.h"
#include "ManualClock.h"
#include "PaintCounter.h"
#include "QtPrinters.h"
#include "QuietLoadSource.h"
#include "RecordingSoundPlayer.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QTransform>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>

using namespace quillmere;

namespace {

// Stands in for a module's page in these pictures: its title, centred.
class TitlePage final : public QWidget {
public:
    explicit TitlePage(NotchPage page) : page_(page) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(Palette::textSecondary());
        painter.drawRect(rect().adjusted(14, 4, -15, -5));
        painter.drawText(rect(), Qt::AlignCenter, title(page_));
    }

private:
    NotchPage page_;
};

class NotchRootViewTest : public ::testing::Test {
protected:
    NotchRootViewTest() {
        for (NotchPage page : OptionTraits<NotchPage>::cases) {
            PageContent::setMaker(page, [page](AppModel&) { return new TitlePage(page); });
        }
        appearance.setSpeed(MotionSpeed::off);
        model.loadSampleData(clock.now());
        view.resize(620, 360);
    }
    ~NotchRootViewTest() override {
        for (NotchPage page : OptionTraits<NotchPage>::cases) {
            PageContent::setMaker(page, nullptr);
        }
    }

    // Lets the springs run their frames on their own timer until the view rests, calling
    // `eachFrame` between slices of `slice` ms; only a generous deadline bounds the wait.
    void settle(const std::function<void()>& eachFrame = {}, int slice = 50) {
        QElapsedTimer waited;
        waited.start();
        while (view.isAnimating() && waited.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, slice);
            if (eachFrame) {
                eachFrame();
            }
        }
    }

    QImage snapshot(const QString& name) {
        const QImage image = test::render(view, Qt::transparent);
        EXPECT_TRUE(test::saveSnapshot(image, name));
        return image;
    }
    // A press on the first page view at `from` and its release at `to`, in its coordinates.
    void drag(QPointF from, QPointF to) {
        QWidget* target = view.pageViews().at(state.pageIndex());
        QMouseEvent press(QEvent::MouseButtonPress, from, target->mapToGlobal(from), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, to, target->mapToGlobal(to), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &release);
    }

    test::AppearanceReset reset;
    Appearance& appearance = Appearance::shared();
    test::ManualClock clock{LocalCalendar::current().date(2024, 3, 12, 11, 0).value()};
    test::FakeScheduler scheduler{clock};
    MemoryDefaultsStore defaults;
    test::RecordingSoundPlayer sounds;
    NotchState state{{QRectF(0, 0, 1512, 982), QRectF(661, 0, 190, 32), false}, appearance};
    AppModel model{state,
                   AppModel::Environment{clock, scheduler, appearance, defaults, sounds.player,
                                         std::make_shared<test::QuietLoadSource>(),
                                         std::make_unique<test::FakeSystemBridge>()}};
    NotchRootView view{model};
};

TEST_F(NotchRootViewTest, CollapsedNotchIsOnlyTheBlackShape) {
    EXPECT_EQ(view.panelRect(), QRectF(215, 0, 190, 32));
    EXPECT_EQ(view.shape(), (NotchShape{6, 12}));
    EXPECT_EQ(view.expandedColumn(), nullptr);
    const QImage image = snapshot(QStringLiteral("notch-root-closed"));
    EXPECT_EQ(image.pixelColor(310 * 2, 16 * 2), QColor(Qt::black));
    // The flares reach 6 points beside the notch along the top edge; nothing lies below it.
    EXPECT_GT(image.pixelColor(211 * 2, 0).alpha(), 0);
    EXPECT_EQ(image.pixelColor(205 * 2, 2).alpha(), 0);
    EXPECT_EQ(image.pixelColor(310 * 2, 40 * 2).alpha(), 0);
}

TEST_F(NotchRootViewTest, ActivityWidensTheNotchAndShowsTheBar) {
    model.present(
        NotchActivity::charging(PowerInfo{100, false, false, std::nullopt, std::nullopt}));
    ASSERT_EQ(state.mode(), NotchMode::activity);
    EXPECT_GT(view.panelRect().width(), 190);
    EXPECT_EQ(view.activityBar()->activity(), model.activity());
    EXPECT_EQ(view.activityBar()->geometry(), view.panelRect().toAlignedRect());
    snapshot(QStringLiteral("notch-root-activity"));
    state.expand();
    EXPECT_EQ(view.activityBar()->activity(), std::nullopt);
}

TEST_F(NotchRootViewTest, OpenPanelShowsThePagesWithDots) {
    state.expand(NotchPage::calendar);
    const QSizeF size = state.expandedSize();
    EXPECT_EQ(view.panelRect(), QRectF((620 - size.width()) / 2, 0, size.width(), size.height()));
    EXPECT_EQ(view.shape().topRadius, 10);
    ASSERT_NE(view.pager(), nullptr);
    ASSERT_NE(view.pageDots(), nullptr);
    EXPECT_EQ(view.pageViews().size(), 9);
    EXPECT_EQ(view.pageDots()->current(), NotchPage::calendar);
    // The row is slid so that the current page covers the pager.
    const QWidget* current = view.pageViews().at(1);
    EXPECT_EQ(current->mapTo(view.pager(), QPoint(0, 0)), QPoint(0, 0));
    EXPECT_EQ(view.pager()->y(), 32);
    const QImage image = snapshot(QStringLiteral("notch-root-open"));
    // Shadow below the panel, panel colour inside.
    const int bottom = int(view.panelRect().bottom());
    EXPECT_GT(image.pixelColor(310 * 2, (bottom + 8) * 2).alpha(), 0);

    appearance.setShowsShadow(false);
    const QImage flat = test::render(view, Qt::transparent);
    EXPECT_EQ(flat.pixelColor(310 * 2, (bottom + 8) * 2).alpha(), 0);
}

// Without a compositor the window is cut to the outline: the shadow around an opaque panel is
// not drawn, and the view's repaints reach no further than the outline. Under a translucent fill
// it still shows through.
TEST_F(NotchRootViewTest, WithoutACompositorTheShadowIsLeftOutWhereItCannotShow) {
    state.expand(NotchPage::calendar);
    const int bottom = int(view.panelRect().bottom());
    const QPoint below(310 * 2, (bottom + 8) * 2);
    const QRect withShadow = view.drawnRegion().boundingRect();

    view.setComposited(false);
    EXPECT_EQ(test::render(view, Qt::transparent).pixelColor(below).alpha(), 0);
    const QRect cut = view.drawnRegion().boundingRect();
    EXPECT_LT(cut.bottom(), withShadow.bottom());
    EXPECT_LE(cut.bottom(), bottom + 2);

    appearance.setTheme(NotchTheme::glass);
    const QPoint inside(int(view.panelRect().left() + 30) * 2, 20 * 2);
    view.setComposited(true);
    const QColor composited = test::render(view, Qt::transparent).pixelColor(inside);
    view.setComposited(false);
    EXPECT_EQ(test::render(view, Qt::transparent).pixelColor(inside), composited);
}

TEST_F(NotchRootViewTest, GlassAndLightThemes) {
    appearance.setTheme(NotchTheme::glass);
    QImage closed = test::render(view, Qt::transparent);
    EXPECT_EQ(closed.pixelColor(310 * 2, 16 * 2), QColor(Qt::black));
    state.expand(NotchPage::player);
    snapshot(QStringLiteral("notch-root-open-glass"));
    // Without the shadow beneath, the glass panel's colour is partly transparent: as designed
    // where the compositor blurs behind it, darker where nothing does.
    appearance.setShowsShadow(false);
    const QPoint inside(int(view.panelRect().left() + 30) * 2, 20 * 2);
    EXPECT_NEAR(test::render(view, Qt::transparent).pixelColor(inside).alphaF(),
                Palette::unblurredGlassOpacity, 0.02);
    view.setBlurBehind(true);
    EXPECT_NEAR(test::render(view, Qt::transparent).pixelColor(inside).alphaF(), 0.62, 0.02);
    snapshot(QStringLiteral("notch-root-open-glass-blurred"));
    appearance.setTheme(NotchTheme::system);
    appearance.setSystemIsDark(false);
    snapshot(QStringLiteral("notch-root-open-light"));
    state.collapse();
    closed = test::render(view, Qt::transparent);
    EXPECT_EQ(closed.pixelColor(310 * 2, 16 * 2), QColor(Qt::black));
}

// At 1.5 and 2 device pixels per point the outline is as sharp as the same path drawn at that
// density: its antialiased edge is one device pixel wide, not a scaled-up point.
TEST_F(NotchRootViewTest, OutlineIsDrawnAtTheDevicePixelRatio) {
    appearance.setShowsShadow(false);
    state.expand(NotchPage::player);
    view.finishAnimations();
    // Each density twice: once as the look is drawn, once copied again from what was drawn.
    for (const qreal ratio : {2.0, 2.0, 1.5, 1.5}) {
        const QImage drawn = test::render(view, Qt::transparent, ratio);
        QImage expected(drawn.size(), QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::transparent);
        {
            QPainter painter(&expected);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.scale(ratio, ratio);
            const QPainterPath path = view.outline();
            painter.fillPath(path, Palette::panel());
            QPen pen(Palette::stroke(), 0.6, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
            pen.setMiterLimit(10);
            painter.strokePath(path, pen);
        }
        int largest = 0;
        QPoint where;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                const int d = std::abs(qAlpha(drawn.pixel(x, y)) - qAlpha(expected.pixel(x, y)));
                if (d > largest) {
                    largest = d;
                    where = QPoint(x, y);
                }
            }
        }
        EXPECT_LE(largest, 8) << "at " << ratio << "x, pixel " << where.x() << "," << where.y();
    }
}

// The outline that cuts the window where no compositor runs follows the device pixels: at 2× its
// curves step by one pixel, not by the two of a point.
TEST_F(NotchRootViewTest, OutlinePixelsFollowTheDevicePixels) {
    state.expand(NotchPage::player);
    const QRegion points = view.outlinePixels(1);
    const QRegion pixels = view.outlinePixels(2);
    // The same outline, twice as large (the flares' thin tips may round away either way).
    const QRect large = pixels.boundingRect();
    const QRect small = points.boundingRect();
    EXPECT_NEAR(large.left(), small.left() * 2, 6);
    EXPECT_NEAR(large.right(), small.right() * 2, 6);
    EXPECT_NEAR(large.bottom(), small.bottom() * 2, 2);
    // Along the rounded bottom corner each row of pixels ends somewhere of its own.
    bool oddStep = false;
    for (const QRect& r : pixels) {
        oddStep = oddStep || r.left() % 2 != 0 || r.top() % 2 != 0;
    }
    EXPECT_TRUE(oddStep);
    const QRect panel = view.panelRect().toAlignedRect();
    EXPECT_TRUE(pixels.contains(QPoint(panel.center().x() * 2, panel.center().y() * 2)));
    EXPECT_FALSE(pixels.contains(QPoint(panel.left() * 2 + 1, panel.bottom() * 2)));
}

// The window's shape asks for the outline's device pixels in every frame. A frame whose outline
// is the one before (a page turn between pages of one height) or lies on the same whole pixels
// works out no region; one that changes gets the region of its own outline.
TEST_F(NotchRootViewTest, OutlinePixelsAreWorkedOutOnlyForAChangedOutline) {
    const auto fresh = [this](qreal ratio) {
        return QRegion(
            QTransform::fromScale(ratio, ratio).map(view.outline()).toFillPolygon().toPolygon());
    };
    // Two enabled pages of one height.
    std::optional<std::pair<NotchPage, NotchPage>> alike;
    for (NotchPage a : state.pages()) {
        for (NotchPage b : state.pages()) {
            if (!alike && a != b &&
                NotchLayout::contentHeight(a, appearance) ==
                    NotchLayout::contentHeight(b, appearance)) {
                alike = {a, b};
            }
        }
    }
    ASSERT_TRUE(alike);
    view.show();
    state.expand(alike->first);
    view.finishAnimations();
    const QRegion open = view.outlinePixels(1);
    EXPECT_EQ(open, fresh(1));
    const int made = view.outlinePixelRegions();

    appearance.setSpeed(MotionSpeed::regular);
    state.select(alike->second);
    ASSERT_TRUE(view.isAnimating());
    settle([&] { EXPECT_EQ(view.outlinePixels(1), open); });
    ASSERT_FALSE(view.isAnimating());
    EXPECT_EQ(view.outlinePixelRegions(), made);

    appearance.setSpeed(MotionSpeed::off);
    struct Case {
        const char* name;
        std::function<void()> change;
        qreal ratio;
        bool anew;
    };
    const Case cases[] = {
        {"another page's height", [this] { state.select(NotchPage::calendar); }, 1, true},
        {"another density", [] {}, 2, true},
        {"a fractional density", [] {}, 1.25, true},
        {"collapsed with an activity",
         [this] {
             state.collapse();
             state.setActivityWidth(120);
         },
         1, true},
        // An outline a hair apart lies on the same whole pixels.
        {"a density a hair apart", [] {}, 1 + 1e-9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRectF rect = view.panelRect();
        const int before = view.outlinePixelRegions();
        c.change();
        view.finishAnimations();
        EXPECT_TRUE(view.panelRect() != rect || c.ratio != 1);
        EXPECT_EQ(view.outlinePixels(c.ratio), fresh(c.ratio));
        EXPECT_EQ(view.outlinePixelRegions(), before + (c.anew ? 1 : 0));
    }
}

// Without a compositor the window is cut to the outline's device pixels. A frame steps the width,
// height, corners and expansion one by one, and each step weighs the look anew: only a look that is
// drawn works out the outline's region, so an opening and a page turn make no more regions than
// frames drawn, not one per value that moved.
TEST_F(NotchRootViewTest, WithoutACompositorOnlyADrawnFrameWorksOutTheOutlinesPixels) {
    view.setComposited(false);
    view.show();
    appearance.setSpeed(MotionSpeed::regular);
    const std::function<void()> moves[] = {
        [this] { state.expand(NotchPage::player); },
        [this] { state.select(NotchPage::calendar); },
        [this] { state.collapse(); },
    };
    for (const auto& move : moves) {
        const int regions = view.outlinePixelRegions();
        const int renders = view.outlineRenders();
        move();
        ASSERT_TRUE(view.isAnimating());
        settle();
        ASSERT_FALSE(view.isAnimating());
        QCoreApplication::processEvents();
        EXPECT_GT(view.outlineRenders(), renders);
        EXPECT_LE(view.outlinePixelRegions() - regions, view.outlineRenders() - renders);
    }
}

// Without a compositor the screen shows what a pixel lacks of full alpha as black: every device
// pixel the window's shape lets through comes out opaque, at rest and in every frame of an
// opening and a closing, where the look lies on whole device pixels rather than on the outline.
TEST_F(NotchRootViewTest, WithoutACompositorEveryPixelInsideTheOutlineIsOpaque) {
    view.setComposited(false);
    view.show();
    const auto translucentPixels = [this](qreal ratio) {
        const QImage image = test::render(view, Qt::transparent, ratio);
        int translucent = 0;
        for (const QRect& part : view.outlinePixels(ratio)) {
            for (int y = part.top(); y <= part.bottom(); ++y) {
                for (int x = part.left(); x <= part.right(); ++x) {
                    translucent += qAlpha(image.pixel(x, y)) < 255 ? 1 : 0;
                }
            }
        }
        return translucent;
    };
    appearance.setSpeed(MotionSpeed::regular);
    const std::function<void()> moves[] = {
        [this] { state.expand(NotchPage::calendar); },
        [this] { state.collapse(); },
    };
    int frames = 0;
    for (const auto& move : moves) {
        move();
        settle(
            [&] {
                for (const qreal ratio : {1.0, 2.0}) {
                    EXPECT_EQ(translucentPixels(ratio), 0) << "in motion at " << ratio << "x";
                }
                ++frames;
            },
            16);
        for (const qreal ratio : {1.0, 1.5, 2.0}) {
            EXPECT_EQ(translucentPixels(ratio), 0) << "at rest at " << ratio << "x";
        }
    }
    EXPECT_GT(frames, 0);
}

// Under a compositor the canvas the panel is drawn on keeps the open panel's look, and its pages
// there stay with the program once drawn: the warm-up makes them, and the openings that follow
// draw on the same canvas rather than on one made, and paid for, anew after each closing.
TEST_F(NotchRootViewTest, UnderACompositorOpeningsDrawOnTheCanvasTheWarmUpMade) {
    ASSERT_TRUE(view.composited());
    view.show();
    state.setIsWarmingUp(true);
    QCoreApplication::processEvents();
    state.setIsWarmingUp(false);
    QCoreApplication::processEvents();
    const int made = view.canvasesMade();
    ASSERT_GT(made, 0);
    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE(opening);
        const int renders = view.outlineRenders();
        state.expand(NotchPage::player);
        view.finishAnimations();
        test::render(view, Qt::transparent, view.devicePixelRatioF());
        EXPECT_GT(view.outlineRenders(), renders);
        state.collapse();
        view.finishAnimations();
        // The faded-out content goes, and with it whatever the closed panel lets go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        test::render(view, Qt::transparent, view.devicePixelRatioF());
        EXPECT_EQ(view.canvasesMade(), made);
    }
}

TEST_F(NotchRootViewTest, DevicePanelAndEmptyHintReplaceThePages) {
    ASSERT_FALSE(model.devices().isEmpty());
    model.present(NotchActivity::device(model.devices().first()));
    state.expand();
    ASSERT_NE(view.devicePanel(), nullptr);
    EXPECT_EQ(view.pageDots(), nullptr);
    EXPECT_EQ(view.pager(), nullptr);
    snapshot(QStringLiteral("notch-root-device"));
    model.dismissActivity();
    EXPECT_EQ(view.devicePanel(), nullptr);
    EXPECT_NE(view.pageDots(), nullptr);

    state.setPages({});
    ASSERT_NE(view.emptyHint(), nullptr);
    EXPECT_EQ(view.pageDots(), nullptr);
    snapshot(QStringLiteral("notch-root-empty"));
}

TEST_F(NotchRootViewTest, DragsTurnPagesOrClose) {
    state.expand(NotchPage::player);
    drag({200, 60}, {180, 60}); // 20 points: nothing
    EXPECT_EQ(state.page(), NotchPage::player);
    drag({200, 60}, {170, 60}); // 30 to the left: the next screen
    EXPECT_EQ(state.page(), NotchPage::calendar);
    drag({200, 60}, {230, 60});
    EXPECT_EQ(state.page(), NotchPage::player);

    QList<int> steps;
    model.pageTurnHandler = [&](int step) { steps << step; };
    drag({200, 60}, {170, 60});
    EXPECT_EQ(steps, QList<int>{1});
    EXPECT_EQ(state.page(), NotchPage::player);

    appearance.setVerticalGesture(false);
    drag({200, 60}, {205, 30});
    EXPECT_EQ(state.mode(), NotchMode::expanded);
    appearance.setVerticalGesture(true);
    drag({200, 60}, {205, 30}); // mostly upwards: closes the state without a handler
    EXPECT_EQ(state.mode(), NotchMode::closed);
}

TEST_F(NotchRootViewTest, APressOnASliderNeverTurnsThePage) {
    // The control page holds a volume slider across its top.
    QList<double> changes;
    PageContent::setMaker(NotchPage::control, [&changes](AppModel&) {
        auto* page = new QWidget;
        auto* slider = new MiniSlider(
            0.5, std::nullopt, 4, [&changes](double value) { changes << value; }, {}, page);
        slider->setObjectName(QStringLiteral("volume"));
        slider->setGeometry(20, 40, 300, 20);
        return page;
    });
    state.expand(NotchPage::control);
    QWidget* page = view.pageViews().at(state.pageIndex());
    auto* slider = page->findChild<MiniSlider*>(QStringLiteral("volume"));
    ASSERT_NE(slider, nullptr);

    // Pressed on the slider and dragged far to the left: the volume follows, the page stays.
    const QPointF from(250, 10);
    const QPointF to(30, 10);
    QMouseEvent press(QEvent::MouseButtonPress, from, slider->mapToGlobal(from), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(slider, &press);
    QMouseEvent move(QEvent::MouseMove, to, slider->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(slider, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, slider->mapToGlobal(to), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(slider, &release);
    EXPECT_FALSE(changes.isEmpty());
    EXPECT_EQ(state.page(), NotchPage::control);
    EXPECT_EQ(state.mode(), NotchMode::expanded);

    // A swipe that starts beside the slider still turns the page.
    drag({250, 120}, {200, 120});
    EXPECT_NE(state.page(), NotchPage::control);
}

TEST_F(NotchRootViewTest, DotTapShowsItsPage) {
    state.expand(NotchPage::player);
    PageDots* dots = view.pageDots();
    const QPointF third = dots->dotRect(2).center();
    QMouseEvent release(QEvent::MouseButtonRelease, third, dots->mapToGlobal(third), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(dots, &release);
    EXPECT_EQ(state.page(), NotchPage::planner);
    EXPECT_EQ(view.pageDots()->current(), NotchPage::planner);
}

TEST_F(NotchRootViewTest, AnimationsFollowTheChangeThatCausedThem) {
    appearance.setSpeed(MotionSpeed::regular);
    state.expand(NotchPage::player);
    EXPECT_TRUE(view.isAnimating());
    EXPECT_NE(view.expandedColumn(), nullptr); // made at once, fading in
    view.finishAnimations();
    state.select(NotchPage::planner);
    EXPECT_TRUE(view.isAnimating());
    view.finishAnimations();
    EXPECT_EQ(view.panelRect().height(), state.expandedSize().height());
    state.collapse();
    view.finishAnimations();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.expandedColumn(), nullptr); // dropped once faded out

    // Motion off: every change lands at once.
    appearance.setSpeed(MotionSpeed::off);
    state.expand(NotchPage::shelf);
    EXPECT_FALSE(view.isAnimating());
    EXPECT_EQ(view.panelRect().size(), state.expandedSize());
}

// The last frames of a spring move the panel by less than a pixel: they repaint nothing.
TEST_F(NotchRootViewTest, AMoveOfLessThanAPixelRepaintsNothing) {
    view.show();
    state.setActivityWidth(120);
    view.finishAnimations();
    QCoreApplication::processEvents();
    appearance.setSpeed(MotionSpeed::regular);
    test::PaintCounter paints(&view);
    state.setActivityWidth(120.25);
    ASSERT_TRUE(view.isAnimating());
    settle();
    ASSERT_FALSE(view.isAnimating());
    QCoreApplication::processEvents();
    // At most where the frames on the panel's whole points grow by one, and the frame at rest,
    // where the panel lies where it is rather than on whole pixels; not one per frame.
    EXPECT_LE(paints.count, 2);
}

// A frame of the opening repaints the whole look and draws it straight onto the window; a frame
// that repaints only part of it copies from the look drawn aside. Both show the same pixels, with
// an opaque fill and with the glass theme's translucent one, at whole and fractional densities.
TEST_F(NotchRootViewTest, AMovingLookDrawnWholeMatchesOneDrawnInParts) {
    struct Case {
        const char* name;
        NotchTheme theme;
        qreal ratio;
    };
    const Case cases[] = {{"dark", NotchTheme::system, 2},
                          {"glass", NotchTheme::glass, 2},
                          {"glass at 1.5", NotchTheme::glass, 1.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        appearance.setTheme(c.theme);
        appearance.setSpeed(MotionSpeed::regular);
        state.expand(NotchPage::player);
        // Halfway open, on the springs' own timer; only a generous deadline bounds the wait.
        QElapsedTimer waited;
        waited.start();
        while (view.panelRect().height() < state.expandedSize().height() / 2 &&
               waited.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        ASSERT_TRUE(view.isAnimating());

        const QImage whole = test::render(view, Qt::transparent, c.ratio);
        QImage parts(whole.size(), QImage::Format_ARGB32_Premultiplied);
        parts.setDevicePixelRatio(c.ratio);
        parts.fill(Qt::transparent);
        {
            QPainter painter(&parts);
            // The left and the right half: each holds only part of the centred panel.
            const int half = view.width() / 2;
            for (const QRect& part : {QRect(0, 0, half, view.height()),
                                      QRect(half, 0, view.width() - half, view.height())}) {
                view.render(&painter, part.topLeft(), QRegion(part), QWidget::DrawChildren);
            }
        }
        ASSERT_TRUE(view.isAnimating()); // nothing moved between the two
        int differing = 0;
        for (int y = 0; y < whole.height(); ++y) {
            for (int x = 0; x < whole.width(); ++x) {
                differing += whole.pixel(x, y) != parts.pixel(x, y);
            }
        }
        EXPECT_EQ(differing, 0);
        EXPECT_TRUE(test::saveSnapshot(
            whole, QStringLiteral("notch-root-opening-") +
                       QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-'))));

        view.finishAnimations();
        state.collapse();
        view.finishAnimations();
        QCoreApplication::processEvents();
    }
}

// While the panel opens around it, its content is painted once and drawn from that picture in
// every frame, as it will look at rest; once at rest it paints itself again. While the pages
// slide, they paint themselves in every frame.
TEST_F(NotchRootViewTest, TheContentIsHeldStillWhileThePanelMovesAroundIt) {
    appearance.setSpeed(MotionSpeed::regular);
    ASSERT_EQ(state.pageIndex(), 0);
    state.expand(NotchPage::player);
    ASSERT_TRUE(view.isAnimating());
    QWidget* page = view.pageViews().at(state.pageIndex());
    test::PaintCounter paints(page);
    // Frames on the springs' own timer; only a generous deadline bounds the wait, and the loop
    // wakes at least every 100 ms.
    QTimer wake;
    wake.start(100);
    QElapsedTimer waited;
    waited.start();
    QImage held;
    int frames = 0;
    while (view.isAnimating() && waited.elapsed() < 20000) {
        held = test::render(view, Qt::transparent);
        ++frames;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    ASSERT_FALSE(view.isAnimating());
    EXPECT_GE(frames, 1);
    EXPECT_EQ(paints.count, 1);
    const QImage still = test::render(view, Qt::transparent);
    EXPECT_EQ(paints.count, 2);
    // The page's title and frame, well inside the panel, look the same held and at rest.
    const QRect inside =
        page->rect().adjusted(20, 10, -20, -10).translated(page->mapTo(&view, QPoint(0, 0)));
    int differing = 0;
    for (int y = inside.top() * 2; y < inside.bottom() * 2; ++y) {
        for (int x = inside.left() * 2; x < inside.right() * 2; ++x) {
            differing += held.pixel(x, y) != still.pixel(x, y);
        }
    }
    EXPECT_EQ(differing, 0);

    model.showPage(NotchPage::calendar);
    ASSERT_TRUE(view.isAnimating());
    const int before = paints.count;
    test::render(view, Qt::transparent);
    test::render(view, Qt::transparent);
    EXPECT_EQ(paints.count, before + 2);
    view.finishAnimations();
}

TEST_F(NotchRootViewTest, OpeningMakesThePagesItShows) {
    QList<NotchPage> made;
    for (NotchPage page : OptionTraits<NotchPage>::cases) {
        PageContent::setMaker(page, [page, &made](AppModel&) {
            made << page;
            return new TitlePage(page);
        });
    }
    state.expand(NotchPage::calendar);
    EXPECT_EQ(view.pageViews().size(), 9);
    EXPECT_EQ(made, QList<NotchPage>{NotchPage::calendar});

    // A turn makes the page turned to, once; the pages the row slid past without a frame on
    // them are not made.
    model.showPage(NotchPage::planner);
    model.showPage(NotchPage::calendar);
    EXPECT_EQ(made, (QList<NotchPage>{NotchPage::calendar, NotchPage::planner}));
    QWidget* planner = view.pageViews().at(state.pages().indexOf(NotchPage::planner))->view();
    ASSERT_NE(planner, nullptr);
    EXPECT_FALSE(planner->isHidden());

    // The next opening makes its page anew.
    made.clear();
    state.collapse();
    state.expand(NotchPage::calendar);
    EXPECT_EQ(made, QList<NotchPage>{NotchPage::calendar});
}

TEST_F(NotchRootViewTest, WarmUpBuildsTheOpenPanelInvisibly) {
    state.setIsWarmingUp(true);
    ASSERT_NE(view.expandedColumn(), nullptr);
    EXPECT_EQ(view.pageViews().size(), 9);
    // Every page's view, so that the first opening finds them loaded.
    for (PageContent* page : view.pageViews()) {
        EXPECT_TRUE(page->isMade()) << title(page->page()).toStdString();
    }
    EXPECT_EQ(view.panelRect().size(), QSizeF(190, 32));
    const QImage image = test::render(view, Qt::transparent);
    EXPECT_EQ(image.pixelColor(310 * 2, 16 * 2), QColor(Qt::black));
    state.setIsWarmingUp(false);
    EXPECT_EQ(view.expandedColumn(), nullptr);
}

// What a dropped content leaves free is handed back once its views are gone; not when an opening
// replaces it at once, which would cost the opening.
TEST_F(NotchRootViewTest, SaysWhenTheDroppedContentIsGone) {
    int dropped = 0;
    bool viewsGone = false;
    QObject::connect(&view, &NotchRootView::contentDropped, [&] { ++dropped; });
    state.setIsWarmingUp(true);
    const QPointer<QWidget> warmed = view.pageViews().value(0);
    ASSERT_FALSE(warmed.isNull());
    QObject::connect(&view, &NotchRootView::contentDropped, [&] { viewsGone = warmed.isNull(); });
    state.setIsWarmingUp(false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_EQ(dropped, 1);
    EXPECT_TRUE(viewsGone);

    // Opened and closed: the closed panel's content goes as well.
    state.expand(NotchPage::calendar);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_EQ(dropped, 1);
    state.collapse();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_EQ(dropped, 2);

    // Opened again before the dropped content was gone: nothing is handed back meanwhile.
    state.expand(NotchPage::calendar);
    state.collapse();
    state.expand(NotchPage::calendar);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_EQ(dropped, 2);
    EXPECT_NE(view.expandedColumn(), nullptr);
}

} // namespace
