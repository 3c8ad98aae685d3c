/*
 * Implements the hot key recorder widget and its clear button. A click starts recording: the field
 * takes focus, grabs the keyboard and routes every key press, including window shortcuts and Tab,
 * through translate. translate turns an X key code into one of the app's virtual key codes plus
 * Carbon modifier bits, falling back to the event's virtual key and then to a keysym built from
 * the Qt key. capture keeps a valid combination through the caller's Binding, or marks the press
 * as rejected and goes on recording. setRecording is the only place that grabs and releases the
 * keyboard, and each state change ends in refresh, which syncs the clear button, the accessible
 * name and the painting.
 */
#include "NotchUI/Settings/HotKeyField.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/System/KeyCode.h"
#include "NotchCore/System/X11Connection.h"
#include "NotchCore/System/X11KeyMap.h"
#include "NotchUI/Components/ElidedText.h"
#include "NotchUI/Design/Fonts.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Design/SymbolIcon.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include <xcb/xcb_keysyms.h>

#include <cmath>

namespace quillmere {

namespace {

constexpr quint32 deleteKey = 51;
constexpr quint32 forwardDeleteKey = 117;
// A code no key-name table knows: keys we cannot name are refused with it.
constexpr quint32 unnamedKey = 0xffff;

QFont hotKeyLabelFont() {
    return Fonts::font(Appearance::shared().fontSize(11), QFont::Normal);
}
// Width of the clear button beside the box. The same value goes into the button's size hint, its
// geometry and the field's total width.
constexpr double clearSide = 16;

// Keys that only modify or lock. A press of one of these alone returns nullopt from translate, so
// recording waits for a real key.
bool isModifierKey(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
    case Qt::Key_Direction_L:
    case Qt::Key_Direction_R:
        return true;
    default:
        return false;
    }
}

// The keysym Qt would have had from the server, for events that carry no native codes.
std::optional<quint32> keysymOfQtKey(int key) {
    // Letters map onto a contiguous keysym run offset from Key_A; for example Key_C gives 2 +
    // 0x61. Function keys use the same offset scheme from Key_F1.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z)) {
        return quint32(key - Qt::Key_A + 0x61);
    }
    // Printable ASCII Qt keys already equal their keysym values, so they pass through unchanged.
    if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde) {
        return quint32(key);
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F20) {
        return quint32(key - Qt::Key_F1 + 0xffbe);
    }
    switch (key) {
    case Qt::Key_Escape:
        return 0xff1b;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return 0xff09;
    case Qt::Key_Backspace:
        return 0xff08;
    case Qt::Key_Return:
        return 0xff0d;
    case Qt::Key_Enter:
        return 0xff8d;
    case Qt::Key_Delete:
        return 0xffff;
    case Qt::Key_Home:
        return 0xff50;
    case Qt::Key_End:
        return 0xff57;
    case Qt::Key_PageUp:
        return 0xff55;
    case Qt::Key_PageDown:
        return 0xff56;
    case Qt::Key_Left:
        return 0xff51;
    case Qt::Key_Up:
        return 0xff52;
    case Qt::Key_Right:
        return 0xff53;
    case Qt::Key_Down:
        return 0xff54;
    default:
        return std::nullopt;
    }
}

// The virtual key of an X key code: the first keysym of the key, across its groups and levels,
// that names one of our keys. A Russian layout's "о" key therefore records as J.
std::optional<quint32> keyOfX11Code(quint32 x11Code) {
    xcb_connection_t* connection = applicationConnection();
    // Codes outside 1..255 cannot be X key codes, so no lookup is tried for them, for example a
    // zero scan code from a synthetic event.
    if (!connection || x11Code == 0 || x11Code > 255) {
        return std::nullopt;
    }
    // The key symbol table is allocated for each lookup and freed before returning, so it always
    // reflects the current keymap.
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
    if (!symbols) {
        return std::nullopt;
    }
    std::optional<quint32> found;
    // Walks up to eight keysym columns and stops at the first one X11KeyMap can name. A column
    // with no keysym (0) is skipped.
    for (int column = 0; column < 8 && !found; ++column) {
        const xcb_keysym_t sym =
            xcb_key_symbols_get_keysym(symbols, xcb_keycode_t(x11Code), column);
        if (sym != 0) {
            found = X11KeyMap::keyCode(sym);
        }
    }
    xcb_key_symbols_free(symbols);
    return found;
}

// One ink colour per theme: white at the dark opacity on dark themes, black at the light opacity
// on light ones.
QColor themeInk(double darkOpacity, double lightOpacity) {
    return Appearance::shared().isDark() ? QColor::fromRgbF(1, 1, 1, darkOpacity)
                                         : QColor::fromRgbF(0, 0, 0, lightOpacity);
}

} // namespace

