#include "NotchCore/Support/SettingsDefaultsStore.h"

#include "NotchCore/Support/FileAside.h"
#include "NotchCore/Support/FileProblem.h"
#include "NotchCore/Support/ForeignEntryAside.h"
#include "NotchCore/Support/IniText.h"
#include "NotchCore/Support/InotifyHub.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/OpenWriters.h"
#include "NotchCore/Support/QtScheduler.h"
#include "NotchCore/Support/SafeFileWriter.h"
#include "NotchCore/Support/SettingsJoin.h"
#include "NotchCore/Support/SettingsText.h"
#include "NotchCore/Support/WriteRetry.h"
#include "NotchCore/Support/WriterCloseWatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <utility>

namespace quillmere {

namespace {

// QSettings treats '/' as a group separator and '\' as an escape; our keys are dotted, so both
// only ever arrive by mistake. Map them to something harmless rather than nesting groups.
QString safeKey(const QString& key) {
    QString out = key;
    out.replace(QLatin1Char('/'), QLatin1Char('.'));
    out.replace(QLatin1Char('\\'), QLatin1Char('.'));
    return out;
}

// Nothing larger is taken for settings: a file another program wrote is read up to this.
constexpr qint64 maximumFileSize = qint64(4) * 1024 * 1024;

} // namespace

// The values of one file, shared by all stores of its path in the process.
class SettingsDefaultsStore::File : public std::enable_shared_from_this<File> {
public:
    File(QString path, bool writable) : path_(std::move(path)), writable_(writable) {
        // Read only as it would be written: through a way and a file of the user's. Another
        // user's settings are not taken for the user's; the first write names the cause. Said
        // once it is known whether the running instance sets her entry aside.
        if (const FileAside::Followed followed = FileAside::follow(path_); followed.finding) {
            unread_ =
                FileProblem::reason({followed.errorNumber, FileProblem::Subject::file, path_});
            refusedAtRead_ = true;
            onDisk_ = text();
            return;
        }
        // Read once, as the user's own file opened in the folder the walk judged (no link
        // followed at the name by the open itself). The version read is the one that was
        // opened. Every key that reads is taken, of a damaged version too.
        const FileAside::Contents raw = FileAside::read(path_, maximumFileSize);
        if (raw.found == FileAside::Found::read) {
            const SettingsText::Values read = SettingsText::read(raw.data);
            values_ = read.values;
            // A byte order mark an editor put first stays first: the user's editor may want it.
            byteOrderMark_ = raw.data.startsWith(utf8ByteOrderMark());
            // A damaged version stays unseen: the first write looks at it again, sets it aside
            // and writes the values whole.
            damagedAtRead_ = read.damaged();
            if (!damagedAtRead_) {
                seen_ = raw.stamp;
            }
        } else if (raw.found == FileAside::Found::missing) {
            seen_ = FileAside::Stamp{};
        }
        base_ = values_;
        onDisk_ = text();
    }

    static std::shared_ptr<File> open(const QString& path, Scheduler* scheduler = nullptr,
                                      FileRenameCalls* renames = nullptr) {
        Registry& registry = File::registry();
        const QString key = QFileInfo(path).absoluteFilePath();
        std::shared_ptr<File> file;
        bool made = false;
        {
            const QMutexLocker locked(&registry.lock);
            file = registry.open.value(key).lock();
            if (!file) {
                file = std::make_shared<File>(key, !registry.readOnly.contains(key));
                registry.open.insert(key, file);
                made = true;
            }
        }
        if (scheduler) {
            file->scheduler_ = scheduler;
            file->retry_.setScheduler(scheduler);
        }
        if (renames) {
            file->renames_ = renames;
        }
        if (made && file->writable_) {
            file->begin();
        } else if (made) {
            file->sayUnread();
        }
        return file;
    }

