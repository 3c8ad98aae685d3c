// The service on databases of the tests' own making, read through the real reader.
#include "CategoryLog.h"
#include "FakeScheduler.h"
#include "ManualClock.h"
#include "NotchCore/Notifications/NotificationDBReader.h"
#include "NotchCore/Notifications/NotificationDatabaseWriter.h"
#include "NotchCore/Notifications/NotificationFeed.h"
#include "NotchCore/Notifications/NotificationService.h"
#include "NotchCore/Support/FileProblem.h"
#include "NotchCore/Support/MemoryDefaultsStore.h"
#include "SmallFileSystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

using namespace quillmere;
using namespace quillmere::test;
using Source = NotificationSource;
using State = NotificationService::State;

namespace {

// The worker's job and its result, both at once.
void databaseJobsAtOnce(std::function<void()> work, std::function<void()> done) {
    work();
    done();
}

// A binary property list of 55 bytes, {"t\0": "xyz"}, whose key is a UTF-16 string holding a NUL:
// the parser aborts when asked for that key.
const QByteArray nulKeyPayload("bplist00"
                               "\xD1\x01\x02"
                               "\x62\x00t\x00\x00"
                               "\x53xyz"
                               "\x08\x0B\x10"
                               "\x00\x00\x00\x00\x00\x00\x01\x01"
                               "\x00\x00\x00\x00\x00\x00\x00\x03"
                               "\x00\x00\x00\x00\x00\x00\x00\x00"
                               "\x00\x00\x00\x00\x00\x00\x00\x14",
                               55);

// The reader on a database of the test's own making, its copies in the test's folder.
NotificationService::Opener readerIn(const QString& temporary) {
    return [temporary](const QString& path) -> Source::Result<std::unique_ptr<Source>> {
        NotificationDBReader::Options options;
        options.temporaryFolder = temporary;
        auto opened = NotificationDBReader::open(path, std::move(options));
        if (!opened) {
            return opened.failure();
        }
        return std::unique_ptr<Source>(std::move(opened.value()));
    };
}

// A database the test writes rows into and the service reading it, both in the test's folder.
struct WrittenDatabase {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Notifications/db"));
    const std::unique_ptr<NotificationDatabaseWriter> writer =
        NotificationDatabaseWriter::open(path);
    ManualClock clock{1000};
    FakeScheduler scheduler{clock};
    MemoryDefaultsStore defaults;
    NotificationService service{path,
                                {clock, scheduler, defaults, readerIn(folder.path()),
                                 [](const QString&) { return std::optional<QString>(); },
                                 QStringLiteral("com.orvak.notch"), databaseJobsAtOnce}};
};

} // namespace

// A row whose payload would abort the parser is passed over; the rows after it arrive.
TEST(NotificationServiceDatabase, ARowThatWouldAbortTheParserIsPassedOver) {
    WrittenDatabase database;
    ASSERT_TRUE(database.writer);
    QStringList titles;
    database.service.onNotification = [&titles](const NotchNotification& note) {
        titles << note.title;
    };
    database.service.start();
    ASSERT_EQ(database.service.state(), State::running());

    ASSERT_EQ(nulKeyPayload.size(), 55);
    ASSERT_TRUE(database.writer->insert(QStringLiteral("org.example.Odd"), nulKeyPayload, 10));
    ASSERT_TRUE(database.writer->insert(
        QStringLiteral("org.example.Tool"),
        NotificationDatabaseWriter::payload(QStringLiteral("after"), {}, {}, 11), 11));
    database.scheduler.advance(NotificationService::interval);
    EXPECT_EQ(titles, QStringList{QStringLiteral("after")});
    EXPECT_EQ(database.service.state(), State::running());
}

// A database an older recorder wrote, whose identities name the server's unique name alone,
// reads on once this recorder's rows join it: the same server id on the same name is another
// notification when the bus is named too, and each keeps the identity it was stored with.
TEST(NotificationServiceDatabase, RowsOfAnOlderRecorderReadBesideTodaysRows) {
    WrittenDatabase database;
    ASSERT_TRUE(database.writer);
    QList<NotchNotification> received;
    database.service.onNotification = [&received](const NotchNotification& note) {
        received << note;
    };
    database.service.start();
    ASSERT_EQ(database.service.state(), State::running());

    const auto row = [](const char* title, const char* identity, Date date) {
        return NotificationDatabaseWriter::payload(QString::fromUtf8(title), {},
                                                   QString::fromUtf8(identity), date);
    };
    ASSERT_TRUE(database.writer->insert(QStringLiteral("org.example.Mail"),
                                        row("stored before", "3@:1.0", 10), 10));
    ASSERT_TRUE(database.writer->insert(
        QStringLiteral("org.example.Mail"),
        row("stored now", "3@:1.0@0e4f4cd8a1b2c3d4e5f60718293a4b5c", 11), 11));
    database.scheduler.advance(NotificationService::interval);
    QList<NotchNotification> feed;
    for (const NotchNotification& note : received) {
        feed = NotificationFeed::inserting(note, feed, NotificationFeed::limit);
    }
    ASSERT_EQ(feed.size(), 2);
    EXPECT_EQ(feed[1].title, QStringLiteral("stored before"));
    EXPECT_EQ(feed[1].id, QStringLiteral("org.example.Mail/3@:1.0"));
    EXPECT_EQ(feed[0].title, QStringLiteral("stored now"));
    EXPECT_EQ(feed[0].id,
              QStringLiteral("org.example.Mail/3@:1.0@0e4f4cd8a1b2c3d4e5f60718293a4b5c"));
}

