#include "NotchCore/Notifications/NotificationDatabaseWriter.h"

#include "NotchCore/Support/AppFolders.h"
#include "NotchCore/Support/LockFile.h"
#include "NotchCore/Support/OwnFolders.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <plist/plist.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace quillmere {

namespace {

constexpr const char* schema =
    "PRAGMA synchronous=NORMAL;"
    "CREATE TABLE IF NOT EXISTS app (app_id INTEGER PRIMARY KEY, identifier TEXT UNIQUE);"
    "CREATE TABLE IF NOT EXISTS record (rec_id INTEGER PRIMARY KEY, app_id INTEGER, data BLOB, "
    "delivered_date REAL);"
    "CREATE INDEX IF NOT EXISTS record_delivery ON record (delivered_date, rec_id);";

class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr);
    }
    ~Statement() { sqlite3_finalize(statement_); }
    sqlite3_stmt* get() const { return statement_; }

private:
    sqlite3_stmt* statement_ = nullptr;
};

void restrictFile(const QString& path) {
    ::chmod(QFile::encodeName(path).constData(), 0600);
}

} // namespace

QString NotificationDatabaseWriter::defaultPath() {
    return AppFolders::applicationFolder() + QStringLiteral("/Notifications/db");
}

QString NotificationDatabaseWriter::lockPath(const QString& path) {
    return path + QStringLiteral(".lock");
}

NotificationDatabaseWriter::NotificationDatabaseWriter(sqlite3* db, int keep)
    : db_(db), keep_(keep) {}

NotificationDatabaseWriter::~NotificationDatabaseWriter() {
    if (inTransaction_ && !commit()) {
        rollback();
    }
    sqlite3_close_v2(db_);
}

std::unique_ptr<NotificationDatabaseWriter>
NotificationDatabaseWriter::open(const QString& path, QString* error, int keep, Locks locks) {
    auto fail = [error](const QString& why) {
        if (error) {
            *error = why;
        }
        return nullptr;
    };
    // Checked from the data folder down: nothing is made in a folder that is not the user's.
    if (!OwnFolders::ensure(QFileInfo(path).path())) {
        return fail(QStringLiteral("папку базы не создать: ") + QFileInfo(path).path());
    }
    if (locks == Locks::none) {
        std::unique_ptr<NotificationDatabaseWriter> writer(
            new NotificationDatabaseWriter(nullptr, keep));
        writer->path_ = path;
        writer->locks_ = locks;
        writer->lock_ = std::make_unique<LockFile>(lockPath(path));
        writer->prepared_ = false;
        const int taken = writer->takeLock();
        if (taken == EWOULDBLOCK || taken == stoppedHolder) {
            return writer; // prepared at the first write, in its turn
        }
        if (taken != 0) {
            return fail(QString::fromLocal8Bit(std::strerror(taken)) + QStringLiteral(": ") +
                        lockPath(path));
        }
        QString why;
        const bool prepared = writer->prepare(&why);
        writer->release();
        if (!prepared) {
            return fail(why);
        }
        return writer;
    }
    // Journal and shared-memory files are made by SQLite later: the mask keeps them private.
    const mode_t previous = ::umask(077);
    sqlite3* db = nullptr;
    const int result = sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (result != SQLITE_OK) {
        const QString why =
            db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("код %1").arg(result);
        sqlite3_close_v2(db);
        ::umask(previous);
        return fail(why);
    }
    sqlite3_busy_timeout(db, 1000);
    std::unique_ptr<NotificationDatabaseWriter> writer(new NotificationDatabaseWriter(db, keep));
    writer->path_ = path;
    const bool made = writer->exec("PRAGMA journal_mode=WAL") && writer->exec(schema);
    ::umask(previous);
    if (!made) {
        return fail(QString::fromUtf8(sqlite3_errmsg(db)));
    }
    // The tables go into the main file at once, so that a reader of the main file alone (the
    // snapshot) finds them.
    sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        restrictFile(path + QLatin1String(suffix));
    }
    Statement latest(db, "SELECT max(delivered_date) FROM record");
    if (latest.get() && sqlite3_step(latest.get()) == SQLITE_ROW) {
        const double value = sqlite3_column_double(latest.get(), 0);
        writer->lastDelivered_ = std::isfinite(value) ? value : 0;
        writer->committedDelivered_ = writer->lastDelivered_;
    }
    return writer;
}

