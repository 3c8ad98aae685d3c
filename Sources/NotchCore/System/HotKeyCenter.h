#pragma once

#include <QHash>
#include <QList>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace quillmere {

class HotKeyGrabber;

// The application's one registry of system-wide hot keys. A key (virtual key code, Carbon
// modifier bits) is registered with an action and gets an id that counts up from 1; the id is
// consumed even when the system refuses the key and is never given out again. The action runs on
// the main thread at each press. Nothing is logged for a refused key: callers decide what a
// refusal means. Main thread only.
class HotKeyCenter final {
public:
    using Action = std::function<void()>;

    // `grabber` must outlive the registry.
    explicit HotKeyCenter(HotKeyGrabber& grabber);

    HotKeyCenter(const HotKeyCenter&) = delete;
    HotKeyCenter& operator=(const HotKeyCenter&) = delete;

    // The process's registry, over the X server's key grabs.
    static HotKeyCenter& shared();

    // The key's id, or nullopt when the key presses cannot be received (no id is consumed then)
    // or the system refuses the key.
    std::optional<quint32> registerKey(quint32 keyCode, quint32 modifiers, Action action);
    // Gives the key back and forgets its action; an id not registered is ignored.
    void unregister(quint32 id);
    void unregister(const QList<quint32>& ids);
    bool isEmpty() const { return entries_.isEmpty(); }

    // The id the next registration attempt takes.
    quint32 nextID() const { return nextID_; }

    // A press of the key registered under `id`: runs its action, if it still has one.
    void handlePress(quint32 id);

private:
    bool installHandlerIfNeeded();

    HotKeyGrabber& grabber_;
    QHash<quint32, Action> entries_;
    quint32 nextID_ = 1;
    bool handlerInstalled_ = false;
};

} // namespace quillmere
