#include "NotchCore/Notifications/NotificationDBReader.h"
#include "NotchCore/Notifications/NotificationDatabaseWriter.h"
#include "NotchCore/Notifications/NotificationPayload.h"
#include "NotchCore/Support/L10n.h"

#include "SmallFileSystem.h"
#include "StackedFileSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <gtest/gtest.h>

using namespace quillmere;
using quillmere::test::SmallFileSystem;
using quillmere::test::StackedFileSystem;
using Mode = NotificationSource::Mode;
using Failure = NotificationSource::Failure;
using Cursor = NotificationSource::Cursor;

namespace {

QByteArray payload(const QString& title) {
    return NotificationDatabaseWriter::payload(title, {}, {}, 1);
}

class ReaderTest : public testing::Test {
protected:
    ReaderTest() {
        path = folder.filePath(QStringLiteral("Notifications/db"));
        temporary = folder.filePath(QStringLiteral("tmp"));
        QDir().mkpath(temporary);
    }

    // Runs SQL on a database of the test's own making.
    void sql(const QString& file, const char* text) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, text, nullptr, nullptr, &error), SQLITE_OK)
            << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }

    NotificationDBReader::Options options(std::set<Mode> refused = {}) {
        NotificationDBReader::Options made;
        made.temporaryFolder = temporary;
        made.refuse = [refused](Mode mode) -> std::optional<Failure> {
            if (refused.count(mode)) {
                return Failure::noAccess();
            }
            return std::nullopt;
        };
        return made;
    }

    std::unique_ptr<NotificationDBReader> open(NotificationDBReader::Options with) {
        auto opened = NotificationDBReader::open(path, std::move(with));
        EXPECT_TRUE(opened) << (opened ? "" : opened.failure().description().toStdString());
        return opened ? std::move(opened.value()) : nullptr;
    }

    QStringList copies() const {
        return QDir(temporary).entryList({NotificationDBReader::copyPrefix + '*'},
                                         QDir::Dirs | QDir::NoDotAndDotDot);
    }

    QTemporaryDir folder;
    QString path;
    QString temporary;
};

} // namespace

TEST_F(ReaderTest, OpeningFailures) {
    {
        auto opened = NotificationDBReader::open(path, options());
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.failure(), Failure::missing());
    }
    ASSERT_TRUE(NotificationDatabaseWriter::open(path));
    {
        auto with = options();
        with.readable = [](const QString&) { return false; };
        auto opened = NotificationDBReader::open(path, with);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.failure(), Failure::noAccess());
    }
    {
        // Every mode refused: the snapshot's failure, and no copy left behind.
        auto opened =
            NotificationDBReader::open(path, options({Mode::direct, Mode::copy, Mode::snapshot}));
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.failure(), Failure::noAccess());
        EXPECT_TRUE(copies().isEmpty());
    }
    {
        // A file that is no database at all.
        QFile junk(folder.filePath(QStringLiteral("junk")));
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(8192, 'j'));
        junk.close();
        auto opened = NotificationDBReader::open(junk.fileName(), options());
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.failure().kind, Failure::Kind::sqlite);
        EXPECT_TRUE(copies().isEmpty());
    }
}

TEST_F(ReaderTest, SchemaErrors) {
    struct Case {
        const char* schema;
        const char* expected;
    } cases[] = {
        {"CREATE TABLE record (rec_id INTEGER, app_id INTEGER, data BLOB, delivered_date REAL);",
         "нет таблицы app"},
        {"CREATE TABLE app (app_id INTEGER, identifier TEXT);", "нет таблицы record"},
        {"CREATE TABLE record (rec_id INTEGER, app_id INTEGER, data BLOB);"
         "CREATE TABLE app (app_id INTEGER, identifier TEXT);",
         "record.delivered_date"},
        {"CREATE TABLE record (rec_id INTEGER, app_id INTEGER, data BLOB, delivered_date REAL);"
         "CREATE TABLE app (app_id INTEGER);",
         "app.identifier"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString file = folder.filePath(QStringLiteral("schema%1.db").arg(n++));
        sql(file, c.schema);
        auto opened = NotificationDBReader::open(file, options());
        ASSERT_FALSE(opened) << c.expected;
        EXPECT_EQ(opened.failure().kind, Failure::Kind::badSchema);
        EXPECT_EQ(opened.failure().text, QString::fromUtf8(c.expected));
        EXPECT_EQ(opened.failure().description(),
                  QStringLiteral("неизвестная схема: ") + QString::fromUtf8(c.expected));
    }

    // What is missing is shown in the user's language alone, and logged in Russian.
    struct English {
        ~English() { L10n::setLanguage(L10n::Language::russian); }
    } english;
    L10n::setLanguage(L10n::Language::english);
    auto opened =
        NotificationDBReader::open(folder.filePath(QStringLiteral("schema0.db")), options());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.failure().text, QStringLiteral("no table app"));
    EXPECT_EQ(opened.failure().description(), QStringLiteral("неизвестная схема: нет таблицы app"));
}

