#pragma once

#include "NotchCore/Notifications/NotificationSource.h"

#include <functional>
#include <memory>

struct sqlite3;

namespace quillmere {

// Reads, strictly read-only, the database the notification recorder writes (two tables, `record`
// and `app`), and hands out raw rows newer than a cursor. Everything in the file is treated as
// untrusted: the connection refuses schema code and views, statements have length and time
// limits, and payloads over PropertyListGuard::maxBytes are passed over like empty ones.
// Copies live in fresh folders "quillmere-notifications-<UUID>" of a private temporary folder
// and are removed with the reader; left-overs older than an hour go when the next copy is made.
// Files over maxCopyBytes are not copied. A file made anew at the path (the recorder's, after the
// old one was removed) is opened in its place; its ids start again, which fileIdentity() tells.
// The files are read only as the user's own plain files in a folder nobody else may add names to,
// never through a link (DatabaseFiles): anything else fails with `untrusted`, naming it, and
// nothing of it is read or copied.
// One thread at a time: the service opens and reads it on a worker of its own, since a copy takes
// a while.
class NotificationDBReader final : public NotificationSource {
public:
    struct Options {
        // Where copies go; empty: AppFolders::privateTemporaryFolder().
        QString temporaryFolder;
        // The wall clock for the sweep of left-over copies; empty: the system's.
        std::function<Date()> now;
        // Whether the process may read a file; empty: access(2). Tests run as root, where
        // every file is readable.
        std::function<bool(const QString& path)> readable;
        // Refuses a mode before the database is asked, with the failure given; for tests, which
        // cannot make an open fail for lack of permission while they run as root.
        std::function<std::optional<Failure>(Mode)> refuse;
        // Runs after each copy of the files, before they are stamped again; for tests.
        std::function<void(int attempt)> afterCopy;
        // The most bytes a copy may take; none: maxCopyBytes.
        std::optional<qint64> maxCopyBytes;
    };

    // The database the recorder writes: "Notifications/db" in the private runtime folder.
    static QString defaultPath();

    static constexpr double abandonedAfter = 3600;
    // Copies of files that change meanwhile are made again, this many times in all.
    static constexpr int copyAttempts = 3;
    // The files a copy may take together. The recorder keeps 1000 rows of at most a few
    // kilobytes, a few megabytes with the journal; anything far larger is not that database, and
    // the copies go to the runtime folder, which lives in memory on most desktops.
    static constexpr qint64 maxCopyBytes = 64 * 1024 * 1024;
    static constexpr int busyTimeoutMs = 200;
    // No statement runs longer than this.
    static constexpr int statementTimeoutMs = 1000;
    static constexpr qsizetype maxIdentifierBytes = 1024;
    static inline const QString copyPrefix = QStringLiteral("quillmere-notifications-");

    static const char* const cursorQuery;
    static const char* const rowsQuery;

    // Opens the database and checks its schema.
    static Result<std::unique_ptr<NotificationDBReader>> open(const QString& path,
                                                              Options options = {});
    ~NotificationDBReader() override;
    NotificationDBReader(const NotificationDBReader&) = delete;
    NotificationDBReader& operator=(const NotificationDBReader&) = delete;

    Mode mode() const override { return mode_; }
    Result<Cursor> cursor() override;
    Result<QList<Row>> rows(const Cursor& after, int limit) override;
    std::optional<Failure> reopen() override;
    bool isBeingWritten() const override;
    qint64 passedOver() const override { return passedOver_; }
    QString fileIdentity() const override { return sourceIdentity_; }

    // What the files of the database at `path` look like: each one's file number, size and time.
    // Stamps are only ever compared.
    static QString filesStamp(const QString& path);

    // The private copy's folder while the mode is `copy` or `snapshot`.
    const QString& copyFolder() const { return copyFolder_; }
    bool isConnected() const { return handle_ != nullptr; }
    // Connections made so far, the first included.
    int connections() const { return connections_; }

    // Removes folders named with the copy prefix whose modification time lies strictly more than
    // `olderThan` seconds before `now`; plain files and other folders stay. How many it removed.
    static int sweepAbandonedCopies(const QString& folder, Date now, double olderThan);

private:
    NotificationDBReader(QString path, Options options);

    // Whether the folder and the database's files may be read; remembers where the folder lies.
    std::optional<Failure> checkTrust();
    std::optional<Failure> connect();
    Result<sqlite3*> openHandle(Mode mode);
    Result<QString> makeCopy(bool withJournal);
    void removeCopy();
    void close();
    QString stamp() const;
    // Whether a writer holds the write lock of the database's log: a lock test on the -shm file,
    // opened on the first question and held until SQLite's connection is closed.
    bool writeLocked() const;
    std::optional<QString> identity() const;
    std::optional<Failure> checkSchema(sqlite3* db);
    Result<QStringList> columns(sqlite3* db, const QString& table);

    QString path_;
    // The database's path without links, where SQLite opens it.
    QByteArray resolvedPath_;
    Options options_;
    Mode mode_ = Mode::direct;
    sqlite3* handle_ = nullptr;
    QString copyFolder_;
    QString sourceStamp_;
    QString sourceIdentity_;
    int connections_ = 0;
    qint64 passedOver_ = 0;
    mutable int sharedMemory_ = -1;
    // That the lock test went unanswered was said in the log.
    mutable bool toldUnanswered_ = false;
};

} // namespace quillmere
