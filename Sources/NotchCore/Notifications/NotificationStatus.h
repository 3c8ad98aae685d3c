#pragma once

#include "NotchCore/Notifications/NotificationService.h"

#include <QString>

#include <optional>

namespace quillmere {

// How the notification service's state reads for people: a symbol, a tone, a sentence and
// whether to offer the button that opens the desktop's access settings. Pure: the callers pass
// what it needs.
struct NotificationStatus {
    // How a status line reads: the notification service's state and the speech-model card colour
    // their lines by this tone.
    enum class Tone { good, warning, bad, quiet };

    struct Presentation {
        QString symbol;
        Tone tone = Tone::quiet;
        QString text;
        bool offersAccess = false;
        friend bool operator==(const Presentation&, const Presentation&) = default;
    };

    // `moduleEnabled` matters only for idle, `accessWasGranted` only for needsAccess.
    static Presentation presentation(const NotificationService::State& state, bool moduleEnabled,
                                     bool accessWasGranted);

    // The sentence of the waiting state: `rows` notifications wait in memory to be written,
    // `dropped` older ones did not fit there, and `errorNumber` is why the database refuses them
    // (EWOULDBLOCK: another session's recorder or another program keeps the database or its
    // folder's lock past the busy timeout, another user's program named where one holds a lock
    // there; no permission: the folder or the file is read-only). With no row waiting,
    // that new ones will. `folder`, the database's folder, is looked at for a cause on the way
    // there (a folder that another user holds, a link to nothing), which the sentence then
    // names, and for whether it is the folder that takes no new files.
    static QString waitingMessage(qint64 rows, qint64 dropped, int errorNumber,
                                  const QString& folder = {});

    // The running state's notice of what opening the database cleared from its folder `folder`
    // unopened: each of `cleared` as DatabaseFiles::describe words it.
    static QString clearedMessage(const QString& folder, const QStringList& cleared);

    // The warning that the only-in-the-notch mode is on but the focus mode is not held (the
    // mirror is not running); nothing otherwise.
    static std::optional<Presentation> focusHold(bool onlyInNotch,
                                                 const NotificationService::State& state);
};

} // namespace quillmere
