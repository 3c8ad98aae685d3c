#include "NotchUI/NotchPanel.h"

#include "NotchCore/Support/Log.h"
#include "NotchCore/System/HotKeyCombo.h"
#include "NotchCore/System/X11KeyMap.h"
#include "NotchUI/Input/NotchNavigator.h"
#include "NotchUI/X11/X11WindowShape.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QHash>
#include <QKeyEvent>
#include <QPointingDevice>
#include <QWindow>

#include <cmath>

namespace quillmere {

namespace {

bool isPrecise(const QWheelEvent& event) {
    const QPointingDevice* device = event.pointingDevice();
    return !event.pixelDelta().isNull() ||
           (device && device->type() == QInputDevice::DeviceType::TouchPad);
}

// Scrolled points: the pixel deltas where the device gives them, else the angle in eighths of a
// degree, 15 points to a wheel step.
QPointF scrolledPoints(const QWheelEvent& event) {
    if (!event.pixelDelta().isNull()) {
        return QPointF(event.pixelDelta());
    }
    return QPointF(event.angleDelta()) / 8.0;
}

// The virtual key code of a key event, through its X keysym.
std::optional<quint32> virtualKeyCode(const QKeyEvent& event) {
    static const QHash<quint32, quint32> codes = [] {
        QHash<quint32, quint32> out;
        for (quint32 code = 0; code < 128; ++code) {
            if (const auto sym = X11KeyMap::keysym(code)) {
                out.insert(*sym, code);
            }
        }
        // Keypad keys without Num Lock, and upper-case letters.
        const std::pair<quint32, quint32> extra[] = {
            {0xff9e, 82}, {0xff9c, 83}, {0xff99, 84}, {0xff9b, 85}, {0xff96, 86}, {0xff9d, 87},
            {0xff98, 88}, {0xff95, 89}, {0xff97, 91}, {0xff9a, 92}, {0xff9f, 65}};
        for (const auto& [sym, code] : extra) {
            out.insert(sym, code);
        }
        for (quint32 letter = 0x41; letter <= 0x5a; ++letter) {
            out.insert(letter, out.value(letter + 0x20));
        }
        return out;
    }();
    const auto it = codes.constFind(event.nativeVirtualKey());
    if (it == codes.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

} // namespace

NotchContainerView::NotchContainerView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
}

NotchNavigator* NotchContainerView::navigator() const {
    return navigator_;
}

void NotchContainerView::setNavigator(NotchNavigator* navigator) {
    navigator_ = navigator;
}

void NotchContainerView::setActiveRect(const QRectF& rect) {
    if (rect == activeRect_) {
        return;
    }
    activeRect_ = rect;
    emit activeRectChanged();
}

quint32 NotchContainerView::carbonModifiers(Qt::KeyboardModifiers modifiers) {
    quint32 out = 0;
    if (modifiers & Qt::ShiftModifier) {
        out |= HotKeyCombo::shift;
    }
    if (modifiers & Qt::ControlModifier) {
        out |= HotKeyCombo::control;
    }
    if (modifiers & Qt::AltModifier) {
        out |= HotKeyCombo::option;
    }
    if (modifiers & Qt::MetaModifier) {
        out |= HotKeyCombo::command;
    }
    return out;
}

void NotchContainerView::wheelEvent(QWheelEvent* event) {
    // Reached when no page used the step. Touchpads page through the window's pager only.
    if (!isPrecise(*event) && navigator_) {
        const QPointF steps = QPointF(event->angleDelta()) / 120.0;
        if (navigator_->handleWheel(steps.x(), steps.y(), event->timestamp() / 1000.0)) {
            event->accept();
            return;
        }
    }
    event->ignore();
}

void NotchContainerView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Menu && event->modifiers() == Qt::NoModifier) {
        event->accept();
        emit contextMenuRequested(std::nullopt);
        return;
    }
    const auto code = virtualKeyCode(*event);
    if (navigator_ && code &&
        navigator_->handleKey(quint16(*code), carbonModifiers(event->modifiers()))) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void NotchContainerView::contextMenuEvent(QContextMenuEvent* event) {
    // Reached when no page's control had a menu of its own.
    if (event->reason() == QContextMenuEvent::Mouse && !hitTest(event->pos())) {
        event->ignore();
        return;
    }
    event->accept();
    emit contextMenuRequested(event->reason() == QContextMenuEvent::Mouse
                                  ? std::optional<QPoint>(event->globalPos())
                                  : std::nullopt);
}

NotchPanel::NotchPanel(const QRect& contentRect, Scheduler& scheduler)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint |
                           Qt::NoDropShadowWindowHint),
      phases_(scheduler, [this] { endGesture(); }) {
    // Outside the window manager's care the window is above the others, on every workspace and
    // never focused; the root view draws its own shadow.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(contentRect);
    setFixedSize(contentRect.size());
}

NotchPanel::~NotchPanel() = default;

NotchNavigator* NotchPanel::navigator() const {
    return navigator_;
}