TEST_F(ReaderTest, CursorRowsAndSkippedRows) {
    ASSERT_TRUE(NotificationDatabaseWriter::open(path));
    auto reader = open(options());
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->mode(), Mode::direct);
    EXPECT_EQ(reader->cursor().value(), Cursor::beginning());

    const QByteArray good = payload(QStringLiteral("ok"));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    const QByteArray apps =
        "INSERT INTO app (app_id, identifier) VALUES (1, 'a.b'), (2, NULL), (3, X'07');"
        "INSERT INTO app (app_id, identifier) VALUES (4, '" +
        QByteArray(NotificationDBReader::maxIdentifierBytes + 1, 'x') + "')";
    sqlite3_exec(db, apps.constData(), nullptr, nullptr, nullptr);
    auto insert = [&](qint64 id, int app, const QByteArray& data, double date,
                      bool asText = false) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO record (rec_id, app_id, data, delivered_date) "
                           "VALUES (?1, ?2, ?3, ?4)",
                           -1, &s, nullptr);
        sqlite3_bind_int64(s, 1, id);
        sqlite3_bind_int(s, 2, app);
        if (data.isNull()) {
            sqlite3_bind_null(s, 3);
        } else if (asText) {
            sqlite3_bind_text(s, 3, data.constData(), int(data.size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_blob(s, 3, data.constData(), int(data.size()), SQLITE_TRANSIENT);
        }
        if (std::isnan(date)) {
            sqlite3_bind_null(s, 4);
        } else {
            sqlite3_bind_double(s, 4, date);
        }
        EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
        sqlite3_finalize(s);
    };
    for (int i = 1; i <= 15; ++i) {
        insert(100 + i, 1, good, 10 + i);
    }
    insert(5, 1, good, 50);
    insert(7, 1, good, 50);
    // Rows that are never handed out.
    insert(8, 1, QByteArray(""), 60);                    // empty data
    insert(9, 1, QByteArray(), 61);                      // no data
    insert(10, 2, good, 62);                             // no identifier
    insert(11, 3, good, 63);                             // identifier a blob
    insert(12, 4, good, 64);                             // identifier too long
    insert(13, 1, good, 65, true);                       // data as text
    insert(14, 1, QByteArray(1024 * 1024 + 1, 'b'), 66); // payload over 1 MiB
    insert(15, 1, good, std::nan(""));                   // no delivery date
    insert(16, 1, good, 70);
    sqlite3_close(db);

    ASSERT_FALSE(reader->reopen());
    // The last row written, whatever its date.
    EXPECT_EQ(reader->cursor().value(), (Cursor{25, 115}));
    auto first = reader->rows(Cursor::beginning(), 12).value();
    QList<qint64> ids;
    for (const auto& row : first) {
        ids << row.id;
    }
    EXPECT_EQ(ids, (QList<qint64>{5, 7, 16, 101, 102, 103, 104, 105, 106, 107, 108, 109}));
    EXPECT_EQ(first[3].appIdentifier, QStringLiteral("a.b"));
    EXPECT_EQ(first[3].payload, good);
    EXPECT_DOUBLE_EQ(first[3].deliveredAt, 11);

    // Only the id counts: the date in the cursor is data.
    auto after = reader->rows({1e9, 7}, 12).value();
    ASSERT_FALSE(after.isEmpty());
    EXPECT_EQ(after.front().id, 16);
    EXPECT_TRUE(reader->rows({0, 115}, 12).value().isEmpty());
}

