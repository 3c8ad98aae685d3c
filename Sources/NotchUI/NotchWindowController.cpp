#include "NotchUI/NotchWindowController.h"

#include "NotchCore/Geometry/NotchGeometry.h"
#include "NotchCore/Geometry/ScreenProvider.h"
#include "NotchCore/Input/SilentHapticFeedback.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/NotchLayout.h"
#include "NotchCore/State/NotchState.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/QtScheduler.h"
#include "NotchCore/Support/SystemClock.h"
#include "NotchCore/System/HotKeyCenter.h"
#include "NotchUI/Activities/AppIcon.h"
#include "NotchUI/Design/Motion.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Input/NotchNavigator.h"
#include "NotchUI/NotchPanel.h"
#include "NotchUI/NotchRootView.h"
#include "NotchUI/X11/X11CompositorWatcher.h"
#include "NotchUI/X11/X11WindowShape.h"
#include "NotchUI/X11/XInputPointerMonitor.h"

#include <QBackingStore>
#include <QEvent>
#include <QGuiApplication>
#include <QInputMethodQueryEvent>
#include <QPolygon>
#include <QRegion>
#include <QWidget>
#include <QWindow>

#include <cmath>

namespace quillmere {

namespace {

const QSizeF windowSize = NotchLayout::windowSize;
constexpr double hotSide = 6;
constexpr double hotBelow = 2;
constexpr double activeMargin = 8;
constexpr double stayMargin = 10;

} // namespace

NotchWindowController::Environment NotchWindowController::Environment::live() {
    return {Appearance::shared(),          QtScheduler::shared(),          SystemClock::shared(),
            NotchGeometry::shared(),       XInputPointerMonitor::shared(), HotKeyCenter::shared(),
            SilentHapticFeedback::shared()};
}

NotchWindowController::NotchWindowController(NotchState& state, QWidget* rootView, QObject* parent)
    : NotchWindowController(state, rootView, Environment::live(), parent) {}

NotchWindowController::NotchWindowController(NotchState& state, QWidget* rootView,
                                             Environment environment, QObject* parent)
    : QObject(parent), state_(state), env_(environment),
      navigator_(new NotchNavigator(state, env_.appearance, env_.hotKeys, env_.scheduler,
                                    env_.haptics, this)),
      panel_(new NotchPanel(QRect(QPoint(0, 0), windowSize.toSize()), env_.scheduler)),
      container_(new NotchContainerView(QRect(QPoint(0, 0), windowSize.toSize()))),
      rootView_(rootView), hints_(panel_), compositor_(new X11CompositorWatcher(this)) {
    if (rootView) {
        rootView->setParent(container_);
        rootView->setGeometry(container_->rect());
    }
    panel_->setContentView(container_);

    // The focus object changes with the focus window and within it, from a button to a field.
    connect(qGuiApp, &QGuiApplication::focusObjectChanged, this,
            &NotchWindowController::keyboardFocusMoved);

    const QPointer<NotchWindowController> self(this);
    state_.setOnLayoutChange([self](NotchMode) {
        if (self) {
            self->applyLayout();
        }
    });
    container_->setNavigator(navigator_);
    panel_->setNavigator(navigator_);
    navigator_->onCollapse = [self] {
        if (!self) {
            return;
        }
        self->closeWork_.cancel();
        self->state_.collapse();
    };
    connect(container_, &NotchContainerView::contextMenuRequested, this,
            &NotchWindowController::requestContextMenu);
    navigator_->onMenuKey = [self] {
        if (self) {
            self->requestContextMenu(std::nullopt);
        }
    };
    // Observers are never removed, so this one checks that the controller is still there.
    env_.appearance.observe([self] {
        if (self) {
            self->applyAppearance();
        }
    });
    if (auto* root = qobject_cast<NotchRootView*>(rootView)) {
        connect(root, &NotchRootView::outlineChanged, this, &NotchWindowController::applyShapeMask);
        connect(root, &NotchRootView::contentDropped, this, [this] {
            const QPointer<NotchWindowController> self(this);
            idlePagesWork_ = env_.scheduler.after(idlePagesDelay, [self] {
                if (self) {
                    self->giveBackIdlePages();
                }
            });
        });
    }

    // At once, not at the next opening: the window drawn for no compositor shows a black fringe
    // under one, and the other way round the shadow would show as black.
    connect(compositor_, &X11CompositorWatcher::changed, this, [this] {
        applyCompositor();
        if (rootView_) {
            rootView_->update();
        }
    });

    placeWindow();
    // Compositors decide about shadows when a window is mapped: it says what it is before.
    hints_.markAsPanel();
    holdFirstFrame();
    applyLayout();
    panel_->show();
    panel_->raise();
    hints_.markAsPanel();
    if (QWindow* window = panel_->windowHandle()) {
        window->installEventFilter(this);
    }
    refreshMonitor();
    // The warm-up builds the open panel's pages invisibly: the collapsed notch's first frame
    // shows none of them, so it does not wait for that.
    afterFirstFrame([this] { warmUp(); });
    observeScreenChanges();
}

void NotchWindowController::requestContextMenu(std::optional<QPoint> at) {
    if (!onContextMenu) {
        return;
    }
    if (!at) {
        // From the keyboard: at the pointer while it is on the panel, else below the notch.
        const QRectF panel = panelRectOnScreen();
        const std::optional<QPointF> point = pointer();
        at = (point && panel.contains(*point))
                 ? point->toPoint()
                 : QPoint(int(panel.center().x()),
                          int(panel.top() + state_.metrics().notchRect.height()));
    }
    // Once the press that asked for it has been handled: a menu opened from inside the press,
    // just after another one closed or while the panel opens, was closed again at once.
    const QPointer<NotchWindowController> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, point = *at] {
            if (self && self->onContextMenu) {
                const auto open = self->onContextMenu;
                open(point);
            }
        },
        Qt::QueuedConnection);
}

