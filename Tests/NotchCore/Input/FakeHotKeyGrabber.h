#pragma once

#include "NotchCore/System/HotKeyCombo.h"
#include "NotchCore/System/HotKeyGrabber.h"

#include <QList>
#include <QMap>

#include <functional>

namespace quillmere::test {

// The system side of the hot keys in memory: combinations another application holds are refused,
// and `press` reports a key the way the system would.
class FakeHotKeyGrabber final : public HotKeyGrabber {
public:
    int install(PressHandler onPress) override {
        ++installCalls;
        if (installStatus != 0) {
            return installStatus;
        }
        handler = std::move(onPress);
        return 0;
    }

    bool grab(quint32 id, quint32 keyCode, quint32 modifiers) override {
        const HotKeyCombo combo{keyCode, modifiers};
        if (heldElsewhere.contains(combo) || grabbed.values().contains(combo)) {
            return false;
        }
        grabbed.insert(id, combo);
        return true;
    }

    void ungrab(quint32 id) override {
        grabbed.remove(id);
        ungrabbed.append(id);
        if (onUngrab) {
            onUngrab(id);
        }
    }

    // Presses a key: whatever holds it is told. False when no registered key matches.
    bool press(quint32 keyCode, quint32 modifiers = 0) {
        for (auto it = grabbed.cbegin(); it != grabbed.cend(); ++it) {
            if (it.value() == HotKeyCombo{keyCode, modifiers}) {
                handler(it.key());
                return true;
            }
        }
        return false;
    }

    bool holds(quint32 keyCode, quint32 modifiers = 0) const {
        return grabbed.values().contains(HotKeyCombo{keyCode, modifiers});
    }

    int installStatus = 0;
    int installCalls = 0;
    QList<HotKeyCombo> heldElsewhere;
    QMap<quint32, HotKeyCombo> grabbed;
    QList<quint32> ungrabbed;
    // Told of each key given back, after it is.
    std::function<void(quint32 id)> onUngrab;
    PressHandler handler;
};

} // namespace quillmere::test
