#include "NotchCore/Support/LockFile.h"

#include <QFile>
#include <QList>
#include <QRandomGenerator>

#include <cerrno>
#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere {

namespace {

constexpr qsizetype maxLockFileBytes = 4096;
constexpr int lockAttempts = 3;
const QByteArray lockHeader = QByteArrayLiteral("quillmere-lock 1");

double lockClock() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// At most `maxLockFileBytes` of a small system or lock file; empty when it cannot be read.
QByteArray readLockText(int descriptor) {
    QByteArray text;
    char buffer[512];
    while (text.size() < maxLockFileBytes) {
        const ssize_t read = ::read(descriptor, buffer, sizeof buffer);
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read <= 0) {
            break;
        }
        text.append(buffer, qsizetype(read));
    }
    return text.left(maxLockFileBytes);
}

QByteArray readLockText(const char* path) {
    const int file = ::open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return {};
    }
    const QByteArray text = readLockText(file);
    ::close(file);
    return text;
}

// The start of a process in clock ticks after boot (the 22nd field of its stat); 0 unknown.
qint64 processStart(qint64 pid) {
    const QByteArray path = "/proc/" + QByteArray::number(pid) + "/stat";
    const QByteArray stat = readLockText(path.constData());
    // The name in parentheses may hold spaces and parentheses: fields follow the last ')'.
    const qsizetype end = stat.lastIndexOf(')');
    if (end < 0) {
        return 0;
    }
    const QList<QByteArray> fields = stat.mid(end + 2).split(' ');
    return fields.size() > 19 ? fields[19].toLongLong() : 0;
}

QByteArray lockValue(QByteArray value) {
    value = value.trimmed();
    value.replace('\n', ' ');
    return value.left(256);
}

bool writeLockText(int descriptor, const QByteArray& text) {
    qsizetype done = 0;
    while (done < text.size()) {
        const ssize_t wrote =
            ::write(descriptor, text.constData() + done, size_t(text.size() - done));
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        done += wrote;
    }
    return true;
}

} // namespace

QByteArray LockFile::Holder::text(quint64 token) const {
    return lockHeader + "\nhost " + host + "\nmachine " + machine + "\nboot " + boot +
           "\npid-namespace " + pidNamespace + "\npid " + QByteArray::number(pid) + "\nstarted " +
           QByteArray::number(started) + "\ntoken " + QByteArray::number(token) + "\n";
}

std::optional<LockFile::Holder> LockFile::Holder::parse(const QByteArray& text) {
    const QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty() || lines.first() != lockHeader) {
        return std::nullopt;
    }
    Holder holder;
    bool ended = false;
    for (const QByteArray& line : lines) {
        const qsizetype space = line.indexOf(' ');
        const QByteArray key = space < 0 ? line : line.left(space);
        const QByteArray value = space < 0 ? QByteArray() : line.mid(space + 1);
        if (key == "host") {
            holder.host = value;
        } else if (key == "machine") {
            holder.machine = value;
        } else if (key == "boot") {
            holder.boot = value;
        } else if (key == "pid-namespace") {
            holder.pidNamespace = value;
        } else if (key == "pid") {
            holder.pid = value.toLongLong();
        } else if (key == "started") {
            holder.started = value.toLongLong();
        } else if (key == "token") {
            // Written last: a file cut short before it names nobody for sure.
            ended = true;
        }
    }
    if (!ended || holder.host.isEmpty() || holder.pid <= 0) {
        return std::nullopt;
    }
    return holder;
}

LockFile::LockFile(QString path, Environment environment)
    : path_(std::move(path)), native_(QFile::encodeName(path_)), env_(std::move(environment)) {
    if (!env_.monotonic) {
        env_.monotonic = &lockClock;
    }
    if (!env_.self) {
        env_.self = &LockFile::currentProcess;
    }
    if (!env_.alive) {
        env_.alive = &LockFile::processRuns;
    }
}

LockFile::~LockFile() {
    unlock();
}

LockFile::Holder LockFile::currentProcess() {
    Holder self;
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0) {
        self.host = lockValue(QByteArray(host));
    }
    if (self.host.isEmpty()) {
        self.host = QByteArrayLiteral("localhost");
    }
    self.machine = lockValue(readLockText("/etc/machine-id"));
    self.boot = lockValue(readLockText("/proc/sys/kernel/random/boot_id"));
    char space[128] = {};
    const ssize_t length = ::readlink("/proc/self/ns/pid", space, sizeof space - 1);
    if (length > 0) {
        self.pidNamespace = lockValue(QByteArray(space, qsizetype(length)));
    }
    self.pid = ::getpid();
    self.started = processStart(self.pid);
    return self;
}

bool LockFile::processRuns(const Holder& holder) {
    if (holder.pid <= 0) {
        return false;
    }
    if (::kill(pid_t(holder.pid), 0) != 0 && errno == ESRCH) {
        return false;
    }
    // The number may have gone to a process started since.
    const qint64 started = processStart(holder.pid);
    return started == 0 || holder.started == 0 || started == holder.started;
}