HotKeyClearButton::HotKeyClearButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
    const QString tip =
        L10n::text(QStringLiteral("hotkey.clear"), QStringLiteral("Выключить горячую клавишу"));
    setToolTip(tip);
    setAccessibleName(tip);
}

QSize HotKeyClearButton::sizeHint() const {
    return {int(clearSide), int(HotKeyField::boxHeight)};
}

void HotKeyClearButton::paintEvent(QPaintEvent*) {
    // Disabled, the button keeps its place but shows nothing.
    if (!isEnabled()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    SymbolIcon::paint(painter, QRectF(rect()), QStringLiteral("xmark.circle.fill"), 13,
                      themeInk(0.32, 0.40));
}

HotKeyField::HotKeyField(Binding combo, QWidget* parent)
    : QWidget(parent), combo_(std::move(combo)), clear_(new HotKeyClearButton(this)) {
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Places the button to the right of the box: x = boxWidth + spacing = 140 + 8 = 148, 16 wide
    // and as tall as the box.
    clear_->setGeometry(int(boxWidth + spacing), 0, int(clearSide), int(boxHeight));
    connect(clear_, &QAbstractButton::clicked, this, &HotKeyField::clear);
    Appearance& appearance = Appearance::shared();
    // Repaints whenever colours, tint, scale or the system dark mode change, because paintEvent
    // reads all of these from the shared Appearance.
    for (auto signal : {&Appearance::themeChanged, &Appearance::tintChanged,
                        &Appearance::scaleChanged, &Appearance::systemIsDarkChanged}) {
        connect(&appearance, signal, this, qOverload<>(&QWidget::update));
    }
    refresh();
}

HotKeyField::~HotKeyField() {
    // Releases the grab if the field is destroyed while still recording, so the keyboard is not
    // left held.
    if (grabbing_) {
        releaseKeyboard();
    }
}

QSize HotKeyField::sizeHint() const {
    // The box, the gap and the clear button side by side, plus room for the hint below: 164 × 42.
    return {int(boxWidth + spacing + clearSide), int(boxHeight + hintDrop)};
}

QRectF HotKeyField::boxRect() const {
    return {0, 0, boxWidth, boxHeight};
}

QString HotKeyField::label() const {
    if (recording_) {
        return L10n::text(QStringLiteral("hotkey.press"), QStringLiteral("Нажмите сочетание"));
    }
    // A Binding without a getter reads as no shortcut, the same as a getter that returns nullopt.
    if (const auto combo = combo_.get ? combo_.get() : std::nullopt) {
        return combo->display();
    }
    return L10n::text(QStringLiteral("hotkey.off"), QStringLiteral("Выключена"));
}

QString HotKeyField::shownLabel() const {
    // Elides to the box width less 12, matching the 6-point inset on each side that paintEvent
    // gives the text.
    return ElidedText::elide(label(), QFontMetricsF(hotKeyLabelFont()), boxRect().width() - 12);
}

void HotKeyField::refresh() {
    // The clear button is enabled only while a combination is stored. Disabled, it paints nothing
    // but keeps its place.
    const bool stored = combo_.get && combo_.get().has_value();
    clear_->setEnabled(stored);
    clear_->update();
    setAccessibleName(label());
    update();
}

void HotKeyField::click() {
    // Any earlier rejection hint goes away, whether this click starts or stops recording.
    rejected_ = false;
    setRecording(!recording_);
}

void HotKeyField::clear() {
    if (combo_.set) {
        // Writes an empty binding. The field then rereads the binding, so the clear button goes
        // disabled if the setter really emptied it.
        combo_.set(std::nullopt);
    }
    rejected_ = false;
    setRecording(false);
    refresh();
}

void HotKeyField::capture(quint32 keyCode, quint32 modifiers) {
    // Validity is HotKeyCombo's decision. An invalid press leaves recording on and sets rejected_,
    // which paints the modifier hint.
    const HotKeyCombo combo{keyCode, modifiers};
    if (combo.isValid()) {
        rejected_ = false;
        if (combo_.set) {
            combo_.set(combo);
        }
        setRecording(false);
    } else {
        // Still recording, the binding untouched: the user can try again at once.
        rejected_ = true;
    }
    refresh();
}

void HotKeyField::cancel() {
    setRecording(false);
}

void HotKeyField::setRecording(bool recording) {
    // Only a real change grabs or releases the keyboard and emits recordingChanged. refresh still
    // runs on every call.
    if (recording_ != recording) {
        recording_ = recording;
        if (recording) {
            // Focus comes first, so a later focus loss can end recording through focusOutEvent.
            setFocus(Qt::OtherFocusReason);
            grabKeyboard();
            grabbing_ = true;
        } else if (grabbing_) {
            releaseKeyboard();
            grabbing_ = false;
        }
        emit recordingChanged();
    }
    refresh();
}

quint32 HotKeyField::carbonModifiers(Qt::KeyboardModifiers modifiers) {
    quint32 out = 0;
    // Each Qt modifier adds one Carbon bit independently. Modifiers with no mapping here, such as
    // keypad or group switch, are dropped.
    if (modifiers & Qt::MetaModifier) {
        out |= HotKeyCombo::command;
    }
    if (modifiers & Qt::ShiftModifier) {
        out |= HotKeyCombo::shift;
    }
    if (modifiers & Qt::AltModifier) {
        out |= HotKeyCombo::option;
    }
    if (modifiers & Qt::ControlModifier) {
        out |= HotKeyCombo::control;
    }
    return out;
}

std::optional<HotKeyField::Press> HotKeyField::translate(const QKeyEvent& event) {
    if (isModifierKey(event.key())) {
        return std::nullopt;
    }
    // Order of lookup: the native scan code through the keymap, then the native virtual key, then
    // a keysym built from the Qt key for events without native codes.
    std::optional<quint32> code = keyOfX11Code(event.nativeScanCode());
    if (!code && event.nativeVirtualKey() != 0) {
        code = X11KeyMap::keyCode(event.nativeVirtualKey());
    }
    if (!code) {
        if (const auto sym = keysymOfQtKey(event.key())) {
            code = X11KeyMap::keyCode(*sym);
        }
    }
    // A press no step could name still yields a Press, carrying unnamedKey, so capture refuses it
    // and shows the hint.
    return Press{code.value_or(unnamedKey), carbonModifiers(event.modifiers())};
}

void HotKeyField::handleKey(const QKeyEvent& event) {
    const std::optional<Press> press = translate(event);
    if (!press) {
        return;
    }
    // Escape with any modifiers ends recording and keeps the stored binding.
    if (press->keyCode == KeyCode::escape) {
        cancel();
    } else if (press->keyCode == deleteKey || press->keyCode == forwardDeleteKey) {
        // Never part of a shortcut, with or without modifiers: refused, the binding kept.
        capture(0, 0);
    } else {
        capture(press->keyCode, press->modifiers);
    }
}

bool HotKeyField::event(QEvent* event) {
    if (recording_) {
        // Accepting the override makes Qt deliver the key as a KeyPress to this widget instead of
        // firing the window's shortcut.
        if (event->type() == QEvent::ShortcutOverride) {
            // The window's own shortcuts (Ctrl+W) are keys to record while recording.
            event->accept();
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            // Tab too: it must not move the focus away.
            keyPressEvent(static_cast<QKeyEvent*>(event));
            return true;
        }
    }
    return QWidget::event(event);
}

void HotKeyField::keyPressEvent(QKeyEvent* event) {
    // Idle, keys go to the default handling, so the field does not react to typing.
    if (!recording_) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    handleKey(*event);
}

void HotKeyField::mousePressEvent(QMouseEvent* event) {
    // Only left clicks inside the box toggle recording. Clicks on the hint area below it go to the
    // base class.
    if (event->button() == Qt::LeftButton && boxRect().contains(event->position())) {
        event->accept();
        click();
        return;
    }
    QWidget::mousePressEvent(event);
}

void HotKeyField::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // Moving focus elsewhere ends recording without touching the binding.
    if (recording_) {
        cancel();
    }
}

