#pragma once

#include "NotchCore/System/HotKeyCombo.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>

class QKeyEvent;

namespace quillmere {

class HotKeyClearButton;

// Records one global shortcut into a binding its caller supplies. Idle, it shows the stored
// combination (or that none is set); a click turns it into a recorder that takes the next key
// press and keeps it only when it is a usable global shortcut, else shows a hint and goes on
// recording. Escape, a second click, focus loss and hiding end recording without a change; the
// clear button empties the binding. The field never registers or checks a shortcut itself.
//
// While recording the window holds the keyboard (an active X grab), so keys the desktop or our
// own hot keys hold are recorded instead of performed, and shortcuts of the window (Ctrl+W) and
// Tab are taken as keys. The grab ends whenever recording does. Main thread only.
class HotKeyField final : public QWidget {
    Q_OBJECT

public:
    // Reads and writes the stored combination; empty means no shortcut.
    struct Binding {
        std::function<std::optional<HotKeyCombo>()> get;
        std::function<void(const std::optional<HotKeyCombo>&)> set;
    };

    // A key press as the recorder judges it: a virtual key code and Carbon modifier bits.
    struct Press {
        quint32 keyCode = 0;
        quint32 modifiers = 0;

        friend bool operator==(const Press&, const Press&) = default;
    };

    static constexpr double boxWidth = 140;
    static constexpr double boxHeight = 26;
    static constexpr double spacing = 8;
    // Room below the row for the hint, which hangs 16 points under it.
    static constexpr double hintDrop = 16;

    explicit HotKeyField(Binding combo, QWidget* parent = nullptr);
    ~HotKeyField() override;

    bool isRecording() const { return recording_; }
    bool isRejected() const { return rejected_; }
    // The text in the key box.
    QString label() const;
    // The label as the box shows it: elided when it is wider than the box.
    QString shownLabel() const;
    HotKeyClearButton* clearButton() const { return clear_; }

    // The click on the box: clears the hint and starts or stops recording.
    void click();
    // The clear button: empties the binding and ends recording.
    void clear();
    // A key press while recording, already turned into a virtual key code and Carbon bits.
    void capture(quint32 keyCode, quint32 modifiers);
    // Escape while recording.
    void cancel();

    // Reads the binding again; callers call it when what it reads changed.
    void refresh();

    // What a key event means: nullopt for a modifier key alone (nothing is recorded); else the
    // key's virtual code, found through the keymap's Latin keysym for the event's X key code
    // (so another layout records the same key), and the held modifiers (Super is command, Alt
    // option; Caps Lock, Num Lock and the group switch are dropped). A key none of our codes
    // names gets a code without a name, which is refused.
    static std::optional<Press> translate(const QKeyEvent& event);
    // Qt's modifier flags as Carbon bits.
    static quint32 carbonModifiers(Qt::KeyboardModifiers modifiers);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void recordingChanged();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setRecording(bool recording);
    void handleKey(const QKeyEvent& event);
    QRectF boxRect() const;

    Binding combo_;
    bool recording_ = false;
    bool rejected_ = false;
    bool grabbing_ = false;
    HotKeyClearButton* clear_;
};

// The field's clear button: a faint cross that empties the binding; invisible and disabled
// while nothing is stored, keeping its place.
class HotKeyClearButton final : public QAbstractButton {
    Q_OBJECT

public:
    explicit HotKeyClearButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quillmere
