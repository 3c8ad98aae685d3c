#include "NotchCore/Notifications/NotificationDBReader.h"
#include "NotchCore/Notifications/NotificationDatabaseWriter.h"
#include "NotchCore/Notifications/NotificationStatus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

using namespace quillmere;

namespace {

QByteArray unlockedPayload(const QString& title) {
    return NotificationDatabaseWriter::payload(title, {}, {}, 1);
}

// One text answer of `sql` on the database (opened without locks: nothing else writes it here).
QString unlockedAnswer(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    QString text;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY,
                        "unix-none") == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            text =
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return text;
}

} // namespace

// Without record locks two writers of one database take turns through the lock file: while
// the first one's write is open the second one's fails with EWOULDBLOCK (its rows can wait) and
// touches nothing; then each writes in its turn, each sees the other's rows, and dates keep
// rising across the two.
TEST(NotificationWriterWithoutLocks, ASecondWriterWaitsForTheFirstOnesTurn) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Notifications/db"));
    QString why;
    auto first =
        NotificationDatabaseWriter::open(path, &why, 1000, NotificationDatabaseWriter::Locks::none);
    ASSERT_TRUE(first) << why.toStdString();
    auto second =
        NotificationDatabaseWriter::open(path, &why, 1000, NotificationDatabaseWriter::Locks::none);
    ASSERT_TRUE(second) << why.toStdString();
    EXPECT_FALSE(QFileInfo::exists(NotificationDatabaseWriter::lockPath(path)));

    ASSERT_TRUE(first->begin());
    ASSERT_TRUE(
        first->insert(QStringLiteral("org.example.A"), unlockedPayload(QStringLiteral("A1")), 10));
    EXPECT_TRUE(QFileInfo::exists(NotificationDatabaseWriter::lockPath(path)));
    EXPECT_FALSE(second->begin());
    EXPECT_EQ(second->failure(), EWOULDBLOCK);
    second->rollback();
    ASSERT_TRUE(first->commit());
    EXPECT_FALSE(QFileInfo::exists(NotificationDatabaseWriter::lockPath(path)));

    ASSERT_TRUE(second->begin());
    ASSERT_TRUE(
        second->insert(QStringLiteral("org.example.B"), unlockedPayload(QStringLiteral("B1")), 20));
    ASSERT_TRUE(second->commit());
    // An older date from the first writer is raised to the latest the second one wrote.
    ASSERT_TRUE(first->begin());
    ASSERT_TRUE(
        first->insert(QStringLiteral("org.example.A"), unlockedPayload(QStringLiteral("A2")), 15));
    ASSERT_TRUE(first->commit());

    EXPECT_EQ(unlockedAnswer(path, "SELECT count(*) FROM record"), QStringLiteral("3"));
    EXPECT_EQ(unlockedAnswer(path, "SELECT group_concat(delivered_date, ' ') FROM "
                                   "(SELECT delivered_date FROM record ORDER BY rec_id)"),
              QStringLiteral("10.0 20.0 20.0"));
    EXPECT_EQ(unlockedAnswer(path, "PRAGMA integrity_check"), QStringLiteral("ok"));
    EXPECT_EQ(unlockedAnswer(path, "PRAGMA journal_mode"), QStringLiteral("delete"));
    EXPECT_FALSE(QFileInfo::exists(NotificationDatabaseWriter::lockPath(path)));
}

