#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

#include <sys/types.h>

namespace quillmere {

// A lock between processes that holds where the file system gives no record locks (a home on
// NFS without its lock service): a file made with O_CREAT|O_EXCL, which is atomic there too,
// naming the holder's machine, boot, process namespace, process and its start. Held only for
// short work (one write), so that processes take turns.
//
// A lock is stale, and is broken, when its holder ran on this machine in this boot and process
// namespace and that process is gone (or its number now belongs to a process started at
// another time), or when it was made on this machine before the machine last started. Any other
// lock (another machine or container, or a file that names nobody because its holder died while
// making it) is stale only once it has stood unchanged for `othersStaleAfter` on this process's
// monotonic clock, not by its file times: another machine's clock may be off, and a holder
// keeps it for a second at most.
//
// A stale lock is broken by renaming it to a name of this process's own and checking that the
// renamed file is the one judged stale; a live one taken by mistake (another breaker removed
// the stale one and a third process locked in between) is linked back in place at once. One
// object is used by one thread at a time.
class LockFile {
public:
    // Who holds a lock, as its file names them.
    struct Holder {
        QByteArray host;
        QByteArray machine;      // /etc/machine-id
        QByteArray boot;         // the kernel's boot id
        QByteArray pidNamespace; // the process namespace, as /proc/self/ns/pid reads
        qint64 pid = 0;
        qint64 started = 0; // the process's start, in clock ticks after boot
        friend bool operator==(const Holder&, const Holder&) = default;

        // The file's text; `token` tells one taking from the next by the same process.
        QByteArray text(quint64 token) const;
        // Nothing for a file that names no process (empty, cut short or not ours).
        static std::optional<Holder> parse(const QByteArray& text);
    };

    // Seams for tests; empty members take the system's.
    struct Environment {
        // Seconds on a clock that only moves forward.
        std::function<double()> monotonic;
        // This process.
        std::function<Holder()> self;
        // Whether a process of this machine still runs (the same number and start).
        std::function<bool(const Holder&)> alive;
        // Runs after a lock was judged stale and before it is broken: tests put a live lock in
        // its place here, as a second breaker and a third process would.
        std::function<void()> beforeBreak;
    };

    // A holder that does not say otherwise keeps a lock this long at most: another machine's
    // write over a slow network included, with a wide margin.
    static constexpr double othersStaleAfter = 600;

    explicit LockFile(QString path, Environment environment = {});
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    enum class Taken { yes, busy, failed };
    // One attempt; `errorNumber` says why it failed.
    Taken tryLock(int* errorNumber = nullptr);
    // Removes the lock when it is still this object's own.
    void unlock();
    bool isHeld() const { return held_; }
    const QString& path() const { return path_; }
    // Who held the lock at the last busy attempt, when the file named anybody.
    const std::optional<Holder>& lastHolder() const { return lastHolder_; }

    // This process, as a lock file names it.
    static Holder currentProcess();
    // Whether the process a holder of this machine names still runs.
    static bool processRuns(const Holder& holder);
    // Whether the file system at `file` (an existing file SQLite never opens) refuses record
    // locks: the error it gives when asked about one, else 0. Takes no lock.
    static int lockFailure(const QString& file);

private:
    struct Seen {
        dev_t device = 0;
        ino_t inode = 0;
        QByteArray text;
        double since = 0;
    };
    bool isStale(const QByteArray& text, dev_t device, ino_t inode);
    // Removes the stale lock seen; false when what was there was not it.
    bool breakStale(dev_t device, ino_t inode, const QByteArray& text);

    QString path_;
    QByteArray native_;
    Environment env_;
    bool held_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    std::optional<Seen> seen_;
    std::optional<Holder> lastHolder_;
};

} // namespace quillmere