NotchWindowController::~NotchWindowController() {
    for (ScheduledTask* task :
         {&pointerThrottleWork_, &openWork_, &closeWork_, &collapseSettleWork_, &monitorRetryWork_,
          &warmUpWork_, &preloadWork_, &idlePagesWork_}) {
        task->cancel();
    }
    if (hasMonitor_) {
        env_.pointer.stop();
    }
    state_.setOnLayoutChange(nullptr);
    delete panel_;
}

void NotchWindowController::afterFirstFrame(std::function<void()> work) {
    if (!work) {
        return;
    }
    if (!firstFrameShown_) {
        afterFirstFrame_.push_back(std::move(work));
        return;
    }
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

bool NotchWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Expose && !firstFrameShown_) {
        auto* window = qobject_cast<QWindow*>(watched);
        if (window && window->isExposed()) {
            window->removeEventFilter(this);
            // The expose is painted and flushed before the loop takes the next queued call.
            QMetaObject::invokeMethod(this, &NotchWindowController::firstFrameShown,
                                      Qt::QueuedConnection);
        }
    }
    return QObject::eventFilter(watched, event);
}

void NotchWindowController::firstFrameShown() {
    if (firstFrameShown_) {
        return;
    }
    firstFrameShown_ = true;
    releaseFirstFrame();
    const std::vector<std::function<void()>> waiting = std::move(afterFirstFrame_);
    afterFirstFrame_.clear();
    for (const auto& work : waiting) {
        work();
    }
}

void NotchWindowController::holdFirstFrame() {
    auto* root = qobject_cast<NotchRootView*>(rootView_.data());
    if (!root || isExpanded()) {
        return;
    }
    panel_->winId();
    const QRect notch = (root->drawnRegion() + root->outlineRegion())
                            .boundingRect()
                            .adjusted(-1, -1, 1, 1)
                            .translated(root->mapTo(panel_, QPoint()));
    QBackingStore* store = panel_->backingStore();
    if (notch.isEmpty() || !store) {
        return;
    }
    // The first frame paints and sends the collapsed notch alone, not the whole window (about
    // 0.9 MB as plain image requests): a window's painting keeps within its mask, and a backing
    // store already of the window's size is not painted whole at the first expose. Qt also makes
    // the mask the window's shape, which the layout's shape replaces before the window is shown.
    store->resize(panel_->size());
    panel_->setMask(QRegion(notch));
    firstFrameHeld_ = true;
}

void NotchWindowController::releaseFirstFrame() {
    if (!firstFrameHeld_) {
        return;
    }
    firstFrameHeld_ = false;
    const QRegion held = panel_->mask();
    // A window's new mask repaints nothing; the shape Qt gives the window with it is replaced
    // at once by the notch's own, sent again even where the same was sent before.
    panel_->setMask(QRegion(panel_->rect()));
    sentPixels_.reset();
    applyShapeMask();
    // What the notch draws beyond the held part by now was asked for but never painted.
    if (auto* root = qobject_cast<NotchRootView*>(rootView_.data())) {
        const QRegion missed = root->drawnRegion().translated(root->mapTo(panel_, QPoint())) - held;
        if (!missed.isEmpty()) {
            panel_->update(missed);
        }
    }
}