int LockFile::lockFailure(const QString& file) {
    const int descriptor =
        ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0) {
        return 0;
    }
    struct flock query {};
    query.l_type = F_RDLCK;
    query.l_whence = SEEK_SET;
    int failure = 0;
    if (::fcntl(descriptor, F_OFD_GETLK, &query) != 0) {
        failure = errno;
        if (failure == EINVAL) {
            // A kernel without open file description locks: the process's own kind.
            query = {};
            query.l_type = F_RDLCK;
            query.l_whence = SEEK_SET;
            failure = ::fcntl(descriptor, F_GETLK, &query) != 0 ? errno : 0;
        }
    }
    ::close(descriptor);
    return failure;
}

LockFile::Taken LockFile::tryLock(int* errorNumber) {
    int unused = 0;
    int& error = errorNumber ? *errorNumber : unused;
    error = 0;
    if (held_) {
        return Taken::yes;
    }
    for (int attempt = 0; attempt < lockAttempts; ++attempt) {
        const int made =
            ::open(native_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (made >= 0) {
            // A token of this taking: a lock taken again by the same process reads anew.
            const QByteArray text = env_.self().text(QRandomGenerator::system()->generate64());
            struct stat info {};
            if (!writeLockText(made, text) || ::fstat(made, &info) != 0 || ::close(made) != 0) {
                error = errno != 0 ? errno : EIO;
                ::unlink(native_.constData());
                return Taken::failed;
            }
            held_ = true;
            device_ = info.st_dev;
            inode_ = info.st_ino;
            seen_.reset();
            lastHolder_.reset();
            return Taken::yes;
        }
        if (errno != EEXIST) {
            error = errno;
            return Taken::failed;
        }
        const int file = ::open(native_.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (file < 0) {
            if (errno == ENOENT) {
                continue; // let go meanwhile
            }
            error = errno;
            return Taken::failed;
        }
        struct stat info {};
        const bool plain = ::fstat(file, &info) == 0 && S_ISREG(info.st_mode);
        const QByteArray text = plain ? readLockText(file) : QByteArray();
        ::close(file);
        if (!plain) {
            // Something else stands where the lock goes: not ours to remove.
            error = EEXIST;
            return Taken::failed;
        }
        if (!isStale(text, info.st_dev, info.st_ino)) {
            error = EWOULDBLOCK;
            return Taken::busy;
        }
        if (env_.beforeBreak) {
            env_.beforeBreak();
        }
        if (!breakStale(info.st_dev, info.st_ino, text)) {
            error = EWOULDBLOCK;
            return Taken::busy;
        }
    }
    error = EWOULDBLOCK;
    return Taken::busy;
}

bool LockFile::isStale(const QByteArray& text, dev_t device, ino_t inode) {
    lastHolder_ = Holder::parse(text);
    if (lastHolder_) {
        const Holder self = env_.self();
        const Holder& holder = *lastHolder_;
        const bool thisMachine = holder.host == self.host && holder.machine == self.machine;
        if (thisMachine && holder.boot == self.boot && holder.pidNamespace == self.pidNamespace) {
            return !env_.alive(holder);
        }
        if (thisMachine && !self.machine.isEmpty() && !holder.boot.isEmpty() &&
            holder.boot != self.boot) {
            return true; // made before this machine last started
        }
    }
    // Nobody here can say whether its holder runs: only a lock that stood unchanged for long.
    const double now = env_.monotonic();
    if (!seen_ || seen_->device != device || seen_->inode != inode || seen_->text != text) {
        seen_ = Seen{device, inode, text, now};
        return false;
    }
    return now - seen_->since >= othersStaleAfter;
}

bool LockFile::breakStale(dev_t device, ino_t inode, const QByteArray& text) {
    const Holder self = env_.self();
    const QByteArray aside =
        native_ + ".stale-" + self.host + "-" + QByteArray::number(qint64(::getpid()));
    if (::rename(native_.constData(), aside.constData()) != 0) {
        return errno == ENOENT; // gone already: try to take it
    }
    const int file = ::open(aside.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat info {};
    bool same = false;
    if (file >= 0) {
        same = ::fstat(file, &info) == 0 && info.st_dev == device && info.st_ino == inode &&
               readLockText(file) == text;
        ::close(file);
    }
    if (same) {
        ::unlink(aside.constData());
        seen_.reset();
        return true;
    }
    // A live lock made after the stale one went: back in its place, unless yet another process
    // locked in between (then nothing can tell the two apart any more).
    if (::link(aside.constData(), native_.constData()) == 0) {
        ::unlink(aside.constData());
    } else if (errno != EEXIST) {
        ::rename(aside.constData(), native_.constData());
    } else {
        ::unlink(aside.constData());
    }
    return false;
}

void LockFile::unlock() {
    if (!held_) {
        return;
    }
    held_ = false;
    struct stat info {};
    if (::lstat(native_.constData(), &info) == 0 && info.st_dev == device_ &&
        info.st_ino == inode_) {
        ::unlink(native_.constData());
    }
}

} // namespace quillmere