// Dates come from another program: text, out of order, or not finite. Paging as the service does
// (the cursor moves to the last row handed out) hands every row out once, and never one whose
// date is not a number.
TEST_F(ReaderTest, RowsWithOddDatesAreHandedOutOnceAtMost) {
    ASSERT_TRUE(NotificationDatabaseWriter::open(path));
    const QByteArray good = payload(QStringLiteral("ok"));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    sqlite3_exec(db, "INSERT INTO app (app_id, identifier) VALUES (1, 'a.b')", nullptr, nullptr,
                 nullptr);
    // '30' is stored as the number 30 (the column's affinity); the other text stays text. The
    // two infinite dates fill a page of their own: it must not stop the paging.
    const char* dates[] = {"50",   "'2026-12-14 10:00'", "10", "'30'", "9e999", "-9e999", "20",
                           "X'01'"};
    qint64 id = 0;
    for (const char* date : dates) {
        sqlite3_stmt* s = nullptr;
        const QByteArray sql =
            "INSERT INTO record (rec_id, app_id, data, delivered_date) VALUES (?1, 1, ?2, " +
            QByteArray(date) + ")";
        ASSERT_EQ(sqlite3_prepare_v2(db, sql.constData(), -1, &s, nullptr), SQLITE_OK);
        sqlite3_bind_int64(s, 1, ++id);
        sqlite3_bind_blob(s, 2, good.constData(), int(good.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
        sqlite3_finalize(s);
    }
    sqlite3_close(db);

    auto reader = open(options());
    ASSERT_TRUE(reader);
    Cursor cursor = Cursor::beginning();
    QList<qint64> handedOut;
    for (int poll = 0; poll < 6; ++poll) {
        const auto rows = reader->rows(cursor, 2).value();
        for (const auto& row : rows) {
            handedOut << row.id;
        }
        if (!rows.isEmpty()) {
            cursor = {rows.last().deliveredAt, rows.last().id};
        }
    }
    EXPECT_EQ(handedOut, (QList<qint64>{1, 3, 4, 7}));
    EXPECT_EQ(reader->cursor().value(), (Cursor{0, 8}));
}

// Ids come from another program too: in a column without a type they may be text or fractions.
// Such rows are never handed out, and none of them moves the cursor, so paging as the service
// does hands every row with an integer id out exactly once.
TEST_F(ReaderTest, RowsWithIdsThatAreNoIntegersAreNeverHandedOut) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    sql(path, "CREATE TABLE app (app_id INTEGER PRIMARY KEY, identifier TEXT);"
              "CREATE TABLE record (rec_id, app_id INTEGER, data BLOB, delivered_date REAL);"
              "INSERT INTO app VALUES (1, 'a.b');");
    const QByteArray good = payload(QStringLiteral("ok"));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    // Text sorts above every number; '3x' and 'zz' read as integers 3 and 0, 4.5 as 4.
    const char* ids[] = {"1", "'zz'", "2", "4.5", "'3x'", "3", "X'09'", "5", "6.0"};
    for (const char* id : ids) {
        sqlite3_stmt* s = nullptr;
        const QByteArray insert =
            "INSERT INTO record (rec_id, app_id, data, delivered_date) VALUES (" + QByteArray(id) +
            ", 1, ?1, 10)";
        ASSERT_EQ(sqlite3_prepare_v2(db, insert.constData(), -1, &s, nullptr), SQLITE_OK);
        sqlite3_bind_blob(s, 1, good.constData(), int(good.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
        sqlite3_finalize(s);
    }
    sqlite3_close(db);

    auto reader = open(options());
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->cursor().value(), (Cursor{10, 5}));
    Cursor cursor = Cursor::beginning();
    QList<qint64> handedOut;
    for (int poll = 0; poll < 6; ++poll) {
        const auto rows = reader->rows(cursor, 2).value();
        for (const auto& row : rows) {
            handedOut << row.id;
        }
        if (!rows.isEmpty()) {
            cursor = {rows.last().deliveredAt, rows.last().id};
        }
    }
    EXPECT_EQ(handedOut, (QList<qint64>{1, 2, 3, 5}));
}

TEST_F(ReaderTest, CopyModeKeepsAPrivateCopyAndRemovesIt) {
    auto writer = NotificationDatabaseWriter::open(path);
    ASSERT_TRUE(writer);
    writer->insert(QStringLiteral("a"), payload(QStringLiteral("one")), 5);
    {
        auto reader = open(options({Mode::direct}));
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->mode(), Mode::copy);
        ASSERT_EQ(copies().size(), 1);
        const QDir copy(temporary + '/' + copies().first());
        EXPECT_TRUE(copy.exists(QStringLiteral("db")));
        EXPECT_TRUE(copy.exists(QStringLiteral("db-wal")));
        EXPECT_EQ(QFileInfo(copy.path()).permissions() & QFileDevice::ReadOther, 0);
        EXPECT_EQ(reader->rows(Cursor::beginning(), 12).value().size(), 1);

        // A change of the source makes a fresh copy.
        writer->insert(QStringLiteral("a"), payload(QStringLiteral("two")), 6);
        ASSERT_FALSE(reader->reopen());
        EXPECT_EQ(reader->connections(), 2);
        EXPECT_EQ(reader->rows(Cursor::beginning(), 12).value().size(), 2);
        EXPECT_EQ(copies().size(), 1);
    }
    EXPECT_TRUE(copies().isEmpty());
}

// A copy takes at most so many bytes: a database whose files together are larger is read as the
// snapshot when its main file alone fits, else not at all, and nothing is copied.
TEST_F(ReaderTest, CopiesAreBoundedInSize) {
    auto writer = NotificationDatabaseWriter::open(path);
    ASSERT_TRUE(writer);
    writer->insert(QStringLiteral("a"), payload(QStringLiteral("one")), 5);
    const qint64 main = QFileInfo(path).size();
    const qint64 all = main + QFileInfo(path + "-wal").size() + QFileInfo(path + "-shm").size();
    ASSERT_GT(all, main);
    const struct {
        qint64 limit;
        std::optional<Mode> mode;
    } cases[] = {{all, Mode::copy},
                 {all - 1, Mode::snapshot},
                 {main, Mode::snapshot},
                 {main - 1, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        auto with = options({Mode::direct});
        with.maxCopyBytes = c.limit;
        auto opened = NotificationDBReader::open(path, with);
        if (c.mode) {
            ASSERT_TRUE(opened);
            EXPECT_EQ(opened.value()->mode(), *c.mode);
        } else {
            ASSERT_FALSE(opened);
            EXPECT_EQ(opened.failure(), Failure::tooLarge(main));
            EXPECT_TRUE(copies().isEmpty());
        }
    }

    // The default bound, on a sparse file just over it: refused before a byte is copied.
    writer.reset();
    ASSERT_TRUE(QFile::resize(path, NotificationDBReader::maxCopyBytes + 1));
    auto opened = NotificationDBReader::open(path, options({Mode::direct}));
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.failure(), Failure::tooLarge(NotificationDBReader::maxCopyBytes + 1));
    EXPECT_TRUE(QDir(temporary).isEmpty());
}

// The snapshot is a private copy of the main file alone: rows still in the journal are not seen
// (they are in the direct view), and the live file is never opened as immutable.
TEST_F(ReaderTest, SnapshotReadsACopyOfTheMainFileAlone) {
    auto writer = NotificationDatabaseWriter::open(path);
    ASSERT_TRUE(writer);
    // Our writer copies every commit into the main file; another may leave rows in the journal.
    ASSERT_EQ(
        sqlite3_exec(writer->handle(), "PRAGMA wal_autocheckpoint=0", nullptr, nullptr, nullptr),
        SQLITE_OK);
    writer->insert(QStringLiteral("a"), payload(QStringLiteral("in the journal")), 5);
    auto reader = open(options({Mode::direct, Mode::copy}));
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->mode(), Mode::snapshot);
    ASSERT_EQ(copies().size(), 1);
    const QDir copy(temporary + '/' + copies().first());
    EXPECT_TRUE(copy.exists(QStringLiteral("db")));
    EXPECT_FALSE(copy.exists(QStringLiteral("db-wal")));
    EXPECT_TRUE(reader->rows(Cursor::beginning(), 12).value().isEmpty());

    sqlite3_wal_checkpoint_v2(writer->handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                              nullptr);
    ASSERT_FALSE(reader->reopen());
    EXPECT_EQ(reader->rows(Cursor::beginning(), 12).value().size(), 1);
}