int NotificationDatabaseWriter::takeLock() {
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        int error = 0;
        const LockFile::Taken taken = lock_->tryLock(&error);
        if (taken == LockFile::Taken::yes) {
            return 0;
        }
        if (taken == LockFile::Taken::failed) {
            return error != 0 ? error : EIO;
        }
        if (waited.elapsed() >= lockWaitMs) {
            return lock_->holderStopped() ? stoppedHolder : EWOULDBLOCK;
        }
        // Another writer's turn lasts one commit: a few milliseconds, more on a network.
        ::usleep(20 * 1000);
    }
}

bool NotificationDatabaseWriter::prepare(QString* error) {
    auto fail = [this, error] {
        if (error) {
            *error = QString::fromUtf8(sqlite3_errmsg(db_));
        }
        failed();
        sqlite3_close_v2(db_);
        db_ = nullptr;
        return false;
    };
    const mode_t previous = ::umask(077);
    // Without record locks: SQLite's file system layer that makes none. A database left in
    // write-ahead-log mode (made while the file system had locks) opens there only in exclusive
    // locking mode, which keeps the log's index in this process's memory rather than in the
    // shared-memory file: the log's rows are read in, written into the main file, and the log
    // gives way to a rollback journal. The lock file keeps every other writer and reader out
    // meanwhile. The connection is closed after: an exclusive one would not see later writes.
    const int result = sqlite3_open_v2(QFile::encodeName(path_).constData(), &db_,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, "unix-none");
    bool made = result == SQLITE_OK && exec("PRAGMA locking_mode=EXCLUSIVE");
    if (made) {
        // The pragma answers with the mode it ended in; one it could not leave is no error.
        Statement mode(db_, "PRAGMA journal_mode=DELETE");
        made = mode.get() && sqlite3_step(mode.get()) == SQLITE_ROW &&
               qstricmp(reinterpret_cast<const char*>(sqlite3_column_text(mode.get(), 0)),
                        "delete") == 0;
    }
    made = made && exec(schema);
    ::umask(previous);
    if (!made) {
        if (!db_) {
            if (error) {
                *error = QStringLiteral("код %1").arg(result);
            }
            failure_ = EIO;
            return false;
        }
        return fail();
    }
    sqlite3_close_v2(db_);
    db_ = nullptr;
    restrictFile(path_);
    prepared_ = true;
    return true;
}

void NotificationDatabaseWriter::release() {
    if (locks_ != Locks::none) {
        return;
    }
    sqlite3_close_v2(db_);
    db_ = nullptr;
    lock_->unlock();
}

bool NotificationDatabaseWriter::exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK) {
        return true;
    }
    failed();
    return false;
}

void NotificationDatabaseWriter::failed() {
    const int system = sqlite3_system_errno(db_);
    switch (sqlite3_errcode(db_)) {
    case SQLITE_FULL:
        failure_ = system != 0 ? system : ENOSPC;
        break;
    case SQLITE_READONLY:
        failure_ = system != 0 ? system : EROFS;
        break;
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
        failure_ = system != 0 ? system : EIO;
        break;
    default:
        failure_ = EIO;
        break;
    }
}

bool NotificationDatabaseWriter::begin() {
    if (inTransaction_) {
        return true;
    }
    if (locks_ == Locks::none) {
        if (const int taken = takeLock(); taken != 0) {
            failure_ = taken;
            return false;
        }
        if (!prepared_ && !prepare(nullptr)) {
            release();
            return false;
        }
        // Opened anew in every turn: what the other writers wrote since is read from the file.
        if (sqlite3_open_v2(QFile::encodeName(path_).constData(), &db_, SQLITE_OPEN_READWRITE,
                            "unix-none") != SQLITE_OK) {
            failed();
            release();
            return false;
        }
    }
    // Another writer may have written later dates meanwhile.
    Statement latest(db_, "SELECT max(delivered_date) FROM record");
    if (latest.get() && sqlite3_step(latest.get()) == SQLITE_ROW) {
        const double value = sqlite3_column_double(latest.get(), 0);
        if (std::isfinite(value)) {
            lastDelivered_ = std::max(lastDelivered_, value);
        }
    }
    committedDelivered_ = lastDelivered_;
    inTransaction_ = exec("BEGIN IMMEDIATE");
    if (!inTransaction_) {
        // Put back in write-ahead-log mode meanwhile (a session whose home had locks): taken
        // over again at the next write.
        if (locks_ == Locks::none && sqlite3_errcode(db_) == SQLITE_CANTOPEN) {
            prepared_ = false;
        }
        release();
    }
    return inTransaction_;
}

