#include "NotchCore/Notifications/NotificationDatabaseWriter.h"

#include "NotchCore/Support/AppFolders.h"
#include "NotchCore/Support/OwnFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <plist/plist.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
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

// The database lives in the runtime folder, which is memory. Every commit is copied into the main
// file at once (without waiting for readers) and the log is cut back to the pages of the last
// commit when it starts over: left alone it would keep up to 4 MB for a database of a few hundred
// kilobytes. With the log copied after every commit, a write that fails for lack of room leaves
// only its own pages there, and those can be given back (giveBackRoom).
constexpr const char* journalLimits = "PRAGMA wal_autocheckpoint=1;"
                                      "PRAGMA journal_size_limit=0;";

// Waits for the folder's lock as a write waits for another writer's commit. Another session's
// writer holds it only while it makes the database, but anyone who opened the folder while it was
// open to others can hold it for as long as she likes: after the busy timeout the turn is refused
// with EWOULDBLOCK, and the rows wait as for a busy database.
bool takeTurn(int folder) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(NotificationDatabaseWriter::busyTimeoutMs);
    for (;;) {
        if (::flock(folder, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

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

} // namespace

QString NotificationDatabaseWriter::defaultPath() {
    // Where the private runtime folder would be when it cannot be made: the recorder then says
    // why it cannot make the database's folder there.
    const QString runtime = AppFolders::privateTemporaryFolder().value_or(
        qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")
            ? QStringLiteral("/tmp/quillmere-%1").arg(::geteuid())
            : qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/Quillmere"));
    return runtime + QStringLiteral("/Notifications/db");
}

bool NotificationDatabaseWriter::ensureFolder(const QString& folder) {
    const QString clean = QDir::cleanPath(folder);
    const std::optional<QString> runtime = AppFolders::privateTemporaryFolder();
    if (runtime && QFileInfo(clean).path() == QDir::cleanPath(*runtime)) {
        // The runtime folder was checked (and made 0700) just now; its subfolder the same way.
        return AppFolders::ensurePrivateFolder(clean);
    }
    // Checked from the data folder down: nothing is made in a folder that is not the user's.
    return OwnFolders::ensure(clean);
}

NotificationDatabaseWriter::NotificationDatabaseWriter(sqlite3* db, int keep)
    : db_(db), keep_(keep) {}

NotificationDatabaseWriter::~NotificationDatabaseWriter() {
    if (inTransaction_ && !commit()) {
        rollback();
    }
    closeConnection();
}

void NotificationDatabaseWriter::closeConnection() {
    if (db_ && moved()) {
        // The last connection to a database removes its log on closing, by name: where another
        // recorder made the database anew, that name is the new database's log.
        int persist = 1;
        sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    }
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

std::unique_ptr<NotificationDatabaseWriter>
NotificationDatabaseWriter::open(const QString& path, QString* error, int keep, int* errorNumber,
                                 QList<DatabaseFiles::Untrusted>* clearedBefore) {
    std::unique_ptr<NotificationDatabaseWriter> writer(
        new NotificationDatabaseWriter(nullptr, keep));
    writer->path_ = path;
    if (!writer->connect(error)) {
        if (errorNumber) {
            *errorNumber = writer->failure_ != 0 ? writer->failure_ : EIO;
        }
        if (clearedBefore) {
            *clearedBefore += writer->takeCleared();
        }
        return nullptr;
    }
    return writer;
}

bool NotificationDatabaseWriter::connect(QString* error) {
    closeConnection();
    errno = 0;
    if (!ensureFolder(QFileInfo(path_).path())) {
        failure_ = errno != 0 ? errno : EIO;
        if (error) {
            *error = QStringLiteral("папку базы не создать: ") + QFileInfo(path_).path();
        }
        return false;
    }
    const std::optional<QByteArray> file = prepareFiles(error);
    if (!file) {
        return false;
    }
    // The writers of other sessions make the database in turn (a lock on its folder): one that
    // finds the main file gone sets the logs beside it aside (DatabaseFiles::clear), which must
    // never be the log another one made for its new main file a moment before.
    const int turn = folder_.reopenForReading();
    if (turn < 0 || !takeTurn(turn)) {
        failure_ = errno == EINTR ? EIO : errno;
        if (turn >= 0) {
            ::close(turn);
        }
        if (error) {
            *error = QStringLiteral("папку базы не занять: ") +
                     QString::fromLocal8Bit(std::strerror(failure_));
        }
        return false;
    }
    const bool made = connectHeld(*file, error);
    ::close(turn);
    return made;
}

bool NotificationDatabaseWriter::connectHeld(const QByteArray& file, QString* error) {
    auto fail = [this, error](const QString& why) {
        if (failure_ == ENOENT) {
            // SQLite opens a file it may not create read-only instead, which then is not there:
            // the folder says why.
            failure_ = folderRefusal().value_or(ENOENT);
        }
        if (error) {
            *error = why;
        }
        return false;
    };
    // Cleared while no other writer makes the database.
    const QByteArray name = QFile::encodeName(QFileInfo(path_).fileName());
    errno = 0;
    if (!DatabaseFiles::clear(folder_, name, &cleared_)) {
        failure_ = errno != 0 ? errno : EIO;
        return fail(QStringLiteral("чужое у базы не убрать: ") + path_);
    }
    // Journal and shared-memory files are made by SQLite later: the mask keeps them private.
    const mode_t previous = ::umask(077);
    const int result =
        sqlite3_open_v2(file.constData(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (result != SQLITE_OK) {
        const QString why =
            db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("код %1").arg(result);
        if (db_) {
            failed();
        } else {
            failure_ = ENOMEM;
        }
        sqlite3_close_v2(db_);
        db_ = nullptr;
        ::umask(previous);
        return fail(why);
    }
    sqlite3_busy_timeout(db_, busyTimeoutMs);
    bool made = exec("PRAGMA journal_mode=WAL") && exec(schema) && exec(journalLimits);
    if (made) {
        // The pragma answers with the mode it ended in: a file system whose locks SQLite cannot
        // use leaves it elsewhere.
        Statement mode(db_, "PRAGMA journal_mode");
        made =
            mode.get() && sqlite3_step(mode.get()) == SQLITE_ROW &&
            qstricmp(reinterpret_cast<const char*>(sqlite3_column_text(mode.get(), 0)), "wal") == 0;
        if (!made) {
            failure_ = ENOLCK;
        }
    }
    ::umask(previous);
    if (!made) {
        const QString why = QString::fromUtf8(sqlite3_errmsg(db_));
        sqlite3_close_v2(db_);
        db_ = nullptr;
        return fail(why);
    }
    // The tables go into the main file at once, so that a reader of the main file alone (the
    // snapshot) finds them.
    sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    if (!checkFiles()) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
        return fail(QStringLiteral("файлы базы не только наши: ") + path_);
    }
    Statement latest(db_, "SELECT max(delivered_date) FROM record");
    if (latest.get() && sqlite3_step(latest.get()) == SQLITE_ROW) {
        const double value = sqlite3_column_double(latest.get(), 0);
        if (std::isfinite(value)) {
            lastDelivered_ = std::max(lastDelivered_, value);
        }
        committedDelivered_ = lastDelivered_;
    }
    return true;
}

std::optional<QByteArray> NotificationDatabaseWriter::prepareFiles(QString* error) {
    const QString folderPath = QFileInfo(path_).path();
    const DatabaseFiles::Folder folder = DatabaseFiles::hold(folderPath);
    if (!folder.held || folder.open) {
        // Made private just now: another user's, or taken over since.
        failure_ = folder.finding.errorNumber != 0 ? folder.finding.errorNumber : EPERM;
        if (error) {
            *error = QStringLiteral("папка базы не наша: ") + folderPath;
        }
        return std::nullopt;
    }
    folder_ = folder.held;
    return folder.resolved + '/' + QFile::encodeName(QFileInfo(path_).fileName());
}

std::optional<int> NotificationDatabaseWriter::folderRefusal() const {
    // Asked with the rights the process has now (AT_EACCESS): EACCES for a folder the user made
    // read-only, EPERM for an immutable one, EROFS for a read-only disk.
    if (::faccessat(folder_.descriptor(), ".", W_OK | X_OK, AT_EACCESS) == 0 ||
        (errno != EACCES && errno != EPERM && errno != EROFS)) {
        return std::nullopt;
    }
    return errno;
}

bool NotificationDatabaseWriter::checkFiles() {
    const QByteArray name = QFile::encodeName(QFileInfo(path_).fileName());
    // Nobody but the user adds names to the folder: what SQLite made is ours.
    if (!DatabaseFiles::untrusted(folder_, name).isEmpty()) {
        failure_ = EPERM;
        return false;
    }
    DatabaseFiles::makePrivate(folder_, name);
    return true;
}

bool NotificationDatabaseWriter::moved() const {
    // SQLite compares the path's file with the one it has open (by inode), and says so also
    // when the path names nothing any more.
    int moved = 0;
    if (!db_ || sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK) {
        return db_ == nullptr;
    }
    return moved != 0;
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
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        // Another writer kept the database past the busy timeout.
        failure_ = EWOULDBLOCK;
        break;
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

bool NotificationDatabaseWriter::writable() {
    if (inTransaction_) {
        return true;
    }
    // Removed with its folder, or only the file: rows written into it would be read by nobody.
    if (moved() && !connect(nullptr)) {
        return false;
    }
    if (sqlite3_db_readonly(db_, "main") != 1) {
        return true;
    }
    // SQLite opens a file it may not write read-only without a word. It may be writable by now.
    if (!connect(nullptr)) {
        return false;
    }
    if (sqlite3_db_readonly(db_, "main") != 1) {
        return true;
    }
    failure_ = EACCES;
    const QByteArray native = QFile::encodeName(path_);
    if (::faccessat(AT_FDCWD, native.constData(), W_OK, AT_EACCESS) != 0 && errno != 0) {
        failure_ = errno; // EROFS for a read-only disk, EPERM for an immutable file
    }
    return false;
}

bool NotificationDatabaseWriter::begin() {
    if (inTransaction_) {
        return true;
    }
    if (!writable()) {
        return false;
    }
    // The write lock first, with no read of ours open: SQLite calls the busy handler (the busy
    // timeout) only for a transaction that starts with no read in progress, and would answer
    // "busy" at once to another writer's lock instead of waiting for it.
    if (!exec("BEGIN IMMEDIATE")) {
        return false;
    }
    inTransaction_ = true;
    // Read under the lock: another writer may have written later dates, and none can now.
    Statement latest(db_, "SELECT max(delivered_date) FROM record");
    if (latest.get() && sqlite3_step(latest.get()) == SQLITE_ROW) {
        const double value = sqlite3_column_double(latest.get(), 0);
        if (std::isfinite(value)) {
            lastDelivered_ = std::max(lastDelivered_, value);
        }
    }
    committedDelivered_ = lastDelivered_;
    return true;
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
    if (moved()) {
        // Removed between the check and the commit: written again into the new database.
        failure_ = ENOENT;
        lastDelivered_ = committedDelivered_;
        return false;
    }
    committedDelivered_ = lastDelivered_;
    return true;
}

void NotificationDatabaseWriter::rollback() {
    // A failed commit may have ended the transaction already.
    if (db_ && !sqlite3_get_autocommit(db_)) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    inTransaction_ = false;
    lastDelivered_ = committedDelivered_;
    if (failure_ == ENOSPC || failure_ == EDQUOT) {
        giveBackRoom();
    }
}

void NotificationDatabaseWriter::giveBackRoom() {
    // The pages a failed commit wrote stay in the log, past its last commit, until the log starts
    // over: on a full disk that is never. Every commit before was copied into the main file
    // already (journalLimits), so cutting the log to nothing needs no room in the main file.
    if (db_) {
        sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    }
}

std::optional<qint64> NotificationDatabaseWriter::insert(const QString& appIdentifier,
                                                         const QByteArray& payload,
                                                         Date delivered) {
    if (!inTransaction_ && !writable()) {
        return std::nullopt;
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