// A source that changes while it is copied is copied again; one that never holds still for the
// whole copy fails after three tries rather than giving a torn copy.
TEST_F(ReaderTest, CopiesOfAChangingSourceAreStampedAndRetried) {
    auto writer = NotificationDatabaseWriter::open(path);
    ASSERT_TRUE(writer);
    writer->insert(QStringLiteral("a"), payload(QStringLiteral("one")), 5);
    {
        int attempts = 0;
        auto with = options({Mode::direct});
        with.afterCopy = [&](int attempt) {
            attempts = attempt;
            if (attempt == 1) {
                writer->insert(QStringLiteral("a"), payload(QStringLiteral("meanwhile")), 6);
            }
        };
        auto reader = open(with);
        ASSERT_TRUE(reader);
        EXPECT_EQ(attempts, 2);
        EXPECT_EQ(reader->mode(), Mode::copy);
        EXPECT_EQ(reader->rows(Cursor::beginning(), 12).value().size(), 2);
    }
    {
        int attempts = 0;
        double date = 10;
        auto with = options({Mode::direct});
        with.afterCopy = [&](int) {
            ++attempts;
            writer->insert(QStringLiteral("a"), payload(QStringLiteral("busy")), ++date);
        };
        auto opened = NotificationDBReader::open(path, with);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.failure().kind, Failure::Kind::sqlite);
        EXPECT_EQ(attempts, 2 * NotificationDBReader::copyAttempts); // copy, then snapshot
        EXPECT_TRUE(copies().isEmpty());
    }
}

TEST_F(ReaderTest, ReopensOnReplacementAndOnChangeOfACopiedSource) {
    auto writer = NotificationDatabaseWriter::open(path);
    ASSERT_TRUE(writer);
    writer->insert(QStringLiteral("a"), payload(QStringLiteral("one")), 5);
    auto reader = open(options());
    ASSERT_TRUE(reader);

    // Direct: a growing journal is read through the same connection.
    writer->insert(QStringLiteral("a"), payload(QStringLiteral("two")), 6);
    ASSERT_FALSE(reader->reopen());
    EXPECT_EQ(reader->connections(), 1);
    EXPECT_EQ(reader->rows(Cursor::beginning(), 12).value().size(), 2);

    // A new file in its place (a new file number) is opened anew.
    const QString other = folder.filePath(QStringLiteral("other/db"));
    {
        auto replacement = NotificationDatabaseWriter::open(other);
        ASSERT_TRUE(replacement);
        replacement->insert(QStringLiteral("b"), payload(QStringLiteral("x")), 1);
        sqlite3_wal_checkpoint_v2(replacement->handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE,
                                  nullptr, nullptr);
    }
    writer.reset();
    ASSERT_TRUE(QFile::remove(path + "-wal") || true);
    QFile::remove(path + "-shm");
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()),
              0);
    ASSERT_FALSE(reader->reopen());
    EXPECT_EQ(reader->connections(), 2);
    EXPECT_EQ(reader->rows(Cursor::beginning(), 12).value().size(), 1);

    // Gone: missing.
    QFile::remove(path);
    EXPECT_EQ(reader->reopen(), Failure::missing());
}

TEST_F(ReaderTest, SnapshotTriesDirectAgainWhenTheSourceChanges) {
    auto writer = NotificationDatabaseWriter::open(path);
    ASSERT_TRUE(writer);
    bool refuse = true;
    auto with = options();
    with.refuse = [&](Mode mode) -> std::optional<Failure> {
        if (refuse && mode != Mode::snapshot) {
            return Failure::noAccess();
        }
        return std::nullopt;
    };
    auto reader = open(with);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->mode(), Mode::snapshot);
    ASSERT_FALSE(reader->reopen()); // unchanged: stays
    EXPECT_EQ(reader->connections(), 1);
    refuse = false;
    writer->insert(QStringLiteral("a"), payload(QStringLiteral("new")), 5);
    ASSERT_FALSE(reader->reopen());
    EXPECT_EQ(reader->mode(), Mode::direct);
    EXPECT_TRUE(copies().isEmpty());
}

