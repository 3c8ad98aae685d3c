/*
 * Draws a checkable button as a capsule switch. The first switch made installs an accessibility
 * factory that presents every switch to assistive technology as a check box. setMini chooses
 * between two fixed track sizes through trackSize. paintEvent centres that track in the widget and
 * places the knob by the checked state. toggled is connected to update, so any change of state, by
 * the user or by code, repaints.
 */
#include "NotchUI/Settings/SettingsSwitch.h"

#include "NotchUI/Design/AppearanceRefresh.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Settings/SettingsLook.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QPainter>
#include <QPainterPath>

namespace quillmere {

namespace {

// The gap between the knob and the track's edge; the knob's diameter is the track height less
// twice this.
constexpr double knobInset = 2;

// The switch as assistive technology sees it: a check box whose toggle and press both act as a
// click. The stock button's toggle only flips the state without `clicked`, so a screen reader
// would move the knob and leave the setting as it was.
class SwitchAccessible final : public QAccessibleWidget {
public:
    explicit SwitchAccessible(SettingsSwitch* control)
        : QAccessibleWidget(control, QAccessible::CheckBox) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        // The factory builds this interface only for a SettingsSwitch, so the widget is always
        // one.
        const auto* control = static_cast<const SettingsSwitch*>(widget());
        // Checkable and checked come from the button, so a screen reader reports the switch as on
        // or off.
        state.checkable = true;
        state.checked = control->isChecked();
        return state;
    }
    QStringList actionNames() const override {
        QStringList names;
        if (widget()->isEnabled()) {
            // A disabled switch offers no toggle or press action.
            names << toggleAction() << pressAction();
        }
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        auto* control = static_cast<SettingsSwitch*>(widget());
        if (!control->isEnabled()) {
            return;
        }
        if (name == toggleAction() || name == pressAction()) {
            // click() goes the same way as a mouse click and emits clicked, so the owner writes
            // the setting.
            control->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface* makeInterface(const QString& className, QObject* object) {
    // The factory is asked about every class name. It answers only for this class's meta-object
    // name and returns null for all others.
    if (className == QLatin1String("quillmere::SettingsSwitch")) {
        if (auto* control = qobject_cast<SettingsSwitch*>(object)) {
            return new SwitchAccessible(control);
        }
    }
    return nullptr;
}

} // namespace

SettingsSwitch::SettingsSwitch(QWidget* parent) : QAbstractButton(parent) {
    // A function-local static runs the installation once, the first time any switch is made.
    static const bool accessible = [] {
        QAccessible::installFactory(makeInterface);
        return true;
    }();
    (void)accessible;
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    refreshOnAppearanceChange(this);
    // qOverload picks the parameterless update for the connection.
    connect(this, &QAbstractButton::toggled, this, qOverload<>(&QWidget::update));
}

void SettingsSwitch::setMini(bool mini) {
    if (mini_ != mini) {
        mini_ = mini;
        // The size hint depends on the mini flag, so the layout is told before the repaint.
        updateGeometry();
        update();
    }
}

QSizeF SettingsSwitch::trackSize() const {
    return mini_ ? QSizeF(26, 15) : QSizeF(34, 20);
}

QSize SettingsSwitch::sizeHint() const {
    const QSizeF track = trackSize();
    // Two points are added to each side's length to leave room for the focus ring outside the
    // track; for example, 34×20 gives 36×22.
    return {static_cast<int>(track.width()) + 2, static_cast<int>(track.height()) + 2};
}

bool SettingsSwitch::hitButton(const QPoint& position) const {
    // The whole widget is the hit area, including the margin around the track.
    return rect().contains(position);
}

void SettingsSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF size = trackSize();
    // Centres the track; for example, a 34×20 track in a 40×24 widget starts at (3, 2).
    const QRectF track =
        QRectF(QPointF(), size)
            .translated((width() - size.width()) / 2.0, (height() - size.height()) / 2.0);
    // A radius of half the height makes the ends full semicircles.
    const double radius = size.height() / 2.0;
    QColor fill = isChecked() ? Palette::accent() : Palette::track();
    if (!isEnabled()) {
        // When disabled, the fill's own alpha is scaled, which keeps any transparency it already
        // had.
        fill.setAlphaF(fill.alphaF() * 0.45);
    }
    QPainterPath capsule;
    capsule.addRoundedRect(track, radius, radius);
    painter.fillPath(capsule, fill);
    if (!isChecked()) {
        // Only the off state gets a hairline to mark its edge.
        painter.strokePath(capsule, QPen(SettingsLook::hairline(), 0.6));
    }

    const double knob = size.height() - 2 * knobInset;
    // When on, the knob touches the right inset; when off, the left one. At full size the knob is
    // 16 and the track runs from 0 to 34, so on gives x = 34 − 2 − 16 = 16.
    const double x = isChecked() ? track.right() - knobInset - knob : track.left() + knobInset;
    QColor knobColor = QColor::fromRgbF(1, 1, 1, isEnabled() ? 1 : 0.6);
    painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.18), 0.5));
    painter.setBrush(knobColor);
    painter.drawEllipse(QRectF(x, track.top() + knobInset, knob, knob));

    if (hasFocus()) {
        QPen focus(Palette::accent(), 1.5);
        painter.setPen(focus);
        painter.setBrush(Qt::NoBrush);
        // The ring widens the track and its radius by half a point each, so it follows the capsule
        // just outside it.
        painter.drawRoundedRect(track.adjusted(-0.5, -0.5, 0.5, 0.5), radius + 0.5, radius + 0.5);
    }
}

} // namespace quillmere