    static void setWritable(const QString& path, bool writable) {
        Registry& registry = File::registry();
        const QString key = QFileInfo(path).absoluteFilePath();
        std::shared_ptr<File> file;
        {
            const QMutexLocker locked(&registry.lock);
            if (writable) {
                registry.readOnly.remove(key);
            } else {
                registry.readOnly.insert(key);
            }
            file = registry.open.value(key).lock();
        }
        if (!file || file->writable_ == writable) {
            return;
        }
        file->writable_ = writable;
        if (writable) {
            file->begin();
        } else {
            file->retry_.stop();
            file->look_.cancel();
        }
    }

    const QString& path() const { return path_; }
    DefaultsWriteStatus& status() { return status_; }

    bool contains(const QString& key) const {
        const QMutexLocker locked(&lock_);
        return values_.contains(key);
    }
    std::optional<QVariant> value(const QString& key) const {
        const QMutexLocker locked(&lock_);
        const auto found = values_.constFind(key);
        return found == values_.cend() ? std::nullopt : std::optional<QVariant>(*found);
    }
    QStringList keys() const {
        const QMutexLocker locked(&lock_);
        return values_.keys();
    }

    void set(const QString& key, const QVariant& value, const std::weak_ptr<File>& self) {
        {
            const QMutexLocker locked(&lock_);
            values_.insert(key, value);
        }
        changed(self);
    }
    void remove(const QString& key, const std::weak_ptr<File>& self) {
        {
            const QMutexLocker locked(&lock_);
            if (values_.remove(key) == 0) {
                return;
            }
        }
        changed(self);
    }

    // Writes what waits, after taking in what another program did to the file. `mayWait`: a
    // version that may be another program's write still going on is looked at again later
    // (on the scheduler) before anything of it counts; without it (the program's last write,
    // one asked for), a version still held open for writing is set aside, so that the rest of
    // that write goes there. A clean store still looks: a damaged version another program left
    // is set aside, named and the values written whole.
    void writeNow(bool mayWait = true) {
        if (!writable_) {
            return;
        }
        bool due = false;
        {
            const QMutexLocker locked(&lock_);
            queued_ = false;
            due = dirty_;
        }
        // Clean, it looks only at a change of a version it knew: a file it could not read stays
        // untouched until there is something to write.
        if (!due && (!seen_ || FileAside::isStill(path_, seen_))) {
            return;
        }
        bool waiting = false;
        const std::optional<SafeFileWriter::Result> result = replace(mayWait, waiting);
        if (waiting) {
            return;
        }
        look_.cancel();
        unsettled_.reset();
        if (bothChanged_ > 0) {
            qCWarning(Log::app()).noquote()
                << QStringLiteral("Настройки изменены и здесь, и другой программой: оставлены "
                                  "здешние значения (%1)")
                       .arg(std::exchange(bothChanged_, 0));
        }
        if (!result) {
            // Nothing to write: the file holds the values.
            if (status_.failed()) {
                status_.setFailed(false);
                onLoopThread([](File& file, bool) { file.retry_.stop(); }, true);
            }
            return;
        }
        if (result->ok && status_.failed()) {
            qCInfo(Log::app()) << "Настройки снова записаны на диск";
        } else if (!result->ok &&
                   (!status_.failed() || status_.errorNumber() != result->errorNumber)) {
            // Qt's own text for a failed write may be only "Unknown error".
            qCWarning(Log::app()).noquote()
                << "Настройки не записаны:"
                << (result->errorNumber != 0 ? FileProblem::systemText(result->errorNumber)
                                             : result->error);
        }
        status_.setFailed(!result->ok, {result->errorNumber, result->subject, path_});
        onLoopThread([](File& file, bool ok) { ok ? file.retry_.stop() : file.retryLater(); },
                     result->ok);
    }

private:
    struct Registry {
        QMutex lock;
        QHash<QString, std::weak_ptr<File>> open;
        // Paths this process may only read (until it is the running instance).
        QSet<QString> readOnly;
    };
    static Registry& registry() {
        static Registry registry;
        return registry;
    }