TEST_F(ReaderTest, SweepRemovesOnlyOldCopyFolders) {
    const QDir dir(temporary);
    const Date now = 800000000;
    auto make = [&](const QString& name, bool folder, double age) {
        const QString full = dir.filePath(name);
        if (folder) {
            ASSERT_TRUE(QDir().mkpath(full));
        } else {
            QFile file(full);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        struct utimbuf times {};
        times.actime = times.modtime = static_cast<time_t>(DateTime::toUnix(now - age));
        ASSERT_EQ(::utime(QFile::encodeName(full).constData(), &times), 0);
    };
    make(NotificationDBReader::copyPrefix + "OLD", true, 3601);
    make(NotificationDBReader::copyPrefix + "EXACT", true, 3600);
    make(NotificationDBReader::copyPrefix + "FILE", false, 9000);
    make(QStringLiteral("unrelated"), true, 9000);
    EXPECT_EQ(NotificationDBReader::sweepAbandonedCopies(temporary, now, 3600), 1);
    EXPECT_FALSE(dir.exists(NotificationDBReader::copyPrefix + "OLD"));
    EXPECT_TRUE(dir.exists(NotificationDBReader::copyPrefix + "EXACT"));
    EXPECT_TRUE(dir.exists(NotificationDBReader::copyPrefix + "FILE"));
    EXPECT_TRUE(dir.exists(QStringLiteral("unrelated")));
    EXPECT_EQ(NotificationDBReader::sweepAbandonedCopies(folder.filePath("none"), now, 3600), 0);
}

// A writer in another thread inserting while the reader follows its cursor: every row is seen
// exactly once, in order.
TEST_F(ReaderTest, AWriterInsertingMeanwhileLosesNoRow) {
    ASSERT_TRUE(NotificationDatabaseWriter::open(path));
    auto reader = open(options());
    ASSERT_TRUE(reader);
    Cursor cursor = reader->cursor().value();
    constexpr int total = 400;
    std::atomic<bool> done{false};
    std::thread writing([&] {
        auto writer = NotificationDatabaseWriter::open(path);
        for (int i = 0; i < total; ++i) {
            if (i % 7 == 0) {
                writer->begin();
            }
            // Equal dates on purpose: ties are broken by the row id.
            writer->insert(QStringLiteral("w"), payload(QString::number(i)), 100 + i / 3);
            if (i % 7 == 6) {
                writer->commit();
            }
        }
        writer->commit();
        done = true;
    });
    QList<qint64> seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (seen.size() < total && std::chrono::steady_clock::now() < deadline) {
        // Taken before the read: an empty read ends the loop only once the writer had finished
        // before it began, so rows committed meanwhile are still read.
        const bool finished = done;
        ASSERT_FALSE(reader->reopen());
        auto rows = reader->rows(cursor, 12);
        if (!rows) {
            continue; // busy for longer than the timeout: the next read catches up
        }
        for (const auto& row : rows.value()) {
            seen << row.id;
        }
        if (!rows.value().isEmpty()) {
            cursor = {rows.value().last().deliveredAt, rows.value().last().id};
        } else if (finished) {
            break;
        }
    }
    writing.join();
    ASSERT_EQ(seen.size(), total);
    for (qsizetype i = 1; i < seen.size(); ++i) {
        EXPECT_LT(seen[i - 1], seen[i]);
    }
}

// A writer in the middle of a transaction holds the write lock of the database's log: the reader
// tells so, for a writer in this very process too, and asking takes none of the locks the
// process holds (a second ask, and the writer's commit, still find them).
TEST_F(ReaderTest, AWriterInTheMiddleOfATransactionIsToldOf) {
    auto writer = NotificationDatabaseWriter::open(path);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->insert(QStringLiteral("a"), payload(QStringLiteral("one")), 5));
    for (const Mode mode : {Mode::direct, Mode::copy}) {
        SCOPED_TRACE(NotificationSource::rawValue(mode).toStdString());
        auto reader = open(options(mode == Mode::copy ? std::set{Mode::direct} : std::set<Mode>{}));
        ASSERT_TRUE(reader);
        ASSERT_EQ(reader->mode(), mode);
        EXPECT_FALSE(reader->isBeingWritten());
        const qsizetype before = reader->rows(Cursor::beginning(), 12).value().size();

        ASSERT_TRUE(writer->begin());
        ASSERT_TRUE(writer->insert(QStringLiteral("a"), payload(QStringLiteral("more")), 6));
        EXPECT_TRUE(reader->isBeingWritten());
        EXPECT_TRUE(reader->isBeingWritten());
        ASSERT_FALSE(reader->reopen());
        EXPECT_EQ(reader->rows(Cursor::beginning(), 12).value().size(), before);

        ASSERT_TRUE(writer->commit());
        EXPECT_FALSE(reader->isBeingWritten());
        ASSERT_FALSE(reader->reopen());
        EXPECT_EQ(reader->rows(Cursor::beginning(), 12).value().size(), before + 1);
    }
}

// The writer keeps only its newest rows: those it dropped before they were read are told of
// after the read that passes them, and rows that are there but never handed out are not.
TEST_F(ReaderTest, RowsDroppedBeforeTheyWereReadAreCounted) {
    auto writer = NotificationDatabaseWriter::open(path, nullptr, 10);
    ASSERT_TRUE(writer);
    for (int i = 1; i <= 30; ++i) {
        ASSERT_TRUE(writer->insert(QStringLiteral("a"), payload(QStringLiteral("n%1").arg(i)), i));
    }
    auto reader = open(options());
    ASSERT_TRUE(reader);
    auto first = reader->rows(Cursor::beginning(), 4).value();
    ASSERT_EQ(first.size(), 4);
    EXPECT_EQ(first.first().id, 21);
    EXPECT_EQ(reader->passedOver(), 20);
    EXPECT_EQ(reader->rows({0, 24}, 12).value().size(), 6);
    EXPECT_EQ(reader->passedOver(), 0);

    // 31 is there but never handed out (no payload); 32 went.
    sql(path, "INSERT INTO record (rec_id, app_id, data, delivered_date) "
              "VALUES (31, (SELECT min(app_id) FROM app), NULL, 31);"
              "INSERT INTO record (rec_id, app_id, data, delivered_date) "
              "SELECT 33, app_id, data, 33 FROM record WHERE rec_id = 30");
    ASSERT_FALSE(reader->reopen());
    const auto last = reader->rows({0, 30}, 12).value();
    ASSERT_EQ(last.size(), 1);
    EXPECT_EQ(last.first().id, 33);
    EXPECT_EQ(reader->passedOver(), 1);
    EXPECT_TRUE(reader->rows({0, 33}, 12).value().isEmpty());
    EXPECT_EQ(reader->passedOver(), 0);
}

