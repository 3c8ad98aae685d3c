#include "NotchCore/Support/LockFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere {

namespace {

constexpr qsizetype maxLockFileBytes = 4096;
constexpr int lockAttempts = 3;
// Guards passed over for one lock before a break gives up for now.
constexpr int guardGenerations = 8;
const QByteArray lockHeader = QByteArrayLiteral("quillmere-lock 1");
const QByteArray temporaryInfix = QByteArrayLiteral(".take-");
const QByteArray guardInfix = QByteArrayLiteral(".break-");

// The tokens of the takings and guards that objects of this process hold or are making: a file
// that names this process with any other token is one nobody here will ever let go. Process-wide
// by nature, as the process a file names is.
class HeldLockTokens {
public:
    static HeldLockTokens& instance() {
        static HeldLockTokens tokens;
        return tokens;
    }
    void add(quint64 token) {
        const std::lock_guard<std::mutex> guard(mutex_);
        tokens_.insert(token);
    }
    void remove(quint64 token) {
        const std::lock_guard<std::mutex> guard(mutex_);
        tokens_.remove(token);
    }
    bool contains(quint64 token) {
        const std::lock_guard<std::mutex> guard(mutex_);
        return tokens_.contains(token);
    }

private:
    std::mutex mutex_;
    QSet<quint64> tokens_;
};

quint64 newLockToken() {
    quint64 token = 0;
    while (token == 0) {
        token = QRandomGenerator::system()->generate64();
    }
    return token;
}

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

// A plain file as it stands: its device, inode and text.
struct StandingFile {
    dev_t device = 0;
    ino_t inode = 0;
    QByteArray text;
};

// Nothing with errno set when there is no such file or it cannot be read; EEXIST for something
// that is not a plain file.
std::optional<StandingFile> readStanding(const char* path) {
    const int file = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (file < 0) {
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(file);
        errno = EEXIST;
        return std::nullopt;
    }
    StandingFile standing{info.st_dev, info.st_ino, readLockText(file)};
    ::close(file);
    return standing;
}

// The fields of a process's stat after its name (which may hold spaces and parentheses): the
// state first; empty when it cannot be read.
QList<QByteArray> processFields(qint64 pid) {
    const QByteArray path = "/proc/" + QByteArray::number(pid) + "/stat";
    const QByteArray stat = readLockText(path.constData());
    const qsizetype end = stat.lastIndexOf(')');
    if (end < 0) {
        return {};
    }
    return stat.mid(end + 2).split(' ');
}

// The start of a process in clock ticks after boot (the 22nd field of its stat); 0 unknown.
qint64 processStart(const QList<QByteArray>& fields) {
    return fields.size() > 19 ? fields[19].toLongLong() : 0;
}

QByteArray lockValue(QByteArray value) {
    value = value.trimmed();
    value.replace('\n', ' ');
    return value.left(256);
}

// A host name as part of a file name.
QByteArray nameSafe(const QByteArray& value) {
    QByteArray safe = value.left(64);
    for (char& c : safe) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!plain) {
            c = '_';
        }
    }
    return safe;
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