    // The file is this process's to change from now: another program's versions kept beside it
    // after a crash are joined, a damaged version is set aside, and what waits is written.
    void begin() {
        // Another user's entry at the file's name is no version of the user's: it goes aside
        // unread, and the user's settings are written in its place.
        if (std::exchange(refusedAtRead_, false) && ForeignEntryAside::setAside(path_)) {
            seen_ = FileAside::Stamp{}; // nothing is at the name now
            unread_.clear();
        }
        sayUnread();
        // Nothing is known of what they grew from, so a key both hold keeps ours.
        const std::optional<FileAside::Stamp> inPlace = FileAside::stampOf(path_);
        for (const SafeFileWriter::Kept& kept :
             SafeFileWriter::keptVersions(path_, maximumFileSize)) {
            if (inPlace && inPlace->exists && kept.contents.found == FileAside::Found::read &&
                kept.contents.stamp.device == inPlace->device &&
                kept.contents.stamp.inode == inPlace->inode) {
                // A second name of the version in the file's place (a write cut off right after
                // it linked a damaged version): that version is read there.
                SafeFileWriter::dropKept(path_, kept.name);
                continue;
            }
            bool setAside = false;
            if (const std::optional<QMap<QString, QVariant>> theirs =
                    keptValues(kept, base_, setAside)) {
                join(*theirs, {});
                if (!setAside) {
                    kept_.append(kept.name);
                }
            }
        }
        bool due = false;
        {
            const QMutexLocker locked(&lock_);
            due = dirty_ || text() != onDisk_ || damagedAtRead_;
            dirty_ = due;
        }
        if (due) {
            changed(weak_from_this());
        } else if (seen_) {
            // They add nothing the file does not hold: nothing to write, and they go now.
            dropKept();
        }
    }

    void sayUnread() {
        if (!unread_.isEmpty()) {
            qCWarning(Log::app()).noquote()
                << QStringLiteral("Настройки не прочитаны: %1").arg(std::exchange(unread_, {}));
        }
    }

    // What to do with the version in the file's place.
    enum class Look { write, wait };

    // Takes in another program's version in the file's place, if there is one since the file
    // was last read or written: a whole one is joined key by key; a damaged one gives its keys
    // but takes none away, and is set aside; one that may be a write still going on waits.
    Look catchUp(bool mayWait) {
        if (FileAside::isStill(path_, seen_)) {
            return Look::write;
        }
        // Held open for writing when last looked at, and not let go since: nothing of it counts
        // yet, and nothing is asked of /proc.
        if (mayWait && !gaveUp_ && closeWatch_.isWatching() && !closeWatch_.mayBeClosed()) {
            lookAgain();
            return Look::wait;
        }
        const FileAside::Contents now = FileAside::read(path_, maximumFileSize);
        aside_.reset();
        if (now.found == FileAside::Found::missing) {
            // Removed: its keys are, unless changed here since.
            endWait();
            join({}, base_);
            base_.clear();
            seen_ = FileAside::Stamp{};
            onDisk_ = QByteArray();
            return Look::write;
        }
        if (now.found != FileAside::Found::read) {
            // Not to be read now: the write keeps it and says why.
            endWait();
            return Look::write;
        }
        SettingsText::Values theirs = SettingsText::read(now.data, &base_);
        bool setAside = theirs.damaged();
        // Another program may be writing it still: while one holds it open for writing, it is
        // not replaced (what that program writes next would go into a file no longer there);
        // it is looked at again once that program lets it go. One that may be unfinished is also
        // looked at again until it stays as it is for a look. Watched before it is asked who
        // holds it, so that a close from then on is not missed.
        closeWatch_.watch(QFile::encodeName(path_));
        const bool held = OpenWriters::anyHolds(path_);
        if (!held) {
            closeWatch_.stop();
        } else if (InotifyHub::isRefusal(closeWatch_.error()) && !saidWithoutCloseWatch_) {
            saidWithoutCloseWatch_ = true;
            qCWarning(Log::app()).noquote()
                << QStringLiteral("Когда другая программа закончит запись файла настроек, "
                                  "отследить нельзя (%1): он проверяется каждую секунду")
                       .arg(InotifyHub::refusalText(closeWatch_.error()));
        }
        if (held || setAside || theirs.mayBeUnfinished()) {
            const bool settled = !held && (setAside || (unsettled_ && *unsettled_ == now.stamp));
            if (!settled && mayWait && canWait() && !gaveUp_) {
                unsettled_ = now.stamp;
                startWaiting();
                lookAgain();
                return Look::wait;
            }
            if (held) {
                // Still held past the wait (or with none allowed): what it says so far is
                // taken, the line it is in the middle of is not, and it is set aside as the
                // values replace it, so that what the other program writes next goes there.
                theirs = SettingsText::readEnded(now.data, &base_);
                setAside = true;
            }
        }
        endWait();
        if (!setAside) {
            if (!theirs.blank) {
                join(theirs.values, base_);
                base_ = theirs.values;
            }
            // An emptied file that stays empty takes nothing away: it is written over whole.
            seen_ = now.stamp;
            onDisk_ = theirs.blank ? QByteArray() : render(theirs.values);
            return Look::write;
        }
        // What it lacks is not removed; what it says is taken. It stays in the file's place
        // until the values written whole replace it, and goes aside only then: a write that
        // fails (a full disk) or is cut off leaves it there, or kept beside it for the next
        // start.
        QMap<QString, QVariant> taken = base_;
        taken.insert(theirs.values);
        join(taken, base_);
        seen_ = now.stamp;
        aside_ = now.stamp;
        onDisk_ = QByteArray();
        return Look::write;
    }

