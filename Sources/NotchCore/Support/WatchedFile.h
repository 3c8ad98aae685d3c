#pragma once

#include "NotchCore/Support/InotifyHub.h"
#include "NotchCore/Support/PathStamp.h"
#include "NotchCore/Support/Scheduler.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLoggingCategory;

namespace quillmere {

// Tells when another program may have changed one file: written in place and closed, moved
// there (a save that replaces it), moved away or removed. The file's folder is watched through
// the program's inotify hub, so a file replaced under its name stays watched; a file that is a
// link is watched in the folder its target is in as well (looked up again at each watch). A
// change is told `settleTime` after the first event of a burst, once for the whole burst. Where
// the folder cannot be watched (the system refused, said once in the log; or the folder is gone)
// the file is looked at every `pollInterval` instead and a change told when its identity, size or
// time moved; the watch is tried again at every turn for a folder gone, and every
// `watchRetryInterval` after a refusal, which stands while the user's other programs hold what
// the system allows. Main thread only.
class WatchedFile {
public:
    static constexpr double settleTime = 0.3;
    static constexpr int pollInterval = 5;
    static constexpr int watchRetryInterval = 60;

    // `what` names the file in the log line of a refusal ("файла заметок"). The hub, the
    // scheduler and the category must outlive the object.
    WatchedFile(const QString& path, InotifyHub& inotify, Scheduler& scheduler,
                const QLoggingCategory& log, QString what, std::function<void()> onChange);
    ~WatchedFile();
    WatchedFile(const WatchedFile&) = delete;
    WatchedFile& operator=(const WatchedFile&) = delete;

    bool isWatching() const;
    bool isPolling() const { return poll_.isActive(); }
    // A change was seen and is told once the burst settles.
    bool isSettling() const { return settle_.isActive(); }

private:
    void watch();
    void updatePoll();
    void settleLater();
    void tell();

    // A place the file is at: its folder and its name there.
    struct Place {
        QString folder;
        QByteArray name;
        friend bool operator==(const Place&, const Place&) = default;
    };
    static Place placeOf(const QString& path);
    std::vector<Place> placesNow() const;

    void pollTurn();

    QString path_;
    InotifyHub& inotify_;
    Scheduler& scheduler_;
    const QLoggingCategory& log_;
    QString what_;
    std::function<void()> onChange_;
    // The file's own place, then its link's target's where that is elsewhere.
    std::vector<Place> places_;
    std::vector<std::unique_ptr<InotifyHub::Watch>> watches_;
    int refusal_ = 0; // the system's refusal of the last try, as errno
    bool changed_ = false;
    bool toldUnwatched_ = false;
    // Turns of the poll left before the watch is tried again.
    int turnsToWatch_ = 0;
    // The file at the poll's last turn; none before its first, which tells whatever came before.
    std::optional<PathStamp> polled_;
    ScheduledTask settle_;
    ScheduledTask poll_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quillmere