// A database made while the file system had locks is in write-ahead-log mode; the files as a
// killed writer leaves them still hold rows in the log alone. Without locks it opens, keeps
// every row, takes new ones and leaves the log for a rollback journal.
TEST(NotificationWriterWithoutLocks, ADatabaseWithRowsInItsLogOpensWithoutLockAndKeepsThem) {
    QTemporaryDir folder;
    const QString made = folder.filePath(QStringLiteral("made/db"));
    auto locked = NotificationDatabaseWriter::open(made);
    ASSERT_TRUE(locked);
    ASSERT_EQ(
        sqlite3_exec(locked->handle(), "PRAGMA wal_autocheckpoint=0", nullptr, nullptr, nullptr),
        SQLITE_OK);
    for (int i = 1; i <= 5; ++i) {
        ASSERT_TRUE(locked->insert(QStringLiteral("org.example.A"),
                                   unlockedPayload(QStringLiteral("row %1").arg(i)), i));
    }
    // The files as they are while the writer still runs: what a kill leaves.
    const QString path = folder.filePath(QStringLiteral("home/Notifications/db"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    for (const char* suffix : {"", "-wal", "-shm"}) {
        ASSERT_TRUE(QFile::copy(made + QLatin1String(suffix), path + QLatin1String(suffix)))
            << suffix;
    }
    locked.reset();
    ASSERT_GT(QFileInfo(path + QStringLiteral("-wal")).size(), 32) << "rows in the log";
    EXPECT_EQ(unlockedAnswer(path, "PRAGMA journal_mode"), QString())
        << "no open without locks before";

    QString why;
    auto writer =
        NotificationDatabaseWriter::open(path, &why, 1000, NotificationDatabaseWriter::Locks::none);
    ASSERT_TRUE(writer) << why.toStdString();
    ASSERT_TRUE(writer->insert(QStringLiteral("org.example.A"),
                               unlockedPayload(QStringLiteral("row 6")), 6));
    writer.reset();

    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal")));
    EXPECT_EQ(unlockedAnswer(path, "PRAGMA journal_mode"), QStringLiteral("delete"));
    EXPECT_EQ(unlockedAnswer(path, "SELECT group_concat(delivered_date, ' ') FROM "
                                   "(SELECT delivered_date FROM record ORDER BY rec_id)"),
              QStringLiteral("1.0 2.0 3.0 4.0 5.0 6.0"));
    EXPECT_EQ(unlockedAnswer(path, "PRAGMA integrity_check"), QStringLiteral("ok"));
}

// Where the file system gives no record locks the reader reads the file in place in the
// writers' turn, with no copy: while a write is open it waits and then gives up rather than
// read half of it, and once the write is done it reads the new row from the file.
TEST(NotificationReaderWithoutLocks, ReadsTheFileInPlaceInTheWritersTurn) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Notifications/db"));
    const QString temporary = folder.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(temporary));
    auto writer = NotificationDatabaseWriter::open(path, nullptr, 1000,
                                                   NotificationDatabaseWriter::Locks::none);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(
        writer->insert(QStringLiteral("org.example.A"), unlockedPayload(QStringLiteral("one")), 1));

    NotificationDBReader::Options options;
    options.temporaryFolder = temporary;
    QStringList asked;
    options.lockFailure = [&asked](const QString& file) {
        asked << QFileInfo(file).fileName();
        return ENOLCK;
    };
    auto opened = NotificationDBReader::open(path, options);
    ASSERT_TRUE(opened) << opened.failure().description().toStdString();
    auto& reader = *opened.value();
    EXPECT_EQ(reader.mode(), NotificationSource::Mode::unlocked);
    EXPECT_TRUE(reader.withoutLocks());
    EXPECT_EQ(asked, QStringList{QStringLiteral("recorder.lock")});
    const auto first = reader.cursor();
    ASSERT_TRUE(first);
    EXPECT_EQ(first.value().id, 1);

    ASSERT_TRUE(writer->begin());
    ASSERT_TRUE(
        writer->insert(QStringLiteral("org.example.A"), unlockedPayload(QStringLiteral("two")), 2));
    const auto during = reader.rows(first.value(), 10);
    EXPECT_FALSE(during) << "no read while the write is open";
    ASSERT_TRUE(writer->commit());

    EXPECT_FALSE(reader.reopen());
    const auto after = reader.rows(first.value(), 10);
    ASSERT_TRUE(after) << after.failure().description().toStdString();
    ASSERT_EQ(after.value().size(), 1);
    EXPECT_EQ(after.value().first().id, 2);
    EXPECT_EQ(after.value().first().payload, unlockedPayload(QStringLiteral("two")));
    EXPECT_TRUE(QDir(temporary).isEmpty()) << "no copy";
    EXPECT_FALSE(QFileInfo::exists(NotificationDatabaseWriter::lockPath(path)));
}

// A writer stopped (SIGSTOP) in its turn keeps it until it is continued: the other writer's
// write and the reader's read fail saying a stopped process holds the database, not that
// another session is writing; once it is continued and done, both go on.
TEST(NotificationWriterWithoutLocks, AWriterStoppedInItsTurnIsToldApart) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Notifications/db"));
    auto writer = NotificationDatabaseWriter::open(path, nullptr, 1000,
                                                   NotificationDatabaseWriter::Locks::none);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(
        writer->insert(QStringLiteral("org.example.A"), unlockedPayload(QStringLiteral("one")), 1));
    NotificationDBReader::Options options;
    options.temporaryFolder = folder.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(options.temporaryFolder));
    options.lockFailure = [](const QString&) { return ENOLCK; };
    auto opened = NotificationDBReader::open(path, options);
    ASSERT_TRUE(opened) << opened.failure().description().toStdString();
    auto& reader = *opened.value();
    const auto cursor = reader.cursor();
    ASSERT_TRUE(cursor);

    const pid_t child = ::fork();
    if (child == 0) {
        auto stopped = NotificationDatabaseWriter::open(path, nullptr, 1000,
                                                        NotificationDatabaseWriter::Locks::none);
        if (!stopped || !stopped->begin() ||
            !stopped->insert(QStringLiteral("org.example.B"),
                             unlockedPayload(QStringLiteral("two")), 2)) {
            ::_exit(2);
        }
        ::raise(SIGSTOP);
        ::_exit(stopped->commit() ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status)) << status;

    EXPECT_FALSE(writer->begin());
    EXPECT_EQ(writer->failure(), NotificationDatabaseWriter::stoppedHolder);
    writer->rollback();
    EXPECT_NE(NotificationStatus::waitingMessage(1, 0, writer->failure()),
              NotificationStatus::waitingMessage(1, 0, EWOULDBLOCK));
    const auto during = reader.rows(cursor.value(), 10);
    ASSERT_FALSE(during);
    EXPECT_EQ(during.failure().text, NotificationStatus::stoppedHolderText());

    ::kill(child, SIGCONT);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(writer->begin());
    ASSERT_TRUE(writer->commit());
    const auto after = reader.rows(cursor.value(), 10);
    ASSERT_TRUE(after) << after.failure().description().toStdString();
    ASSERT_EQ(after.value().size(), 1);
    EXPECT_EQ(after.value().first().id, 2);
}
