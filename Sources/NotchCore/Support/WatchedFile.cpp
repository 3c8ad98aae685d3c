#include "NotchCore/Support/WatchedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <sys/inotify.h>

#include <algorithm>
#include <utility>

namespace quillmere {

namespace {

// Not a file just made or being written: only one whose writer is done with it, or that came or
// went whole.
constexpr uint32_t watchedFileMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                                     IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

WatchedFile::WatchedFile(const QString& path, InotifyHub& inotify, Scheduler& scheduler,
                         const QLoggingCategory& log, QString what, std::function<void()> onChange)
    : inotify_(inotify), scheduler_(scheduler), log_(log), what_(std::move(what)),
      onChange_(std::move(onChange)) {
    path_ = QDir::cleanPath(path);
    watch();
}

WatchedFile::Place WatchedFile::placeOf(const QString& path) {
    const QFileInfo file(path);
    return {file.path(), QFile::encodeName(file.fileName())};
}

WatchedFile::~WatchedFile() {
    *alive_ = false;
    settle_.cancel();
    poll_.cancel();
}

bool WatchedFile::isWatching() const {
    return !watches_.empty() &&
           std::all_of(watches_.cbegin(), watches_.cend(),
                       [](const auto& watch) { return watch && watch->isActive(); });
}

std::vector<WatchedFile::Place> WatchedFile::placesNow() const {
    std::vector<Place> places{placeOf(path_)};
    // The target of a link, which another program may write where it is; also while it is not
    // there.
    const QFileInfo file(path_);
    QString target = file.canonicalFilePath();
    if (target.isEmpty() && file.isSymLink()) {
        target = file.symLinkTarget();
    }
    if (!target.isEmpty() && placeOf(target) != places.front()) {
        places.push_back(placeOf(target));
    }
    return places;
}

void WatchedFile::watch() {
    places_ = placesNow();
    watches_.clear();
    refusal_ = 0;
    std::weak_ptr<bool> alive = alive_;
    for (const Place& place : places_) {
        InotifyHub::Added added = inotify_.add(
            place.folder, watchedFileMask,
            {[this, alive, name = place.name](const inotify_event& event) {
                 if (alive.expired()) {
                     return;
                 }
                 // The folder going, or events lost, may hide a change of the file.
                 if ((event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_Q_OVERFLOW)) ||
                     (event.len > 0 &&
                      QByteArray(event.name, qstrnlen(event.name, event.len)) == name)) {
                     changed_ = true;
                 }
             },
             [this, alive] {
                 if (alive.expired()) {
                     return;
                 }
                 if (std::exchange(changed_, false)) {
                     settleLater();
                 }
                 // A folder gone is looked at on the poll's turns until it can be watched again.
                 updatePoll();
             }});
        if (!added.watch && InotifyHub::isRefusal(added.error)) {
            refusal_ = added.error;
        }
        watches_.push_back(std::move(added.watch));
    }
    updatePoll();
}

void WatchedFile::updatePoll() {
    const bool wanted = !isWatching();
    if (wanted && InotifyHub::isRefusal(refusal_) && !toldUnwatched_) {
        toldUnwatched_ = true;
        qCWarning(log_).noquote()
            << QStringLiteral("Изменения %1 не отслеживаются (%2): он проверяется раз в %3 с")
                   .arg(what_, InotifyHub::refusalText(refusal_))
                   .arg(pollInterval);
    } else if (!wanted) {
        toldUnwatched_ = false;
    }
    if (wanted == poll_.isActive()) {
        return;
    }
    poll_.cancel();
    poll_ = {};
    if (!wanted) {
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    polled_.reset();
    turnsToWatch_ = InotifyHub::isRefusal(refusal_) ? watchRetryInterval / pollInterval - 1 : 0;
    poll_ = scheduler_.every(pollInterval, pollInterval / 4.0, [this, alive] {
        if (!alive.expired()) {
            pollTurn();
        }
    });
}

void WatchedFile::pollTurn() {
    const PathStamp now = PathStamp::of(path_);
    // The first turn tells whatever came before the poll began; later ones what moved since.
    const bool moved = !polled_ || *polled_ != now;
    polled_ = now;
    if (turnsToWatch_ > 0) {
        --turnsToWatch_;
    } else {
        watch();
        if (!poll_.isActive()) {
            // Watched again: what came while there was no watch.
            tell();
            return;
        }
        turnsToWatch_ = InotifyHub::isRefusal(refusal_) ? watchRetryInterval / pollInterval - 1 : 0;
    }
    if (moved) {
        tell();
    }
}

void WatchedFile::settleLater() {
    if (settle_.isActive()) {
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    settle_ = scheduler_.after(settleTime, [this, alive] {
        if (alive.expired()) {
            return;
        }
        // A link made to point elsewhere: its new target is watched from now on.
        if (placesNow() != places_) {
            watch();
        }
        tell();
    });
}

void WatchedFile::tell() {
    if (onChange_) {
        const auto report = onChange_;
        report();
    }
}

} // namespace quillmere