// A database that another program keeps locked is copied to be read, unless it is larger than a
// copy may be: then the service says so, once, without a byte copied, and reads it in place as
// soon as the lock goes. The decision is made on the worker: start() returns before it.
TEST(NotificationServiceDatabase, ALockedDatabaseTooLargeToCopyIsNotCopied) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("db"));
    const QString temporary = folder.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(temporary));
    sqlite3* owner = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &owner), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(owner,
                           "CREATE TABLE app (app_id INTEGER PRIMARY KEY, identifier TEXT);"
                           "CREATE TABLE record (rec_id INTEGER PRIMARY KEY, app_id INTEGER, "
                           "data BLOB, delivered_date REAL);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Sparse: the file takes no room, but a copy would write every byte.
    ASSERT_TRUE(QFile::resize(path, NotificationDBReader::maxCopyBytes + 1));
    // Held exclusively, as a writer in the middle of a long transaction does.
    ASSERT_EQ(sqlite3_exec(owner, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);

    ManualClock clock{1000};
    FakeScheduler scheduler{clock};
    MemoryDefaultsStore defaults;
    CategoryLog log("com.orvak.notch.notifications");
    NotificationService service(path, {clock, scheduler, defaults, readerIn(temporary),
                                       [](const QString&) { return std::optional<QString>(); }});
    QList<State> states;
    service.onStateChange = [&states](const State& state) { states << state; };
    service.start();
    EXPECT_EQ(service.state(), State::idle()) << "decided on the main thread";
    constexpr int deadlineMs = 30000;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.isBusy(); }, deadlineMs));
    const State tooLarge = State::unavailable(
        QStringLiteral("база уведомлений занята, а для копии она слишком велика (больше 64 МБ)"));
    EXPECT_EQ(service.state(), tooLarge);
    EXPECT_TRUE(QDir(temporary).isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("копировать её не будем")), 1);

    // The retry finds the same: nothing new is said.
    scheduler.advance(NotificationService::retryInterval + NotificationService::interval);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.isBusy(); }, deadlineMs));
    EXPECT_EQ(service.state(), tooLarge);
    EXPECT_EQ(log.count(QStringLiteral("копировать её не будем")), 1);
    EXPECT_EQ(states, QList<State>{tooLarge});

    // The lock goes: read in place.
    ASSERT_EQ(sqlite3_exec(owner, "COMMIT; PRAGMA locking_mode=NORMAL; SELECT 1 FROM app;", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(owner);
    scheduler.advance(NotificationService::retryInterval + NotificationService::interval);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.isBusy(); }, deadlineMs));
    EXPECT_EQ(service.state(), State::running());
    EXPECT_TRUE(QDir(temporary).isEmpty());
}

// The runtime folder is full when the recorder first makes the database: its file is made (empty,
// or with its first page where a little room was left), but not its tables. The service's log
// names the full disk, not a database of a foreign format, and the database is read once room
// comes back and the recorder has made it.
TEST(NotificationServiceDatabase, ADatabaseAFullDiskLeftWithoutTablesIsSaidToBeSo) {
    for (const int pagesLeft : {0, 4}) {
        SCOPED_TRACE(pagesLeft);
        const SmallFileSystem disk("256k");
        if (!disk.isMounted()) {
            GTEST_SKIP() << "needs to mount a small file system: " << disk.error();
        }
        const QTemporaryDir copies;
        const QString path = disk.path() + QStringLiteral("/Notifications/db");
        ASSERT_TRUE(NotificationDatabaseWriter::ensureFolder(QFileInfo(path).path()));
        // Every block taken by one file, then as many pages given back.
        const QString filler = disk.path() + QStringLiteral("/filler");
        {
            QFile file(filler);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            const QByteArray page(4096, 'x');
            while (file.write(page) == page.size()) {
            }
            ASSERT_TRUE(file.resize(QFileInfo(filler).size() - qint64(pagesLeft) * page.size()));
        }
        int refusal = 0;
        ASSERT_FALSE(NotificationDatabaseWriter::open(
            path, nullptr, NotificationDatabaseWriter::defaultKeep, &refusal));
        ASSERT_EQ(refusal, ENOSPC);
        ASSERT_TRUE(QFileInfo::exists(path)) << "the file is made, its tables are not";

        ManualClock clock{1000};
        FakeScheduler scheduler{clock};
        MemoryDefaultsStore defaults;
        CategoryLog log("com.orvak.notch.notifications");
        NotificationService service(path, {clock, scheduler, defaults, readerIn(copies.path()),
                                           [](const QString&) { return std::optional<QString>(); },
                                           QStringLiteral("com.orvak.notch"), databaseJobsAtOnce});
        service.start();
        EXPECT_EQ(log.count(QStringLiteral("нет таблицы")), 0)
            << log.messages().join('\n').toStdString();
        EXPECT_EQ(log.count(FileProblem::systemText(ENOSPC)), 1)
            << log.messages().join('\n').toStdString();

        ASSERT_TRUE(QFile::remove(filler));
        const auto writer = NotificationDatabaseWriter::open(path);
        ASSERT_TRUE(writer);
        scheduler.advance(NotificationService::retryInterval + NotificationService::interval);
        EXPECT_EQ(service.state(), State::running());
        QStringList titles;
        service.onNotification = [&titles](const NotchNotification& note) { titles << note.title; };
        ASSERT_TRUE(writer->insert(
            QStringLiteral("org.example.Tool"),
            NotificationDatabaseWriter::payload(QStringLiteral("room"), {}, {}, 11), 11));
        scheduler.advance(NotificationService::interval);
        EXPECT_EQ(titles, QStringList{QStringLiteral("room")});
        service.stop();
    }
}
