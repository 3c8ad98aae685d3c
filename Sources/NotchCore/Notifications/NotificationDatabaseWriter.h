#pragma once

#include "NotchCore/Notifications/DatabaseFiles.h"
#include "NotchCore/Support/Date.h"

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <memory>
#include <optional>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

namespace quillmere {

// Writes the notification database the reader reads: tables `app` (app_id, identifier) and
// `record` (rec_id, app_id, data, delivered_date), indexed on (delivered_date, rec_id), in WAL
// mode. The folder is made 0700 and the files 0600; the files are opened only as the user's own
// plain files, never through a link, and whatever else stands at their names is cleared first
// (DatabaseFiles), while no other writer makes the database (a lock on the folder), so that a log
// one of them sets aside is never another's new one. Delivery dates never decrease, also across
// writers that take turns (two sessions' recorders, through SQLite's own locks), and only the
// newest `keep` rows stay. A database removed meanwhile (the file or its folder) is made anew
// before the next write: nothing is written into a file nobody can open any more. Used by the
// recorder program; tests and benchmarks make their databases with it too.
class NotificationDatabaseWriter {
public:
    static constexpr int defaultKeep = 1000;

    // Where the recorder keeps the database: Notifications/db in the private runtime folder
    // (AppFolders::privateTemporaryFolder()). It is runtime state: the machine's own file system,
    // where record locks hold, and nothing another machine sharing the home could reach.
    static QString defaultPath();

    // How long a write waits for another writer's commit, and opening the database for the
    // folder's lock, before it fails with EWOULDBLOCK.
    static constexpr int busyTimeoutMs = 2000;

    // Makes the database's folder 0700: below the private runtime folder through its checks,
    // elsewhere as OwnFolders::ensure does. False with errno set when it cannot.
    static bool ensureFolder(const QString& folder);

    // Nothing when the folder or the database cannot be made; `error` then says why, and
    // `errorNumber` what the system said (EWOULDBLOCK where another process holds the folder's
    // lock or the database past busyTimeoutMs; ENOLCK where SQLite's locks are refused; EACCES,
    // EPERM or EROFS where the folder takes no new file, not the missing file SQLite then reports),
    // else EIO.
    // What was cleared from the folder before a failure is put in `clearedBefore`, so that it is
    // named even then (an open writer hands it out with takeCleared).
    static std::unique_ptr<NotificationDatabaseWriter>
    open(const QString& path, QString* error = nullptr, int keep = defaultKeep,
         int* errorNumber = nullptr, QList<DatabaseFiles::Untrusted>* clearedBefore = nullptr);
    ~NotificationDatabaseWriter();
    NotificationDatabaseWriter(const NotificationDatabaseWriter&) = delete;
    NotificationDatabaseWriter& operator=(const NotificationDatabaseWriter&) = delete;

    // Whether the database takes writes now. Where the path no longer names the open file, the
    // database is made anew first; a connection SQLite could only open read-only is opened again,
    // since the file may have become writable. Else false, with failure() saying why: EACCES or
    // EPERM for a file that may not be written, EROFS for a read-only disk.
    bool writable();
    // Groups the following inserts into one commit (failing with EWOULDBLOCK while another
    // writer keeps the database longer than busyTimeoutMs). Where the path no longer names the
    // open file, the database is made anew first.
    bool begin();
    // Commits, then drops the rows beyond the newest `keep`. Fails with ENOENT when the file was
    // removed meanwhile: the rows went where nobody reads them, and are to be written again.
    bool commit();
    // Drops what the open group wrote (after a failed insert or commit), so that the same rows
    // can be written again later. After a disk that filled up, what the failed try took of it is
    // given back too.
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

    // The connection.
    sqlite3* handle() const { return db_; }

    // What opening the database found at its names and cleared (DatabaseFiles::clear) since the
    // last call.
    QList<DatabaseFiles::Untrusted> takeCleared() { return std::exchange(cleared_, {}); }

private:
    NotificationDatabaseWriter(sqlite3* db, int keep);
    // Opens (or makes) the database at path_ on a new connection; the old one is closed.
    bool connect(QString* error);
    // The same while this writer has the folder to itself among the writers (a lock on it):
    // clears the database's names and opens `file`.
    bool connectHeld(const QByteArray& file, QString* error);
    // Holds the database's folder; the path SQLite is to open, without links, or nothing with
    // the cause in `error`.
    std::optional<QByteArray> prepareFiles(QString* error);
    // Why the held folder takes no new names (EACCES, EPERM, EROFS); nothing when it does.
    std::optional<int> folderRefusal() const;
    // After SQLite made its files: each is the user's own plain file, made private.
    bool checkFiles();
    // Whether the path no longer names the file the connection has open.
    bool moved() const;
    void closeConnection();
    bool exec(const char* sql);
    // Keeps the cause of a failure the database just reported.
    void failed();
    // Cuts the log back to nothing, giving the disk back the pages a failed commit left there.
    void giveBackRoom();

    sqlite3* db_;
    int keep_;
    QString path_;
    bool inTransaction_ = false;
    Date lastDelivered_ = 0;
    Date committedDelivered_ = 0;
    int failure_ = 0;
    HeldFolder folder_;
    QList<DatabaseFiles::Untrusted> cleared_;
};

} // namespace quillmere