std::optional<LockFile::Holder> LockFile::Holder::parse(const QByteArray& text, quint64* token) {
    const QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty() || lines.first() != lockHeader) {
        return std::nullopt;
    }
    Holder holder;
    bool ended = false;
    quint64 taking = 0;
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
            taking = value.toULongLong();
        }
    }
    if (!ended || holder.host.isEmpty() || holder.pid <= 0) {
        return std::nullopt;
    }
    if (token) {
        *token = taking;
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
    if (!env_.process) {
        env_.process = &LockFile::processOf;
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
    self.started = processStart(processFields(self.pid));
    return self;
}

LockFile::Process LockFile::processOf(const Holder& holder) {
    if (holder.pid <= 0) {
        return Process::gone;
    }
    if (::kill(pid_t(holder.pid), 0) != 0 && errno == ESRCH) {
        return Process::gone;
    }
    const QList<QByteArray> fields = processFields(holder.pid);
    if (fields.isEmpty()) {
        // Reaped meanwhile, or its stat is hidden from us.
        return ::kill(pid_t(holder.pid), 0) != 0 && errno == ESRCH ? Process::gone : Process::runs;
    }
    const QByteArray& state = fields.first();
    // Exited and not yet reaped: it will never let go.
    if (state == "Z" || state == "X" || state == "x") {
        return Process::gone;
    }
    // The number may have gone to a process started since.
    const qint64 started = processStart(fields);
    if (started != 0 && holder.started != 0 && started != holder.started) {
        return Process::gone;
    }
    if (state == "T" || state == "t") {
        return Process::stopped;
    }
    return Process::runs;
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

void LockFile::step(Step which) const {
    if (env_.step) {
        env_.step(which);
    }
}

LockFile::Made LockFile::makeWhole(const QByteArray& name, const QByteArray& text, quint64 token,
                                   bool steps, int& error, dev_t* device, ino_t* inode) {
    auto at = [&](Step which) {
        if (steps) {
            step(which);
        }
    };
    const Holder self = env_.self();
    const QByteArray own = native_ + temporaryInfix + nameSafe(self.host) + "-" +
                           QByteArray::number(self.pid) + "-" + QByteArray::number(token, 16);
    at(Step::writeTemporary);
    const int made =
        ::open(own.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (made < 0) {
        error = errno;
        return Made::failed;
    }
    struct stat info {};
    if (!writeLockText(made, text) || ::fstat(made, &info) != 0 || ::close(made) != 0) {
        error = errno != 0 ? errno : EIO;
        ::unlink(own.constData());
        return Made::failed;
    }
    at(Step::link);
    // Over NFS the answer to a link that was made may be lost: the link count tells.
    const int linked = ::link(own.constData(), name.constData()) == 0 ? 0 : errno;
    at(Step::countLinks);
    struct stat counted {};
    const bool taken = ::stat(own.constData(), &counted) == 0 && counted.st_nlink == 2 &&
                       counted.st_ino == info.st_ino && counted.st_dev == info.st_dev;
    at(Step::dropTemporary);
    ::unlink(own.constData());
    if (taken) {
        *device = info.st_dev;
        *inode = info.st_ino;
        return Made::yes;
    }
    if (linked == 0) {
        // Linked, but its links could not be counted: the text says whose the file is.
        const std::optional<StandingFile> standing = readStanding(name.constData());
        if (standing && standing->text == text) {
            *device = standing->device;
            *inode = standing->inode;
            return Made::yes;
        }
        return Made::exists;
    }
    if (linked == EEXIST) {
        return Made::exists;
    }
    error = linked;
    return Made::failed;
}

LockFile::Taken LockFile::tryLock(int* errorNumber) {
    int unused = 0;
    int& error = errorNumber ? *errorNumber : unused;
    error = 0;
    if (held_) {
        return Taken::yes;
    }
    holderStopped_ = false;
    for (int attempt = 0; attempt < lockAttempts; ++attempt) {
        // A token of this taking: a lock taken again by the same process reads anew.
        const quint64 token = newLockToken();
        const QByteArray text = env_.self().text(token);
        HeldLockTokens::instance().add(token);
        dev_t device = 0;
        ino_t inode = 0;
        const Made made = makeWhole(native_, text, token, true, error, &device, &inode);
        if (made == Made::yes) {
            held_ = true;
            device_ = device;
            inode_ = inode;
            text_ = text;
            token_ = token;
            seen_.reset();
            lastHolder_.reset();
            if (!swept_) {
                swept_ = true;
                sweep();
            }
            return Taken::yes;
        }
        HeldLockTokens::instance().remove(token);
        if (made == Made::failed) {
            return Taken::failed;
        }
        step(Step::read);
        const std::optional<StandingFile> standing = readStanding(native_.constData());
        if (!standing) {
            if (errno == ENOENT) {
                continue; // let go meanwhile
            }
            // EEXIST: something else stands where the lock goes, not ours to remove.
            error = errno;
            return Taken::failed;
        }
        const Verdict verdict = judge(native_, standing->text, standing->device, standing->inode,
                                      seen_, othersStaleAfter);
        if (verdict != Verdict::stale) {
            holderStopped_ = verdict == Verdict::stopped;
            error = EWOULDBLOCK;
            return Taken::busy;
        }
        const Broken broken = breakStale(standing->device, standing->inode, standing->text, error);
        if (broken == Broken::failed) {
            return Taken::failed;
        }
        if (broken == Broken::busy) {
            error = EWOULDBLOCK;
            return Taken::busy;
        }
    }
    error = EWOULDBLOCK;
    return Taken::busy;
}

LockFile::Verdict LockFile::judge(const QByteArray& name, const QByteArray& text, dev_t device,
                                  ino_t inode, std::optional<Seen>& seen, double othersAfter) {
    quint64 token = 0;
    const std::optional<Holder> named = Holder::parse(text, &token);
    if (name == native_) {
        lastHolder_ = named;
    }
    if (named) {
        const Holder self = env_.self();
        const Holder& holder = *named;
        const bool thisMachine = holder.host == self.host && holder.machine == self.machine;
        if (thisMachine && holder.boot == self.boot && holder.pidNamespace == self.pidNamespace) {
            if (holder.pid == self.pid && holder.started == self.started) {
                return HeldLockTokens::instance().contains(token) ? Verdict::live : Verdict::stale;
            }
            switch (env_.process(holder)) {
            case Process::gone:
                return Verdict::stale;
            case Process::stopped:
                return Verdict::stopped;
            case Process::runs:
                return Verdict::live;
            }
        }
        if (thisMachine && !self.machine.isEmpty() && !holder.boot.isEmpty() &&
            holder.boot != self.boot) {
            return Verdict::stale; // made before this machine last started
        }
    }
    // Nobody here can say whether its holder runs: only a file that stood unchanged for long.
    const double after = named ? othersAfter : std::min(othersAfter, unnamedStaleAfter);
    const double now = env_.monotonic();
    if (!seen || seen->name != name || seen->device != device || seen->inode != inode ||
        seen->text != text) {
        seen = Seen{name, device, inode, text, now};
        return Verdict::live;
    }
    return now - seen->since >= after ? Verdict::stale : Verdict::live;
}

LockFile::Broken LockFile::breakStale(dev_t device, ino_t inode, const QByteArray& text,
                                      int& error) {
    // One name for every breaker of this lock, on any machine (the device number is this
    // machine's own; the inode and the token in the text are the file's).
    QByteArray identity = QByteArray::number(quint64(inode)) + "\n" + text;
    const QByteArray key =
        QCryptographicHash::hash(identity, QCryptographicHash::Sha1).toHex().left(16);
    for (int generation = 0; generation < guardGenerations; ++generation) {
        const QByteArray guard = native_ + guardInfix + key + "-" + QByteArray::number(generation);
        const quint64 token = newLockToken();
        HeldLockTokens::instance().add(token);
        step(Step::guard);
        dev_t guardDevice = 0;
        ino_t guardInode = 0;
        const Made made = makeWhole(guard, env_.self().text(token), token, false, error,
                                    &guardDevice, &guardInode);
        if (made != Made::yes) {
            HeldLockTokens::instance().remove(token);
            if (made == Made::failed) {
                return Broken::failed;
            }
            const std::optional<StandingFile> standing = readStanding(guard.constData());
            if (!standing) {
                if (errno == ENOENT) {
                    return Broken::changed; // its breaker is done: judge the lock again
                }
                error = errno;
                return Broken::failed;
            }
            const Verdict verdict = judge(guard, standing->text, standing->device, standing->inode,
                                          guardsSeen_[guard], breakerStaleAfter);
            if (verdict != Verdict::stale) {
                return Broken::busy; // another breaker is at it
            }
            continue; // its breaker is gone: the next guard
        }
        guardsSeen_.clear();
        step(Step::verify);
        const std::optional<StandingFile> standing = readStanding(native_.constData());
        const bool same = standing && standing->device == device && standing->inode == inode &&
                          standing->text == text;
        if (same) {
            step(Step::remove);
            ::unlink(native_.constData());
        }
        step(Step::dropGuard);
        ::unlink(guard.constData());
        HeldLockTokens::instance().remove(token);
        seen_.reset();
        return same ? Broken::yes : Broken::changed;
    }
    return Broken::busy;
}

void LockFile::sweep() {
    // Only this object's lock stands now: a guard for any other lock guards one that is gone.
    const QString folder = QFileInfo(path_).path();
    const QString prefix = QFileInfo(path_).fileName();
    const QStringList names =
        QDir(folder).entryList({prefix + QString::fromLatin1(temporaryInfix) + QLatin1Char('*'),
                                prefix + QString::fromLatin1(guardInfix) + QLatin1Char('*')},
                               QDir::Files | QDir::Hidden | QDir::System);
    const QByteArray ownKey =
        QCryptographicHash::hash(QByteArray::number(quint64(inode_)) + "\n" + text_,
                                 QCryptographicHash::Sha1)
            .toHex()
            .left(16);
    for (const QString& name : names) {
        const QByteArray file = QFile::encodeName(folder + QLatin1Char('/') + name);
        if (file.startsWith(native_ + guardInfix + ownKey)) {
            continue;
        }
        const std::optional<StandingFile> standing = readStanding(file.constData());
        if (!standing) {
            continue;
        }
        // Only what a gone process of this machine left, or this process with no object's
        // token; a file that names nobody may be in the making.
        quint64 token = 0;
        const std::optional<Holder> holder = Holder::parse(standing->text, &token);
        if (!holder) {
            continue;
        }
        std::optional<Seen> unused;
        if (judge(file, standing->text, standing->device, standing->inode, unused,
                  othersStaleAfter) == Verdict::stale) {
            ::unlink(file.constData());
        }
    }
}

void LockFile::unlock() {
    if (!held_) {
        return;
    }
    held_ = false;
    step(Step::check);
    const std::optional<StandingFile> standing = readStanding(native_.constData());
    if (standing && standing->device == device_ && standing->inode == inode_ &&
        standing->text == text_) {
        step(Step::release);
        ::unlink(native_.constData());
    }
    // Only now: while the file stands, the token keeps it this process's live lock.
    HeldLockTokens::instance().remove(token_);
}

} // namespace quillmere