bool NotchWindowController::isExpanded() const {
    return state_.mode() == NotchMode::expanded;
}

std::optional<QPointF> NotchWindowController::pointer() const {
    return env_.geometry.screens().pointerPosition();
}

QRectF NotchWindowController::windowFrame() const {
    const NotchMetrics& metrics = state_.metrics();
    return {std::round(metrics.centerX() - windowSize.width() / 2), metrics.topY(),
            windowSize.width(), windowSize.height()};
}

QRectF NotchWindowController::panelRectOnScreen() const {
    const QSizeF size = state_.currentSize();
    const QRectF frame = windowFrame();
    return {frame.x() + (windowSize.width() - size.width()) / 2, frame.y(), size.width(),
            size.height()};
}

QRectF NotchWindowController::activeRect() const {
    const QSizeF size = state_.currentSize();
    return QRectF((windowSize.width() - size.width()) / 2, 0, size.width(), size.height())
        .adjusted(-activeMargin, 0, activeMargin, 0);
}

QRectF NotchWindowController::hotRect() const {
    const QRectF notch = state_.metrics().notchRect;
    return notch.united(notch.adjusted(-hotSide, hotBelow, hotSide, hotBelow));
}

QRectF NotchWindowController::stayRect() const {
    return panelRectOnScreen().adjusted(-stayMargin, -stayMargin, stayMargin, stayMargin);
}

void NotchWindowController::placeWindow() {
    panel_->move(windowFrame().topLeft().toPoint());
}

void NotchWindowController::applyLayout() {
    collapseSettleWork_.cancel();
    container_->setActiveRect(activeRect());
    applyCompositor();
    refreshMonitor();
    if (!isExpanded()) {
        keyboardOpened_ = false;
        navigator_->disableHoverKeys();
        const QPointer<NotchWindowController> self(this);
        // The collapse animation keeps catching the pointer until it has settled.
        collapseSettleWork_ = env_.scheduler.after(Motion::collapseSettleDelay(), [self] {
            if (self && !self->isExpanded()) {
                self->panel_->setIgnoresMouseEvents(true);
            }
        });
    } else {
        // The pages given back while closed are painted over at once: made in one call rather
        // than by a page fault each.
        if (QBackingStore* store = panel_->backingStore()) {
            blankPages_.takeBack(*store);
        }
        // An opening before the first frame is drawn whole.
        releaseFirstFrame();
        panel_->setIgnoresMouseEvents(false);
    }
}

void NotchWindowController::applyCompositor() {
    composited_ = X11WindowShape::compositorRunning();
    if (auto* root = qobject_cast<NotchRootView*>(rootView_.data())) {
        root->setBlurBehind(composited_ && hints_.blurOffered());
        root->setComposited(composited_);
    }
    applyShapeMask();
}

void NotchWindowController::applyShapeMask() {
    auto* root = qobject_cast<NotchRootView*>(rootView_.data());
    if (composited_) {
        // Only what the notch draws, its shadow included, is the window: a compositor draws no
        // box around the rest, and blurs behind the glass panel where it can. Some blur behind a
        // window's whole shape rather than the region asked for, so the glass panel's window is
        // its outline alone: no blurred band around it, and no shadow outside it either.
        sentPixels_.reset();
        const bool glass = Palette::panelIsBlurred();
        std::optional<QRegion> shape;
        if (root) {
            shape = glass ? root->outlineRegion() : root->drawnRegion();
        }
        X11WindowShape::setBoundingRegion(panel_, shape);
        std::optional<QRegion> blur;
        if (root && glass) {
            blur = QRegion(root->outline().toFillPolygon().toPolygon());
        }
        hints_.setBlurRegion(blur);
        return;
    }
    // Without a compositor translucent pixels show black: cut the window to the notch, in
    // device pixels, so that its edge has steps of one pixel at any scale.
    hints_.setBlurRegion(std::nullopt);
    if (root) {
        // Each shape sent is a request and an event to every client that follows the window's
        // shape; many frames (a page turn between pages of one height, say) leave it as it was.
        QRegion pixels = root->outlinePixels(panel_->devicePixelRatioF());
        // Until the window is on screen, mapping it may leave it unshaped: sent every time.
        const QWindow* window = panel_->windowHandle();
        const bool exposed = window && window->isExposed();
        if (!exposed || sentPixels_ != pixels) {
            sentPixels_.reset();
            if (X11WindowShape::setBoundingPixels(panel_, pixels) && exposed) {
                sentPixels_ = std::move(pixels);
            }
        }
        return;
    }
    sentPixels_.reset();
    X11WindowShape::setBoundingRegion(
        panel_, QRegion(activeRect().adjusted(activeMargin, 0, -activeMargin, 0).toAlignedRect()));
}

