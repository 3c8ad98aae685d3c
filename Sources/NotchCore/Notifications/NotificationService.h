#pragma once

#include "NotchCore/Notifications/DatabaseWatcher.h"
#include "NotchCore/Notifications/NotchNotification.h"
#include "NotchCore/Notifications/NotificationSource.h"
#include "NotchCore/Support/Scheduler.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quillmere {

class Clock;
class DefaultsStore;
class SerialQueue;

// The mirror of the desktop's notification database: it reads the database when told (our
// recorder announces its commits) and, while a watch on the database's files reports their
// changes, whenever they change; turns each new row into a notification and hands it on; and keeps
// a state that says whether mirroring works and, if not, why. It polls every `catchUpInterval`
// while a read is owed: to open the database, retry a failed read, read on past a full page, or
// read again what a writer was still committing when a read began (its log's changes come before
// its commit can be read). While the watch is not in effect (the system refused it, once said in
// the log, or the folder went) it also polls every `interval` for other sessions' recorders, which
// announce nothing here, reading only when the files changed, and tries the watch again, at most
// once a minute after a refusal. It reconnects on its own 30 s after a failed attempt, and after
// five failed reads in a row. Main thread only; time and timers go through the clock and scheduler
// it is given. The database is opened and read on a worker (opening may copy it), one job at a
// time; the service waits for each job's result on the main thread.
class NotificationService {
public:
    // How the mirror is doing: unavailable (with the reason), idle, running, limited (it reads
    // but misses part of the data), waiting for access, or waiting to write (new notifications
    // are kept in memory until the database can be written; the message says how many and why).
    class State {
    public:
        enum class Kind { unavailable, idle, running, limited, needsAccess, waiting };

        State() = default;
        static State unavailable(const QString& message) {
            State state(Kind::unavailable);
            state.message_ = message;
            return state;
        }
        static State idle() { return State(Kind::idle); }
        static State running() { return State(Kind::running); }
        // Mirroring works, with something the user should know (what was cleared from the
        // database's folder).
        static State running(const QString& notice) {
            State state(Kind::running);
            state.message_ = notice;
            return state;
        }
        static State limited() { return State(Kind::limited); }
        static State needsAccess() { return State(Kind::needsAccess); }
        static State waiting(const QString& message) {
            State state(Kind::waiting);
            state.message_ = message;
            return state;
        }

        Kind kind() const { return kind_; }
        // The reason of `unavailable`, the sentence of `waiting` and the notice of `running`;
        // empty for the other cases.
        const QString& message() const { return message_; }

        friend bool operator==(const State&, const State&) = default;

    private:
        explicit State(Kind kind) : kind_(kind) {}

        Kind kind_ = Kind::idle;
        QString message_;
    };

    using Source = NotificationSource;
    using Opener = std::function<Source::Result<std::unique_ptr<Source>>(const QString& path)>;
    // Runs `work` away from the main thread, then `done` on the main thread.
    using Background = std::function<void(std::function<void()> work, std::function<void()> done)>;

    struct Environment {
        const Clock& clock;
        Scheduler& scheduler;
        DefaultsStore& defaults;
        // Opens a reader on the database; empty: NotificationDBReader with its defaults.
        Opener open;
        // The display name of an application by identifier, when the desktop knows it; empty:
        // the desktop entries.
        std::function<std::optional<QString>(const QString& bundleID)> appName;
        // Rows of this sender are never mirrored.
        QString ownBundleID = QStringLiteral("com.orvak.notch");
        // Where the opener and the reader run; empty: a worker of the service's own. Tests pass
        // one that runs both parts at once, or later.
        Background background = {};
        // Makes the watch on the database's files: what any writer adds (ours, another
        // session's recorder) is read when the files change, and nothing polls while they do
        // not. Empty: no watch.
        std::function<std::unique_ptr<DatabaseWatcher>()> makeWatcher = {};
        // What the database's files look like now; compared with what they looked like before
        // the last read. Empty: NotificationDBReader::filesStamp.
        std::function<QString(const QString& path)> stamp = {};
    };

    // Seconds between polls while no watch tells of the database's changes: only other
    // sessions' rows wait for them, since our recorder announces its own.
    static constexpr double interval = 5;
    // Seconds between polls while a read is owed.
    static constexpr double catchUpInterval = 1.5;
    static constexpr double tolerance = 0.5;
    // After the system refused the watch, seconds before it is tried again.
    static constexpr double watchRetryInterval = 60;
    static constexpr double retryInterval = 30;
    static constexpr int rowsPerPoll = 12;
    // While a writer adds rows faster than pages of rowsPerPoll are read (a flood, a machine so
    // busy that each read waits its turn), each full page read on at once is twice the one before,
    // up to this many rows, and as long as the page held no more than this many payload bytes:
    // the recorder keeps only its newest rows, and what the reader falls behind on is lost.
    static constexpr int maxRowsPerRead = 16 * rowsPerPoll;
    static constexpr qsizetype maxBytesToGrow = 512 * 1024;
    static constexpr int maxFailures = 5;
    // Display names kept at once; the cache starts over when it is full.
    static constexpr int maxNames = 256;
    static inline const QString accessKey = QStringLiteral("notifications.accessWasGranted");

    NotificationService(QString databasePath, Environment environment);
    ~NotificationService();
    NotificationService(const NotificationService&) = delete;
    NotificationService& operator=(const NotificationService&) = delete;

