#include "NotchUI/Design/WindowPlacement.h"

#include "NotchCore/Geometry/ScreenProvider.h"
#include "NotchUI/X11/X11WindowManager.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <functional>

namespace quillmere {

namespace {

// How long the window manager is given to say which frame it will put around a window before
// the window is shown without knowing it; a frame told later moves the window once it shows.
constexpr int frameAnswerWaitMs = 250;

// `value` moved by the least amount that puts [value, value + length) inside [low, high); the
// low end wins where the range is too short.
int clampedStart(int value, int length, int low, int high) {
    return std::max(low, std::min(value, high - length));
}

QScreen* qtScreenNamed(const QString& name) {
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() == name) {
            return screen;
        }
    }
    return nullptr;
}

// Puts the window back at its size once a move to another screen has been taken in. The widget
// hears of the new screen before its new size in that screen's units arrives, so the size it has
// then is the one to keep.
class ScreenSizeKeeper final : public QObject {
public:
    explicit ScreenSizeKeeper(QWidget& window) : QObject(&window), window_(&window) {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::ScreenChangeInternal &&
            window_->isVisible()) {
            const QSize kept = window_->size();
            QMetaObject::invokeMethod(
                this, [this, kept] { window_->resize(kept); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    QWidget* window_;
};

// The window manager's frame around `window` in the window's own units: `extents` in the
// server's pixels, converted at the window's scale, where the manager told them; else the frame
// the window system knows of (none before a window manager has framed the window).
QMargins frameMargins(const std::optional<QMargins>& extents, const QWidget& window) {
    if (!extents) {
        const QWindow* handle = window.windowHandle();
        return handle ? handle->frameMargins() : QMargins();
    }
    const double ratio = std::max(1.0, window.devicePixelRatioF());
    const auto scaled = [ratio](int value) { return int(std::ceil(value / ratio)); };
    return {scaled(extents->left()), scaled(extents->top()), scaled(extents->right()),
            scaled(extents->bottom())};
}

// Places the window again, once, should the frame the window manager put around it when it first
// showed differ from the one it was placed for (a manager that did not answer in time, or
// answered otherwise). The frame is known once the window is on screen: the manager frames a
// window before it maps it. The last placement's check replaces an earlier one that has not run.
class FrameCheck final : public QObject {
public:
    FrameCheck(QWidget& window, QMargins assumed, std::function<void(QMargins)> placeAgain)
        : QObject(&window), window_(&window), assumed_(assumed),
          placeAgain_(std::move(placeAgain)) {
        delete window.findChild<QObject*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
        setObjectName(QLatin1String(name));
        if (QWindow* handle = window.windowHandle()) {
            handle->installEventFilter(this);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* handle = qobject_cast<QWindow*>(watched);
        if (event->type() == QEvent::Expose && handle && handle->isExposed() && window_) {
            handle->removeEventFilter(this);
            const QMargins known =
                frameMargins(X11WindowManager::frameExtents(quint32(window_->winId())), *window_);
            if (known != assumed_) {
                placeAgain_(known);
            }
            deleteLater();
        }
        return false;
    }

private:
    static constexpr char name[] = "quillmere-frame-check";

    QPointer<QWidget> window_;
    QMargins assumed_;
    std::function<void(QMargins)> placeAgain_;
};

} // namespace

std::optional<ScreenInfo> WindowPlacement::askedScreen(const ScreenProvider& screens) {
    const QList<ScreenInfo> all = screens.screens();
    if (const std::optional<QPointF> pointer = screens.pointerPosition()) {
        for (const ScreenInfo& screen : all) {
            if (screen.geometry.contains(*pointer)) {
                return screen;
            }
        }
    }
    if (std::optional<ScreenInfo> main = screens.mainScreen()) {
        return main;
    }
    if (!all.isEmpty()) {
        return all.constFirst();
    }
    return std::nullopt;
}

QRect WindowPlacement::frame(const std::optional<QRect>& kept, QSize size, QSize minimum,
                             const QRect& area) {
    const QSize wanted = (kept ? kept->size() : size).boundedTo(area.size()).expandedTo(minimum);
    QRect placed(QPoint(), wanted);
    if (kept && area.contains(kept->center())) {
        placed.moveTopLeft(
            {clampedStart(kept->x(), wanted.width(), area.left(), area.left() + area.width()),
             clampedStart(kept->y(), wanted.height(), area.top(), area.top() + area.height())});
        return placed;
    }
    placed.moveCenter(area.center());
    // A window larger than the area starts at its top left, where its title can be reached.
    placed.moveTopLeft({std::max(placed.left(), area.left()), std::max(placed.top(), area.top())});
    return placed;
}

QRect WindowPlacement::frameBelow(const std::optional<QRect>& kept, QSize size, QSize minimum,
                                  const QRect& area, const QRect& clear) {
    QRect placed = frame(kept, size, minimum, area);
    if (!placed.intersects(clear)) {
        return placed;
    }
    const int below = clear.bottom() + 1;
    const int room = area.bottom() + 1 - below;
    const int top = room >= placed.height() ? below + (room - placed.height()) / 2
                                            : area.bottom() + 1 - placed.height();
    // A window taller than the area keeps its title on it.
    placed.moveTop(std::max(top, area.top()));
    return placed;
}

QRect WindowPlacement::inside(const std::optional<QRect>& kept, QSize size, QSize minimum,
                              const QRect& area, const QMargins& margins,
                              const std::optional<QRect>& clear) {
    // The window's own area lies where the frame around it is on `area` and leaves `clear`
    // uncovered: the area less the frame, and `clear` grown by it on the opposite sides.
    const QRect room = area.marginsRemoved(margins);
    if (!clear) {
        return frame(kept, size, minimum, room);
    }
    const QRect grown =
        clear->adjusted(-margins.right(), -margins.bottom(), margins.left(), margins.top());
    return frameBelow(kept, size, minimum, room, grown);
}

void WindowPlacement::keepSizeAcrossScreens(QWidget& window) {
    new ScreenSizeKeeper(window);
}

void WindowPlacement::place(QWidget& window, const std::optional<QRect>& kept, QSize size,
                            const ScreenProvider& screens, bool frameInclusive,
                            const std::optional<QRect>& clear) {
    std::optional<ScreenInfo> screen;
    if (clear) {
        for (const ScreenInfo& one : screens.screens()) {
            if (one.geometry.contains(clear->center())) {
                screen = one;
                break;
            }
        }
    }
    if (!screen) {
        screen = askedScreen(screens);
    }
    if (!screen) {
        window.resize(kept ? kept->size() : size);
        return;
    }
    // Created for the screen it opens on, so that its size is taken at that screen's scale
    // rather than converted from the screen it was last on.
    if (QScreen* qtScreen = qtScreenNamed(screen->name)) {
        window.setScreen(qtScreen);
    }
    const QRect area = screen->availableGeometry.toAlignedRect();
    // The window's own kept area: with a frame-inclusive origin, the frame's top left is kept.
    const auto apply = [&window, kept, size, area, clear, frameInclusive](QMargins margins) {
        std::optional<QRect> keptInside = kept;
        if (kept && frameInclusive) {
            keptInside = kept->translated(margins.left(), margins.top());
        }
        // Its own area, which the manager keeps where it is and frames around: the native window
        // exists already, and Qt would take a frame position for that of the window itself.
        window.setGeometry(inside(keptInside, size, window.minimumSize(), area, margins, clear));
    };
    // The native window exists from here on, with the kind and decorations the manager frames.
    const auto id = quint32(window.winId());
    const QMargins margins =
        frameMargins(X11WindowManager::requestFrameExtents(id, frameAnswerWaitMs), window);
    apply(margins);
    if (!window.isVisible()) {
        const QPointer<QWidget> guard(&window);
        new FrameCheck(window, margins, [guard, apply](QMargins known) {
            if (guard) {
                apply(known);
            }
        });
    }
}

} // namespace quillmere
