#include "NotchCore/Notifications/LockHolders.h"

#include <QDir>
#include <QFile>

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace quillmere {

namespace {

// /proc/locks has a line per lock and per waiter: far below this on any machine.
constexpr qint64 mostLockBytes = 4 << 20;
// A process's name is at most 15 bytes.
constexpr qint64 mostCommandBytes = 64;

QByteArray readProcFile(const QString& path, qint64 most) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(most) : QByteArray();
}

// The whole file, read at once from its start: the kernel makes a reading of /proc/locks under
// its lock, as much of it as one read takes, so a list read in one piece is consistent while
// other locks come and go. A list longer than one read takes is read again until two readings
// agree.
QByteArray readWhole(const char* path, qint64 most) {
    const int file = ::open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return {};
    }
    QByteArray last;
    for (int reading = 0; reading < 3; ++reading) {
        QByteArray text(most, Qt::Uninitialized);
        qint64 got = 0;
        int reads = 0;
        while (got < most) {
            const ssize_t read = ::pread(file, text.data() + got, size_t(most - got), got);
            if (read < 0 && errno == EINTR) {
                continue;
            }
            if (read <= 0) {
                break;
            }
            got += read;
            ++reads;
        }
        text.truncate(got);
        if (reads <= 1 || text == last) {
            last = text;
            break;
        }
        last = text;
    }
    ::close(file);
    return last;
}

// The processes of other users than this one's that have the file (`device`, `inode`) open, by
// their descriptors: a lock stays with the open file, which the process that took it may have
// handed to a child before it ended. Where the system does not show another user's descriptors,
// none are found.
QList<qint64> othersWithFileOpen(dev_t device, ino_t inode) {
    QList<qint64> holders;
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr) {
        return holders;
    }
    while (const dirent* entry = ::readdir(processes)) {
        bool number = false;
        const qint64 pid = QByteArray(entry->d_name).toLongLong(&number);
        if (!number || pid <= 0) {
            continue;
        }
        const QByteArray fds = "/proc/" + QByteArray::number(pid) + "/fd";
        DIR* open = ::opendir(fds.constData());
        if (open == nullptr) {
            continue;
        }
        struct stat info {};
        bool found = false;
        while (const dirent* fd = ::readdir(open)) {
            if (fd->d_name[0] != '.' && ::fstatat(::dirfd(open), fd->d_name, &info, 0) == 0 &&
                info.st_dev == device && info.st_ino == inode) {
                found = true;
                break;
            }
        }
        ::closedir(open);
        if (found) {
            holders << pid;
        }
    }
    ::closedir(processes);
    return holders;
}

// The real user of a running process, from its status; nothing when it is gone.
std::optional<uid_t> userOfProcess(qint64 pid) {
    const QByteArray status = readProcFile(QStringLiteral("/proc/%1/status").arg(pid), 1 << 16);
    for (const QByteArray& line : status.split('\n')) {
        if (line.startsWith("Uid:")) {
            bool number = false;
            const uint user = line.mid(4).simplified().split(' ').value(0).toUInt(&number);
            if (number) {
                return uid_t(user);
            }
        }
    }
    return std::nullopt;
}

QString commandOfProcess(qint64 pid) {
    QString command;
    const QString given = QString::fromUtf8(
        readProcFile(QStringLiteral("/proc/%1/comm").arg(pid), mostCommandBytes).trimmed());
    for (const QChar c : given) {
        if (c.isPrint()) {
            command += c;
        }
    }
    return command;
}

} // namespace

QList<LockHolders::Lock> LockHolders::parse(const QByteArray& text) {
    // "1: FLOCK  ADVISORY  WRITE 1234 00:1a:5678 0 EOF"; a waiter's line has "->" after the
    // number.
    QList<Lock> locks;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || !fields[0].endsWith(':') || fields[1] == "->") {
            continue;
        }
        const QList<QByteArray> file = fields[5].split(':');
        bool pidRead = false;
        bool majorRead = false;
        bool minorRead = false;
        bool inodeRead = false;
        const Lock lock{fields[4].toLongLong(&pidRead), file.value(0).toUInt(&majorRead, 16),
                        file.value(1).toUInt(&minorRead, 16),
                        file.value(2).toULongLong(&inodeRead)};
        if (file.size() == 3 && pidRead && majorRead && minorRead && inodeRead) {
            locks << lock;
        }
    }
    return locks;
}

std::optional<LockHolders::Holder> LockHolders::otherUserIn(const QString& folder) {
    const QByteArray native = QFile::encodeName(folder);
    const int held = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (held < 0) {
        return std::nullopt;
    }
    struct File {
        dev_t device;
        ino_t inode;
        QString name;
        bool folder;
    };
    QList<File> files;
    struct stat info {};
    if (::fstat(held, &info) == 0) {
        files << File{info.st_dev, info.st_ino, folder, true};
    }
    // The folder holds the database's few files and the recorders' locks.
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names.mid(0, 64)) {
        if (::fstatat(held, QFile::encodeName(name).constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode)) {
            files << File{info.st_dev, info.st_ino, name, false};
        }
    }
    ::close(held);

    const QList<Lock> locks = parse(readWhole("/proc/locks", mostLockBytes));
    for (const File& file : std::as_const(files)) {
        for (const Lock& lock : locks) {
            if (lock.major != ::major(file.device) || lock.minor != ::minor(file.device) ||
                lock.inode != quint64(file.inode)) {
                continue;
            }
            // The process that took it, where it still runs as another user; else whoever of
            // another user has the file open (a child it was handed to, a lock of an open file
            // description, which names no process).
            QList<qint64> candidates;
            if (lock.pid > 0) {
                candidates << lock.pid;
            }
            const std::optional<uid_t> taker =
                lock.pid > 0 ? userOfProcess(lock.pid) : std::nullopt;
            if (!taker || *taker == ::getuid()) {
                candidates << othersWithFileOpen(file.device, file.inode);
            }
            for (const qint64 pid : std::as_const(candidates)) {
                const std::optional<uid_t> user = userOfProcess(pid);
                if (user && *user != ::getuid()) {
                    return Holder{pid, *user, commandOfProcess(pid), file.name, file.folder};
                }
            }
        }
    }
    return std::nullopt;
}

} // namespace quillmere
