#include "NotchCore/Notifications/LockHolders.h"

#include "NotchCore/Notifications/LockList.h"

#include <QDir>
#include <QFile>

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

// The processes of other users than this one's that have the file (`device`, `inode`) open, by
// their descriptors: a lock stays with the open file, which the process that took it may have
// handed to a child before it ended. The system shows another user's descriptors only to a
// process with the right to trace hers (root's): for an ordinary user none are found, and the
// user's own processes, which are not looked for, are passed over without reading theirs.
QList<qint64> othersWithFileOpen(dev_t device, ino_t inode) {
    QList<qint64> holders;
    const int processes = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = processes >= 0 ? ::fdopendir(processes) : nullptr;
    if (listing == nullptr) {
        if (processes >= 0) {
            ::close(processes);
        }
        return holders;
    }
    const uid_t self = ::getuid();
    while (const dirent* entry = ::readdir(listing)) {
        bool number = false;
        const qint64 pid = QByteArray(entry->d_name).toLongLong(&number);
        struct stat process {};
        // A process's folder is its user's (root's while it may not be traced, as a program
        // that changed its user).
        if (!number || pid <= 0 ||
            ::fstatat(processes, entry->d_name, &process, AT_SYMLINK_NOFOLLOW) != 0 ||
            process.st_uid == self) {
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
    ::closedir(listing);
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

    const QList<Lock> locks = parse(LockList::readKernels(mostLockBytes));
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
