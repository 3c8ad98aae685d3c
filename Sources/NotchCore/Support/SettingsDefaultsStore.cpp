#include "NotchCore/Support/SettingsDefaultsStore.h"

#include "NotchCore/Support/FileAside.h"
#include "NotchCore/Support/FileProblem.h"
#include "NotchCore/Support/IniText.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/SafeFileWriter.h"
#include "NotchCore/Support/SettingsText.h"
#include "NotchCore/Support/WriteRetry.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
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

// A value as the file holds it: what two values are compared by, whatever type each came as.
QByteArray formOf(const QString& key, const QVariant& value) {
    return IniText::write({{key, value}});
}

// Joins our values with theirs key by key, both grown from `base`: a key only one side changed
// (or removed) takes that side's; one both changed keeps ours. The keys both changed otherwise.
QMap<QString, QVariant> joinedValues(const QMap<QString, QVariant>& base,
                                     const QMap<QString, QVariant>& ours,
                                     const QMap<QString, QVariant>& theirs, int& bothChanged) {
    const auto same = [](const QString& key, const std::optional<QVariant>& one,
                         const std::optional<QVariant>& other) {
        return one.has_value() == other.has_value() &&
               (!one || formOf(key, *one) == formOf(key, *other));
    };
    const auto at = [](const QMap<QString, QVariant>& values,
                       const QString& key) -> std::optional<QVariant> {
        const auto found = values.constFind(key);
        return found == values.cend() ? std::nullopt : std::optional<QVariant>(*found);
    };
    QSet<QString> keys;
    for (const QMap<QString, QVariant>* values : {&base, &ours, &theirs}) {
        for (auto it = values->cbegin(); it != values->cend(); ++it) {
            keys.insert(it.key());
        }
    }
    QMap<QString, QVariant> joined;
    for (const QString& key : keys) {
        const std::optional<QVariant> was = at(base, key);
        const std::optional<QVariant> mine = at(ours, key);
        const std::optional<QVariant> other = at(theirs, key);
        std::optional<QVariant> kept = mine;
        if (same(key, mine, was)) {
            kept = other;
        } else if (!same(key, other, was) && !same(key, other, mine)) {
            ++bothChanged;
        }
        if (kept) {
            joined.insert(key, *kept);
        }
    }
    return joined;
}

} // namespace

// The values of one file, shared by all stores of its path in the process.
class SettingsDefaultsStore::File : public std::enable_shared_from_this<File> {
public:
    explicit File(QString path) : path_(std::move(path)) {
        // Read only as it would be written: through a way and a file of the user's. Another
        // user's settings are not taken for the user's; the first write names the cause.
        if (const FileAside::Followed followed = FileAside::follow(path_); followed.finding) {
            qCWarning(Log::app()).noquote()
                << QStringLiteral("Настройки не прочитаны: %1")
                       .arg(FileProblem::reason(
                           {followed.errorNumber, FileProblem::Subject::file, path_}));
            onDisk_ = IniText::write(values_);
            return;
        }
        // Read once, as the user's own file opened in the folder the walk judged (no link
        // followed at the name by the open itself); QSettings reads the format (and every form
        // earlier versions wrote) from those bytes, and never writes. The version read is the
        // one that was opened.
        const FileAside::Contents raw = FileAside::read(path_, maximumFileSize);
        const std::optional<SettingsText::Values> read =
            raw.found == FileAside::Found::read ? SettingsText::read(raw.data) : std::nullopt;
        // An empty file holds nothing to keep.
        const bool damaged = read && !read->whole && !raw.data.isEmpty();
        if (read && !damaged) {
            values_ = read->values;
        }
        if (damaged) {
            // Nothing of it is taken as the user's settings; it stays for the user to recover.
            setAside(true);
        } else if (read) {
            // A byte order mark an editor put first stays first: the user's editor may want it.
            byteOrderMark_ = raw.data.startsWith(utf8ByteOrderMark());
            seen_ = raw.stamp;
        } else if (raw.found == FileAside::Found::missing) {
            seen_ = FileAside::Stamp{};
        }
        base_ = values_;
        onDisk_ = text();
        // Another program's versions that a write replaced and could not join before the
        // program ended: joined now (nothing is known of what they grew from, so a key both hold
        // keeps ours) and written with the next write.
        for (const SafeFileWriter::Kept& kept :
             SafeFileWriter::keptVersions(path_, maximumFileSize)) {
            if (const std::optional<SettingsText::Values> theirs = keptValues(kept, true, base_)) {
                values_ = joinedValues({}, values_, theirs->values, bothChanged_);
                kept_.append(kept.name);
            }
        }
        if (text() != onDisk_) {
            dirty_ = true;
        } else if (seen_) {
            // They add nothing the file does not hold: nothing to write, and they go now.
            dropKept();
        }
    }

