// quillmere-notification-recorder [--database PATH] [--address BUS-ADDRESS]
//
// Watches the session bus as a monitor for Notify calls to the desktop's notification server and
// their replies, and writes one row per accepted notification into the database the mirror reads.
// Prints "recording" once the monitor is accepted and the database is open, and "wrote" after
// every batch it committed, so the reader need not poll. While the database's folder cannot be
// made or written (a read-only home, a full disk) it prints "unwritable ERRNO" with the system's
// error number, once for each new cause, and tries again after 1 s, then twice as long each time
// up to five minutes: such a cause seldom passes at once, and a restart would find it again.
// Exit status: 0 when
// the bus goes away, 2 when the bus refuses the monitor (no database is
// made), 3 when another recorder of this user runs, 1 on any other failure. SIGTERM ends it at
// once: every batch is one transaction, so a batch cut short is rolled back whole by the next
// opener. It sleeps until the bus has something for it.
#include "BusMonitor.h"

#include "NotchCore/Notifications/NotificationDatabaseWriter.h"
#include "NotchCore/Support/AppFolders.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <dbus/dbus.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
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

enum class Locked { yes, busy, failed };

// Causes that the user or the system may mend while the recorder waits: a disk that is full,
// mounted read-only or missing rights, or a file where the folder should be. Anything else (a
// folder that is a link or someone else's) ends the recorder as before.
bool passes(int errorNumber) {
    switch (errorNumber) {
    case EROFS:
    case ENOSPC:
    case EDQUOT:
    case EACCES:
    case EPERM:
    case ENOTDIR:
    case EIO:
        return true;
    default:
        return false;
    }
}

// Makes the database's folder and takes the recorder's lock in it; on a failure `errorNumber` is
// what the system said when waiting may mend it, else 0.
Locked lockFolder(const QString& folder, int* lock, int* errorNumber) {
    errno = 0;
    if (!AppFolders::ensurePrivateFolder(folder)) {
        *errorNumber = passes(errno) ? errno : 0;
        return Locked::failed;
    }
    const QByteArray lockPath = QFile::encodeName(folder + QStringLiteral("/recorder.lock"));
    const int file = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (file < 0) {
        *errorNumber = passes(errno) ? errno : 0;
        return Locked::failed;
    }
    if (::flock(file, LOCK_EX | LOCK_NB) != 0) {
        ::close(file);
        return Locked::busy;
    }
    *lock = file;
    return Locked::yes;
}

DBusHandlerResult filter(DBusConnection*, DBusMessage* message, void* data) {
    static_cast<recorder::BusMonitor*>(data)->take(message, now());
    return DBUS_HANDLER_RESULT_HANDLED;
}

} // namespace

int main(int argc, char** argv) {
    ::umask(077);
    QString database = NotificationDatabaseWriter::defaultPath();
    QByteArray address;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--database") == 0 && i + 1 < argc) {
            database = QFile::decodeName(argv[++i]);
        } else if (std::strcmp(argv[i], "--address") == 0 && i + 1 < argc) {
            address = argv[++i];
        } else {
            return fail(1, "unknown argument", QString::fromLocal8Bit(argv[i]));
        }
    }
    std::signal(SIGPIPE, SIG_IGN);

    // One recorder per user and database.
    const QString folder = QFileInfo(database).path();
    int lock = -1;
    int told = 0;
    for (unsigned wait = firstWait;; wait = std::min(wait * 2, longestWait)) {
        int errorNumber = 0;
        const Locked locked = lockFolder(folder, &lock, &errorNumber);
        if (locked == Locked::yes) {
            break;
        }
        if (locked == Locked::busy) {
            return fail(3, "another recorder is running");
        }
        if (errorNumber == 0) {
            return fail(1, "no private folder or lock for the database", folder);
        }
        if (errorNumber != told) {
            told = errorNumber;
            fail(0, "the database's folder cannot be written",
                 QString::fromLocal8Bit(std::strerror(errorNumber)));
            std::printf("unwritable %d\n", errorNumber);
            std::fflush(stdout);
        }
        ::sleep(wait); // SIGTERM still ends it at once
    }

    DBusError error;
    dbus_error_init(&error);
    DBusConnection* monitor = connectTo(address, &error);
    if (!monitor) {
        const QString why = QString::fromUtf8(error.message ? error.message : "");
        dbus_error_free(&error);
        return fail(1, "no session bus", why);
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

    QString why;
    auto writer = NotificationDatabaseWriter::open(database, &why);
    if (!writer) {
        release(questions);
        release(monitor);
        return fail(1, "the database cannot be opened", why);
    }
    recorder::BusMonitor watcher(monitor, questions);
    dbus_connection_add_filter(monitor, filter, &watcher, nullptr);
    std::fputs("recording\n", stdout);
    std::fflush(stdout);

    int status = 0;
    for (;;) {
        if (!dbus_connection_read_write(monitor, -1)) {
            break; // disconnected
        }
        while (dbus_connection_dispatch(monitor) == DBUS_DISPATCH_DATA_REMAINS) {
        }
        if (watcher.finished.isEmpty()) {
            continue;
        }
        writer->begin();
        for (const recorder::Recorded& note : std::as_const(watcher.finished)) {
            const QByteArray payload = NotificationDatabaseWriter::payload(
                note.title, note.body, note.identifier, note.date);
            writer->insert(note.appIdentifier, payload, note.date);
        }
        watcher.finished.clear();
        if (!writer->commit()) {
            status = fail(1, "a write failed");
            break;
        }
        std::fputs("wrote\n", stdout);
        std::fflush(stdout);
    }
    writer.reset();
    release(questions);
    release(monitor);
    return status;
}
