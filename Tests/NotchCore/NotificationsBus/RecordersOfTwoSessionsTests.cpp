#include "NotchCore/Notifications/NotificationDatabaseWriter.h"
#include "NotchCore/Notifications/NotificationFeed.h"
#include "NotchCore/Notifications/NotificationPayload.h"
#include "NotificationServerOnBus.h"
#include "RecorderProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

QString recordersAnswer(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    QString text;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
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

// The unique name of the bus's notification server; empty when the bus does not say.
QString serverName(const QString& address) {
    QProcess gdbus;
    gdbus.start(QStringLiteral("gdbus"),
                {QStringLiteral("call"), QStringLiteral("--address"), address,
                 QStringLiteral("--dest"), QStringLiteral("org.freedesktop.DBus"),
                 QStringLiteral("--object-path"), QStringLiteral("/org/freedesktop/DBus"),
                 QStringLiteral("--method"), QStringLiteral("org.freedesktop.DBus.GetNameOwner"),
                 QStringLiteral("org.freedesktop.Notifications")});
    if (!gdbus.waitForFinished(recordersDeadlineMs) || gdbus.exitCode() != 0) {
        return {};
    }
    // "(':1.1',)"
    return QString::fromUtf8(gdbus.readAllStandardOutput()).section(QLatin1Char('\''), 1, 1);
}

} // namespace

// Two sessions of one user on one machine, each with its recorder on its own bus, both writing
// one database in the runtime folder they share while notifications arrive on both at once:
// neither keeps the other out, they write in turn through the database's own locks, every
// notification of both is kept, and the database stays whole.
TEST(RecordersOfTwoSessions, TwoRecordersOnOneDatabaseKeepEveryNotificationOfBoth) {
    const NotificationServerOnBus first;
    ASSERT_TRUE(first.isRunning()) << first.error().toStdString();
    const NotificationServerOnBus second;
    ASSERT_TRUE(second.isRunning()) << second.error().toStdString();
    QTemporaryDir folder;
    const QString database = folder.filePath(QStringLiteral("Notifications/db"));

    RecorderProcess one(first.address(), database);
    RecorderProcess two(second.address(), database);
    ASSERT_TRUE(one.says("recording")) << one.output().toStdString();
    ASSERT_TRUE(two.says("recording")) << two.output().toStdString();

    const QStringList ones = numberedTitles("first", 40);
    const QStringList twos = numberedTitles("second", 40);
    ASSERT_TRUE(notifyAll({{first.address(), ones}, {second.address(), twos}}));
    const QStringList absent = waitForTitles(database, ones + twos);
    EXPECT_TRUE(absent.isEmpty()) << absent.join(' ').toStdString() << "\n"
                                  << one.output().toStdString() << two.output().toStdString();
    one.stop();
    two.stop();
    EXPECT_EQ(recordersAnswer(database, "PRAGMA integrity_check"), QStringLiteral("ok"));
    EXPECT_EQ(recordersAnswer(database, "SELECT count(*) FROM record"), QStringLiteral("80"));
    for (RecorderProcess* recorder : {&one, &two}) {
        const QByteArray said = recorder->output();
        EXPECT_FALSE(said.contains("malformed") || said.contains("I/O error"))
            << said.toStdString();
    }
}

// Two sessions, each with its own bus, whose notification servers have the same unique name and
// count their ids alike: every notification of both keeps an identity of its own, so the list
// of either session holds all of them, its own included.
TEST(RecordersOfTwoSessions, NotificationsOfTwoSessionsKeepIdentitiesOfTheirOwn) {
    const NotificationServerOnBus first;
    ASSERT_TRUE(first.isRunning()) << first.error().toStdString();
    const NotificationServerOnBus second;
    ASSERT_TRUE(second.isRunning()) << second.error().toStdString();
    const QString name = serverName(first.address());
    ASSERT_FALSE(name.isEmpty());
    ASSERT_EQ(serverName(second.address()), name) << "both servers answer as the same name";
    QTemporaryDir folder;
    const QString database = folder.filePath(QStringLiteral("Notifications/db"));

    RecorderProcess one(first.address(), database);
    RecorderProcess two(second.address(), database);
    ASSERT_TRUE(one.says("recording")) << one.output().toStdString();
    ASSERT_TRUE(two.says("recording")) << two.output().toStdString();
    const QStringList ones = numberedTitles("own", 8);
    const QStringList twos = numberedTitles("other", 8);
    ASSERT_TRUE(notifyAll({{first.address(), ones}, {second.address(), twos}}));
    const QStringList absent = waitForTitles(database, ones + twos);
    ASSERT_TRUE(absent.isEmpty()) << absent.join(' ').toStdString();
    const auto payloads = payloadsIn(database);
    ASSERT_TRUE(payloads.has_value());

    QSet<QString> identities;
    QList<NotchNotification> feed;
    for (const QByteArray& payload : *payloads) {
        const auto note = NotificationPayload::parse(payload, QStringLiteral("Tool"),
                                                     QStringLiteral("Tool"), 0, QString());
        ASSERT_TRUE(note.has_value());
        identities.insert(note->id);
        feed = NotificationFeed::inserting(*note, feed, NotificationFeed::limit);
    }
    EXPECT_EQ(identities.size(), ones.size() + twos.size());
    QStringList shown;
    for (const NotchNotification& note : feed) {
        shown << note.title;
    }
    EXPECT_TRUE(titlesMissing(ones + twos, {shown.join(' ').toUtf8()}).isEmpty())
        << shown.join(' ').toStdString();
}