    // Takes the point mirroring starts from, before start(): what the database holds now is
    // passed over, whatever is written after it is read once the service runs (a database that
    // is not there yet is read from its beginning). Opens the database on the worker, then runs
    // `done` on the main thread, unless the service is stopped or gone meanwhile. Without a
    // point, or where the database cannot be read yet, the first connection starts after the
    // newest row.
    void mark(std::function<void()> done);
    // Connects at once and polls every `interval`; does nothing while the timer runs.
    void start();
    // Stops the timer and drops the reader; the state and the cursor stay, but the next start
    // begins after the newest row, unless a new point is marked.
    void stop();
    // Reads at once with a reader, else connects at once; nothing while idle.
    void recheck();

    const State& state() const { return state_; }
    bool hasReader() const { return reader_ != nullptr; }
    // Whether an open or a read runs on the worker.
    bool isBusy() const { return busy_; }
    bool isStarted() const { return started_; }
    bool isPolling() const { return timer_.isActive(); }
    // Seconds between the polls while it polls.
    double pollInterval() const { return timerInterval_; }
    // Whether a watch reports the changes of the database's files.
    bool isWatching() const { return watching_; }
    int failures() const { return failures_; }
    // Rows the next read asks for.
    int pageRows() const { return pageRows_; }
    // Rows that went from the database before they were read, since the service started.
    qint64 passedOver() const { return passedOver_; }
    const Source::Cursor& cursor() const { return cursor_; }

    std::function<void(const NotchNotification&)> onNotification;
    std::function<void(const State&)> onStateChange;

    // Whether a connection ever succeeded (the flag is never cleared).
    static bool accessWasGrantedBefore(const DefaultsStore& defaults);
    // `limited` for the snapshot, `running` for the others.
    static State state(Source::Mode mode);
    // The last non-empty dot-separated piece of an identifier, else the identifier.
    static QString fallbackName(const QString& bundleID);

private:
    struct Opened;
    struct Polled;

    void connect();
    void connected(Opened& opened, int watchedFrom);
    void tick();
    void poll();
    void polled(Polled& polled, int watchedFrom);
    // Reports a failure to connect, or a database that became too large to copy.
    void fail(const Source::Failure& failure);
    // Runs `work` on the worker; `done` follows on the main thread unless the service was stopped
    // or destroyed meanwhile. Nothing of the service may be touched after the call.
    void run(std::function<void()> work, std::function<void()> done);
    // Runs the poll while the service is started and a read is owed or no watch tells of the
    // changes of an open reader's database, at the pace that calls for.
    void updateTimer();
    // Watches the database's files, where the watch can; the poll stays where it cannot.
    void watchDatabase();
    // Whether the watch may be tried now: not within a minute of the system refusing it.
    bool watchDue() const;
    // The watch a job begins under, to be compared with the one in effect when it is done.
    int watchNow() const { return watching_ ? watchGeneration_ : 0; }
    void databaseChanged();
    // Says in the log how many rows went before they were read since it last did; then, unless
    // told otherwise, keeps quiet for a second, after which it says what came meanwhile.
    void tellPassedOver(bool thenQuiet = true);
    void set(const State& state);
    void report(const State& state, const QString& logText);
    QString name(const QString& bundleID);

    QString databasePath_;
    Environment env_;
    State state_ = State::idle();
    // Shared with the job that uses it, so that a stop meanwhile does not pull it away.
    std::shared_ptr<Source> reader_;
    ScheduledTask timer_;
    bool started_ = false;
    std::unique_ptr<DatabaseWatcher> watcher_;
    bool watching_ = false;
    // Counts the watches that held, from 1: a read begun before the one in effect is not
    // covered by it.
    int watchGeneration_ = 0;
    // When the system last refused the watch (monotonic).
    std::optional<double> refusedAt_;
    // The system's refusal of the watch was said in the log; said again after a watch held.
    bool toldUnwatched_ = false;
    // The last read may have left rows behind: it filled its page, began while a writer was
    // committing, or began before the watch now in effect.
    bool owed_ = false;
    // The files as they were before the last read began.
    QString lastStamp_;
    double timerInterval_ = 0;
    Source::Cursor cursor_;
    // The cursor belongs to this run (marked, or read on since a connection): a connection reads
    // on from it, so nothing written meanwhile is passed over.
    bool positioned_ = false;
    // The file the cursor's ids belong to (Source::fileIdentity); a database made anew at the
    // path is read from its first row.
    QString fileIdentity_;
    std::optional<double> lastAttempt_; // monotonic
    int failures_ = 0;
    int pageRows_ = rowsPerPoll;
    qint64 passedOver_ = 0;
    qint64 passedOverTold_ = 0;
    ScheduledTask passedOverQuiet_;
    bool busy_ = false;
    // A recheck came while a job ran: it runs once the job is done.
    bool again_ = false;
    // Counts stops: a job begun before the last one has its result dropped.
    int generation_ = 0;
    QHash<QString, QString> names_;
    // The default worker; the queue goes first, so that no result is posted to a context that
    // is gone.
    std::unique_ptr<QObject> context_;
    std::unique_ptr<SerialQueue> queue_;
    // Dropped with the service: a callback that destroys it ends the poll in progress.
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

} // namespace quillmere
