#include "NotchCore/CalendarKit/InotifyFolderWatcher.h"

#include "NotchCore/Support/InotifyEvents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <sys/inotify.h>
#include <unistd.h>

namespace quillmere {

namespace {

constexpr uint32_t folderMask = IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// A parent reports only its entries coming and going, so a busy home folder stays quiet.
constexpr uint32_t parentMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

InotifyFolderWatcher::Channel::Channel(
    uint32_t mask, std::function<void(const QString&, const inotify_event&)> onEvent,
    std::function<void()> afterEvents)
    : mask_(mask), onEvent_(std::move(onEvent)), afterEvents_(std::move(afterEvents)) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) {
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                         [this] { read(); });
    }
}

InotifyFolderWatcher::Channel::~Channel() {
    notifier_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool InotifyFolderWatcher::Channel::watch(const QSet<QString>& folders) {
    if (fd_ < 0) {
        return folders.isEmpty();
    }
    for (auto it = watches_.begin(); it != watches_.end();) {
        if (!folders.contains(it.key())) {
            inotify_rm_watch(fd_, it.value());
            it = watches_.erase(it);
        } else {
            ++it;
        }
    }
    bool all = true;
    for (const QString& folder : folders) {
        if (watches_.contains(folder)) {
            continue;
        }
        const int wd = inotify_add_watch(fd_, QFile::encodeName(folder).constData(), mask_);
        if (wd < 0) {
            all = false;
            continue;
        }
        watches_.insert(folder, wd);
    }
    return all;
}

void InotifyFolderWatcher::Channel::read() {
    InotifyEvents::drain(fd_, [this](const inotify_event& event) {
        QString folder;
        for (auto it = watches_.begin(); it != watches_.end(); ++it) {
            if (it.value() == event.wd) {
                folder = it.key();
                // The folder is gone: forget the watch so the next `watch` tries it again.
                if (event.mask & IN_IGNORED) {
                    watches_.erase(it);
                }
                break;
            }
        }
        onEvent_(folder, event);
    });
    afterEvents_();
}

InotifyFolderWatcher::InotifyFolderWatcher() {
    folders_ = std::make_unique<Channel>(
        folderMask, [this](const QString&, const inotify_event&) { changed_ = true; },
        [this] {
            if (std::exchange(changed_, false) && onChange) {
                const auto notify = onChange;
                notify();
            }
        });
    parents_ = std::make_unique<Channel>(
        parentMask,
        [this](const QString& folder, const inotify_event& event) {
            // The parent itself going counts: the entries in it went with it.
            if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                entryChanged_ = true;
                return;
            }
            if (event.len > 0 && names_.value(folder).contains(
                                     QByteArray(event.name, qstrnlen(event.name, event.len)))) {
                entryChanged_ = true;
            }
        },
        [this] {
            if (std::exchange(entryChanged_, false) && onEntryChange) {
                const auto notify = onEntryChange;
                notify();
            }
        });
}

InotifyFolderWatcher::~InotifyFolderWatcher() = default;

bool InotifyFolderWatcher::watch(const QStringList& folders) {
    return folders_->watch(QSet<QString>(folders.begin(), folders.end()));
}

bool InotifyFolderWatcher::watchEntries(const QStringList& paths) {
    names_.clear();
    for (const QString& path : paths) {
        const QFileInfo entry(QDir::cleanPath(path));
        if (entry.fileName().isEmpty()) {
            continue; // the file system's root has no parent to watch
        }
        names_[entry.path()].insert(QFile::encodeName(entry.fileName()));
    }
    const auto keys = names_.keys();
    return parents_->watch(QSet<QString>(keys.begin(), keys.end()));
}

} // namespace quillmere
