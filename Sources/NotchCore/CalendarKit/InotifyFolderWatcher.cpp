#include "NotchCore/CalendarKit/InotifyFolderWatcher.h"

#include <QFile>
#include <QSet>
#include <QSocketNotifier>

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace quillmere {

namespace {

constexpr uint32_t mask = IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                          IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

InotifyFolderWatcher::InotifyFolderWatcher() {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) {
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                         [this] { readEvents(); });
    }
}

InotifyFolderWatcher::~InotifyFolderWatcher() {
    notifier_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool InotifyFolderWatcher::watch(const QStringList& folders) {
    if (fd_ < 0) {
        return folders.isEmpty();
    }
    const QSet<QString> wanted(folders.begin(), folders.end());
    for (auto it = watches_.begin(); it != watches_.end();) {
        if (!wanted.contains(it.key())) {
            inotify_rm_watch(fd_, it.value());
            it = watches_.erase(it);
        } else {
            ++it;
        }
    }
    bool all = true;
    for (const QString& folder : wanted) {
        if (watches_.contains(folder)) {
            continue;
        }
        const int wd = inotify_add_watch(fd_, QFile::encodeName(folder).constData(), mask);
        if (wd < 0) {
            all = false;
            continue;
        }
        watches_.insert(folder, wd);
    }
    return all;
}

void InotifyFolderWatcher::readEvents() {
    alignas(inotify_event) std::array<char, 16 * 1024> buffer;
    bool changed = false;
    for (;;) {
        const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
        if (got <= 0) {
            if (got < 0 && errno == EINTR) {
                continue;
            }
            break;
        }
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
            if (event->mask & IN_IGNORED) {
                // The folder is gone: forget the watch so the next `watch` tries it again.
                for (auto it = watches_.begin(); it != watches_.end(); ++it) {
                    if (it.value() == event->wd) {
                        watches_.erase(it);
                        break;
                    }
                }
            }
            changed = true;
            at += ssize_t(sizeof(inotify_event)) + event->len;
        }
    }
    if (changed && onChange) {
        const auto notify = onChange;
        notify();
    }
}

} // namespace quillmere