bool NotificationDatabaseWriter::commit() {
    if (!inTransaction_) {
        return true;
    }
    prune();
    if (!exec("COMMIT")) {
        return false;
    }
    inTransaction_ = false;
    committedDelivered_ = lastDelivered_;
    release();
    return true;
}

void NotificationDatabaseWriter::rollback() {
    // A failed commit may have ended the transaction already.
    if (db_ && !sqlite3_get_autocommit(db_)) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    inTransaction_ = false;
    lastDelivered_ = committedDelivered_;
    release();
}

std::optional<qint64> NotificationDatabaseWriter::insert(const QString& appIdentifier,
                                                         const QByteArray& payload,
                                                         Date delivered) {
    // Without record locks a row of its own is a write of its own, in its turn.
    if (!inTransaction_ && locks_ == Locks::none) {
        if (!begin()) {
            return std::nullopt;
        }
        const auto id = insert(appIdentifier, payload, delivered);
        if (!id || !commit()) {
            rollback();
            return std::nullopt;
        }
        return id;
    }
    if (!std::isfinite(delivered)) {
        delivered = lastDelivered_;
    }
    delivered = std::max(delivered, lastDelivered_);
    const QByteArray identifier = appIdentifier.toUtf8();
    {
        Statement add(db_, "INSERT OR IGNORE INTO app (identifier) VALUES (?1)");
        if (!add.get()) {
            failed();
            return std::nullopt;
        }
        sqlite3_bind_text(add.get(), 1, identifier.constData(), static_cast<int>(identifier.size()),
                          SQLITE_TRANSIENT);
        if (sqlite3_step(add.get()) != SQLITE_DONE) {
            failed();
            return std::nullopt;
        }
    }
    Statement row(db_, "INSERT INTO record (app_id, data, delivered_date) "
                       "SELECT app_id, ?2, ?3 FROM app WHERE identifier = ?1");
    if (!row.get()) {
        failed();
        return std::nullopt;
    }
    sqlite3_bind_text(row.get(), 1, identifier.constData(), static_cast<int>(identifier.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_blob(row.get(), 2, payload.constData(), static_cast<int>(payload.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_double(row.get(), 3, delivered);
    if (sqlite3_step(row.get()) != SQLITE_DONE || sqlite3_changes(db_) != 1) {
        failed();
        return std::nullopt;
    }
    lastDelivered_ = delivered;
    const qint64 id = sqlite3_last_insert_rowid(db_);
    if (!inTransaction_) {
        prune();
    }
    return id;
}

bool NotificationDatabaseWriter::prune() {
    if (!db_) {
        return false;
    }
    Statement drop(db_, "DELETE FROM record WHERE rec_id IN (SELECT rec_id FROM record "
                        "ORDER BY delivered_date DESC, rec_id DESC LIMIT -1 OFFSET ?1)");
    if (!drop.get()) {
        return false;
    }
    sqlite3_bind_int(drop.get(), 1, keep_);
    if (sqlite3_step(drop.get()) != SQLITE_DONE) {
        return false;
    }
    if (sqlite3_changes(db_) == 0) {
        return true;
    }
    return exec("DELETE FROM app WHERE app_id NOT IN (SELECT app_id FROM record)");
}

QByteArray NotificationDatabaseWriter::payload(const QString& title, const QString& body,
                                               const QString& identifier, Date date) {
    plist_t request = plist_new_dict();
    auto put = [&](const char* key, const QString& text) {
        if (!text.isEmpty()) {
            plist_dict_set_item(request, key, plist_new_string(text.toUtf8().constData()));
        }
    };
    put("titl", title);
    put("body", body);
    put("iden", identifier);
    if (std::isfinite(date)) {
        const double seconds = std::floor(date);
        plist_dict_set_item(request, "date",
                            plist_new_date(static_cast<int32_t>(seconds),
                                           static_cast<int32_t>((date - seconds) * 1e6)));
    }
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "req", request);
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    QByteArray result(bytes, static_cast<qsizetype>(length));
    plist_to_bin_free(bytes);
    plist_free(root);
    return result;
}

} // namespace quillmere
