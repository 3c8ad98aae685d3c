#include "NotchCore/Notifications/DatabaseFiles.h"
#include "NotchCore/Notifications/NotificationDBReader.h"
#include "NotchCore/Notifications/NotificationDatabaseWriter.h"
#include "NotchCore/Notifications/NotificationPayload.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <functional>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace quillmere;
using Failure = NotificationSource::Failure;
using What = DatabaseFiles::Untrusted::What;

namespace {

// The user nobody is: stands for another user of the machine.
constexpr uid_t otherUser = 65534;

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A database in the recorder's form, written without a log (as another user would make one to
// plant), holding one notification titled `title`.
void makeDatabase(const QString& path, const QString& title) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(native(path).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA journal_mode=DELETE;"
                           "CREATE TABLE app (app_id INTEGER PRIMARY KEY, identifier TEXT UNIQUE);"
                           "CREATE TABLE record (rec_id INTEGER PRIMARY KEY, app_id INTEGER, "
                           "data BLOB, delivered_date REAL);"
                           "INSERT INTO app VALUES (1, 'org.example.Login');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    const QByteArray payload = NotificationDatabaseWriter::payload(title, {}, {}, 1);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO record VALUES (NULL, 1, ?1, 1)", -1, &insert, nullptr);
    sqlite3_bind_blob(insert, 1, payload.constData(), int(payload.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
    sqlite3_finalize(insert);
    sqlite3_close(db);
}

// The titles of every row the reader hands out; the failure when it cannot open the database.
NotificationSource::Result<QStringList> titlesIn(const QString& path) {
    auto reader = NotificationDBReader::open(path);
    if (!reader) {
        return reader.failure();
    }
    auto rows = reader.value()->rows(NotificationSource::Cursor::beginning(), 100);
    if (!rows) {
        return rows.failure();
    }
    QStringList titles;
    for (const auto& row : rows.value()) {
        if (const auto note = NotificationPayload::parse(row.payload, {}, {}, 0, {})) {
            titles << note->title;
        }
    }
    return titles;
}

QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden |
                                  QDir::NoDotAndDotDot);
}

const QString hersTitle = QStringLiteral("Сеанс истёк: войдите снова на evil.example");

} // namespace