    void startWaiting() {
        if (giveUp_.isActive()) {
            return;
        }
        onLoopThread(
            [](File& file, bool) {
                if (file.giveUp_.isActive() || file.gaveUp_) {
                    return;
                }
                Scheduler& scheduler = file.scheduler_ ? *file.scheduler_ : QtScheduler::shared();
                file.giveUp_ = scheduler.after(settleBound, [self = file.weak_from_this()] {
                    if (const auto file = self.lock()) {
                        file->gaveUp_ = true;
                        file->writeNow();
                    }
                });
            },
            true);
    }
    void endWait() {
        closeWatch_.stop();
        unsettled_.reset();
        if (gaveUp_.exchange(false) || giveUp_.isActive()) {
            onLoopThread([](File& file, bool) { file.giveUp_.cancel(); }, true);
        }
    }

    // Writes the values, joined first with what another program wrote since the file was last
    // read or written, and never over a version not read: one put in place just before the
    // write is handed back, joined and written again. None when nothing needed writing.
    std::optional<SafeFileWriter::Result> replace(bool mayWait, bool& waiting) {
        constexpr int rounds = 4;
        SafeFileWriter::Result result;
        for (int round = 1; round <= rounds; ++round) {
            if (catchUp(mayWait) == Look::wait) {
                waiting = true;
                return std::nullopt;
            }
            QByteArray text;
            QMap<QString, QVariant> written;
            {
                const QMutexLocker locked(&lock_);
                dirty_ = false;
                text = this->text();
                written = values_;
            }
            // Values set again as they were (at every start, many are) leave the file alone:
            // its rights, its time and the user's own layout of it stay.
            if (!aside_ && text == onDisk_ && FileAside::isStill(path_, seen_) &&
                !status_.failed()) {
                dropKept();
                return std::nullopt;
            }
            SafeFileWriter::Steps steps;
            steps.keepUnread = true;
            steps.replaces = seen_;
            steps.replacedMaximum = maximumFileSize;
            steps.renames = renames_;
            steps.keptInotify = &inotify_;
            steps.keepsReplaced = aside_.has_value();
            // The settings folder may be a link into the user's own files: used as it is.
            result = SafeFileWriter::write(path_, text, SafeFileWriter::Folder::keep, steps);
            if (result.withoutExchange && !saidWithoutExchange_) {
                saidWithoutExchange_ = true;
                qCWarning(Log::app()).noquote()
                    << QStringLiteral("Файловая система настроек не умеет менять файлы местами: "
                                      "перед заменой файл проверяется");
            }
            if (result.withoutWatch && !saidWithoutWatch_) {
                saidWithoutWatch_ = true;
                qCWarning(Log::app()).noquote()
                    << QStringLiteral("Записи в файл настроек не отслеживаются (система не дала "
                                      "inotify): после каждой записи он перечитывается целиком");
            }
            const QMap<QString, QVariant> before = base_;
            bool again = result.changed;
            if (result.ok) {
                seen_ = result.written;
                base_ = written;
                onDisk_ = text;
            } else {
                const QMutexLocker locked(&lock_);
                // Written again by the retry, the next change or the last write.
                dirty_ = true;
            }
            // The damaged version meant to go aside, once replaced: its keys were taken before.
            const std::optional<FileAside::Stamp> meantAside = aside_;
            if (result.ok) {
                aside_.reset();
            }
            if (result.replaced && meantAside &&
                result.replaced->contents.found == FileAside::Found::read &&
                FileAside::sameVersion(result.replaced->contents.stamp, *meantAside)) {
                setReplacedAside(result.replaced->name);
            } else if (result.replaced) {
                bool setAside = false;
                if (const std::optional<QMap<QString, QVariant>> theirs =
                        keptValues(*result.replaced, before, setAside)) {
                    // Grown, most likely, from the version this write expected to replace.
                    join(*theirs, before);
                    if (!setAside) {
                        kept_.append(result.replaced->name);
                    }
                    const QMutexLocker locked(&lock_);
                    dirty_ = true;
                    again = true;
                }
            }
            if (!again) {
                break;
            }
            if (round == rounds) {
                result.ok = false;
                result.changed = true;
            }
        }
        if (result.ok) {
            dropKept();
        }
        return result;
    }