void NotchPanel::setNavigator(NotchNavigator* navigator) {
    navigator_ = navigator;
}

void NotchPanel::setContentView(NotchContainerView* view) {
    container_ = view;
    view->setParent(this);
    view->setGeometry(rect());
    connect(view, &NotchContainerView::activeRectChanged, this, &NotchPanel::applyInputRegion);
    applyInputRegion();
}

void NotchPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    windowHandle()->installEventFilter(this);
    applyInputRegion();
}

void NotchPanel::closeEvent(QCloseEvent* event) {
    // Only the desktop's requests come from the window system; nothing could bring the notch
    // back once hidden, so it stays. The program's own closing still goes through.
    if (event->spontaneous()) {
        event->ignore();
        qCInfo(Log::window()).noquote()
            << QStringLiteral("Окно выреза осталось: запрос закрыть его пропущен");
        return;
    }
    QWidget::closeEvent(event);
}

void NotchPanel::setIgnoresMouseEvents(bool ignores) {
    if (ignores == ignoresMouseEvents_) {
        return;
    }
    ignoresMouseEvents_ = ignores;
    applyInputRegion();
}

QRegion NotchPanel::inputRegion() const {
    if (!container_) {
        return {};
    }
    QRectF active = container_->activeRect();
    if (ignoresMouseEvents_) {
        // Only the notch itself; beside it clicks reach the windows below.
        active.adjust(8, 0, -8, 0);
    }
    return QRegion(active.toAlignedRect());
}

void NotchPanel::applyInputRegion() {
    X11WindowShape::setInputRegion(this, inputRegion());
}

bool NotchPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched != windowHandle()) {
        return false;
    }
    switch (event->type()) {
    case QEvent::Wheel:
        dispatchWheel(*static_cast<QWheelEvent*>(event));
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        // Outside the active rectangle the pointer reaches no view.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        return container_ && !container_->hitTest(mouse->position());
    }
    default:
        return false;
    }
}

void NotchPanel::dispatchWheel(const QWheelEvent& event) {
    Held held(static_cast<QWheelEvent*>(event.clone()));
    const bool precise = isPrecise(event);
    const bool inside = container_ && container_->activeRect().contains(event.position());
    const bool paging = inside && navigator_ && navigator_->acceptsSwipe();

    using Phase = ScrollSample::Phase;
    Phase phase = Phase::none;
    Phase momentum = Phase::none;
    switch (event.phase()) {
    case Qt::ScrollBegin:
        phase = Phase::began;
        break;
    case Qt::ScrollUpdate:
        phase = Phase::changed;
        break;
    case Qt::ScrollEnd:
        phase = Phase::ended;
        break;
    case Qt::ScrollMomentum:
        momentum = Phase::changed;
        break;
    case Qt::NoScrollPhase:
        // X11 gives touchpad scrolling no phases: they are inferred from the timing.
        if (precise) {
            phase = phases_.next();
            last_ = held;
        }
        break;
    }
    const QPointF points = scrolledPoints(event);
    const ScrollSample sample(precise, phase, momentum, points.x(), points.y(), event.inverted());
    const auto outcome = pager_.feed(sample, held, paging);
    if (outcome.page && navigator_) {
        navigator_->pageBy(*outcome.page);
    }
    for (const Held& e : outcome.deliver) {
        deliver(e);
    }
}

void NotchPanel::endGesture() {
    if (!last_) {
        return;
    }
    // A still end of the gesture at its last place.
    Held end(new QWheelEvent(last_->position(), last_->globalPosition(), QPoint(), QPoint(),
                             last_->buttons(), last_->modifiers(), Qt::ScrollEnd, last_->inverted(),
                             Qt::MouseEventSynthesizedByApplication, last_->pointingDevice()));
    last_.reset();
    const ScrollSample sample(true, ScrollSample::Phase::ended, ScrollSample::Phase::none, 0, 0,
                              end->inverted());
    const bool inside = container_ && container_->activeRect().contains(end->position());
    const auto outcome =
        pager_.feed(sample, end, inside && navigator_ && navigator_->acceptsSwipe());
    for (const Held& e : outcome.deliver) {
        deliver(e);
    }
}

void NotchPanel::deliver(const Held& event) {
    // The widget under the pointer first, then its parents until one takes the step, as the
    // window would do for an event from the server (Qt does not pass on a wheel event that it
    // did not receive from the system).
    QWidget* widget = childAt(event->position().toPoint());
    for (; widget; widget = widget->isWindow() ? nullptr : widget->parentWidget()) {
        QWheelEvent step(widget->mapFrom(this, event->position()), event->globalPosition(),
                         event->pixelDelta(), event->angleDelta(), event->buttons(),
                         event->modifiers(), event->phase(), event->inverted(), event->source(),
                         event->pointingDevice());
        step.setTimestamp(event->timestamp());
        QCoreApplication::sendEvent(widget, &step);
        if (step.isAccepted()) {
            return;
        }
    }
}
} // namespace quillmere
