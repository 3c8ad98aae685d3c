// quillmere-notification-recorder [--database PATH] [--address BUS-ADDRESS] [--most-waiting ROWS]
//                                  [--end-reading MS]
//
// Watches the session bus as a monitor for Notify calls to the desktop's notification server and
// their replies, and writes one row per accepted notification into the database the mirror reads.
// Prints "recording" once the monitor is accepted and the database is open (or kept by another
// writer, or refused), and "wrote" after every batch it committed, so the reader need not poll.
// While the database's folder cannot be
// made or written for a cause that may pass (a read-only home, a full disk, missing rights) it
// prints "unwritable ERRNO" with the system's error number, once for each new cause, and tries
// again after 1 s, then twice as long each time up to five minutes: such a cause seldom passes
// at once, and a restart would find it again. A folder that is someone else's, or a link to
// nothing or in a circle, does not pass by waiting: it prints "unwritable ERRNO" and ends with
// status 4. Where the folder gives no file locks, or SQLite's own locks fail on the database, it
// prints "unlocked ERRNO" once for each new cause and tries again the same way: a recorder that
// could not tell another one on its bus would record every notification twice, and one without
// SQLite's locks could damage the database another session writes. Where the database itself
// cannot be opened for another cause that may pass it prints "unwritable ERRNO" and tries again
// too. One recorder runs per session bus and database (a lock named for the bus's id:
// RecorderLock); recorders of other sessions of the user write the same database in turn, through
// SQLite's own locks. Rows that cannot be written (a disk that filled up, a database file or folder
// that may not be written, another recorder or program keeping the database or its folder's lock
// past the busy timeout: EWOULDBLOCK; all of these also at start, where it records all the same,
// and so it does in a folder that takes no new file before its lock file was ever made) wait in
// memory, the newest `maxWaiting` of them (or ROWS), and are written again after 1 s, then twice as
// long each time up to a minute, as many as the disk has room for; it prints "waiting ROWS DROPPED
// ERRNO" whenever one of those changes, also before any row waits, and "waiting 0 0 0" once the
// database takes writes again. Calls it could not wait for the server's reply to (a flood the
// server answers too slowly, or a reply that does not come within 30 s, counted when the time is
// up) are counted: "missed TOTAL", at most once a second while the count grows. A database
// removed meanwhile (the file or its folder) is made anew before the next row is written (rows
// whose commit the removal overtook are written again there), and the recorder's lock with it:
// where another recorder of the bus took the new lock first, this one ends with status 3.
// Whatever stands at one of the database's names, or at the lock's, that is not the user's own
// plain file (a link, another user's file: what another user could have put there) is removed or
// set aside before it is opened, and never opened; each is printed as "untrusted ..."
// (DatabaseFiles::line).
// It ends when the bus goes away or on SIGTERM, SIGINT or SIGHUP (the program quitting or gone, a
// logout), each also in the middle of a wait. It first takes in everything the bus sent it by
// then (for at most 3 s, or MS: a flood that goes on is cut there, and what it did not read is
// lost uncounted, said on standard error), writing as the rows fill its memory
// while the database takes writes; calls whose reply has not come by then count as missed. The
// rows still waiting then get one last write (which waits for another writer's lock as every
// write does), and those it cannot write, or dropped for want of memory since the last write that
// took all, are counted, on standard error and as "lost ROWS DROPPED ERRNO" (DROPPED: those it had
// dropped), and it ends with status 5. Every batch is one transaction, so one cut short (SIGKILL)
// is rolled back whole by the next opener.
// Exit status: 0 when it ends with nothing left unwritten, 2 when the bus refuses the monitor, 3
// when another recorder of this bus runs, 4 when the database's folder is not one it may write, 5
// when notifications were lost at the end (or cut off unread), 1 on any other failure. It sleeps
// until the bus has something for it, a waiting write is due, a call waiting for its reply is to be
// given up on or it is told to end.
#include "BusMonitor.h"
#include "EndSignals.h"
#include "MonitorReading.h"
#include "RecorderLock.h"
#include "WaitingRows.h"

#include "NotchCore/Notifications/NotificationDatabaseWriter.h"
#include "NotchCore/Support/OwnFolders.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <dbus/dbus.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <utility>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillmere;