namespace {

// A recorder of another process, as far as its locks go: it begins a transaction on the
// database, inserts a row of the first app and holds the transaction open until told to commit.
// SQLite only in the child, which starts before this process opens the database.
class WriterProcess {
public:
    WriterProcess(const QString& path, const QByteArray& payload) {
        int held[2];
        int go[2];
        if (::pipe2(held, O_CLOEXEC) != 0 || ::pipe2(go, O_CLOEXEC) != 0) {
            return;
        }
        child_ = ::fork();
        if (child_ == 0) {
            ::close(held[0]);
            ::close(go[1]);
            ::_exit(run(QFile::encodeName(path), payload, held[1], go[0]));
        }
        ::close(held[1]);
        ::close(go[0]);
        held_ = held[0];
        go_ = go[1];
    }
    ~WriterProcess() {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
        for (const int end : {held_, go_}) {
            if (end >= 0) {
                ::close(end);
            }
        }
    }
    WriterProcess(const WriterProcess&) = delete;
    WriterProcess& operator=(const WriterProcess&) = delete;

    // Waits (a generous minute at most) until the child's transaction holds the write lock.
    bool holds() const {
        pollfd ready{held_, POLLIN, 0};
        char byte = 0;
        return child_ > 0 && ::poll(&ready, 1, 60'000) == 1 && ::read(held_, &byte, 1) == 1 &&
               byte == 'h';
    }
    // Lets the child commit and waits until it has ended; whether the commit went through.
    bool commit() {
        ::close(go_);
        go_ = -1;
        int status = 0;
        const bool ended = ::waitpid(child_, &status, 0) == child_;
        child_ = -1;
        return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    static int run(const QByteArray& path, const QByteArray& payload, int held, int go) {
        sqlite3* db = nullptr;
        sqlite3_stmt* insert = nullptr;
        if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
            sqlite3_busy_timeout(db, 10'000) != SQLITE_OK ||
            sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(db,
                               "INSERT INTO record (app_id, data, delivered_date) "
                               "VALUES ((SELECT min(app_id) FROM app), ?1, 9)",
                               -1, &insert, nullptr) != SQLITE_OK ||
            sqlite3_bind_blob(insert, 1, payload.constData(), int(payload.size()), SQLITE_STATIC) !=
                SQLITE_OK ||
            sqlite3_step(insert) != SQLITE_DONE || ::write(held, "h", 1) != 1) {
            return 1;
        }
        char byte = 0;
        while (::read(go, &byte, 1) > 0) {
        }
        sqlite3_finalize(insert);
        const bool committed = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        return sqlite3_close(db) == SQLITE_OK && committed ? 0 : 1;
    }

    pid_t child_ = -1;
    int held_ = -1;
    int go_ = -1;
};

// Whether a lock on `byte` of the file behind `descriptor` stands in the way of a lock of
// `type`, and whose (the holder's process); asked of the open file description, which holds none.
std::optional<pid_t> lockHolder(int descriptor, off_t byte, short type) {
    struct flock question {};
    question.l_type = type;
    question.l_whence = SEEK_SET;
    question.l_start = byte;
    question.l_len = 1;
    if (::fcntl(descriptor, F_OFD_GETLK, &question) != 0 || question.l_type == F_UNLCK) {
        return std::nullopt;
    }
    return question.l_pid;
}

} // namespace

// A recorder of another process in the middle of a transaction is told of on every file system
// the database may lie on: in memory (the runtime folder), on a disk, and where the device stat(2)
// gives a file is not the one the kernel lists its locks under. Asking takes no lock and drops
// none of the locks SQLite holds for the reader's own connection.
TEST(NotificationDBReader, AWriterOfAnotherProcessIsToldOfOnEveryFileSystem) {
    SmallFileSystem memory("16m");
    QTemporaryDir disk(QCoreApplication::applicationDirPath() + QStringLiteral("/reader-XXXXXX"));
    StackedFileSystem stacked;
    const struct {
        const char* name;
        QString folder;
        const char* missing;
    } places[] = {
        {"a tmpfs", memory.isMounted() ? memory.path() : QString(), memory.error()},
        {"the build's file system", disk.path(), "no folder"},
        {"an overlay of two tmpfs", stacked.isMounted() ? stacked.path() : QString(),
         stacked.error()},
    };
    QStringList skipped;
    for (const auto& place : places) {
        SCOPED_TRACE(place.name);
        if (place.folder.isEmpty()) {
            skipped << QStringLiteral("%1 (%2)").arg(QString::fromUtf8(place.name),
                                                     QString::fromUtf8(place.missing));
            continue;
        }
        const QString path = place.folder + QStringLiteral("/Notifications/db");
        {
            auto writer = NotificationDatabaseWriter::open(path);
            ASSERT_TRUE(writer);
            ASSERT_TRUE(writer->insert(QStringLiteral("a"), payload(QStringLiteral("one")), 5));
        }
        WriterProcess other(path, payload(QStringLiteral("two")));
        ASSERT_TRUE(other.holds());
        // Opened before the reader and closed after it: closing a descriptor drops every lock
        // the process holds on the file.
        const int sharedMemory = ::open(
            QFile::encodeName(path + QStringLiteral("-shm")).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(sharedMemory, 0);
        {
            auto opened = NotificationDBReader::open(path);
            ASSERT_TRUE(opened);
            NotificationDBReader& reader = *opened.value();
            ASSERT_EQ(reader.mode(), Mode::direct);
            EXPECT_TRUE(reader.isBeingWritten());
            EXPECT_TRUE(reader.isBeingWritten());
            EXPECT_EQ(reader.rows(Cursor::beginning(), 12).value().size(), 1);

            ASSERT_TRUE(other.commit());
            EXPECT_FALSE(reader.isBeingWritten());
            ASSERT_FALSE(reader.reopen());
            EXPECT_EQ(reader.rows(Cursor::beginning(), 12).value().size(), 2);
            // What is left is the reader's connection's hold on the shared memory (SQLite's
            // lock byte after the log's eight), which no question dropped.
            EXPECT_EQ(lockHolder(sharedMemory, 128, F_WRLCK), ::getpid());
        }
        EXPECT_EQ(lockHolder(sharedMemory, 128, F_WRLCK), std::nullopt);
        ::close(sharedMemory);
    }
    if (!skipped.isEmpty()) {
        GTEST_SKIP() << "not mounted here: " << skipped.join(QStringLiteral(", ")).toStdString();
    }
}

TEST(NotificationDatabaseWriter, PrivateFilesNewestRowsAndRisingDates) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Notifications/db"));
    auto writer = NotificationDatabaseWriter::open(path, nullptr, 5);
    ASSERT_TRUE(writer);
    for (int i = 0; i < 8; ++i) {
        // A clock set back: the dates still rise.
        ASSERT_TRUE(
            writer->insert(QStringLiteral("a%1").arg(i), payload("x"), i == 4 ? 1 : 10 + i));
    }
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path).path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        ASSERT_EQ(::stat(QFile::encodeName(path + suffix).constData(), &info), 0) << suffix;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << suffix;
    }
    auto reader = NotificationDBReader::open(path);
    ASSERT_TRUE(reader);
    const auto rows = reader.value()->rows(Cursor::beginning(), 100).value();
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows.front().appIdentifier, QStringLiteral("a3"));
    EXPECT_DOUBLE_EQ(rows[1].deliveredAt, 13); // the set-back row keeps the latest date
    for (qsizetype i = 1; i < rows.size(); ++i) {
        EXPECT_LE(rows[i - 1].deliveredAt, rows[i].deliveredAt);
    }
}

