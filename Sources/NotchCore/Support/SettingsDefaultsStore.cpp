#include "NotchCore/Support/SettingsDefaultsStore.h"

#include "NotchCore/Support/FileAside.h"
#include "NotchCore/Support/FileProblem.h"
#include "NotchCore/Support/IniText.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/SafeFileWriter.h"
#include "NotchCore/Support/WriteRetry.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>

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
        // QSettings reads the format (and every form earlier versions wrote); it never writes.
        const QSettings reader(path_, QSettings::IniFormat);
        for (const QString& key : reader.allKeys()) {
            values_.insert(key, reader.value(key));
        }
        // A byte order mark an editor put first stays first: the user's editor may want it.
        QFile raw(path_);
        byteOrderMark_ = raw.open(QIODevice::ReadOnly) && raw.read(3) == utf8ByteOrderMark();
        onDisk_ = text();
    }

    ~File() {
        // Static stores go after the log's categories: no messages now.
        writeNow(false);
    }

    static std::shared_ptr<File> open(const QString& path, Scheduler* scheduler = nullptr) {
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
        // The settings folder may be a link into the user's own files: used as it is.
        const SafeFileWriter::Result result =
            SafeFileWriter::write(path_, text, SafeFileWriter::Folder::keep);
        {
            const QMutexLocker locked(&lock_);
            if (result.ok) {
                onDisk_ = text;
            } else {
                // Written again by the retry, the next change or when the store goes.
                dirty_ = true;
            }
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
};

SettingsDefaultsStore::SettingsDefaultsStore() : SettingsDefaultsStore(defaultFileName()) {}

SettingsDefaultsStore::SettingsDefaultsStore(const QString& filePath)
    : file_(File::open(filePath)) {}

SettingsDefaultsStore::SettingsDefaultsStore(const QString& filePath, Scheduler& scheduler)
    : file_(File::open(filePath, &scheduler)) {}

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
