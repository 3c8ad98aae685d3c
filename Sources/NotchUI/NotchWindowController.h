#pragma once

#include "NotchCore/State/NotchPage.h"
#include "NotchCore/Support/Scheduler.h"
#include "NotchUI/BlankPages.h"
#include "NotchUI/X11/PointerMonitor.h"
#include "NotchUI/X11/X11WindowHints.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QRegion>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace quillmere {

class Appearance;
class Clock;
class HapticFeedback;
class HotKeyCenter;
class NotchContainerView;
class NotchGeometry;
class NotchNavigator;
class NotchPanel;
class NotchState;
class ScreenProvider;
class X11CompositorWatcher;

// Owns the notch window for the whole run: builds it around the root view, hangs it from the top
// edge of the chosen display centred on the notch, and decides when the panel opens and closes.
// It watches the pointer anywhere on the desktop: resting on the notch opens the panel after the
// hover delay (or a click does, with hover opening off); leaving the open panel closes it 0.22 s
// later unless it was opened from the keyboard or the menu; a click outside closes it at once.
// The pointer resting on the open panel lends it the hover keys only while no text field of
// another window of the program has the keyboard focus: what is typed into it stays there.
// While collapsed, clicks beside the notch reach the windows below. A compositor that starts or
// stops re-cuts and repaints the window at once. The open panel's keys go to
// the navigator. The 0.4 s warm-up (and the icon preload 1.2 s after it) start once the window's
// first frame is on screen. All timing runs on the scheduler; every pending step tests its
// condition again when it runs. Main thread only.
class NotchWindowController final : public QObject {
    Q_OBJECT

public:
    static constexpr double throttleInterval = 0.03;
    static constexpr double closeDelay = 0.22;
    static constexpr double warmUpTime = 0.4;
    static constexpr double iconPreloadDelay = 1.2;
    static constexpr double monitorRetryDelay = 2.0;
    // After a closing has dropped the open panel's content, once its last repaint is done.
    static constexpr double idlePagesDelay = 1.0;

    // What the controller runs on; every member must outlive it.
    struct Environment {
        // Observed for changes.
        Appearance& appearance;
        Scheduler& scheduler;
        Clock& clock;
        // Also the source of the displays and the pointer position.
        const NotchGeometry& geometry;
        PointerMonitor& pointer;
        HotKeyCenter& hotKeys;
        HapticFeedback& haptics;

        // The application's own: shared settings, the main thread's scheduler, the system clock,
        // the displays, the X server's pointer and hot keys.
        static Environment live();
    };

    // Takes the root view into the window (which then owns it) and shows the window.
    NotchWindowController(NotchState& state, QWidget* rootView, QObject* parent = nullptr);
    NotchWindowController(NotchState& state, QWidget* rootView, Environment environment,
                          QObject* parent = nullptr);
    ~NotchWindowController() override;

    // Opens a collapsed panel, closes an open one.
    void toggle();
    // Opens the panel on `page`, or switches to it when open.
    void show(NotchPage page);

    // Opens the application's menu at a point on screen: the right button on the notch or the
    // panel, and the Menu key while the open panel has the keys. Unset: no menu.
    std::function<void(QPoint)> onContextMenu;

    // Runs `work` once the window's first frame is on screen (at once, queued, when it already is):
    // for start-up work that the collapsed notch's first pixels must not wait for.
    void afterFirstFrame(std::function<void()> work);
    bool hasShownFirstFrame() const { return firstFrameShown_; }

    NotchNavigator* navigator() const { return navigator_; }
    NotchPanel* panel() const { return panel_; }
    NotchContainerView* container() const { return container_; }

    // The window's frame and the pointer rectangles, in global coordinates.
    QRectF windowFrame() const;
    QRectF panelRectOnScreen() const;
    QRectF hotRect() const;
    QRectF stayRect() const;
    // The visible panel widened by 8 points to each side, in window coordinates.
    QRectF activeRect() const;

    std::optional<PointerMonitor::Events> monitorMask() const { return monitorMask_; }
    bool hasPointerMonitor() const { return hasMonitor_; }
    bool keyboardOpened() const { return keyboardOpened_; }
    bool isOpenPending() const { return openWork_.isActive(); }
    bool isClosePending() const { return closeWork_.isActive(); }

private:
    void requestContextMenu(std::optional<QPoint> at);
    void applyLayout();
    void placeWindow();
    void applyShapeMask();
    void applyCompositor();
    void refreshMonitor();
    void installMonitor();
    void throttledPointer(double timestamp);
    void handlePointer(const QPointF& point);
    void handleGlobalClick(const QPointF& point);
    // A text field of another window of the program has the keyboard focus: what is typed goes
    // there.
    bool typingElsewhere() const;
    // The hover keys for the pointer resting on the open panel, while nothing is typed elsewhere.
    void armHoverKeysUnlessTypingElsewhere();
    void keyboardFocusMoved();
    void scheduleOpen();
    void scheduleClose();
    void followPointerAcrossScreens(const QPointF& point);
    void warmUp();
    void giveBackIdlePages();
    void observeScreenChanges();
    void applyAppearance();
    void updateMetrics();
    std::optional<QPointF> pointer() const;
    PointerMonitor::Events wantedEvents() const;
    bool isExpanded() const;

    NotchState& state_;
    Environment env_;
    NotchNavigator* navigator_;
    NotchPanel* panel_;
    NotchContainerView* container_;
    QPointer<QWidget> rootView_;
    X11WindowHints hints_;
    X11CompositorWatcher* compositor_;

    std::optional<PointerMonitor::Events> monitorMask_;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void firstFrameShown();
    // Until the first frame is on screen, the window paints the collapsed notch alone.
    void holdFirstFrame();
    void releaseFirstFrame();

    std::vector<std::function<void()>> afterFirstFrame_;
    bool firstFrameShown_ = false;
    bool firstFrameHeld_ = false;
    bool hasMonitor_ = false;
    bool monitorFailed_ = false;
    bool composited_ = false;
    // The window's shape as last sent without a compositor, in device pixels.
    std::optional<QRegion> sentPixels_;
    double lastPointerAt_ = 0;
    bool keyboardOpened_ = false;
    ScheduledTask pointerThrottleWork_;
    ScheduledTask openWork_;
    ScheduledTask closeWork_;
    ScheduledTask collapseSettleWork_;
    ScheduledTask monitorRetryWork_;
    ScheduledTask warmUpWork_;
    ScheduledTask preloadWork_;
    ScheduledTask idlePagesWork_;
    BlankPages blankPages_;
};

} // namespace quillmere