// A database with a page size no database has, or cut off in the middle of a page: opening or
// reading gives a failure to report, never a crash or rows made up from the damage, and no copy
// is left behind.
TEST_F(ReaderTest, DamagedFilesGiveFailures) {
    const auto build = [&] {
        QFile::remove(path);
        QFile::remove(path + "-wal");
        QFile::remove(path + "-shm");
        auto writer = NotificationDatabaseWriter::open(path);
        ASSERT_TRUE(writer);
        for (int i = 0; i < 200; ++i) {
            writer->insert(QStringLiteral("a"), payload(QStringLiteral("row %1").arg(i)), i + 1);
        }
        sqlite3_wal_checkpoint_v2(writer->handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                  nullptr);
    };
    const struct {
        const char* name;
        std::function<void(QFile&)> damage;
    } cases[] = {
        {"page size 3",
         [](QFile& file) {
             file.seek(16);
             file.write(QByteArray("\x00\x03", 2));
         }},
        {"page size 65535",
         [](QFile& file) {
             file.seek(16);
             file.write(QByteArray("\xff\xff", 2));
         }},
        {"cut in the middle of a page", [](QFile& file) { file.resize(file.size() - 1000); }},
        {"cut inside the header", [](QFile& file) { file.resize(60); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            c.damage(file);
        }
        auto opened = NotificationDBReader::open(path, options());
        if (opened) {
            auto rows = opened.value()->rows(Cursor::beginning(), 500);
            if (rows) {
                // Whatever still decodes is what was written (bytes past the cut read as
                // zeros, which no payload survives).
                for (const auto& row : rows.value()) {
                    if (const auto note = NotificationPayload::parse(row.payload, {}, {}, 0, {})) {
                        EXPECT_EQ(note->title, QStringLiteral("row %1").arg(row.id - 1));
                    }
                }
            } else {
                EXPECT_EQ(rows.failure().kind, Failure::Kind::sqlite);
            }
        } else {
            EXPECT_EQ(opened.failure().kind, Failure::Kind::sqlite);
        }
        opened = Failure::missing();
        EXPECT_TRUE(copies().isEmpty());
    }
}

namespace {

// The big-endian number of `bytes` bytes at `at`.
quint32 bigEndian(const QByteArray& data, qsizetype at, int bytes) {
    quint32 value = 0;
    for (int i = 0; i < bytes; ++i) {
        value = (value << 8) | quint8(data[at + i]);
    }
    return value;
}

// Reads the varint at `at`; its value, and `at` moved past it.
qint64 varint(const QByteArray& data, qsizetype& at) {
    qint64 value = 0;
    for (int i = 0; i < 9; ++i) {
        const quint8 byte = quint8(data[at++]);
        if (i == 8) {
            return (value << 8) | byte;
        }
        value = (value << 7) | (byte & 0x7f);
        if (!(byte & 0x80)) {
            break;
        }
    }
    return value;
}

} // namespace

// A damaged table page holding one rowid twice (the cell of row 4 says 3): the table hands out
// 3 3 5 6, and the page would list that row twice. Each id is handed out once, in order.
TEST_F(ReaderTest, ARowIdThatADamagedPageHoldsTwiceIsHandedOutOnce) {
    QDir().mkpath(QFileInfo(path).path());
    sql(path, "PRAGMA journal_mode=DELETE;"
              "CREATE TABLE app (app_id INTEGER PRIMARY KEY, identifier TEXT UNIQUE);"
              "CREATE TABLE record (rec_id INTEGER PRIMARY KEY, app_id INTEGER, data BLOB, "
              "delivered_date REAL);"
              "INSERT INTO app VALUES (1, 'org.example.A');");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        for (int id = 1; id <= 6; ++id) {
            sqlite3_stmt* insert = nullptr;
            sqlite3_prepare_v2(db, "INSERT INTO record VALUES (?1, 1, ?2, ?1)", -1, &insert,
                               nullptr);
            const QByteArray bytes = payload(QStringLiteral("row %1").arg(id));
            sqlite3_bind_int(insert, 1, id);
            sqlite3_bind_blob(insert, 2, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
            EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
            sqlite3_finalize(insert);
        }
        sqlite3_stmt* root = nullptr;
        sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE name = 'record'", -1,
                           &root, nullptr);
        ASSERT_EQ(sqlite3_step(root), SQLITE_ROW);
        const int page = sqlite3_column_int(root, 0);
        sqlite3_finalize(root);
        sqlite3_close(db);

        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        QByteArray data = file.readAll();
        const quint32 pageSize = bigEndian(data, 16, 2);
        const qsizetype start = qsizetype(page - 1) * pageSize;
        ASSERT_EQ(quint8(data[start]), 0x0d) << "the six rows fit in one leaf page";
        const int cells = int(bigEndian(data, start + 3, 2));
        ASSERT_EQ(cells, 6);
        bool patched = false;
        for (int cell = 0; cell < cells; ++cell) {
            qsizetype at = start + bigEndian(data, start + 8 + 2 * cell, 2);
            varint(data, at); // the payload's size
            const qsizetype rowidAt = at;
            if (varint(data, at) == 4) {
                data[rowidAt] = 3;
                patched = true;
            }
        }
        ASSERT_TRUE(patched);
        file.seek(0);
        ASSERT_EQ(file.write(data), data.size());
    }

    auto reader = open(options());
    ASSERT_TRUE(reader);
    auto rows = reader->rows(Cursor{0, 2}, 10);
    ASSERT_TRUE(rows) << rows.failure().description().toStdString();
    QList<qint64> ids;
    for (const auto& row : rows.value()) {
        ids << row.id;
    }
    EXPECT_EQ(ids, (QList<qint64>{3, 5, 6}));
}