PointerMonitor::Events NotchWindowController::wantedEvents() const {
    if (isExpanded()) {
        return {true, true};
    }
    if (env_.appearance.effectiveHoverDelay()) {
        return {false, true};
    }
    if (env_.appearance.screen() == ScreenTarget::active) {
        // Moves only to follow the pointer across displays.
        return {true, true};
    }
    return {true, false};
}

void NotchWindowController::refreshMonitor() {
    const PointerMonitor::Events wanted = wantedEvents();
    if (monitorMask_ && *monitorMask_ == wanted) {
        return;
    }
    monitorMask_ = wanted;
    if (hasMonitor_) {
        env_.pointer.stop();
        hasMonitor_ = false;
    }
    pointerThrottleWork_.cancel();
    monitorRetryWork_.cancel();
    installMonitor();
}

void NotchWindowController::installMonitor() {
    const QPointer<NotchWindowController> self(this);
    hasMonitor_ = env_.pointer.start(*monitorMask_, [self](PointerMonitor::Kind kind) {
        if (!self) {
            return;
        }
        if (kind == PointerMonitor::Kind::click) {
            if (const auto at = self->pointer()) {
                self->handleGlobalClick(*at);
            }
        } else {
            self->throttledPointer(self->env_.clock.monotonic());
        }
    });
    if (hasMonitor_) {
        if (monitorFailed_) {
            qCInfo(Log::window()) << "Слежение за указателем восстановлено";
        }
        monitorFailed_ = false;
        return;
    }
    // Without a monitor the panel neither opens on hover nor closes on leaving: keep trying.
    if (!monitorFailed_) {
        qCWarning(Log::window()).noquote()
            << QStringLiteral("Слежение за указателем не запущено, повтор каждые %1 с")
                   .arg(monitorRetryDelay);
    }
    monitorFailed_ = true;
    monitorRetryWork_ = env_.scheduler.after(monitorRetryDelay, [self] {
        if (self && !self->hasMonitor_ && self->monitorMask_) {
            self->installMonitor();
        }
    });
}

void NotchWindowController::throttledPointer(double timestamp) {
    if (timestamp - lastPointerAt_ >= throttleInterval) {
        pointerThrottleWork_.cancel();
        lastPointerAt_ = timestamp;
        if (const auto at = pointer()) {
            handlePointer(*at);
        }
        return;
    }
    if (pointerThrottleWork_.isActive()) {
        return;
    }
    const QPointer<NotchWindowController> self(this);
    pointerThrottleWork_ = env_.scheduler.after(throttleInterval, [self] {
        if (!self) {
            return;
        }
        self->pointerThrottleWork_ = {};
        self->lastPointerAt_ = self->env_.clock.monotonic();
        if (const auto at = self->pointer()) {
            self->handlePointer(*at);
        }
    });
}

void NotchWindowController::handlePointer(const QPointF& point) {
    if (!isExpanded()) {
        if (hotRect().contains(point)) {
            scheduleOpen();
        } else {
            openWork_.cancel();
            followPointerAcrossScreens(point);
        }
        return;
    }
    if (stayRect().contains(point)) {
        keyboardOpened_ = false;
        closeWork_.cancel();
        armHoverKeysUnlessTypingElsewhere();
    } else if (!keyboardOpened_) {
        navigator_->disableHoverKeys();
        scheduleClose();
    }
}

bool NotchWindowController::typingElsewhere() const {
    const QWindow* focus = QGuiApplication::focusWindow();
    // A menu holds the keyboard itself while it is open.
    if (!focus || focus == panel_->windowHandle() || focus->type() == Qt::Popup ||
        focus->type() == Qt::ToolTip) {
        return false;
    }
    // Only a field that takes text keeps the keys: over a window with nothing to type into (the
    // welcome window's buttons) the pointer on the panel still turns its pages.
    QObject* field = QGuiApplication::focusObject();
    if (!field) {
        return false;
    }
    QInputMethodQueryEvent query(Qt::ImEnabled);
    QCoreApplication::sendEvent(field, &query);
    return query.value(Qt::ImEnabled).toBool();
}

void NotchWindowController::armHoverKeysUnlessTypingElsewhere() {
    // Keys typed into another window of the program go to that window, not to the panel the
    // pointer rests on.
    if (typingElsewhere()) {
        navigator_->disableHoverKeys();
    } else {
        navigator_->enableHoverKeys();
    }
}