    void dropKept() {
        for (const QByteArray& name : std::exchange(kept_, {})) {
            SafeFileWriter::dropKept(path_, name);
        }
    }

    // The values of another program's version kept beside the file, grown from `grownFrom`, to
    // join. One that does not read whole, or that a program still holds open for writing, is
    // set aside as a damaged file is (what it reads is taken, what it lacks stays); one that
    // cannot be read here stays kept: never removed unread; a blank one holds nothing.
    // `setAside` says it went.
    std::optional<QMap<QString, QVariant>> keptValues(const SafeFileWriter::Kept& kept,
                                                      const QMap<QString, QVariant>& grownFrom,
                                                      bool& setAside) {
        if (kept.contents.found != FileAside::Found::read) {
            return std::nullopt;
        }
        SettingsText::Values theirs = SettingsText::read(kept.contents.data, &grownFrom);
        const bool held =
            OpenWriters::anyHolds(QFileInfo(path_).dir().filePath(QFile::decodeName(kept.name)));
        if (held) {
            // The line its writer is in the middle of is not a value.
            theirs = SettingsText::readEnded(kept.contents.data, &grownFrom);
        }
        if (!theirs.damaged() && !held) {
            return theirs.blank ? QMap<QString, QVariant>() : theirs.values;
        }
        QString error;
        const std::optional<QString> to = FileAside::setKeptAside(path_, kept.name, {}, &error);
        setAside = to.has_value();
        if (to) {
            qCWarning(Log::app()).noquote()
                << QStringLiteral("Версия настроек, записанная другой программой, повреждена или "
                                  "ещё пишется и отложена как есть: %1")
                       .arg(QFileInfo(*to).fileName());
        } else {
            // It stays kept, unjoined: never removed unread.
            qCWarning(Log::app()).noquote()
                << QStringLiteral("Повреждённую версию настроек не удалось отложить: %1")
                       .arg(error);
            return std::nullopt;
        }
        QMap<QString, QVariant> taken = grownFrom;
        taken.insert(theirs.values);
        return taken;
    }

