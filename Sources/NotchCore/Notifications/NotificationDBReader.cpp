#include "NotchCore/Notifications/NotificationDBReader.h"

#include "NotchCore/Notifications/DatabaseFiles.h"
#include "NotchCore/Notifications/NotificationDatabaseWriter.h"
#include "NotchCore/Notifications/PropertyListGuard.h"
#include "NotchCore/Support/AppFolders.h"
#include "NotchCore/Support/FileProblem.h"
#include "NotchCore/Support/FolderProblem.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Support/Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QUuid>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <variant>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace quillmere {

// Rows are paged by their id, which only grows: delivery dates come from another program and may
// be text or out of order. A date that is not a number is no date; such rows are never handed out.
// An id that is not an integer is no id either: text sorts above every number, so such a row
// would stay "after" any cursor and (read as 0) pull the cursor back to the beginning.
const char* const NotificationDBReader::cursorQuery = "SELECT delivered_date, rec_id FROM record\n"
                                                      "WHERE typeof(rec_id) = 'integer'\n"
                                                      "ORDER BY rec_id DESC\n"
                                                      "LIMIT 1";

// Every row that cannot be handed out is left out here, not after the limit: a page of such
// rows would otherwise come back empty and the cursor would never pass it. ?3 keeps oversized
// payloads out before their bytes are loaded; ?4 bounds the identifier.
const char* const NotificationDBReader::rowsQuery =
    "SELECT r.rec_id, a.identifier, r.data, r.delivered_date\n"
    "FROM record r JOIN app a ON a.app_id = r.app_id\n"
    "WHERE r.rec_id > ?1 AND typeof(r.rec_id) = 'integer'\n"
    "  AND typeof(r.delivered_date) IN ('integer', 'real')\n"
    "  AND abs(r.delivered_date) <= 1e308 AND typeof(r.data) = 'blob'\n"
    "  AND length(r.data) BETWEEN 1 AND ?3 AND typeof(a.identifier) = 'text'\n"
    "  AND length(CAST(a.identifier AS BLOB)) <= ?4\n"
    "ORDER BY r.rec_id ASC\n"
    "LIMIT ?2";

namespace {

using Failure = NotificationSource::Failure;
using Mode = NotificationSource::Mode;
using StatementClock = std::chrono::steady_clock;

constexpr const char* probeQuery = "SELECT count(*) FROM sqlite_master";
constexpr const char* tablesQuery = "SELECT count(*) FROM sqlite_master WHERE type = 'table'";
// What the recorder takes to make its database (its first page, the log and the log's 32 KiB
// index: about 68 KiB with 4 KiB pages), with room to spare.
constexpr qint64 roomToMake = 128 * 1024;
constexpr const char* gapQuery = "SELECT count(*) FROM record WHERE rec_id > ?1 AND rec_id < ?2";
const QString closedText = QStringLiteral("соединение закрыто");

QString message(sqlite3* db) {
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// Stops a statement that runs past its deadline (a crafted file can make a query slow).
int pastDeadline(void* deadline) {
    return StatementClock::now() > *static_cast<StatementClock::time_point*>(deadline) ? 1 : 0;
}

// Limits for a file written by another program: no code from its schema, no views or triggers,
// and small statements and values.
void harden(sqlite3* db) {
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, static_cast<int>(PropertyListGuard::maxBytes * 2));
    sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, 4096);
    sqlite3_limit(db, SQLITE_LIMIT_COLUMN, 100);
    sqlite3_limit(db, SQLITE_LIMIT_EXPR_DEPTH, 50);
    sqlite3_limit(db, SQLITE_LIMIT_COMPOUND_SELECT, 4);
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_busy_timeout(db, NotificationDBReader::busyTimeoutMs);
}

using Bound = std::variant<qint64, double>;

