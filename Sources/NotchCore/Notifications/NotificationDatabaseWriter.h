#pragma once

#include "NotchCore/Support/Date.h"

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <memory>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace quillmere {

class LockFile;

// Writes the notification database the reader reads: tables `app` (app_id, identifier) and
// `record` (rec_id, app_id, data, delivered_date), indexed on (delivered_date, rec_id), in WAL
// mode (where the file system has locks). The folder is made 0700 and the files 0600. Delivery
// dates never decrease, also across writers that take turns, and only the newest `keep` rows
// stay. Used by the recorder program; tests and benchmarks make their databases with it too.
class NotificationDatabaseWriter {
public:
    static constexpr int defaultKeep = 1000;

    // Where the recorder keeps the database: Notifications/db in the application folder.
    static QString defaultPath();

    // How the database is guarded against a second writer: by the file system's record locks, or,
    // where the file system has none (a recorder in each session may then write it), by the lock
    // file `lockPath`, taken around every write. Without locks it keeps a rollback journal rather
    // than the write-ahead log, whose shared index needs locks, and opens the database anew for
    // every write: another machine's writes are seen only by a file opened after them.
    enum class Locks { file, none };

    // The lock file beside the database, used without record locks.
    static QString lockPath(const QString& path);
    // How long a write waits for another writer's turn to end before it fails with EWOULDBLOCK.
    static constexpr int lockWaitMs = 2000;
    // The failure in place of EWOULDBLOCK when the lock file's holder is a stopped process of
    // this machine, which keeps the turn until it is continued or ended. No write of the
    // database fails so otherwise (SQLite's own busy answer is no system error).
    static constexpr int stoppedHolder = EBUSY;

    // Nothing when the folder or the database cannot be made; `error` then says why. Without
    // locks a database left in write-ahead-log mode is taken over whole (its log's rows
    // included) into a rollback journal; while another writer holds the lock file that waits for
    // the first write.
    static std::unique_ptr<NotificationDatabaseWriter> open(const QString& path,
                                                            QString* error = nullptr,
                                                            int keep = defaultKeep,
                                                            Locks locks = Locks::file);
    ~NotificationDatabaseWriter();
    NotificationDatabaseWriter(const NotificationDatabaseWriter&) = delete;
    NotificationDatabaseWriter& operator=(const NotificationDatabaseWriter&) = delete;

    // Groups the following inserts into one commit; without record locks it takes the lock file
    // (failing with EWOULDBLOCK while another writer keeps it, stoppedHolder while a stopped one
    // does) until the commit or rollback.
    bool begin();
    // Commits, then drops the rows beyond the newest `keep`.
    bool commit();
    // Drops what the open group wrote (after a failed insert or commit), so that the same rows
    // can be written again later.
    void rollback();
    // What the system said when the last call failed (ENOSPC for a full disk), else EIO for a
    // failure of the database's own; 0 before any failure.
    int failure() const { return failure_; }
    // One row; `delivered` is raised to the latest date written when it is older. The row id,
    // or nothing when the write failed.
    std::optional<qint64> insert(const QString& appIdentifier, const QByteArray& payload,
                                 Date delivered);
    // Drops the rows beyond the newest `keep` and the applications no row names.
    bool prune();

    // The binary property list of one notification: {"req": {"titl", "body", "iden", "date"}};
    // empty texts are left out.
    static QByteArray payload(const QString& title, const QString& body, const QString& identifier,
                              Date date);

    // The connection; without record locks only between begin() and the commit or rollback.
    sqlite3* handle() const { return db_; }

private:
    NotificationDatabaseWriter(sqlite3* db, int keep);
    bool exec(const char* sql);
    // Without record locks: waits up to lockWaitMs for the lock file; 0 or why not
    // (EWOULDBLOCK or stoppedHolder when another holds it).
    int takeLock();
    // Without record locks, under the lock file: the journal mode and the tables.
    bool prepare(QString* error);
    // Without record locks: closes the connection and lets the lock file go.
    void release();
    // Keeps the cause of a failure the database just reported.
    void failed();

    sqlite3* db_;
    int keep_;
    QString path_;
    Locks locks_ = Locks::file;
    std::unique_ptr<LockFile> lock_;
    bool prepared_ = true;
    bool inTransaction_ = false;
    Date lastDelivered_ = 0;
    Date committedDelivered_ = 0;
    int failure_ = 0;
};

} // namespace quillmere
