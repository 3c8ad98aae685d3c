#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>

#include <sys/types.h>

namespace quillmere {

// A lock between processes that holds where the file system gives no record locks (a home on
// NFS without its lock service). Held only for short work (one write), so that processes take
// turns.
//
// A lock appears whole: its text (the holder's machine, boot, process namespace, process, start
// and a token of this taking) goes into a file of a name of the taker's own, which is then
// linked to the lock's name; the lock is taken when that file has two links (link(2) is atomic
// on NFS too, and its answer there may be lost, the link count not). A killed taker leaves that
// private file at most, never a lock that names nobody.
//
// A lock is stale when its holder ran on this machine in this boot and process namespace and
// that process is gone, a zombie or now another process of the same number; when it names this
// very process with a token no object here holds; or when it was made on this machine before the
// machine last started. A stopped holder is not stale: it keeps the lock until it goes on or
// ends, and the busy attempt says so. Any other lock (another machine or container) is stale
// only once it has stood unchanged for `othersStaleAfter` on this process's monotonic clock, not
// by its file times; a file that names nobody (only the previous version made one, while it
// wrote its text) for `unnamedStaleAfter`.
//
// A stale lock is broken only under a guard: a file made whole the same way, whose name comes
// from the lock's inode and text, so that breakers of one lock exclude each other. Under it the
// lock is read again and removed only while its device, inode and text are what was judged;
// nothing is ever renamed aside or put back. A guard whose breaker is gone (stale by the same
// rules, `breakerStaleAfter` for another machine's) is passed over for the next one of a higher
// number, never removed while its lock stands. A taker removes what gone processes of this
// machine left beside the lock: private files, and guards of locks that are gone. One object is
// used by one thread at a time.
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
        // Nothing for a file that names no process (empty, cut short or not ours); `token` gets
        // the taking's token.
        static std::optional<Holder> parse(const QByteArray& text, quint64* token = nullptr);
    };

    // What became of a process a lock names.
    enum class Process { gone, runs, stopped };

    // The steps of taking, breaking and letting go, for tests that stop one side between two.
    enum class Step {
        writeTemporary, // the file of the taker's own name is made and written
        link,           // it is linked to the lock's name
        countLinks,     // its links are counted
        dropTemporary,  // its own name is removed
        read,           // the lock in the way is read and judged
        guard,          // the breaker's guard is made
        verify,         // the lock is read again under the guard
        remove,         // the stale lock is removed
        dropGuard,      // the guard is removed
        check,          // the holder looks at its lock before letting go
        release,        // it removes it
    };

    // Seams for tests; empty members take the system's.
    struct Environment {
        // Seconds on a clock that only moves forward.
        std::function<double()> monotonic;
        // This process.
        std::function<Holder()> self;
        // Whether a process of this machine still runs (the same number and start).
        std::function<Process(const Holder&)> process;
        // Runs before each step.
        std::function<void(Step)> step;
    };

    // A holder that does not say otherwise keeps a lock this long at most: another machine's
    // write over a slow network included, with a wide margin.
    static constexpr double othersStaleAfter = 600;
    // The previous version made its lock empty and wrote it after (1.5 ms); a file still empty
    // or cut short after this long is one whose maker died.
    static constexpr double unnamedStaleAfter = 10;
    // A breaker keeps its guard for a few system calls.
    static constexpr double breakerStaleAfter = 30;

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
    // Whether that holder is a stopped process of this machine, which keeps the lock until it is
    // continued or ended.
    bool holderStopped() const { return holderStopped_; }

    // This process, as a lock file names it.
    static Holder currentProcess();
    // What became of the process a holder of this machine names: a zombie is gone.
    static Process processOf(const Holder& holder);
    // Whether the file system at `file` (an existing file SQLite never opens) refuses record
    // locks: the error it gives when asked about one, else 0. Takes no lock.
    static int lockFailure(const QString& file);

private:
    struct Seen {
        QByteArray name;
        dev_t device = 0;
        ino_t inode = 0;
        QByteArray text;
        double since = 0;
    };
    enum class Verdict { live, stopped, stale };
    enum class Made { yes, exists, failed };
    enum class Broken { yes, changed, busy, failed };

    // Makes `name` appear with `text` whole; `error` says why it failed.
    Made makeWhole(const QByteArray& name, const QByteArray& text, quint64 token, bool steps,
                   int& error, dev_t* device, ino_t* inode);
    // Judges the file `name` standing with `text`; `seen` keeps how long it stood unchanged.
    Verdict judge(const QByteArray& name, const QByteArray& text, dev_t device, ino_t inode,
                  std::optional<Seen>& seen, double othersAfter);
    // Removes the stale lock seen, under a guard.
    Broken breakStale(dev_t device, ino_t inode, const QByteArray& text, int& error);
    // Removes private files and guards that gone processes left beside the lock.
    void sweep();
    void step(Step which) const;

    QString path_;
    QByteArray native_;
    Environment env_;
    bool held_ = false;
    bool swept_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    QByteArray text_;
    quint64 token_ = 0;
    std::optional<Seen> seen_;
    // Guards of other machines' breakers, by name.
    QHash<QByteArray, std::optional<Seen>> guardsSeen_;
    std::optional<Holder> lastHolder_;
    bool holderStopped_ = false;
};

} // namespace quillmere