void NotchWindowController::keyboardFocusMoved() {
    // Keys asked for from the keyboard or the menu stay until their hold runs out.
    if (!isExpanded() || keyboardOpened_) {
        return;
    }
    if (const auto at = pointer(); at && stayRect().contains(*at)) {
        armHoverKeysUnlessTypingElsewhere();
    }
}

void NotchWindowController::scheduleOpen() {
    const auto delay = env_.appearance.effectiveHoverDelay();
    if (!delay || openWork_.isActive()) {
        return;
    }
    closeWork_.cancel();
    const QPointer<NotchWindowController> self(this);
    openWork_ = env_.scheduler.after(*delay, [self] {
        if (!self) {
            return;
        }
        self->openWork_ = {};
        const auto at = self->pointer();
        if (at && self->hotRect().contains(*at)) {
            self->state_.expand();
        }
    });
}

void NotchWindowController::scheduleClose() {
    if (closeWork_.isActive()) {
        return;
    }
    const QPointer<NotchWindowController> self(this);
    closeWork_ = env_.scheduler.after(closeDelay, [self] {
        if (!self) {
            return;
        }
        self->closeWork_ = {};
        const auto at = self->pointer();
        if (!at || !self->stayRect().contains(*at)) {
            self->state_.collapse();
        }
    });
}

void NotchWindowController::handleGlobalClick(const QPointF& point) {
    if (!isExpanded()) {
        if (!env_.appearance.effectiveHoverDelay() && hotRect().contains(point)) {
            state_.expand();
        }
        return;
    }
    if (panelRectOnScreen().contains(point)) {
        return;
    }
    closeWork_.cancel();
    navigator_->disableHoverKeys();
    state_.collapse();
}

void NotchWindowController::followPointerAcrossScreens(const QPointF& point) {
    if (env_.appearance.screen() != ScreenTarget::active || isExpanded()) {
        return;
    }
    if (state_.metrics().screenFrame.contains(point)) {
        return;
    }
    for (const ScreenInfo& screen : env_.geometry.screens().screens()) {
        if (screen.geometry.contains(point)) {
            updateMetrics();
            placeWindow();
            applyLayout();
            return;
        }
    }
}

void NotchWindowController::toggle() {
    if (isExpanded()) {
        navigator_->disableHoverKeys();
        state_.toggle();
        return;
    }
    state_.toggle();
    keyboardOpened_ = true;
    navigator_->holdHoverKeys();
    refreshMonitor();
}

void NotchWindowController::show(NotchPage page) {
    state_.expand(page);
    keyboardOpened_ = true;
    navigator_->holdHoverKeys();
    refreshMonitor();
}

void NotchWindowController::warmUp() {
    state_.setIsWarmingUp(true);
    const QPointer<NotchWindowController> self(this);
    warmUpWork_ = env_.scheduler.after(warmUpTime, [self] {
        if (self) {
            self->state_.setIsWarmingUp(false);
        }
    });
    // Loads the icon machinery before the first activity needs it; the answer is not kept.
    preloadWork_ = env_.scheduler.after(iconPreloadDelay, [] {
        QString id = QGuiApplication::desktopFileName();
        if (id.isEmpty()) {
            id = QStringLiteral("org.gnome.Nautilus");
        }
        AppIcon::icon(id);
    });
}

void NotchWindowController::giveBackIdlePages() {
    // Every opening paints the open panel's area of the backing store, and every closing paints
    // it transparent again; idle, those pages hold nothing and go back to the system until the
    // next opening. An opening still under way keeps them all. Pages mapped from files stay:
    // dropped, they would still sit in the system's file cache, and be read back by the next
    // glyph or date.
    if (isExpanded() || !panel_->isVisible()) {
        return;
    }
    if (QBackingStore* store = panel_->backingStore()) {
        blankPages_.giveBack(*store);
    }
}

void NotchWindowController::observeScreenChanges() {
    connect(&env_.geometry.screens(), &ScreenProvider::screensChanged, this, [this] {
        updateMetrics();
        placeWindow();
        applyLayout();
        // The panel moved, the pointer did not: what lies under it now decides, as if it had
        // moved there.
        if (const auto at = pointer()) {
            handlePointer(*at);
        }
    });
}

void NotchWindowController::updateMetrics() {
    state_.updateMetrics(env_.geometry.currentMetrics());
}

void NotchWindowController::applyAppearance() {
    if (rootView_) {
        rootView_->update();
    }
    updateMetrics();
    placeWindow();
    applyLayout();
    navigator_->rebuildHoverKeys();
}

} // namespace quillmere
