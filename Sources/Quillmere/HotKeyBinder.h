#pragma once

#include "NotchCore/Support/SerialQueue.h"
#include "NotchCore/System/HotKeyCombo.h"
#include "NotchCore/System/SystemHotKeys.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace quillmere {

class AppModel;
class Appearance;
class HotKeyCenter;

// Keeps the two global keys of the application registered: the panel key and the dictation key.
// A key is registered again only when its wanted combination changed, or when its last
// registration failed (the holder may have let go since); such a refusal is logged once per
// combination, not at every pass. A key that fails, or that the desktop itself also binds, sets
// the model's conflict flag. The desktop's shortcuts are read by a tool, so that check runs in the
// background after a key was registered: its flag and log line come when the reading answers, and
// a reading overtaken by a later registration is dropped. The readings end with the binder: one
// under way is waited for, one not yet begun never runs. Main thread only.
class HotKeyBinder {
public:
    // One key: the combination last bound, and the registry's id while registered.
    struct Slot {
        std::optional<HotKeyCombo> combo;
        std::optional<quint32> id;
        // The combination whose refusal was logged; it is retried on every pass, logged once.
        std::optional<HotKeyCombo> refusalLogged;
        // The desktop-key check still to answer for this registration.
        std::optional<quint64> check;
        // The combination whose taking was logged, and whether the desktop had it too: the same
        // answer after the key was let go for a while is not logged again.
        std::optional<std::pair<HotKeyCombo, bool>> told;
    };

    using SystemKeys = std::function<QSet<SystemHotKeys::Assignment>()>;

    // `systemKeys` answers the desktop's own shortcuts at the time of asking; it is called on a
    // worker thread, never after the binder is gone, so it may use what outlives the binder.
    HotKeyBinder(HotKeyCenter& center, AppModel& model, SystemKeys systemKeys);
    ~HotKeyBinder();
    HotKeyBinder(const HotKeyBinder&) = delete;
    HotKeyBinder& operator=(const HotKeyBinder&) = delete;

    // Toggles the panel; looked up at each key press.
    std::function<void()> onPanelKey;

    // Brings both slots in line with the appearance's keys and the model's dictation.
    void apply(const Appearance& appearance);
    // Gives both keys back (at quit, before another instance may take them).
    void releaseAll();
    // Gives both keys back for a while (the standby screen shows) and keeps the rest: the next
    // pass takes them again, and a refusal already logged is not logged again.
    void letGo();

    const Slot& panelSlot() const { return panel_; }
    const Slot& voiceSlot() const { return voice_; }

    // The keys the settings ask for: the panel key when set and valid; the dictation key only
    // while dictation is possible, when valid and not the panel key.
    static std::optional<HotKeyCombo> wantedPanelKey(const Appearance& appearance);
    static std::optional<HotKeyCombo> wantedVoiceKey(const Appearance& appearance,
                                                     const AppModel& model);

private:
    // Whether the slot ends without conflict as far as known now; a registered key waits for
    // the desktop-key check (`slot.check`) unless there is no seam to ask.
    bool rebind(Slot& slot, const std::optional<HotKeyCombo>& combo, const QString& role,
                std::function<void()> action);
    // Reads the desktop's shortcuts in the background for the slots waiting for a check.
    void checkDesktopKeys();
    // Answers the slots stamped up to `check`; a later registration waits for a later reading.
    void desktopKeysRead(quint64 check, const QSet<SystemHotKeys::Assignment>& taken);
    static bool needsRebind(const Slot& slot, const std::optional<HotKeyCombo>& wanted);

    HotKeyCenter& center_;
    QPointer<AppModel> model_;
    SystemKeys systemKeys_;
    Slot panel_;
    Slot voice_;
    // Lets key actions tell whether the binder is still there.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    quint64 checks_ = 0;
    // Receives the desktop-key readings; answers still on their way go with it.
    std::unique_ptr<QObject> context_ = std::make_unique<QObject>();
    // Set as the binder goes: a reading that has not begun is dropped.
    std::shared_ptr<std::atomic_bool> closing_ = std::make_shared<std::atomic_bool>(false);
    // Reads the desktop's keys one reading after another. Last, so that it is joined before
    // anything a reading uses goes.
    SerialQueue readings_{"desktop-keys"};
};

} // namespace quillmere
