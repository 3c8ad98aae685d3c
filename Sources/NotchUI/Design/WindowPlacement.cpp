#include "NotchUI/Design/WindowPlacement.h"

#include "NotchCore/Geometry/ScreenProvider.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace quillmere {

namespace {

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
    const QRect placed = clear ? frameBelow(kept, size, window.minimumSize(), area, *clear)
                               : frame(kept, size, window.minimumSize(), area);
    if (frameInclusive) {
        window.resize(placed.size());
        window.move(placed.topLeft());
    } else {
        window.setGeometry(placed);
    }
}

} // namespace quillmere