// Runs one statement, handing each result row to `row`.
std::optional<Failure> query(sqlite3* db, const char* sql, const QList<Bound>& bind,
                             const std::function<void(sqlite3_stmt*)>& row) {
    if (!db) {
        return Failure::sqlite(closedText);
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        const QString text = message(db);
        sqlite3_finalize(statement);
        return Failure::sqlite(text);
    }
    int index = 1;
    for (const Bound& value : bind) {
        if (const auto* integer = std::get_if<qint64>(&value)) {
            sqlite3_bind_int64(statement, index, *integer);
        } else {
            sqlite3_bind_double(statement, index, std::get<double>(value));
        }
        ++index;
    }
    auto deadline =
        StatementClock::now() + std::chrono::milliseconds(NotificationDBReader::statementTimeoutMs);
    sqlite3_progress_handler(db, 1000, pastDeadline, &deadline);
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        if (row) {
            row(statement);
        }
    }
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    std::optional<Failure> failure;
    if (step != SQLITE_DONE) {
        failure = Failure::sqlite(message(db));
    }
    sqlite3_finalize(statement);
    return failure;
}

struct FileFacts {
    qint64 size = -1;
    double modified = -1;
    quint64 number = 0;
};

FileFacts facts(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        return {};
    }
    const double unixTime =
        static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
    return {static_cast<qint64>(info.st_size), DateTime::fromUnix(unixTime),
            static_cast<quint64>(info.st_ino)};
}

// The byte of the shared-memory file that a writer of a database in WAL mode holds locked
// exclusively from the start of its transaction until its commit is in the index that readers go
// by (the first lock byte after the file's header, in SQLite's file format). The commit's frames
// reach the log, and a watch on it, before the index.
constexpr off_t writeLockByte = 120;

enum class Copied { done, failed, tooLarge };