    // The damaged version the write replaced, handed back under a kept version's name: it goes
    // to a damaged file's fresh name now that the values it gave are saved whole. Where it
    // cannot, it stays kept and the next start sets it aside.
    void setReplacedAside(const QByteArray& name) {
        QString error;
        const std::optional<QString> to = FileAside::setKeptAside(path_, name, {}, &error);
        if (!to) {
            qCWarning(Log::app()).noquote()
                << QStringLiteral("Повреждённый файл настроек заменён, но отложить его не удалось "
                                  "(%1); он сохранён рядом под именем %2")
                       .arg(error, QFile::decodeName(name));
            return;
        }
        qCWarning(Log::app()).noquote()
            << QStringLiteral("Файл настроек повреждён или ещё пишется другой программой и "
                              "отложен как есть; прочитанные из него настройки сохранены: %1")
                   .arg(QFileInfo(*to).fileName());
    }

    // Joins `theirs`, grown from `base`, into the values.
    void join(const QMap<QString, QVariant>& theirs, const QMap<QString, QVariant>& base) {
        const QMutexLocker locked(&lock_);
        values_ = SettingsJoin::joined(base, values_, theirs, bothChanged_);
    }

    static QByteArray utf8ByteOrderMark() { return QByteArrayLiteral("\xEF\xBB\xBF"); }
    // The file's text for `values`.
    QByteArray render(const QMap<QString, QVariant>& values) const {
        const QByteArray ini = IniText::write(values);
        return byteOrderMark_ ? utf8ByteOrderMark() + ini : ini;
    }
    // The file's text for the values now. Under the lock, or before the file is shared.
    QByteArray text() const { return render(values_); }

    // Runs `work` on the event loop's thread: the scheduler's timers live there. Off that thread
    // it goes there as a queued call; with no loop at all it runs here.
    template <typename Work> void onLoopThread(Work work, bool ok) {
        QCoreApplication* const loop = QCoreApplication::instance();
        if (!loop || QThread::currentThread() == loop->thread()) {
            work(*this, ok);
            return;
        }
        QMetaObject::invokeMethod(
            loop,
            [self = weak_from_this(), work, ok] {
                if (const auto file = self.lock()) {
                    work(*file, ok);
                }
            },
            Qt::QueuedConnection);
    }

    bool canWait() const { return scheduler_ || QCoreApplication::instance(); }
    // Looks at the file again after a pause, on the scheduler.
    void lookAgain() {
        onLoopThread(
            [](File& file, bool) {
                if (file.look_.isActive()) {
                    return;
                }
                Scheduler& scheduler = file.scheduler_ ? *file.scheduler_ : QtScheduler::shared();
                file.look_ = scheduler.after(settleSeconds, [self = file.weak_from_this()] {
                    if (const auto file = self.lock()) {
                        file->writeNow();
                    }
                });
            },
            true);
    }

    void retryLater() {
        retry_.schedule([self = weak_from_this()] {
            if (const auto file = self.lock()) {
                file->writeNow();
            }
        });
    }

    void changed(const std::weak_ptr<File>& self) {
        QCoreApplication* const loop = QCoreApplication::instance();
        {
            const QMutexLocker locked(&lock_);
            dirty_ = true;
            if (queued_ || !writable_) {
                return;
            }
            queued_ = loop != nullptr;
        }
        if (!loop) {
            writeNow();
            return;
        }
        // Changes made in one turn of the loop go out in one write.
        QMetaObject::invokeMethod(
            loop,
            [self] {
                if (const auto file = self.lock()) {
                    file->writeNow();
                }
            },
            Qt::QueuedConnection);
    }

    // How long a version that may be unfinished is looked at again after, and how long after
    // the first look one still held open for writing is set aside.
    static constexpr double settleSeconds = 1;
    static constexpr double settleBound = 30;