    ~File() {
        // A damaged version another program left in the file's place is set aside and the
        // values written whole, though none changed: else the next start finds only it.
        if (!dirty_ && damagedSinceSeen()) {
            dirty_ = true;
            onDisk_.clear();
        }
        // Static stores go after the log's categories: no messages now.
        writeNow(false);
    }

    static std::shared_ptr<File> open(const QString& path, Scheduler* scheduler = nullptr,
                                      FileRenameCalls* renames = nullptr) {
        static QMutex lock;
        static QHash<QString, std::weak_ptr<File>> open;
        const QString key = QFileInfo(path).absoluteFilePath();
        const QMutexLocker locked(&lock);
        std::shared_ptr<File> file = open.value(key).lock();
        if (!file) {
            file = std::make_shared<File>(key);
            open.insert(key, file);
        }
        if (scheduler) {
            file->retry_.setScheduler(scheduler);
        }
        if (renames) {
            file->renames_ = renames;
        }
        return file;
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

    void writeNow(bool log = true) {
        QByteArray text;
        {
            const QMutexLocker locked(&lock_);
            queued_ = false;
            if (!dirty_) {
                return;
            }
            dirty_ = false;
            text = this->text();
            // Values set again as they were (at every start, many are) leave the file alone: its
            // rights, its time and the user's own layout of it stay.
            if (text == onDisk_ && !status_.failed()) {
                return;
            }
        }
        const SafeFileWriter::Result result = replace(text, log);
        {
            const QMutexLocker locked(&lock_);
            if (result.ok) {
                onDisk_ = text;
            } else {
                // Written again by the retry, the next change or when the store goes.
                dirty_ = true;
            }
        }
        if (log && bothChanged_ > 0) {
            qCWarning(Log::app()).noquote()
                << QStringLiteral("Настройки изменены и здесь, и другой программой: оставлены "
                                  "здешние значения (%1)")
                       .arg(std::exchange(bothChanged_, 0));
        }
        const FileProblem::Failure failure{result.errorNumber, result.subject, path_};
        if (!log) {
            status_.setFailed(!result.ok, failure);
            return;
        }
        if (result.ok && status_.failed()) {
            qCInfo(Log::app()) << "Настройки снова записаны на диск";
        } else if (!result.ok &&
                   (!status_.failed() || status_.errorNumber() != result.errorNumber)) {
            // Qt's own text for a failed write may be only "Unknown error".
            qCWarning(Log::app()).noquote()
                << "Настройки не записаны:"
                << (result.errorNumber != 0 ? FileProblem::systemText(result.errorNumber)
                                            : result.error);
        }
        status_.setFailed(!result.ok, failure);
        onLoopThread([](File& file, bool ok) { ok ? file.stopRetrying() : file.retryLater(); },
                     result.ok);
    }

private:
    // Writes the values, joined first with what another program (the user's editor, a sync
    // tool) wrote since the file was last read or written, and never over a version not read:
    // one put in place just before the write is handed back, joined and written again. `text`
    // is what was written; nothing is logged without `log`.
    SafeFileWriter::Result replace(QByteArray& text, bool log) {
        constexpr int rounds = 4;
        SafeFileWriter::Result result;
        for (int round = 1; round <= rounds; ++round) {
            if (!FileAside::isStill(path_, seen_)) {
                const FileAside::Contents now = FileAside::read(path_, maximumFileSize);
                const std::optional<SettingsText::Values> theirs =
                    now.found == FileAside::Found::read ? SettingsText::read(now.data, &base_)
                                                        : std::nullopt;
                if (theirs && theirs->whole) {
                    join(theirs->values, base_);
                    base_ = theirs->values;
                    seen_ = now.stamp;
                } else if (theirs) {
                    // Cut short or written over: not "every key removed". Set aside, and the
                    // values are written whole; while it cannot be moved, nothing goes over it.
                    if (const std::optional<SafeFileWriter::Result> stays = setAside(log)) {
                        return *stays;
                    }
                } else if (now.found == FileAside::Found::missing) {
                    // Removed: its keys are, unless changed here since.
                    join({}, base_);
                    base_.clear();
                    seen_ = FileAside::Stamp{};
                }
                text = lockedText();
            }
            SafeFileWriter::Steps steps;
            steps.keepUnread = true;
            steps.replaces = seen_;
            steps.replacedMaximum = maximumFileSize;
            steps.renames = renames_;
            // The settings folder may be a link into the user's own files: used as it is.
            const QMap<QString, QVariant> written = lockedValues();
            result = SafeFileWriter::write(path_, text, SafeFileWriter::Folder::keep, steps);
            if (log && result.withoutExchange && !saidWithoutExchange_) {
                saidWithoutExchange_ = true;
                qCWarning(Log::app()).noquote()
                    << QStringLiteral("Файловая система настроек не умеет менять файлы местами: "
                                      "перед заменой файл проверяется");
            }
            const QMap<QString, QVariant> before = base_;
            bool again = result.changed;
            if (result.ok) {
                seen_ = result.written;
                base_ = written;
            }
            if (result.replaced) {
                if (const std::optional<SettingsText::Values> theirs =
                        keptValues(*result.replaced, log, before)) {
                    // Grown, most likely, from the version this write expected to replace.
                    join(theirs->values, before);
                    kept_.append(result.replaced->name);
                    text = lockedText();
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

    bool damagedSinceSeen() const {
        if (FileAside::isStill(path_, seen_)) {
            return false;
        }
        const FileAside::Contents now = FileAside::read(path_, maximumFileSize);
        const std::optional<SettingsText::Values> theirs =
            now.found == FileAside::Found::read ? SettingsText::read(now.data, &base_)
                                                : std::nullopt;
        return theirs && !theirs->whole;
    }

    void dropKept() {
        for (const QByteArray& name : std::exchange(kept_, {})) {
            SafeFileWriter::dropKept(path_, name);
        }
    }

    // The values of another program's version kept beside the file, when they read as a whole
    // settings file grown from `grownFrom`. One that does not is set aside as a damaged file is;
    // one that cannot be read here stays kept: never removed unread. Nothing is logged without
    // `log`.
    std::optional<SettingsText::Values> keptValues(const SafeFileWriter::Kept& kept, bool log,
                                                   const QMap<QString, QVariant>& grownFrom) {
        if (kept.contents.found != FileAside::Found::read) {
            return std::nullopt;
        }
        std::optional<SettingsText::Values> theirs =
            SettingsText::read(kept.contents.data, &grownFrom);
        if (!theirs || theirs->whole) {
            return theirs;
        }
        QString error;
        const std::optional<QString> to = FileAside::setKeptAside(path_, kept.name, {}, &error);
        if (!log) {
            return std::nullopt;
        }
        if (to) {
            qCWarning(Log::app()).noquote()
                << QStringLiteral("Версия настроек, записанная другой программой, повреждена и "
                                  "отложена как есть: %1")
                       .arg(QFileInfo(*to).fileName());
        } else {
            qCWarning(Log::app()).noquote()
                << QStringLiteral("Повреждённую версию настроек не удалось отложить: %1")
                       .arg(error);
        }
        return std::nullopt;
    }

    // Moves the damaged settings file aside under a fresh name, saying where. None when it went
    // (nothing is there now); else the failure of the write that must not replace it.
    std::optional<SafeFileWriter::Result> setAside(bool log) {
        QString error;
        errno = 0;
        const std::optional<QString> to = FileAside::setAside(path_, {}, &error);
        if (!to) {
            const int cause = errno != 0 ? errno : EIO;
            if (log) {
                qCWarning(Log::app()).noquote()
                    << QStringLiteral("Повреждённый файл настроек не удалось отложить: %1")
                           .arg(error);
            }
            seen_.reset();
            SafeFileWriter::Result stays;
            stays.error = error;
            stays.errorNumber = cause;
            stays.subject = FileProblem::Subject::file;
            return stays;
        }
        if (log) {
            qCWarning(Log::app()).noquote()
                << QStringLiteral("Файл настроек повреждён и отложен как есть: %1")
                       .arg(QFileInfo(*to).fileName());
        }
        // A linked file set aside leaves its link to nothing.
        const std::optional<FileAside::Stamp> now = FileAside::stampOf(path_);
        seen_ = now && !now->exists ? now : std::nullopt;
        return std::nullopt;
    }

    // Joins `theirs`, grown from `base`, into the values.
    void join(const QMap<QString, QVariant>& theirs, const QMap<QString, QVariant>& base) {
        const QMutexLocker locked(&lock_);
        values_ = joinedValues(base, values_, theirs, bothChanged_);
    }
    QByteArray lockedText() const {
        const QMutexLocker locked(&lock_);
        return text();
    }
    QMap<QString, QVariant> lockedValues() const {
        const QMutexLocker locked(&lock_);
        return values_;
    }

    static QByteArray utf8ByteOrderMark() { return QByteArrayLiteral("\xEF\xBB\xBF"); }
    // The file's text for the values now. Under the lock, or before the file is shared.
    QByteArray text() const {
        const QByteArray ini = IniText::write(values_);
        return byteOrderMark_ ? utf8ByteOrderMark() + ini : ini;
    }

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

    void retryLater() {
        retry_.schedule([self = weak_from_this()] {
            if (const auto file = self.lock()) {
                file->writeNow();
            }
        });
    }

    void stopRetrying() { retry_.stop(); }

    void changed(const std::weak_ptr<File>& self) {
        QCoreApplication* const loop = QCoreApplication::instance();
        {
            const QMutexLocker locked(&lock_);
            dirty_ = true;
            if (queued_) {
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

    const QString path_;
    mutable QMutex lock_;
    QMap<QString, QVariant> values_;
    // The text of the values as the file holds them: as read, then as last written.
    QByteArray onDisk_;
    // Whether the file began with a UTF-8 byte order mark when read.
    bool byteOrderMark_ = false;
    bool dirty_ = false;
    bool queued_ = false;
    DefaultsWriteStatus status_;
    // The retry and the scheduler are touched on the loop's thread only.
    WriteRetry retry_;
    // What the writing thread alone touches: the file's version last read or written (none:
    // not known), its values, and another program's versions kept until the file holds them.
    std::optional<FileAside::Stamp> seen_;
    QMap<QString, QVariant> base_;
    QList<QByteArray> kept_;
    int bothChanged_ = 0;
    bool saidWithoutExchange_ = false;
    // The renames of every write; none: the system's.
    FileRenameCalls* renames_ = nullptr;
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
    file_->writeNow();
}

DefaultsWriteStatus& SettingsDefaultsStore::writeStatus() const {
    return file_->status();
}

QString SettingsDefaultsStore::fileName() const {
    return file_->path();
}

} // namespace quillmere