namespace {

Date now() {
    return DateTime::fromUnix(static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
}

constexpr unsigned firstWait = 1;
constexpr unsigned longestWait = 300;

int fail(int status, const char* what, const QString& detail = {}) {
    std::fprintf(stderr, "quillmere-notification-recorder: %s%s%s\n", what,
                 detail.isEmpty() ? "" : ": ", detail.toUtf8().constData());
    return status;
}

DBusConnection* connectTo(const QByteArray& address, DBusError* error) {
    DBusConnection* connection = address.isEmpty()
                                     ? dbus_bus_get_private(DBUS_BUS_SESSION, error)
                                     : dbus_connection_open_private(address.constData(), error);
    if (!connection) {
        return nullptr;
    }
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    if (!address.isEmpty() && !dbus_bus_register(connection, error)) {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
        return nullptr;
    }
    return connection;
}

void release(DBusConnection* connection) {
    if (connection) {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
}

// Turns the connection into a monitor of Notify calls and of the notification server's replies
// (a reply names no interface, but the bus matches its sender against the current owner of the
// server's name), so other programs' calls and replies never wake the recorder.
bool becomeMonitor(DBusConnection* connection, DBusError* error) {
    DBusMessage* call =
        dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus.Monitoring", "BecomeMonitor");
    const char* rules[] = {
        "type='method_call',interface='org.freedesktop.Notifications',member='Notify'",
        "type='method_return',sender='org.freedesktop.Notifications'",
        "type='error',sender='org.freedesktop.Notifications'",
    };
    const char** rulesPtr = rules;
    dbus_uint32_t flags = 0;
    dbus_message_append_args(call, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &rulesPtr, 3,
                             DBUS_TYPE_UINT32, &flags, DBUS_TYPE_INVALID);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection, call, 5000, error);
    dbus_message_unref(call);
    if (!reply) {
        return false;
    }
    dbus_message_unref(reply);
    return true;
}

// The bus's id, which no other bus shares while it runs; empty when it cannot be had.
QByteArray busId(DBusConnection* connection) {
    DBusError error;
    dbus_error_init(&error);
    char* id = dbus_bus_get_id(connection, &error);
    dbus_error_free(&error);
    if (!id) {
        return {};
    }
    const QByteArray result(id);
    dbus_free(id);
    return result;
}

// Whether the database is refused for a folder or file that may not be written (made read-only
// by the user, immutable, on a read-only disk): what waiting for the user mends.
bool refusesWrites(int errorNumber) {
    return errorNumber == EACCES || errorNumber == EPERM || errorNumber == EROFS;
}

// Whether the disk or the user's quota has no room: what room made elsewhere mends.
bool noRoom(int errorNumber) {
    return errorNumber == ENOSPC || errorNumber == EDQUOT;
}

constexpr int lostStatus = 5;

// How long the end reads what the bus sent before it, at most: tens of thousands of
// notifications, while the program that ends the recorder waits for it (with its last write) for
// 10 s.
constexpr int mostDrainMs = 3000;

// The database keeps the newest 1,000 rows: more waiting rows could not all be kept anyway.
constexpr std::size_t maxWaiting = NotificationDatabaseWriter::defaultKeep;

qint64 monotonicMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Tells the mirror, and the log, what opening the database cleared from its names: what another
// user could have put there is never opened, and the user is told where it was.
void tellCleared(const QList<DatabaseFiles::Untrusted>& names) {
    for (const DatabaseFiles::Untrusted& cleared : names) {
        fail(0,
             cleared.asideName.isEmpty() ? "removed from the database's folder, never opened"
                                         : "set aside in the database's folder, never opened",
             DatabaseFiles::describe(cleared));
        std::printf("%s\n", DatabaseFiles::line(cleared).constData());
    }
    std::fflush(stdout);
}

DBusHandlerResult filter(DBusConnection*, DBusMessage* message, void* data) {
    static_cast<recorder::BusMonitor*>(data)->take(message, now(), monotonicMs());
    return DBUS_HANDLER_RESULT_HANDLED;
}

// The sooner of two waits in milliseconds, -1 standing for none.
int sooner(int first, int second) {
    return first < 0 ? second : (second < 0 ? first : std::min(first, second));
}

} // namespace

int main(int argc, char** argv) {
    ::umask(077);
    QString database = NotificationDatabaseWriter::defaultPath();
    QByteArray address;
    std::size_t mostWaiting = maxWaiting;
    int drainMs = mostDrainMs;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--database") == 0 && i + 1 < argc) {
            database = QFile::decodeName(argv[++i]);
        } else if (std::strcmp(argv[i], "--address") == 0 && i + 1 < argc) {
            address = argv[++i];
        } else if (std::strcmp(argv[i], "--most-waiting") == 0 && i + 1 < argc) {
            const QByteArray value = argv[++i];
            bool number = false;
            const qulonglong rows = value.toULongLong(&number);
            if (!number || rows == 0 || rows > maxWaiting) {
                return fail(1, "--most-waiting takes 1 to 1000 rows", QString::fromLatin1(value));
            }
            mostWaiting = std::size_t(rows);
        } else if (std::strcmp(argv[i], "--end-reading") == 0 && i + 1 < argc) {
            const QByteArray value = argv[++i];
            bool number = false;
            const int ms = value.toInt(&number);
            if (!number || ms < 0 || ms > mostDrainMs) {
                return fail(1, "--end-reading takes 0 to 3000 ms", QString::fromLatin1(value));
            }
            drainMs = ms;
        } else {
            return fail(1, "unknown argument", QString::fromLocal8Bit(argv[i]));
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    // Before anything waits: an end that comes at any moment from here on is seen.
    recorder::EndSignals ends;

    // The folder first: one that is not the user's is refused whatever the bus does. Then one
    // recorder per session bus and database.
    const QString folder = QFileInfo(database).path();
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* monitor = nullptr;
    std::optional<recorder::RecorderLock> lock;
    int lockRefused = 0;
    int told = 0;
    for (unsigned wait = firstWait;; wait = std::min(wait * 2, longestWait)) {
        int errorNumber = 0;
        auto locked = recorder::RecorderLock::Outcome::failed;
        errno = 0;
        const bool made = NotificationDatabaseWriter::ensureFolder(folder);
        if (!made) {
            errorNumber = errno;
        }
        if (made || noRoom(errorNumber)) {
            if (!monitor) {
                monitor = connectTo(address, &error);
                if (!monitor) {
                    const QString why = QString::fromUtf8(error.message ? error.message : "");
                    dbus_error_free(&error);
                    return fail(1, "no session bus", why);
                }
                const QByteArray bus = busId(monitor);
                if (bus.isEmpty()) {
                    release(monitor);
                    return fail(1, "the bus names no id");
                }
                lock.emplace(folder, bus);
            }
            if (made) {
                locked = lock->take(&errorNumber);
                tellCleared(lock->takeCleared());
            } else {
                // No room for the folder: none for a lock file in it either, for any recorder.
                locked = recorder::RecorderLock::Outcome::refused;
            }
        }
        if (locked == recorder::RecorderLock::Outcome::held) {
            break;
        }
        if (locked == recorder::RecorderLock::Outcome::refused) {
            // The folder takes no new file (read-only, immutable, full) or cannot be made for
            // lack of room: neither this recorder nor another one of the bus can make the lock
            // now. Notifications are taken and wait in memory; the lock is made before the first
            // of them is written.
            lockRefused = errorNumber;
            break;
        }
        if (locked == recorder::RecorderLock::Outcome::busy) {
            release(monitor);
            return fail(3, "another recorder of this bus is running");
        }
        if (errorNumber == 0) {
            release(monitor);
            return fail(1, "no private folder or lock for the database", folder);
        }
        const bool unlocked = locked == recorder::RecorderLock::Outcome::unlocked;
        if (errorNumber != told) {
            told = errorNumber;
            fail(0,
                 unlocked ? "the database's folder gives no lock, nothing is recorded until it does"
                          : "the database's folder cannot be written",
                 QString::fromLocal8Bit(std::strerror(errorNumber)));
            std::printf(unlocked ? "unlocked %d\n" : "unwritable %d\n", errorNumber);
            std::fflush(stdout);
        }
        if (!unlocked && !OwnFolders::mendsByWaiting(errorNumber)) {
            // Someone else's folder or a broken link stays so until the user changes it.
            release(monitor);
            return fail(4, "the database's folder is not one to write", folder);
        }
        if (ends.wait(int(wait) * 1000) != 0) {
            release(monitor); // nothing waits yet
            return 0;
        }
    }

    // The database: where SQLite's own locks fail, or the disk refuses it, it says why and tries
    // again, as for the folder, before any notification is taken.
    std::unique_ptr<NotificationDatabaseWriter> writer;
    told = 0;
    int refused = lockRefused;
    for (unsigned wait = firstWait; refused == 0;) {
        QString why;
        int errorNumber = 0;
        QList<DatabaseFiles::Untrusted> cleared;
        writer = NotificationDatabaseWriter::open(
            database, &why, NotificationDatabaseWriter::defaultKeep, &errorNumber, &cleared);
        // Named also where the open failed after clearing them.
        tellCleared(writer ? writer->takeCleared() : cleared);
        if (writer) {
            break;
        }
        if (errorNumber == EWOULDBLOCK) {
            // Another session's recorder, or another program, keeps the database past the busy
            // timeout (making it at the same moment, say): notifications are taken meanwhile and
            // wait for its turn.
            fail(0, "another recorder or program keeps the database, notifications wait in memory",
                 why);
            refused = EWOULDBLOCK;
            break;
        }
        if (refusesWrites(errorNumber) || noRoom(errorNumber)) {
            // A folder or file the user made read-only, or a disk with no room to make the
            // database: as for a file SQLite could open only read-only, notifications are taken
            // and wait until it may be written.
            fail(0,
                 noRoom(errorNumber) ? "no room for the database, notifications wait in memory"
                                     : "the database may not be written, notifications wait in "
                                       "memory",
                 QString::fromLocal8Bit(std::strerror(errorNumber)));
            refused = errorNumber;
            break;
        }
        const bool unlocked = errorNumber == ENOLCK;
        if (!unlocked && !OwnFolders::mendsByWaiting(errorNumber)) {
            release(monitor);
            return fail(1, "the database cannot be opened", why);
        }
        if (errorNumber != told) {
            told = errorNumber;
            fail(0, "the database cannot be opened, trying again", why);
            std::printf(unlocked ? "unlocked %d\n" : "unwritable %d\n", errorNumber);
            std::fflush(stdout);
        }
        if (ends.wait(int(wait) * 1000) != 0) {
            release(monitor);
            return 0;
        }
        wait = std::min(wait * 2, longestWait);
    }

    if (!becomeMonitor(monitor, &error)) {
        const QString why = QString::fromUtf8(error.message ? error.message : "");
        dbus_error_free(&error);
        release(monitor);
        return fail(2, "the bus refused the monitor", why);
    }
    // Only asks the bus which process a sender is; never speaks to another peer.
    DBusConnection* questions = connectTo(address, &error);
    dbus_error_free(&error);

    recorder::BusMonitor watcher(monitor, questions);
    dbus_connection_add_filter(monitor, filter, &watcher, nullptr);
    std::fputs("recording\n", stdout);
    std::fflush(stdout);

    recorder::WaitingRows waiting(mostWaiting);
    if (refused == 0 && !writer->writable()) {
        // SQLite opened a file it may not write read-only: said now, not at the first row.
        refused = writer->failure() != 0 ? writer->failure() : EIO;
    }
    if (refused != 0) {
        waiting.refused(refused, monotonicMs());
    }
    recorder::WaitingRows::Report reported;
    const auto report = [&] {
        const recorder::WaitingRows::Report now = waiting.report();
        if (now == reported) {
            return;
        }
        if (reported.error == 0 && now.error != 0) {
            fail(0, "notifications wait in memory to be written",
                 QString::fromLocal8Bit(std::strerror(now.error)));
        }
        reported = now;
        std::printf("waiting %zu %zu %d\n", now.rows, now.dropped, now.error);
        std::fflush(stdout);
    };
    report();
    // Calls the monitor gave up on (a flood the server answers too slowly), told at most once a
    // second while they go on.
    quint64 missedTold = 0;
    qint64 nextMissedMs = 0;
    const auto tellMissed = [&](qint64 nowMs) {
        const quint64 missed = watcher.missed();
        if (missed == missedTold) {
            return -1;
        }
        if (nowMs < nextMissedMs) {
            return int(nextMissedMs - nowMs);
        }
        fail(0, "notifications missed: calls came faster than the server answered them",
             QString::number(missed - missedTold));
        std::printf("missed %llu\n", static_cast<unsigned long long>(missed));
        std::fflush(stdout);
        missedTold = missed;
        nextMissedMs = nowMs + 1000;
        return -1;
    };
    // One try at the waiting rows: the lock kept (or taken again), the database opened where it
    // was not, the rows written as far as it takes them. False where another recorder of the bus
    // took the lock meanwhile.
    const auto writeWaiting = [&] {
        std::size_t written = 0;
        int errorNumber = 0;
        const recorder::RecorderLock::Outcome locked = lock->keep(&errorNumber);
        QList<DatabaseFiles::Untrusted> cleared = lock->takeCleared();
        if (locked == recorder::RecorderLock::Outcome::busy) {
            tellCleared(cleared);
            return false;
        }
        if (locked != recorder::RecorderLock::Outcome::held) {
            waiting.refused(errorNumber, monotonicMs());
        } else if (!writer && !(writer = NotificationDatabaseWriter::open(
                                    database, nullptr, NotificationDatabaseWriter::defaultKeep,
                                    &errorNumber, &cleared))) {
            waiting.refused(errorNumber, monotonicMs());
        } else {
            written = waiting.write(*writer, monotonicMs());
        }
        // A database made anew before a row is cleared as at the start.
        tellCleared(writer ? cleared + writer->takeCleared() : cleared);
        report();
        if (written > 0) {
            std::fputs("wrote\n", stdout);
            std::fflush(stdout);
        }
        return true;
    };
    recorder::MonitorReading reading(monitor, questions);
    // Another recorder of the bus took the lock: nothing more is written.
    bool lockLost = false;
    // Hands what the monitor completed to the waiting rows. At the end, rows are written as soon
    // as they fill the memory while the database takes writes, so that a flood taken in then is
    // not cut to the newest ones; while it refuses them, a try would wait out another writer's
    // lock once more for each, and the oldest are dropped and counted.
    const auto takeFinished = [&](bool ending) {
        for (const recorder::Recorded& note : std::as_const(watcher.finished)) {
            if (ending && !lockLost && waiting.full() && waiting.report().error == 0) {
                lockLost = !writeWaiting();
            }
            waiting.add({note.appIdentifier,
                         NotificationDatabaseWriter::payload(note.title, note.body, note.identifier,
                                                             note.date),
                         note.date});
        }
        watcher.finished.clear();
    };
    int status = 0;
    for (;;) {
        const qint64 nowMs = monotonicMs();
        // A call the server never answers is given up on when its time is up, whether or not
        // another message comes: the loop wakes for it only while one waits.
        watcher.expire(nowMs);
        const int timeout = sooner(sooner(waiting.msUntilTry(nowMs), tellMissed(nowMs)),
                                   watcher.msUntilExpiry(nowMs));
        int socket = -1;
        if (!dbus_connection_get_socket(monitor, &socket)) {
            break; // disconnected
        }
        pollfd watched[] = {{socket, POLLIN, 0}, {ends.descriptor(), POLLIN, 0}};
        // A descriptor of -1 (no end signals to read) is passed over.
        if (::poll(watched, 2, timeout) < 0 && errno != EINTR) {
            status =
                fail(1, "cannot wait for the bus", QString::fromLocal8Bit(std::strerror(errno)));
            break;
        }
        const bool told = ends.take() != 0;
        const bool connected = reading.readNow();
        takeFinished(false);
        if (!connected || told) {
            break;
        }
        if (waiting.msUntilTry(monotonicMs()) != 0) {
            continue;
        }
        if (!writeWaiting()) {
            lockLost = true;
            break;
        }
    }
    // The end: everything the bus sent already is taken in first, then what waits gets one last
    // try, whatever the pause before the next try would be.
    // Cut off: what the bus still holds for the recorder is lost, and how many is not known.
    const bool cut = !reading.drain(drainMs, [&] { takeFinished(true); });
    if (cut) {
        fail(0, "notifications still came when the recorder ended: those not read by then are "
                "lost, uncounted");
    }
    // A call whose reply did not come by now is never recorded.
    watcher.giveUpAll();
    nextMissedMs = 0;
    tellMissed(monotonicMs());
    const std::size_t droppedAtEnd = waiting.report().dropped;
    if (!lockLost && waiting.report().rows > 0 && !writeWaiting()) {
        lockLost = true;
    }
    if (lockLost) {
        status = fail(3, "the recorder's lock file was gone (removed, or its folder with it), "
                         "and another recorder of this bus took the new one");
    }
    const recorder::WaitingRows::Report left = waiting.report();
    // Dropped for want of memory before a last write that took the rest are lost all the same.
    const std::size_t dropped = std::max(left.dropped, droppedAtEnd);
    if (left.rows > 0 || dropped > 0) {
        const QString cause =
            left.error != 0 ? QString::fromLocal8Bit(std::strerror(left.error)) : QString();
        fail(0, "notifications not written by the end are lost",
             QStringLiteral("%1 waiting, %2 dropped before%3")
                 .arg(left.rows)
                 .arg(dropped)
                 .arg(cause.isEmpty() ? QString() : QStringLiteral(": ") + cause));
        std::printf("lost %zu %zu %d\n", left.rows, dropped, left.error);
        std::fflush(stdout);
        status = status != 0 ? status : lostStatus;
    }
    if (cut && status == 0) {
        status = lostStatus;
    }
    writer.reset();
    release(questions);
    release(monitor);
    return status;
}