void HotKeyField::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (recording_) {
        cancel();
    }
}

void HotKeyField::paintEvent(QPaintEvent*) {
    const Appearance& appearance = Appearance::shared();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = Palette::color(appearance.accentColor());

    const QRectF box = boxRect();
    QPainterPath shape;
    // Insetting by half a pixel centres the 1-point stroke on pixel boundaries, so the outline
    // stays crisp inside the widget.
    shape.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    painter.fillPath(shape, themeInk(0.07, 0.06));
    painter.strokePath(shape, QPen(recording_ ? accent : themeInk(0.10, 0.14), 1));

    painter.setFont(hotKeyLabelFont());
    painter.setPen(recording_ ? accent : themeInk(1, 1));
    painter.drawText(box.adjusted(6, 0, -6, 0), Qt::AlignCenter, shownLabel());

    // The hint is drawn in the hintDrop strip below the box, across the whole widget width, and
    // only while the last press was refused.
    if (rejected_) {
        painter.setFont(Fonts::font(appearance.fontSize(9.5), QFont::DemiBold));
        painter.setPen(Palette::color(NotchInk::warning.resolved(appearance.isDark())));
        const QString hint = L10n::text(QStringLiteral("hotkey.needsModifier"),
                                        QStringLiteral("Добавьте Ctrl, Alt или Super"));
        const QRectF area(0, boxHeight, width(), hintDrop);
        painter.drawText(area, Qt::AlignLeft | Qt::AlignBottom, hint);
    }
}

} // namespace quillmere