// Copies at most `budget` bytes, which the copy then takes from it: a file that grew past its
// measure since is not copied on.
Copied copyFile(const QString& from, const QString& to, qint64& budget) {
    QFile::remove(to);
    // Never through a link, and only a plain file of the user's: a pipe would hold the copy up.
    const int handle =
        ::open(QFile::encodeName(from).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    if (handle < 0) {
        return Copied::failed;
    }
    QFile source;
    if (!source.open(handle, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(handle);
        return Copied::failed;
    }
    QFile target(to);
    if (::fstat(handle, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        !target.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
        !target.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        return Copied::failed;
    }
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 read = source.read(buffer.data(), buffer.size());
        if (read < 0) {
            return Copied::failed;
        }
        if (read == 0) {
            return target.flush() ? Copied::done : Copied::failed;
        }
        if (read > budget) {
            return Copied::tooLarge;
        }
        budget -= read;
        if (target.write(buffer.constData(), read) != read) {
            return Copied::failed;
        }
    }
}

} // namespace

QString NotificationDBReader::defaultPath() {
    return NotificationDatabaseWriter::defaultPath();
}

NotificationDBReader::NotificationDBReader(QString path, Options options)
    : path_(std::move(path)), options_(std::move(options)) {}

NotificationDBReader::~NotificationDBReader() {
    close();
    removeCopy();
}

bool NotificationDBReader::writeLocked() const {
    if (resolvedPath_.isEmpty()) {
        return false;
    }
    if (sharedMemory_ < 0) {
        // Opened once and held: closing a descriptor of the file would drop every lock this
        // process holds on it, SQLite's own among them. No file, no writer in WAL mode.
        const QByteArray name = resolvedPath_ + "-shm";
        const int handle =
            ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (handle < 0) {
            return false;
        }
        struct stat info {};
        if (::fstat(handle, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(handle); // not the file SQLite locks
            return false;
        }
        sharedMemory_ = handle;
    }
    // Asked of the open file description, not the process: the process's own locks (a writer
    // in this very process) are told of too, and none is taken.
    struct flock question {};
    question.l_type = F_RDLCK;
    question.l_whence = SEEK_SET;
    question.l_start = writeLockByte;
    question.l_len = 1;
    if (::fcntl(sharedMemory_, F_OFD_GETLK, &question) == 0) {
        return question.l_type != F_UNLCK;
    }
    // Unanswered: a writer may be committing, so what it commits is looked for again.
    if (!toldUnanswered_) {
        toldUnanswered_ = true;
        qCWarning(Log::notifications()).noquote()
            << QStringLiteral("Не узнать, пишет ли кто-то базу уведомлений (%1): после каждого "
                              "чтения она читается снова")
                   .arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
    return true;
}

NotificationSource::Result<std::unique_ptr<NotificationDBReader>>
NotificationDBReader::open(const QString& path, Options options) {
    std::unique_ptr<NotificationDBReader> reader(
        new NotificationDBReader(path, std::move(options)));
    // Whatever stands there, a link to nothing included: it is not the user's database.
    struct stat named {};
    if (::lstat(QFile::encodeName(path).constData(), &named) != 0) {
        return Failure::missing();
    }
    if (auto refused = reader->checkTrust()) {
        return *refused;
    }
    const bool readable = reader->options_.readable
                              ? reader->options_.readable(path)
                              : ::access(QFile::encodeName(path).constData(), R_OK) == 0;
    if (!readable) {
        return Failure::noAccess();
    }
    if (auto failure = reader->connect()) {
        return *failure;
    }
    NotificationDBReader* made = reader.get();
    if (auto failure = made->checkSchema(made->handle_)) {
        return *failure;
    }
    return reader;
}

std::optional<Failure> NotificationDBReader::checkTrust() {
    const QString folderPath = QFileInfo(path_).path();
    const DatabaseFiles::Folder folder = DatabaseFiles::hold(folderPath);
    if (folder.finding.fault == FolderTrust::Fault::system && !folder.held) {
        return folder.finding.errorNumber == ENOENT ? Failure::missing() : Failure::noAccess();
    }
    FolderTrust::Finding finding = folder.finding;
    if (!finding && folder.open) {
        struct stat info {};
        const bool others =
            ::fstat(folder.held.descriptor(), &info) == 0 && info.st_uid != ::geteuid();
        finding.fault = others ? FolderTrust::Fault::othersFolder : FolderTrust::Fault::openFolder;
        finding.at = QFile::encodeName(folderPath);
        finding.owner = info.st_uid;
        finding.errorNumber = EPERM;
    }
    if (finding) {
        return Failure::untrusted(FolderProblem::describe(finding), FolderTrust::describe(finding));
    }
    const QByteArray name = QFile::encodeName(QFileInfo(path_).fileName());
    const QList<DatabaseFiles::Untrusted> found = DatabaseFiles::untrusted(folder.held, name);
    if (!found.isEmpty()) {
        // Named by its whole path, as the user finds it.
        DatabaseFiles::Untrusted shown = found.first();
        shown.name = QFile::encodeName(folderPath) + '/' + shown.name;
        const QString words = DatabaseFiles::describe(shown);
        return Failure::untrusted(words, words);
    }
    resolvedPath_ = folder.resolved + '/' + name;
    return std::nullopt;
}

std::optional<Failure> NotificationDBReader::connect() {
    if (auto refused = checkTrust()) {
        return refused;
    }
    sourceStamp_ = stamp();
    sourceIdentity_ = identity().value_or(QString());
    std::optional<Failure> last;
    for (Mode mode : {Mode::direct, Mode::copy, Mode::snapshot}) {
        auto opened = openHandle(mode);
        if (opened) {
            handle_ = opened.value();
            mode_ = mode;
            ++connections_;
            return std::nullopt;
        }
        close();
        removeCopy();
        last = opened.failure();
    }
    return last;
}

NotificationSource::Result<sqlite3*> NotificationDBReader::openHandle(Mode mode) {
    if (options_.refuse) {
        if (auto refused = options_.refuse(mode)) {
            return *refused;
        }
    }
    QString file = QFile::decodeName(resolvedPath_);
    if (mode != Mode::direct) {
        // The snapshot reads a copy of the main file alone: opening the live file as immutable
        // while another process writes it can give wrong rows or a "corrupt" error.
        auto copied = makeCopy(mode == Mode::copy);
        if (!copied) {
            return copied.failure();
        }
        file = copied.value();
    }
    const QByteArray encoded = QUrl::toPercentEncoding(file, "/");
    const QByteArray uri = "file:" + encoded +
                           (mode == Mode::snapshot ? QByteArrayLiteral("?immutable=1")
                                                   : QByteArrayLiteral("?mode=ro"));
    sqlite3* db = nullptr;
    // The live files are opened without following any link; a copy lies in our own fresh
    // folder, which may be reached through the user's link to their runtime folder.
    const int result = sqlite3_open_v2(uri.constData(), &db,
                                       SQLITE_OPEN_READONLY | SQLITE_OPEN_URI |
                                           (mode == Mode::direct ? SQLITE_OPEN_NOFOLLOW : 0),
                                       nullptr);
    if (result == SQLITE_OK && db) {
        harden(db);
        if (auto failure = query(db, probeQuery, {}, {})) {
            sqlite3_close_v2(db);
            return *failure;
        }
        return db;
    }
    QString text = QStringLiteral("код %1").arg(result);
    if (db) {
        text = message(db);
        sqlite3_close_v2(db);
    }
    if (result == SQLITE_CANTOPEN) {
        return Failure::noAccess();
    }
    return Failure::sqlite(text);
}

NotificationSource::Result<QString> NotificationDBReader::makeCopy(bool withJournal) {
    removeCopy();
    const std::optional<QString> temporary = options_.temporaryFolder.isEmpty()
                                                 ? AppFolders::privateTemporaryFolder()
                                                 : std::optional<QString>(options_.temporaryFolder);
    if (!temporary) {
        return Failure::noAccess();
    }
    const Date now = options_.now
                         ? options_.now()
                         : DateTime::fromUnix(QDateTime::currentMSecsSinceEpoch() / 1000.0);
    if (const int swept = sweepAbandonedCopies(*temporary, now, abandonedAfter); swept > 0) {
        qCInfo(Log::notifications()).noquote()
            << QStringLiteral("Убрано брошенных копий базы: %1").arg(swept);
    }
    const QStringList suffixes =
        withJournal ? QStringList{QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}
                    : QStringList{QString()};
    const qint64 limit = options_.maxCopyBytes.value_or(maxCopyBytes);
    const auto measured = [&] {
        qint64 total = 0;
        for (const QString& suffix : suffixes) {
            total += std::max<qint64>(facts(path_ + suffix).size, 0);
        }
        return total;
    };
    if (const qint64 total = measured(); total > limit) {
        return Failure::tooLarge(total);
    }
    const QString folder = *temporary + QLatin1Char('/') + copyPrefix +
                           QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (!AppFolders::ensurePrivateFolder(folder)) {
        AppFolders::removeTree(folder);
        return Failure::noAccess();
    }
    const QString main = folder + QLatin1Char('/') + QFileInfo(path_).fileName();
    // A file that changes while it is copied gives a torn copy: stamp before and after, and
    // copy again when the stamp moved.
    for (int attempt = 1; attempt <= copyAttempts; ++attempt) {
        const QString before = stamp();
        qint64 budget = limit;
        for (const QString& suffix : suffixes) {
            QFile::remove(main + suffix);
            if (!QFileInfo::exists(path_ + suffix)) {
                continue;
            }
            const Copied copied = copyFile(path_ + suffix, main + suffix, budget);
            if (copied != Copied::done) {
                AppFolders::removeTree(folder);
                if (copied == Copied::tooLarge) {
                    return Failure::tooLarge(std::max(measured(), limit + 1));
                }
                return Failure::noAccess();
            }
        }
        if (options_.afterCopy) {
            options_.afterCopy(attempt);
        }
        if (stamp() == before) {
            sourceStamp_ = before;
            copyFolder_ = folder;
            return main;
        }
    }
    AppFolders::removeTree(folder);
    return Failure::sqlite(QStringLiteral("база менялась во время каждой из %1 попыток копирования")
                               .arg(copyAttempts));
}

void NotificationDBReader::removeCopy() {
    if (!copyFolder_.isEmpty()) {
        AppFolders::removeTree(copyFolder_);
        copyFolder_.clear();
    }
}

void NotificationDBReader::close() {
    if (handle_) {
        sqlite3_close_v2(handle_);
        handle_ = nullptr;
    }
    // Only after SQLite's own connection: closing it drops the process's locks on the file.
    if (sharedMemory_ >= 0) {
        ::close(sharedMemory_);
        sharedMemory_ = -1;
    }
}

int NotificationDBReader::sweepAbandonedCopies(const QString& folder, Date now, double olderThan) {
    QDir dir(folder);
    if (!dir.exists()) {
        return 0;
    }
    int removed = 0;
    const QFileInfoList entries =
        dir.entryInfoList({copyPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink() || !entry.isDir()) {
            continue;
        }
        const QDateTime modified = entry.lastModified();
        if (!modified.isValid()) {
            continue;
        }
        const Date age = now - DateTime::fromQDateTime(modified);
        if (age > olderThan && AppFolders::removeTree(entry.filePath())) {
            ++removed;
        }
    }
    return removed;
}

QString NotificationDBReader::stamp() const {
    // A commit's last step changes no file's size or time: a copy taken while a writer was in
    // the middle of one may lack it, and is made again once the writer is done.
    return filesStamp(path_) + (writeLocked() ? QStringLiteral("|writing") : QString());
}

QString NotificationDBReader::filesStamp(const QString& path) {
    QStringList parts;
    for (const QString& suffix : {QString(), QStringLiteral("-wal")}) {
        const FileFacts file = facts(path + suffix);
        parts << QString::number(file.number) + QLatin1Char(':') + QString::number(file.size) +
                     QLatin1Char(':') + QString::number(file.modified, 'f', 9);
    }
    return parts.join(QLatin1Char('|'));
}

bool NotificationDBReader::isBeingWritten() const {
    return writeLocked();
}

std::optional<QString> NotificationDBReader::identity() const {
    // A link put in the file's place is another file, never followed.
    struct stat info {};
    if (::lstat(QFile::encodeName(path_).constData(), &info) != 0) {
        return std::nullopt;
    }
    return QString::number(static_cast<quint64>(info.st_dev)) + QLatin1Char(':') +
           QString::number(static_cast<quint64>(info.st_ino));
}

std::optional<Failure> NotificationDBReader::reopen() {
    const std::optional<QString> current = identity();
    if (!current) {
        return Failure::missing();
    }
    if (*current == sourceIdentity_ && handle_) {
        if (mode_ == Mode::direct || stamp() == sourceStamp_) {
            return std::nullopt;
        }
    }
    close();
    removeCopy();
    // A database made anew may not hold its tables yet: tried again at the next read.
    std::optional<Failure> failure = connect();
    if (!failure) {
        failure = checkSchema(handle_);
    }
    if (failure) {
        close();
        removeCopy();
    }
    return failure;
}

std::optional<Failure> NotificationDBReader::checkSchema(sqlite3* db) {
    // A database without any table on a disk without room for them: its writer could not make
    // it, which a foreign format would not tell.
    qint64 tables = -1;
    (void)query(db, tablesQuery, {},
                [&](sqlite3_stmt* statement) { tables = sqlite3_column_int64(statement, 0); });
    struct statvfs disk {};
    if (tables == 0 &&
        ::statvfs(QFile::encodeName(QFileInfo(path_).path()).constData(), &disk) == 0 &&
        qint64(disk.f_bavail) * qint64(disk.f_frsize) < roomToMake) {
        return Failure::noRoom(FileProblem::systemText(ENOSPC));
    }
    const QList<std::pair<QString, QStringList>> required = {
        {QStringLiteral("record"),
         {QStringLiteral("rec_id"), QStringLiteral("app_id"), QStringLiteral("data"),
          QStringLiteral("delivered_date")}},
        {QStringLiteral("app"), {QStringLiteral("app_id"), QStringLiteral("identifier")}},
    };
    QList<QStringList> found;
    for (const auto& [table, wanted] : required) {
        auto names = columns(db, table);
        if (!names) {
            return names.failure();
        }
        found << names.value();
    }
    for (qsizetype i = 0; i < required.size(); ++i) {
        for (const QString& column : required[i].second) {
            if (!found[i].contains(column)) {
                return Failure::badSchema(required[i].first + QLatin1Char('.') + column);
            }
        }
    }
    return std::nullopt;
}

NotificationSource::Result<QStringList> NotificationDBReader::columns(sqlite3* db,
                                                                      const QString& table) {
    QStringList names;
    const QByteArray sql = "PRAGMA table_info(" + table.toUtf8() + ")";
    auto failure = query(db, sql.constData(), {}, [&](sqlite3_stmt* statement) {
        names << QString::fromUtf8(
            reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
    });
    if (failure) {
        return *failure;
    }
    if (names.isEmpty()) {
        // Shown in the user's language, logged in Russian.
        Failure missing = Failure::badSchema(L10n::format(
            QStringLiteral("notifications.noTable"), QStringLiteral("нет таблицы %1"), {table}));
        missing.logText = QStringLiteral("нет таблицы ") + table;
        return missing;
    }
    return names;
}

NotificationSource::Result<NotificationSource::Cursor> NotificationDBReader::cursor() {
    Cursor found = Cursor::beginning();
    auto failure = query(handle_, cursorQuery, {}, [&](sqlite3_stmt* statement) {
        const int type = sqlite3_column_type(statement, 0);
        found.delivery = type == SQLITE_INTEGER || type == SQLITE_FLOAT
                             ? sqlite3_column_double(statement, 0)
                             : 0;
        found.id = sqlite3_column_int64(statement, 1);
    });
    if (failure) {
        return *failure;
    }
    return found;
}

NotificationSource::Result<QList<NotificationSource::Row>>
NotificationDBReader::rows(const Cursor& after, int limit) {
    passedOver_ = 0;
    QList<Row> found;
    const QList<Bound> bind = {after.id, static_cast<qint64>(limit),
                               static_cast<qint64>(PropertyListGuard::maxBytes),
                               static_cast<qint64>(maxIdentifierBytes)};
    // A damaged table page can hold one id twice and hand its row out twice, in order: each
    // id is handed out once, above the one before.
    qint64 last = after.id;
    auto failure = query(handle_, rowsQuery, bind, [&](sqlite3_stmt* statement) {
        const qint64 id = sqlite3_column_int64(statement, 0);
        if (id <= last) {
            return;
        }
        if (sqlite3_column_type(statement, 1) != SQLITE_TEXT ||
            sqlite3_column_type(statement, 2) != SQLITE_BLOB) {
            return;
        }
        const int identifierBytes = sqlite3_column_bytes(statement, 1);
        const auto* identifier = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
        const void* blob = sqlite3_column_blob(statement, 2);
        const int blobBytes = sqlite3_column_bytes(statement, 2);
        if (!identifier || identifierBytes > maxIdentifierBytes || !blob || blobBytes < 1 ||
            blobBytes > PropertyListGuard::maxBytes) {
            return;
        }
        const double delivered = sqlite3_column_double(statement, 3);
        if (!std::isfinite(delivered)) {
            return;
        }
        last = id;
        Row row;
        row.id = id;
        row.appIdentifier = QString::fromUtf8(identifier, identifierBytes);
        row.payload = QByteArray(static_cast<const char*>(blob), blobBytes);
        row.deliveredAt = delivered;
        found << row;
    });
    if (failure) {
        return *failure;
    }
    // The writer's ids follow one another: those missing before the first row handed out, less
    // the rows there that are never handed out, went before they could be read.
    // (Counted without overflow: the first id lies above the cursor's.)
    const quint64 missing = found.isEmpty() ? 0 : quint64(found.first().id) - quint64(after.id) - 1;
    if (missing > 0) {
        qint64 there = 0;
        const QList<Bound> between = {after.id, found.first().id};
        if (!query(handle_, gapQuery, between,
                   [&](sqlite3_stmt* statement) { there = sqlite3_column_int64(statement, 0); })) {
            const quint64 gone =
                missing - std::min<quint64>(quint64(std::max<qint64>(there, 0)), missing);
            passedOver_ = qint64(std::min<quint64>(gone, std::numeric_limits<qint64>::max()));
        }
    }
    return found;
}

} // namespace quillmere
