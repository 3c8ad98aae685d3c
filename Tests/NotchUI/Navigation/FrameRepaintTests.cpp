// What one frame of a playing track repaints in the notch window, built as the program builds it:
// only the bouncing equalizer's rectangle, in every widget of the window, with the notch collapsed
// and with the panel open on the player page. The frames come from the views' own timers on the
// real clock; the test waits for them with a generous deadline and never bounds a gap.
#include "NotchCore/Geometry/NotchGeometry.h"
#include "NotchCore/Geometry/ScreenProvider.h"
#include "NotchCore/Input/SilentHapticFeedback.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/State/NotchActivity.h"
#include "NotchCore/State/NotchState.h"
#include "NotchCore/Support/LocalCalendar.h"
#include "NotchCore/Support/MemoryDefaultsStore.h"
#include "NotchCore/System/HotKeyCenter.h"
#include "NotchUI/Activities/ActivityBar.h"
#include "NotchUI/Components/ArtworkCache.h"
#include "NotchUI/Components/EqualizerView.h"
#include "NotchUI/NotchPanel.h"
#include "NotchUI/NotchRootView.h"
#include "NotchUI/NotchWindowController.h"
#include "NotchUI/PageContent.h"
#include "NotchUI/Pages/PlayerPage.h"

#include "../../NotchCore/Input/FakeHotKeyGrabber.h"
#include "../Design/ViewTesting.h"
#include "FakePointerMonitor.h"
#include "FakeScheduler.h"
#include "FakeSystemBridge.h"
#include "ManualClock.h"
#include "PaintCounter.h"
#include "QtPrinters.h"
#include "QuietLoadSource.h"
#include "RecordingSoundPlayer.h"
#include "SampleCover.h"

#include <QElapsedTimer>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QPolygonF>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>

using namespace quillmere;

namespace {

class OneScreen final : public ScreenProvider {
public:
    QList<ScreenInfo> screens() const override {
        return {{QStringLiteral("main"), QRectF(0, 0, 1512, 982), QRectF(0, 32, 1512, 950)}};
    }
    std::optional<ScreenInfo> mainScreen() const override { return screens().first(); }
    std::optional<QPointF> pointerPosition() const override { return QPointF(700, 600); }
};

QString text(const QRect& r) {
    return QStringLiteral("(%1,%2 %3×%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Every paint event that a widget of one window receives, as regions in the window's
// coordinates.
class PaintRecorder final : public QObject {
public:
    explicit PaintRecorder(QWidget* window) : window_(window) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~PaintRecorder() override { QCoreApplication::instance()->removeEventFilter(this); }

    void clear() {
        painted = QRegion();
        painters.clear();
    }
    // What each widget painted, for a failure's message.
    std::string describe() const {
        QString out;
        for (const auto& [widget, region] : painters) {
            out += QStringLiteral("\n  %1 %2: ")
                       .arg(QString::fromLatin1(widget ? widget->metaObject()->className() : "?"),
                            widget ? widget->objectName() : QString());
            for (const QRect& r : region) {
                out += text(r) + QLatin1Char(' ');
            }
        }
        return out.toStdString();
    }

    QRegion painted;
    QList<std::pair<QPointer<QWidget>, QRegion>> painters;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->window() == window_) {
                const QRegion region = static_cast<QPaintEvent*>(event)->region().translated(
                    widget->mapTo(window_, QPoint()));
                painted += region;
                painters.append({widget, region});
            }
        }
        return false;
    }

private:
    QWidget* window_;
};

// What the widgets of the notch window paint until told to stop, in the window's coordinates:
// the window's first frame when stopped once it is on screen.
class FirstFramePaints final : public QObject {
public:
    FirstFramePaints() { QCoreApplication::instance()->installEventFilter(this); }
    ~FirstFramePaints() override { stop(); }
    void stop() { QCoreApplication::instance()->removeEventFilter(this); }

    QRegion painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (qobject_cast<NotchPanel*>(widget->window())) {
                painted += static_cast<QPaintEvent*>(event)->region().translated(
                    widget->mapTo(widget->window(), QPoint()));
            }
        }
        return false;
    }
};