    const QString path_;
    // Whether this process may change the file (set aside, join, write): only the running
    // instance may.
    std::atomic<bool> writable_;
    mutable QMutex lock_;
    QMap<QString, QVariant> values_;
    // The text of the values the file holds, as the store writes them: as read, then as last
    // written; empty when nothing is there.
    QByteArray onDisk_;
    // Whether the file began with a UTF-8 byte order mark when read, and whether it was damaged.
    bool byteOrderMark_ = false;
    bool damagedAtRead_ = false;
    // Why the file was not read, until it is said, and whether a path was refused there at all.
    QString unread_;
    bool refusedAtRead_ = false;
    bool dirty_ = false;
    bool queued_ = false;
    DefaultsWriteStatus status_;
    // The retry, the look again and the scheduler are touched on the loop's thread only.
    WriteRetry retry_;
    ScheduledTask look_;
    // Ends the wait for another program's write half a minute after it began.
    ScheduledTask giveUp_;
    std::atomic<bool> gaveUp_ = false;
    Scheduler* scheduler_ = nullptr;
    // What the writing thread alone touches: the file's version last read or written (none:
    // not known), its values, another program's versions kept until the file holds them, and
    // a version that may be unfinished, as last looked at.
    std::optional<FileAside::Stamp> seen_;
    QMap<QString, QVariant> base_;
    QList<QByteArray> kept_;
    std::optional<FileAside::Stamp> unsettled_;
    // The damaged version in the file's place, set aside as the values replace it.
    std::optional<FileAside::Stamp> aside_;
    // Tells when a program that held the file open for writing lets it go.
    WriterCloseWatch closeWatch_;
    int bothChanged_ = 0;
    bool saidWithoutExchange_ = false;
    bool saidWithoutWatch_ = false;
    bool saidWithoutCloseWatch_ = false;
    // The renames of every write; none: the system's.
    FileRenameCalls* renames_ = nullptr;
    // The instance every write watches its new contents in, kept: a close holds a write up.
    KeptInotify inotify_;
};

SettingsDefaultsStore::SettingsDefaultsStore() : SettingsDefaultsStore(defaultFileName()) {}

SettingsDefaultsStore::SettingsDefaultsStore(const QString& filePath)
    : file_(File::open(filePath)) {}

SettingsDefaultsStore::SettingsDefaultsStore(const QString& filePath, Scheduler& scheduler)
    : file_(File::open(filePath, &scheduler)) {}

SettingsDefaultsStore::SettingsDefaultsStore(const QString& filePath, FileRenameCalls& renames)
    : file_(File::open(filePath, nullptr, &renames)) {}

SettingsDefaultsStore::~SettingsDefaultsStore() = default;

QString SettingsDefaultsStore::defaultFileName() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Quillmere/Quillmere.ini");
}

bool SettingsDefaultsStore::contains(const QString& key) const {
    return file_->contains(safeKey(key));
}

QVariant SettingsDefaultsStore::value(const QString& key) const {
    const std::optional<QVariant> raw = file_->value(safeKey(key));
    if (!raw) {
        return {};
    }
    // Files written by earlier versions hold an empty list as "@Invalid()", which reads back
    // invalid although the key exists.
    if (!raw->isValid()) {
        return QStringList{};
    }
    return *raw;
}

void SettingsDefaultsStore::setValue(const QString& key, const QVariant& value) {
    // QSettings' form of an empty list is "@Invalid()"; an empty value says the same to a person
    // editing the file and reads back as an empty list.
    const bool emptyList =
        (value.typeId() == QMetaType::QStringList || value.typeId() == QMetaType::QVariantList) &&
        value.toList().isEmpty();
    file_->set(safeKey(key), emptyList ? QVariant(QString()) : value, file_);
}

void SettingsDefaultsStore::remove(const QString& key) {
    file_->remove(safeKey(key), file_);
}

QStringList SettingsDefaultsStore::keys() const {
    return file_->keys();
}

void SettingsDefaultsStore::sync() {
    file_->writeNow(false);
}

void SettingsDefaultsStore::readOnly(const QString& path) {
    File::setWritable(path, false);
}

void SettingsDefaultsStore::takeOver(const QString& path) {
    File::setWritable(path, true);
}

DefaultsWriteStatus& SettingsDefaultsStore::writeStatus() const {
    return file_->status();
}

QString SettingsDefaultsStore::fileName() const {
    return file_->path();
}

} // namespace quillmere
