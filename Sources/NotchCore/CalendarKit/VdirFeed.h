#pragma once

#include "NotchCore/CalendarKit/FolderWatcher.h"
#include "NotchCore/CalendarKit/VdirFolder.h"
#include "NotchCore/Support/Clock.h"
#include "NotchCore/Support/InotifyHub.h"
#include "NotchCore/Support/RussianPlural.h"
#include "NotchCore/Support/Scheduler.h"
#include "NotchCore/Support/SerialQueue.h"

#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace quillmere {

// What the calendar and the reminder service share: the access states of a vdir root, reading it
// on a worker of its own (only the newest read reaches the main thread), following its folders'
// changes with a 0.4 s debounce, rescanning every 60 s while a folder cannot be watched (the
// system's refusal said once in the log), and an optional periodic refresh. Linux asks no one for
// access: a listable root is full access, one that is there but cannot be listed is denied, and a
// missing one is waited for (rechecked every 60 s and on every re-check), reporting nothing
// meanwhile; a root that goes missing after an answer is reported as awaited again. The folders
// that hold the possible roots are watched too, so a root made, removed or renamed while running
// is checked again with the same debounce; while they cannot be, the rescan checks the root again
// too.
template <typename Item> class VdirFeed {
public:
    struct Setup {
        // The root, resolved again at every check and read.
        std::function<QString()> root;
        Scheduler& scheduler;
        const Clock& clock;
        std::function<std::unique_ptr<FolderWatcher>()> makeWatcher;
        double refreshInterval = 0; // 0: no periodic refresh
        // The folders that could become the root, resolved at every check; none: the root.
        std::function<QStringList()> candidates = {};
    };

    // Log lines; each `%1` takes a number.
    struct Texts {
        const QLoggingCategory& (*category)();
        QString permission; // with the state's number
        QString denied;     // at start
        QString declined;   // the awaited root appeared but cannot be listed
        QString count;      // with the number of items delivered
        QString failed;     // the root could not be read
    };

    struct Read {
        QList<Item> items;
        QStringList folders;
        int skipped = 0;
        int leftOut = 0; // items not read because their calendar holds more than the limit
    };
    // Runs on the worker with the root and the time of the reload; none when the root cannot be
    // listed.
    using Reader = std::function<std::optional<Read>(const QString& root, Date now)>;

    static constexpr double debounce = 0.4;
    static constexpr double rescanInterval = 60;

    VdirFeed(Setup setup, Texts texts, Reader reader, const char* label)
        : setup_(std::move(setup)), texts_(std::move(texts)), reader_(std::move(reader)),
          context_(std::make_unique<QObject>()), queue_(std::make_unique<SerialQueue>(label)) {}

    ~VdirFeed() {
        stop();
        queue_.reset(); // finishes the worker before the context its results go to is gone
    }

    std::function<void(const QList<Item>&)> onChange;
    // true: the root can be listed; false: it is there but cannot be; none: it went missing and
    // is awaited again.
    std::function<void(std::optional<bool> granted)> onAccess;
    // How many items the newest list leaves out for the limit of each calendar; reported before
    // the list it belongs to.
    std::function<void(int leftOut)> onLeftOut;

    bool isAuthorized() const { return authorized_; }
    QString root() const { return setup_.root ? setup_.root() : QString(); }

    void start() {
        followRoots();
        const auto access = VdirFolder::access(root());
        qCInfo(texts_.category()).noquote() << texts_.permission.arg(int(access));
        switch (access) {
        case VdirFolder::Access::fullAccess:
            begin();
            break;
        case VdirFolder::Access::denied:
            qCInfo(texts_.category()).noquote() << texts_.denied;
            report(false);
            break;
        case VdirFolder::Access::notDetermined:
            request();
            break;
        }
    }

    void stop() {
        halt();
        watcher_.reset();
        rechecking_.cancel();
    }

    void recheck() {
        followRoots();
        const auto access = VdirFolder::access(root());
        if (access == VdirFolder::Access::fullAccess) {
            waiting_.cancel();
            if (authorized_) {
                reload();
            } else {
                begin();
            }
            return;
        }
        if (authorized_) {
            halt();
            authorized_ = false;
            deliver({}, 0);
        }
        if (access == VdirFolder::Access::notDetermined) {
            // The answer given before no longer holds.
            if (answered_) {
                report(std::nullopt);
            }
            request();
        } else {
            waiting_.cancel();
            report(false);
        }
    }

    void reload() {
        if (!authorized_) {
            return;
        }
        const int generation = ++generation_;
        const QString folder = root();
        const Date now = setup_.clock.now();
        queue_->async([this, generation, folder, now, reader = reader_, context = context_.get()] {
            auto read = std::make_shared<std::optional<Read>>(reader(folder, now));
            // A root renamed or removed before or while it was read is gone, not unreadable:
            // its watch brings the re-check that reports it awaited.
            const bool gone =
                !*read && VdirFolder::access(folder) == VdirFolder::Access::notDetermined;
            SerialQueue::toMain(
                context, [this, generation, read, gone] { finish(generation, *read, gone); });
        });
    }

    void reloadSoon() {
        pending_.cancel();
        pending_ = setup_.scheduler.after(debounce, [this] { reload(); });
    }

    // Waits until the reads queued so far are done; their results are then waiting in the main
    // thread's event queue. For tests and benchmarks.
    void settle() {
        queue_->sync([] {});
    }

private:
    // Ends the reads, watches and timers of the current root; the roots stay followed.
    void halt() {
        if (watcher_) {
            watcher_->watch({});
        }
        refresh_.cancel();
        rescan_.cancel();
        pending_.cancel();
        waiting_.cancel();
        ++generation_;
    }

    // Watches the folders that hold the possible roots for them coming and going.
    void followRoots() {
        if (!ensureWatcher()) {
            return;
        }
        QStringList roots = setup_.candidates ? setup_.candidates() : QStringList();
        if (roots.isEmpty()) {
            roots = {root()};
        }
        entriesWatched_ = watcher_->watchEntries(roots);
        if (!entriesWatched_) {
            noteRefusal(watcher_->refusal());
        }
    }

    // Says once, until everything is watched again, that the system refused a watch.
    void noteRefusal(int refusal) {
        if (refusal == 0 || toldUnwatched_) {
            return;
        }
        toldUnwatched_ = true;
        qCWarning(texts_.category()).noquote()
            << QStringLiteral("Изменения папок не отслеживаются (%1): папки перечитываются раз в "
                              "минуту")
                   .arg(InotifyHub::refusalText(refusal));
    }

    bool ensureWatcher() {
        if (!watcher_ && setup_.makeWatcher) {
            watcher_ = setup_.makeWatcher();
            if (watcher_) {
                watcher_->onChange = [this] { reloadSoon(); };
                watcher_->onEntryChange = [this] { recheckSoon(); };
            }
        }
        return watcher_ != nullptr;
    }

    void recheckSoon() {
        rechecking_.cancel();
        rechecking_ = setup_.scheduler.after(debounce, [this] { recheck(); });
    }

    void report(std::optional<bool> granted) {
        answered_ = granted.has_value();
        if (onAccess) {
            const auto call = onAccess;
            call(granted);
        }
    }

    void deliver(const QList<Item>& items, int leftOut) {
        if (onLeftOut) {
            const auto call = onLeftOut;
            call(leftOut);
        }
        if (onChange) {
            const auto call = onChange;
            call(items);
        }
    }

    // Waits for the root to appear, looking again every minute (and at every re-check).
    void request() {
        if (waiting_.isActive()) {
            return;
        }
        waiting_ = setup_.scheduler.every(rescanInterval, rescanInterval / 6, [this] {
            const auto access = VdirFolder::access(root());
            if (access == VdirFolder::Access::notDetermined) {
                return;
            }
            waiting_.cancel();
            if (access == VdirFolder::Access::fullAccess) {
                begin();
            } else {
                qCInfo(texts_.category()).noquote() << texts_.declined;
                report(false);
            }
        });
    }

    void begin() {
        authorized_ = true;
        report(true);
        halt();
        ensureWatcher();
        if (setup_.refreshInterval > 0) {
            refresh_ = setup_.scheduler.every(setup_.refreshInterval, setup_.refreshInterval / 5,
                                              [this] { reload(); });
        }
        reload();
    }

    void finish(int generation, const std::optional<Read>& read, bool gone) {
        if (generation != generation_) {
            return; // a newer read or a stop overtook this one
        }
        if (!read && gone) {
            recheck();
            return;
        }
        if (!read) {
            qCWarning(texts_.category()).noquote() << texts_.failed;
            watchFolders({});
            return;
        }
        watchFolders(read->folders);
        if (read->skipped > 0) {
            qCInfo(texts_.category()).noquote() << RussianPlural::form(
                read->skipped, QStringLiteral("Пропущен %1 файл"),
                QStringLiteral("Пропущено %1 файла"), QStringLiteral("Пропущено %1 файлов"));
        }
        qCInfo(texts_.category()).noquote() << texts_.count.arg(read->items.size());
        deliver(read->items, read->leftOut);
    }

    // Watches the folders just read; while one of them cannot be watched (or nothing could be
    // read), changes would go unseen, so the root is read again every minute.
    void watchFolders(const QStringList& folders) {
        const bool all = watcher_ && !folders.isEmpty() && watcher_->watch(folders);
        if (!all && watcher_ && !folders.isEmpty()) {
            noteRefusal(watcher_->refusal());
        }
        if (all && entriesWatched_) {
            toldUnwatched_ = false;
            rescan_.cancel();
        } else if (!rescan_.isActive()) {
            // Unwatched roots are checked again too (which reads the root again).
            rescan_ = setup_.scheduler.every(rescanInterval, rescanInterval / 6, [this] {
                if (entriesWatched_) {
                    reload();
                } else {
                    recheck();
                }
            });
        }
    }

    Setup setup_;
    Texts texts_;
    Reader reader_;
    bool authorized_ = false;
    bool answered_ = false; // the last report was granted or denied
    int generation_ = 0;
    std::unique_ptr<FolderWatcher> watcher_;
    bool entriesWatched_ = false;
    bool toldUnwatched_ = false; // the system's refusal of a watch was said in the log
    ScheduledTask refresh_, rescan_, pending_, waiting_, rechecking_;
    std::unique_ptr<QObject> context_;
    std::unique_ptr<SerialQueue> queue_; // after the context: goes first
};

} // namespace quillmere