// A paint device that draws nothing and writes down where each drawing operation would reach,
// whatever clips it, in the device's coordinates: what the views do for a region, not only what
// ends up inside it.
class ReachRecorder final : public QPaintDevice {
public:
    explicit ReachRecorder(QSize size) : size_(size) {}
    QPaintEngine* paintEngine() const override { return &engine_; }
    const QList<QRectF>& reached() const { return engine_.reached; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth:
            return size_.width();
        case PdmHeight:
            return size_.height();
        case PdmWidthMM:
            return size_.width() * 254 / 960;
        case PdmHeightMM:
            return size_.height() * 254 / 960;
        case PdmNumColors:
            return std::numeric_limits<int>::max();
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    class Engine final : public QPaintEngine {
    public:
        Engine() : QPaintEngine(AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        Type type() const override { return User; }
        void updateState(const QPaintEngineState& state) override {
            if (state.state() & DirtyTransform) {
                transform = state.transform();
            }
        }
        void drawPath(const QPainterPath& path) override { reach(path.controlPointRect()); }
        void drawPolygon(const QPointF* points, int count, PolygonDrawMode) override {
            reach(QPolygonF(QList<QPointF>(points, points + count)).boundingRect());
        }
        void drawPixmap(const QRectF& rect, const QPixmap&, const QRectF&) override { reach(rect); }
        void drawImage(const QRectF& rect, const QImage&, const QRectF&,
                       Qt::ImageConversionFlags) override {
            reach(rect);
        }
        void drawTiledPixmap(const QRectF& rect, const QPixmap&, const QPointF&) override {
            reach(rect);
        }
        void drawTextItem(const QPointF& p, const QTextItem& item) override {
            reach(
                QRectF(p.x(), p.y() - item.ascent(), item.width(), item.ascent() + item.descent()));
        }
        void reach(const QRectF& rect) { reached.append(transform.mapRect(rect)); }

        QTransform transform;
        QList<QRectF> reached;
    };

    QSize size_;
    mutable Engine engine_;
};

bool pumpUntil(const std::function<bool()>& done, int milliseconds = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return done();
}

class FrameRepaintTest : public ::testing::Test {
protected:
    FrameRepaintTest() {
        PageContent::setMaker(NotchPage::player,
                              [](AppModel& model) -> QWidget* { return new PlayerPage(model); });
        appearance.setSpeed(MotionSpeed::off);
        NowPlayingInfo track = NowPlayingInfo::placeholder();
        track.artworkData = test::sampleCover(120);
        track.isPlaying = true;
        track.capturedAt = clock.now();
        model.setNowPlaying(track);
        model.present(NotchActivity::media(track));
        root = new NotchRootView(model);
        controller = std::make_unique<NotchWindowController>(
            state, root,
            NotchWindowController::Environment{appearance, scheduler, clock, geometry, monitor,
                                               hotKeys, haptics});
        // The first frame ends where the work that waits for it begins (the warm-up's among it,
        // which repaints more of the window); past it.
        controller->afterFirstFrame([this] { firstFrame.stop(); });
        pumpUntil([this] { return controller->hasShownFirstFrame(); }, 20000);
        firstFrame.stop();
        scheduler.advance(2);
        ArtworkCache::shared().waitForDecodes();
    }
    ~FrameRepaintTest() override {
        controller.reset();
        // Content dropped on the way (the warm-up's pages) goes before the model it reads.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        PageContent::setMaker(NotchPage::player, nullptr);
    }

    QWidget* window() const { return controller->panel(); }
    // The window as the screen shows it without a compositor: only within its shape, the
    // outline's device pixels (the window holds the panel's colour out to its bounding box).
    QImage asOnScreen(const QImage& image) const {
        const qreal ratio = image.devicePixelRatio();
        const QPoint offset = root->mapTo(window(), QPoint()) * ratio;
        QImage pixels = image;
        pixels.setDevicePixelRatio(1);
        QImage shown(pixels.size(), QImage::Format_ARGB32_Premultiplied);
        shown.fill(Qt::transparent);
        {
            QPainter painter(&shown);
            painter.setClipRegion(root->outlinePixels(ratio).translated(offset));
            painter.drawImage(0, 0, pixels);
        }
        shown.setDevicePixelRatio(ratio);
        return shown;
    }

    test::AppearanceReset reset;
    Appearance& appearance = Appearance::shared();
    test::ManualClock clock{LocalCalendar::current().date(2024, 3, 12, 11, 0).value()};
    test::FakeScheduler scheduler{clock};
    MemoryDefaultsStore defaults;
    test::RecordingSoundPlayer sounds;
    OneScreen screens;
    NotchGeometry geometry{screens, appearance};
    NotchState state{geometry.currentMetrics(), appearance};
    AppModel model{state,
                   AppModel::Environment{clock, scheduler, appearance, defaults, sounds.player,
                                         std::make_shared<test::QuietLoadSource>(),
                                         std::make_unique<test::FakeSystemBridge>()}};
    test::FakePointerMonitor monitor;
    test::FakeHotKeyGrabber grabber;
    HotKeyCenter hotKeys{grabber};
    SilentHapticFeedback haptics;
    FirstFramePaints firstFrame;
    NotchRootView* root = nullptr;
    std::unique_ptr<NotchWindowController> controller;
};

// The window's first frame paints the collapsed notch alone, not the whole window; past it, the
// window paints wherever its look reaches, the open panel too.
TEST_F(FrameRepaintTest, TheFirstFramePaintsTheCollapsedNotchAlone) {
    const QPoint offset = root->mapTo(window(), QPoint());
    const QRegion notch = root->outlineRegion().translated(offset);
    const QRect near = (root->drawnRegion() + root->outlineRegion())
                           .boundingRect()
                           .adjusted(-1, -1, 1, 1)
                           .translated(offset);
    ASSERT_FALSE(notch.isEmpty());
    EXPECT_TRUE((notch - firstFrame.painted).isEmpty());
    EXPECT_TRUE((firstFrame.painted - near).isEmpty())
        << "painted " << text(firstFrame.painted.boundingRect()).toStdString() << " beyond "
        << text(near).toStdString();

    PaintRecorder recorder(window());
    controller->show(NotchPage::player);
    const QRegion open = root->outlineRegion().translated(offset);
    ASSERT_FALSE(near.contains(open.boundingRect()));
    EXPECT_TRUE(pumpUntil([&] { return (open - recorder.painted).isEmpty(); }))
        << "left unpainted of " << text(open.boundingRect()).toStdString() << ":"
        << recorder.describe();
}

TEST_F(FrameRepaintTest, APlayingTracksFrameRepaintsOnlyTheEqualizer) {
    struct Case {
        const char* name; // also the snapshot's
        std::function<void()> show;
        // The view that bounces, and its equalizer's rectangle in that view's coordinates.
        std::function<std::pair<QWidget*, QRect>()> equalizer;
    };
    const Case cases[] = {
        {"notch-window-playing-collapsed", [] {},
         [this]() -> std::pair<QWidget*, QRect> {
             ActivityBar* bar = root->activityBar();
             return {bar, bar->trailingContentRect().toAlignedRect()};
         }},
        {"notch-window-playing-player-page", [this] { controller->show(NotchPage::player); },
         [this]() -> std::pair<QWidget*, QRect> {
             auto* equalizer = root->findChild<EqualizerView*>();
             return {equalizer, equalizer ? equalizer->rect() : QRect()};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.show();
        const auto [view, rect] = c.equalizer();
        ASSERT_NE(view, nullptr);
        ASSERT_FALSE(rect.isEmpty());
        test::PaintCounter frames(view);
        // Whatever showing it painted is over once the view has drawn a frame of its own.
        ASSERT_TRUE(pumpUntil([&] { return frames.count >= 2; })) << "the equalizer is still";

        PaintRecorder recorder(window());
        const int renders = root->outlineRenders();
        for (int frame = 0; frame < 3; ++frame) {
            recorder.clear();
            const int before = frames.count;
            ASSERT_TRUE(pumpUntil([&] { return frames.count > before; }));
            const QRect expected = rect.translated(view->mapTo(window(), QPoint()));
            EXPECT_TRUE(recorder.painted.intersects(expected)) << recorder.describe();
            EXPECT_TRUE((recorder.painted - expected).isEmpty())
                << "beyond " << text(expected).toStdString() << ":" << recorder.describe();

            // Asked for that rectangle, the views draw nothing beyond it.
            ReachRecorder reach(window()->size());
            window()->render(&reach, expected.topLeft(), QRegion(expected), QWidget::DrawChildren);
            EXPECT_FALSE(reach.reached().isEmpty());
            for (const QRectF& r : reach.reached()) {
                EXPECT_TRUE(QRectF(expected).contains(r))
                    << text(r.toAlignedRect()).toStdString() << " beyond "
                    << text(expected).toStdString();
            }
        }
        // The panel's shadow, fill and outline are drawn once, not again for each frame.
        EXPECT_EQ(root->outlineRenders(), renders);
        EXPECT_TRUE(test::saveSnapshot(asOnScreen(test::render(*window(), Qt::transparent)),
                                       QString::fromLatin1(c.name)));
    }
}

// A frame repaints only where the panel's look changes, and that includes where it was: when the
// track's activity goes, the narrower notch leaves nothing of the wider one behind.
TEST_F(FrameRepaintTest, ANarrowerNotchRepaintsWhereTheWiderOneWas) {
    ActivityBar* bar = root->activityBar();
    test::PaintCounter frames(bar);
    ASSERT_TRUE(pumpUntil([&] { return frames.count >= 2; })) << "the equalizer is still";
    // The outline, its flares beside the top edge included.
    const QRect wide =
        root->outline().boundingRect().toAlignedRect().translated(root->mapTo(window(), QPoint()));

    PaintRecorder recorder(window());
    model.dismissActivity();
    ASSERT_LT(root->panelRect().width(), wide.width());
    EXPECT_TRUE(pumpUntil([&] { return (QRegion(wide) - recorder.painted).isEmpty(); }))
        << "left unpainted of " << text(wide).toStdString() << ":" << recorder.describe();
}

// The window keeps what a repaint of the open panel's area costs it (its backing store's pages
// there and the copy it sends to the X server) for as long as it lives: the warm-up repaints that
// area while the notch is collapsed, so that the first opening leaves nothing more behind.
TEST_F(FrameRepaintTest, TheWarmUpRepaintsWhereTheOpenPanelWillDraw) {
    ASSERT_FALSE(state.isWarmingUp());
    controller->show(NotchPage::player);
    root->finishAnimations();
    const QRect open =
        root->drawnRegion().boundingRect().translated(root->mapTo(window(), QPoint()));
    state.collapse();
    root->finishAnimations();
    ASSERT_GT(open.height(), root->drawnRegion().boundingRect().height() * 2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();

    PaintRecorder warming(window());
    state.setIsWarmingUp(true);
    EXPECT_TRUE(pumpUntil([&] { return (QRegion(open) - warming.painted).isEmpty(); }))
        << "left unpainted of " << text(open).toStdString() << ":" << warming.describe();
}

// Without a compositor an opaque panel is a fill and a line, drawn straight into each frame: no
// canvas is made for it, by the warm-up, an opening or a repaint. A translucent fill still is
// drawn through one.
TEST_F(FrameRepaintTest, WithoutACompositorAnOpaquePanelKeepsNoCanvas) {
    ASSERT_FALSE(root->composited());
    state.setIsWarmingUp(true);
    QCoreApplication::processEvents();
    state.setIsWarmingUp(false);
    QCoreApplication::processEvents();
    controller->show(NotchPage::player);
    root->finishAnimations();
    QCoreApplication::processEvents();
    test::render(*window(), Qt::transparent);
    EXPECT_EQ(root->canvasesMade(), 0);

    appearance.setTheme(NotchTheme::glass);
    test::render(*window(), Qt::transparent);
    EXPECT_GT(root->canvasesMade(), 0);
}

} // namespace