// The database removed under a writer and a reader, the file alone or its whole folder: the next
// row goes into a database made anew (not into the removed file, which nobody can open), and
// the reader follows it to the new file, whose ids start again; also when it looks in between,
// while the new file has no tables yet.
TEST(NotificationDatabaseWriter, ARemovedDatabaseIsMadeAnewAndTheReaderFollows) {
    const struct {
        const char* name;
        std::function<bool(const QString& path)> remove;
        bool lookBetween = false;
    } cases[] = {
        {"the file",
         [](const QString& path) {
             bool removed = QFile::remove(path);
             QFile::remove(path + QStringLiteral("-wal"));
             QFile::remove(path + QStringLiteral("-shm"));
             return removed;
         }},
        {"the folder",
         [](const QString& path) { return QDir(QFileInfo(path).path()).removeRecursively(); }},
        {"the file, the reader looking before the new one has its tables",
         [](const QString& path) {
             bool removed = QFile::remove(path);
             QFile::remove(path + QStringLiteral("-wal"));
             QFile::remove(path + QStringLiteral("-shm"));
             // As the writer's open leaves it for a moment: made, still empty.
             QFile made(path);
             return removed && made.open(QIODevice::WriteOnly);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("Notifications/db"));
        auto writer = NotificationDatabaseWriter::open(path);
        ASSERT_TRUE(writer);
        for (int i = 1; i <= 3; ++i) {
            ASSERT_TRUE(writer->insert(QStringLiteral("a"), payload(QStringLiteral("old")), i));
        }
        auto opened = NotificationDBReader::open(path);
        ASSERT_TRUE(opened);
        NotificationDBReader& reader = *opened.value();
        ASSERT_EQ(reader.rows(Cursor::beginning(), 10).value().size(), 3);
        const QString before = reader.fileIdentity();

        ASSERT_TRUE(c.remove(path));
        if (c.lookBetween) {
            if (!reader.reopen()) {
                EXPECT_FALSE(reader.rows(Cursor::beginning(), 10));
            }
        }
        ASSERT_TRUE(writer->begin());
        ASSERT_TRUE(writer->insert(QStringLiteral("a"), payload(QStringLiteral("new")), 4));
        ASSERT_TRUE(writer->commit()) << writer->failure();
        ASSERT_TRUE(QFileInfo::exists(path)) << "the row went into the removed file";
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path).path()).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);

        EXPECT_FALSE(reader.reopen().has_value());
        EXPECT_NE(reader.fileIdentity(), before);
        const auto rows = reader.rows(Cursor::beginning(), 10);
        ASSERT_TRUE(rows);
        ASSERT_EQ(rows.value().size(), 1);
        EXPECT_EQ(rows.value().first().payload, payload(QStringLiteral("new")));
    }
}
