/*
 * Keeps the table from id to action and forwards grabs and ungrabs to the grabber. The grabber's
 * press handler is installed on the first registration, and presses come back through handlePress
 * by id.
 */
#include "NotchCore/System/HotKeyCenter.h"

#include "NotchCore/Support/ApplicationLifetime.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/System/HotKeyGrabber.h"
#include "NotchCore/System/XcbHotKeyGrabber.h"

namespace quillmere {

HotKeyCenter::HotKeyCenter(HotKeyGrabber& grabber) : grabber_(grabber) {}

HotKeyCenter& HotKeyCenter::shared() {
    // The grabber is a native event filter: it goes with the application, the center first.
    static XcbHotKeyGrabber* grabber = nullptr;
    static HotKeyCenter* center = nullptr;
    return ApplicationLifetime::own(center, [] {
        return new HotKeyCenter(
            ApplicationLifetime::own(grabber, [] { return new XcbHotKeyGrabber(); }));
    });
}

// Installation is tried again at each registration until it succeeds. A nonzero status is logged
// and leaves the flag unset.
bool HotKeyCenter::installHandlerIfNeeded() {
    if (handlerInstalled_) {
        return true;
    }
    const int status = grabber_.install([this](quint32 id) { handlePress(id); });
    if (status != 0) {
        qCCritical(Log::app()).noquote()
            << QStringLiteral("Приёмник горячих клавиш не установлен: %1").arg(status);
        return false;
    }
    handlerInstalled_ = true;
    return true;
}

std::optional<quint32> HotKeyCenter::registerKey(quint32 keyCode, quint32 modifiers,
                                                 Action action) {
    if (!installHandlerIfNeeded()) {
        return std::nullopt;
    }
    // The id is taken before the grab, so a grab the system refuses still uses it up.
    const quint32 id = nextID_++;
    if (!grabber_.grab(id, keyCode, modifiers)) {
        return std::nullopt;
    }
    entries_.insert(id, std::move(action));
    return id;
}

void HotKeyCenter::unregister(quint32 id) {
    // Only an id that is still in the table is ungrabbed, so unregistering the same id twice calls
    // the grabber once.
    if (entries_.remove(id) > 0) {
        grabber_.ungrab(id);
    }
}

void HotKeyCenter::unregister(const QList<quint32>& ids) {
    for (quint32 id : ids) {
        unregister(id);
    }
}

void HotKeyCenter::handlePress(quint32 id) {
    // Copied out first: the action may register or unregister keys, itself included.
    const auto it = entries_.constFind(id);
    if (it == entries_.constEnd()) {
        return;
    }
    const Action action = *it;
    // An empty action stays registered and its presses are simply ignored.
    if (action) {
        action();
    }
}

} // namespace quillmere