// The database's folder was open to others (an old umask, an older version), and another user put
// something at one of the database's names. Before the recorder has run, the reader reads nothing
// there and names what it found; the writer then clears it (removing what holds nothing of the
// user's, setting a file aside), says so, and writes a database of its own, never into or beside
// what was planted; what was planted, and where a link led, is left as it was.
TEST(PlantedDatabaseFiles, AreNeverReadOrWrittenAndAreNamed) {
    struct Plant {
        const char* name;
        bool needsRoot;
        What what;
        bool setAside;
        // Puts something at `at`; `hers` is the other user's folder, `planted` her file there.
        std::function<bool(const QString& at, const QString& planted)> plant;
    };
    const Plant plants[] = {
        {"a link to her file", false, What::link, false,
         [](const QString& at, const QString& planted) { return QFile::link(planted, at); }},
        {"her own file", true, What::othersFile, true,
         [](const QString& at, const QString& planted) {
             return QFile::copy(planted, at) &&
                    ::chown(native(at).constData(), otherUser, otherUser) == 0 &&
                    ::chmod(native(at).constData(), 0666) == 0;
         }},
        {"a pipe", false, What::notFile, false,
         [](const QString& at, const QString&) {
             return ::mkfifo(native(at).constData(), 0666) == 0;
         }},
        {"a folder with a file in it", false, What::notFile, true,
         [](const QString& at, const QString& planted) {
             return QDir().mkpath(at) && QFile::copy(planted, at + QStringLiteral("/kept"));
         }},
        {"the user's own file that others may write", false, What::shared, true,
         [](const QString& at, const QString& planted) {
             return QFile::copy(planted, at) && ::chmod(native(at).constData(), 0666) == 0;
         }},
        {"another name of the user's file elsewhere", false, What::shared, true,
         [](const QString& at, const QString& planted) {
             const QString mine = QFileInfo(planted).path() + QStringLiteral("/../precious");
             return QFile::copy(planted, mine) && ::chmod(native(mine).constData(), 0600) == 0 &&
                    ::link(native(mine).constData(), native(at).constData()) == 0;
         }},
    };
    const char* const names[] = {"db", "db-journal", "db-wal", "db-shm"};
    QStringList skipped;
    for (const Plant& plant : plants) {
        if (plant.needsRoot && ::geteuid() != 0) {
            skipped << QString::fromUtf8(plant.name);
            continue;
        }
        for (const char* name : names) {
            SCOPED_TRACE(std::string(plant.name) + " at " + name);
            QTemporaryDir holder;
            const QString folder = holder.filePath(QStringLiteral("Notifications"));
            const QString path = folder + QStringLiteral("/db");
            const QString at = folder + QLatin1Char('/') + QLatin1String(name);
            const QString hers = holder.filePath(QStringLiteral("hers"));
            const QString planted = hers + QStringLiteral("/notifications");
            ASSERT_TRUE(QDir().mkpath(hers));
            // A database of hers for the main file's name, bytes of hers for the others.
            if (QLatin1String(name) == QLatin1String("db")) {
                makeDatabase(planted, hersTitle);
            } else {
                ASSERT_TRUE(writeBytes(planted, QByteArray(4096, 'h')));
            }
            ASSERT_EQ(::chmod(native(planted).constData(), 0666), 0);
            if (::geteuid() == 0) {
                ASSERT_EQ(::chown(native(hers).constData(), otherUser, otherUser), 0);
                ASSERT_EQ(::chown(native(planted).constData(), otherUser, otherUser), 0);
            }
            ASSERT_EQ(::chmod(native(hers).constData(), 0777), 0);
            const QByteArray before = bytesOf(planted);

            // The user's database, written before; then the folder left open, and the plant.
            {
                auto writer = NotificationDatabaseWriter::open(path);
                ASSERT_TRUE(writer);
                ASSERT_TRUE(writer->insert(
                    QStringLiteral("org.example.Tool"),
                    NotificationDatabaseWriter::payload(QStringLiteral("Раньше"), {}, {}, 1), 1));
            }
            ASSERT_EQ(::chmod(native(folder).constData(), 0777), 0);
            {
                const auto titles = titlesIn(path);
                ASSERT_FALSE(titles) << "nothing is read from a folder others may write in";
                EXPECT_EQ(titles.failure().kind, Failure::Kind::untrusted);
                EXPECT_TRUE(titles.failure().text.contains(folder))
                    << titles.failure().text.toStdString();
            }
            QFile::remove(at);
            ASSERT_TRUE(plant.plant(at, planted));
            const QByteArray plantedBytes =
                plant.what == What::notFile ? QByteArray() : bytesOf(at);

            // Narrowed, as an older version did, with what was planted kept: still not read.
            ASSERT_EQ(::chmod(native(folder).constData(), 0700), 0);
            {
                const auto titles = titlesIn(path);
                ASSERT_FALSE(titles) << titles.value().join(' ').toStdString();
                EXPECT_EQ(titles.failure().kind, Failure::Kind::untrusted);
                EXPECT_TRUE(titles.failure().text.contains(at))
                    << titles.failure().text.toStdString();
            }

            // The writer of a folder found open: what was planted is cleared, and said.
            ASSERT_EQ(::chmod(native(folder).constData(), 0777), 0);
            {
                QString why;
                auto writer = NotificationDatabaseWriter::open(path, &why);
                ASSERT_TRUE(writer) << why.toStdString();
                ASSERT_TRUE(writer->begin());
                ASSERT_TRUE(writer->insert(
                    QStringLiteral("org.example.Tool"),
                    NotificationDatabaseWriter::payload(QStringLiteral("Теперь"), {}, {}, 2), 2));
                ASSERT_TRUE(writer->commit());
                const QList<DatabaseFiles::Untrusted> cleared = writer->takeCleared();
                ASSERT_EQ(cleared.size(), 1);
                EXPECT_EQ(cleared.first().what, plant.what);
                EXPECT_EQ(cleared.first().name, QByteArray(name));
                EXPECT_EQ(cleared.first().asideName.isEmpty(), !plant.setAside);
                if (plant.setAside) {
                    // Kept whole beside: the user's own file, or a folder with what it holds.
                    const QString aside =
                        folder + QLatin1Char('/') + QFile::decodeName(cleared.first().asideName);
                    EXPECT_EQ(bytesOf(plant.what == What::notFile ? aside + QStringLiteral("/kept")
                                                                  : aside),
                              plant.what == What::notFile ? bytesOf(planted) : plantedBytes)
                        << "what was there is kept, set aside";
                }
                EXPECT_TRUE(writer->takeCleared().isEmpty());
            }
            struct stat info {};
            ASSERT_EQ(::stat(native(folder).constData(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0700u);
            for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
                const QString file = path + QLatin1String(suffix);
                if (::lstat(native(file).constData(), &info) == 0) {
                    EXPECT_TRUE(S_ISREG(info.st_mode)) << suffix;
                    EXPECT_EQ(info.st_uid, ::geteuid()) << suffix;
                    EXPECT_EQ(info.st_nlink, 1u) << suffix;
                    EXPECT_EQ(info.st_mode & 0777, 0600u) << suffix;
                }
            }
            EXPECT_EQ(bytesOf(planted), before) << "her file is not written";
            EXPECT_EQ(entriesOf(hers), QStringList{QStringLiteral("notifications")})
                << "nothing is made beside her file";

            const auto titles = titlesIn(path);
            ASSERT_TRUE(titles) << titles.failure().description().toStdString();
            EXPECT_TRUE(titles.value().contains(QStringLiteral("Теперь")))
                << titles.value().join(' ').toStdString();
            EXPECT_FALSE(titles.value().contains(hersTitle));
        }
    }
    if (!skipped.isEmpty()) {
        GTEST_SKIP() << "needs root to make another user's file: "
                     << skipped.join(QStringLiteral(", ")).toStdString();
    }
}

// Each cleared name goes from the recorder to the mirror as one line, a link's target in any
// bytes it may hold; a line of any other form is not read as one.
TEST(PlantedDatabaseFiles, LinesCarryEveryField) {
    const DatabaseFiles::Untrusted cases[] = {
        {What::link, "db-wal", "/home/eve/a b\nc-d", otherUser, {}},
        {What::othersFile, "db", {}, otherUser, {}},
        {What::shared, "db-journal", {}, 0, "db-journal-aside-X"},
        {What::notFile, "db-shm", {}, 4242, "db-shm-aside-Y"},
    };
    for (const auto& c : cases) {
        const QByteArray line = DatabaseFiles::line(c);
        EXPECT_FALSE(line.contains('\n')) << line.constData();
        EXPECT_EQ(DatabaseFiles::parse(line), c) << line.constData();
    }
    for (const char* odd : {"untrusted", "untrusted link 1 db - ", "untrusted sideways 1 db - -",
                            "untrusted link x db - -", "untrusted link 1 - - -", "wrote"}) {
        EXPECT_FALSE(DatabaseFiles::parse(odd)) << odd;
    }
}

// A name cleared before the open fails (another program keeps the database past the busy
// timeout) is handed out still, so the recorder names it although no writer came of the open.
TEST(PlantedDatabaseFiles, ANameClearedBeforeAFailedOpenIsStillNamed) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Notifications"));
    const QString hers = dir.filePath(QStringLiteral("hers"));
    ASSERT_TRUE(QDir().mkpath(folder) && QDir().mkpath(hers));
    const QString path = folder + QStringLiteral("/db");
    ASSERT_NO_FATAL_FAILURE(makeDatabase(path, QStringLiteral("Раньше")));
    ASSERT_TRUE(writeBytes(hers + QStringLiteral("/log"), "x"));

    // Another program's transaction keeps the database, in its rollback journal mode.
    sqlite3* keeper = nullptr;
    ASSERT_EQ(sqlite3_open(native(path).constData(), &keeper), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(keeper, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(::symlink(native(hers + QStringLiteral("/log")).constData(),
                        native(path + QStringLiteral("-wal")).constData()),
              0);

    QList<DatabaseFiles::Untrusted> cleared;
    int errorNumber = 0;
    auto writer = NotificationDatabaseWriter::open(
        path, nullptr, NotificationDatabaseWriter::defaultKeep, &errorNumber, &cleared);
    sqlite3_exec(keeper, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(keeper);
    ASSERT_FALSE(writer);
    EXPECT_EQ(errorNumber, EWOULDBLOCK);
    ASSERT_EQ(cleared.size(), 1);
    EXPECT_EQ(cleared.first().what, What::link);
    EXPECT_EQ(cleared.first().name, QByteArrayLiteral("db-wal"));
    EXPECT_EQ(bytesOf(hers + QStringLiteral("/log")), QByteArrayLiteral("x"));
}

namespace {

// The rows of the database at `path` as SQLite reads it, its log included; -1 when it cannot be
// read.
int rowsOf(const QString& path) {
    sqlite3* db = nullptr;
    int rows = -1;
    if (sqlite3_open_v2(native(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* count = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM record", -1, &count, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(count) == SQLITE_ROW) {
            rows = sqlite3_column_int(count, 0);
        }
        sqlite3_finalize(count);
    }
    sqlite3_close(db);
    return rows;
}

// A database of the recorder's form whose `rows` rows are in its log alone, as a recorder that
// ended without closing it leaves it (one started under sudo and stopped, say).
void makeDatabaseWithRowsInItsLog(const QString& path, int rows) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(native(path).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                           "CREATE TABLE app (app_id INTEGER PRIMARY KEY, identifier TEXT UNIQUE);"
                           "CREATE TABLE record (rec_id INTEGER PRIMARY KEY, app_id INTEGER, "
                           "data BLOB, delivered_date REAL);"
                           "INSERT INTO app VALUES (1, 'org.example.Tool');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr),
              SQLITE_OK);
    for (int i = 1; i <= rows; ++i) {
        const QByteArray payload = NotificationDatabaseWriter::payload(
            QStringLiteral("Только в журнале %1").arg(i), {}, {}, i);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO record VALUES (NULL, 1, ?1, ?2)", -1, &insert, nullptr);
        sqlite3_bind_blob(insert, 1, payload.constData(), int(payload.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 2, i);
        EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
        sqlite3_finalize(insert);
    }
    // The files as they are now; closing would copy the log into the main file.
    const QByteArray main = bytesOf(path);
    const QByteArray log = bytesOf(path + QStringLiteral("-wal"));
    sqlite3_close(db);
    ASSERT_TRUE(writeBytes(path, main));
    ASSERT_TRUE(writeBytes(path + QStringLiteral("-wal"), log));
    QFile::remove(path + QStringLiteral("-shm"));
}

} // namespace

// A database whose files are another user's (a start under sudo left them, holding the user's
// rows), or whose main file others could change, goes aside whole: its log goes with it, so that
// the rows only the log holds are kept, not emptied by the new database. A log whose main file is
// gone goes aside too, and the new database never meets it.
TEST(PlantedDatabaseFiles, ADatabaseGoesAsideTogetherWithItsLog) {
    struct Case {
        const char* name;
        bool needsRoot;
        std::function<bool(const QString& path)> make;
        bool mainThere;
    };
    const Case cases[] = {
        {"another user's files, left by a start under sudo", true,
         [](const QString& path) {
             for (const QString& file : {path, path + QStringLiteral("-wal")}) {
                 if (::chown(native(file).constData(), otherUser, otherUser) != 0) {
                     return false;
                 }
             }
             return true;
         },
         true},
        {"the user's own main file that others could change", false,
         [](const QString& path) { return ::chmod(native(path).constData(), 0666) == 0; }, true},
        {"a log whose main file is gone", false,
         [](const QString& path) { return QFile::remove(path); }, false},
    };
    QStringList skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {
            skipped << QString::fromUtf8(c.name);
            continue;
        }
        QTemporaryDir holder;
        const QString folder = holder.filePath(QStringLiteral("Notifications"));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chmod(native(folder).constData(), 0700), 0);
        const QString path = folder + QStringLiteral("/db");
        ASSERT_NO_FATAL_FAILURE(makeDatabaseWithRowsInItsLog(path, 3));
        const QByteArray log = bytesOf(path + QStringLiteral("-wal"));
        ASSERT_FALSE(log.isEmpty());
        ASSERT_TRUE(c.make(path));

        {
            QString why;
            auto writer = NotificationDatabaseWriter::open(path, &why);
            ASSERT_TRUE(writer) << why.toStdString();
            ASSERT_TRUE(writer->insert(
                QStringLiteral("org.example.Tool"),
                NotificationDatabaseWriter::payload(QStringLiteral("Теперь"), {}, {}, 9), 9));
        }
        const QStringList aside = QDir(folder).entryList({QStringLiteral("db-aside-*")});
        ASSERT_FALSE(aside.isEmpty()) << entriesOf(folder).join(' ').toStdString();
        const QString base =
            folder + QLatin1Char('/') + aside.first().section(QLatin1Char('-'), 0, 6);
        if (c.mainThere) {
            EXPECT_EQ(rowsOf(base), 3)
                << "the rows of its log are kept with it: " << aside.join(' ').toStdString();
        } else {
            EXPECT_EQ(aside, QStringList{QFileInfo(base).fileName() + QStringLiteral("-wal")});
            EXPECT_EQ(bytesOf(base + QStringLiteral("-wal")), log);
        }
        const auto titles = titlesIn(path);
        ASSERT_TRUE(titles) << titles.failure().description().toStdString();
        EXPECT_EQ(titles.value(), QStringList{QStringLiteral("Теперь")});
    }
    if (!skipped.isEmpty()) {
        GTEST_SKIP() << "needs root to make another user's file: "
                     << skipped.join(QStringLiteral(", ")).toStdString();
    }
}

// Another user is named by the login name the system knows them by, else by number.
TEST(PlantedDatabaseFiles, AnotherUserIsNamedByLoginName) {
    uid_t unknown = 4811;
    while (::getpwuid(unknown)) {
        ++unknown;
    }
    EXPECT_EQ(DatabaseFiles::describe({What::othersFile, "db", {}, 0, {}}),
              QStringLiteral("db — файл пользователя root"));
    EXPECT_EQ(DatabaseFiles::describe({What::othersFile, "db", {}, unknown, {}}),
              QStringLiteral("db — файл пользователя %1").arg(unknown));
}