// Another session's recorder keeps the database while this one opens it (both making it at the
// same moment, or the other in a long write): this one waits for its turn instead of ending.
TEST(RecordersOfTwoSessions, ARecorderWaitsForADatabaseAnotherOneKeeps) {
    const NotificationServerOnBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    QTemporaryDir folder;
    const QString database = folder.filePath(QStringLiteral("Notifications/db"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(database).path()));
    sqlite3* keeper = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(database).constData(), &keeper), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(keeper, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    RecorderProcess recorder(bus.address(), database);
    const bool waited = recorder.logs("keeps the database, notifications wait");
    EXPECT_TRUE(recorder.isRunning()) << recorder.output().toStdString();
    sqlite3_exec(keeper, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(keeper);

    ASSERT_TRUE(waited) << recorder.output().toStdString();
    EXPECT_TRUE(recorder.says("recording")) << recorder.output().toStdString();
}

// A process holds the database's folder locked and does not let go: another user's, who opened
// it while it was open to others. The recorder records all the same and says why its rows wait,
// keeps every notification that comes meanwhile, and writes them all once the folder is let go.
TEST(RecordersOfTwoSessions, ARecorderKeepsWhatComesWhileItsFolderIsHeldLocked) {
    const NotificationServerOnBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    QTemporaryDir folder;
    const QString database = folder.filePath(QStringLiteral("Notifications/db"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(database).path()));
    // A lock of its own description, as another process's would be.
    const int hers =
        ::open(QFile::encodeName(QFileInfo(database).path()).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(hers, 0);
    ASSERT_EQ(::flock(hers, LOCK_EX), 0);

    RecorderProcess recorder(bus.address(), database);
    const QByteArray held = "waiting 0 0 " + QByteArray::number(EWOULDBLOCK);
    EXPECT_TRUE(recorder.says("recording") && recorder.says(held))
        << recorder.output().toStdString();
    const QStringList titles = numberedTitles("held", 3);
    EXPECT_TRUE(notifyAll({{bus.address(), titles}}));
    EXPECT_TRUE(recorder.says("waiting 3 0 " + QByteArray::number(EWOULDBLOCK)))
        << recorder.output().toStdString();
    ::close(hers);

    EXPECT_EQ(waitForTitles(database, titles), QStringList());
    EXPECT_TRUE(recorder.says("waiting 0 0 0")) << recorder.output().toStdString();
}

// The database's folder is removed under a recording recorder and made anew with its next row.
// Its lock file is made anew with it: a second recorder of the same bus, started either before or
// after that row, never records a notification the first one records too. The one that finds the
// other holding the new lock ends with status 3.
TEST(RecordersOfTwoSessions, ARecorderRemakesItsLockWithTheFolderSoNoneRecordsTwice) {
    struct Case {
        const char* name;
        bool firstWritesBeforeTheSecondStarts;
    };
    for (const Case& c :
         {Case{"the second starts first", false}, Case{"the first writes first", true}}) {
        SCOPED_TRACE(c.name);
        const NotificationServerOnBus bus;
        ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
        QTemporaryDir folder;
        const QString database = folder.filePath(QStringLiteral("Notifications/db"));
        const auto rows = [&] {
            return recordersAnswer(database, "SELECT count(*) FROM record").toInt();
        };

        RecorderProcess first(bus.address(), database);
        ASSERT_TRUE(first.says("recording")) << first.output().toStdString();
        ASSERT_TRUE(QDir(QFileInfo(database).path()).removeRecursively());
        QStringList titles = numberedTitles("once", 4);
        if (c.firstWritesBeforeTheSecondStarts) {
            ASSERT_TRUE(notifyAll({{bus.address(), titles.mid(0, 1)}}));
            ASSERT_TRUE(waitForTitles(database, titles.mid(0, 1)).isEmpty())
                << first.output().toStdString();
        }
        RecorderProcess second(bus.address(), database);
        if (c.firstWritesBeforeTheSecondStarts) {
            EXPECT_TRUE(second.endsWith(3)) << second.output().toStdString();
            titles.removeFirst(); // in the database already
        } else {
            ASSERT_TRUE(second.says("recording")) << second.output().toStdString();
        }
        ASSERT_TRUE(notifyAll({{bus.address(), titles}}));
        EXPECT_TRUE(waitForTitles(database, titles).isEmpty());
        if (!c.firstWritesBeforeTheSecondStarts) {
            EXPECT_TRUE(first.endsWith(3)) << first.output().toStdString();
        }
        first.stop();
        second.stop();
        EXPECT_EQ(rows(), 4) << first.output().toStdString() << second.output().toStdString();
    }
}
