#include "FakeScheduler.h"
#include "ManualClock.h"
#include "NotchCore/Notifications/NotificationDatabaseWriter.h"
#include "NotchCore/Notifications/NotificationService.h"
#include "NotchCore/Support/MemoryDefaultsStore.h"

#include <QLoggingCategory>

#include <cerrno>
#include <deque>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;
using Source = NotificationSource;
using Failure = Source::Failure;
using State = NotificationService::State;

namespace {

// The database as the service sees it: rows, a mode, and failures on demand; and a writer that
// may be in the middle of a transaction, whose rows no read sees before its commit.
struct FakeDatabase {
    QList<Source::Row> rows;
    QList<Source::Row> committing;
    Source::Mode mode = Source::Mode::direct;
    std::optional<Failure> openFailure;
    int failingReads = 0; // the next reads that fail
    std::optional<Source::Mode> modeAfterReopen;
    // The file the rows are in; another one after the database was made anew.
    QString identity = QStringLiteral("1:10");
    int opens = 0;
    int reads = 0;
    // Counts the writes to the files, as their sizes and times tell of them.
    int written = 0;
    // The newest rows the writer keeps, dropping the oldest; 0: all.
    int keep = 0;
    int dropped = 0;

    void add(const QString& app, const QString& title, double date) {
        const qint64 id = rows.size() + dropped + 1;
        rows << Source::Row{id, app, NotificationDatabaseWriter::payload(title, {}, {}, 0), date};
        ++written;
        if (keep > 0 && rows.size() > keep) {
            rows.removeFirst();
            ++dropped;
        }
    }
    // A writer's transaction up to its commit's last step: its frames are in the log (the files
    // changed), but no read sees the row yet.
    void beginWriting(const QString& app, const QString& title, double date) {
        add(app, title, date);
        committing << rows.takeLast();
    }
    // The commit's last step, which changes no file's size or time.
    void commit() {
        rows << committing;
        committing.clear();
    }
    QString stamp() const {
        return QString::number(written) + identity + (committing.isEmpty() ? "" : "|writing");
    }
};

class FakeSource final : public Source {
public:
    explicit FakeSource(FakeDatabase& db) : db_(db) {}
    Mode mode() const override { return db_.mode; }
    Result<Cursor> cursor() override {
        if (db_.rows.isEmpty()) {
            return Cursor::beginning();
        }
        return Cursor{db_.rows.last().deliveredAt, db_.rows.last().id};
    }
    Result<QList<Row>> rows(const Cursor& after, int limit) override {
        ++db_.reads;
        if (db_.failingReads > 0) {
            --db_.failingReads;
            return Failure::sqlite(QStringLiteral("соединение закрыто"));
        }
        QList<Row> found;
        for (const Row& row : db_.rows) {
            if (row.id > after.id && found.size() < limit) {
                found << row;
            }
        }
        passedOver_ = found.isEmpty() ? 0 : found.first().id - after.id - 1;
        return found;
    }
    qint64 passedOver() const override { return passedOver_; }
    bool isBeingWritten() const override { return !db_.committing.isEmpty(); }
    std::optional<Failure> reopen() override {
        if (db_.modeAfterReopen) {
            db_.mode = *db_.modeAfterReopen;
        }
        if (db_.openFailure) {
            return *db_.openFailure;
        }
        identity_ = db_.identity;
        return std::nullopt;
    }
    QString fileIdentity() const override { return identity_; }

private:
    FakeDatabase& db_;
    QString identity_ = db_.identity;
    qint64 passedOver_ = 0;
};

// The worker's job and its result, both at once.
void serviceRunsAtOnce(std::function<void()> work, std::function<void()> done) {
    work();
    done();
}

// Counts the error lines of the notifications category.
struct LogLines {
    LogLines() {
        current = this;
        previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
                if (QByteArray(context.category) == "com.orvak.notch.notifications") {
                    current->lines << QString::number(type) + ' ' + text;
                }
            });
    }
    ~LogLines() { qInstallMessageHandler(previous); }
    int count(const QString& part) const {
        int n = 0;
        for (const QString& line : lines) {
            n += line.contains(part) ? 1 : 0;
        }
        return n;
    }
    QStringList lines;
    QtMessageHandler previous;
    static inline LogLines* current = nullptr;
};

// What the service asked of its watches, and the watch of the moment, which the test fires.
struct WatchedFiles {
    bool refused = false;
    int refusal = 0; // the system's, while refused; 0: the folder is missing
    bool watching = false;
    int made = 0;
    QStringList asked;
    DatabaseWatcher* current = nullptr;

    void change() const {
        if (current && current->onChange) {
            current->onChange();
        }
    }
};

class TestDatabaseWatcher final : public DatabaseWatcher {
public:
    explicit TestDatabaseWatcher(WatchedFiles& files) : files_(files) {
        ++files_.made;
        files_.current = this;
    }
    ~TestDatabaseWatcher() override {
        if (files_.current == this) {
            files_.current = nullptr;
        }
    }
    bool watch(const QString& path) override {
        files_.asked << path;
        files_.watching = !files_.refused;
        return files_.watching;
    }
    void unwatch() override { files_.watching = false; }
    int refusal() const override { return files_.refused ? files_.refusal : 0; }

private:
    WatchedFiles& files_;
};

// The worker's jobs, kept until the test runs them: each one's work, then its result on the
// main thread.
struct WorkerJobs {
    std::deque<std::pair<std::function<void()>, std::function<void()>>> jobs;

    NotificationService::Background background() {
        return [this](std::function<void()> work, std::function<void()> done) {
            jobs.emplace_back(std::move(work), std::move(done));
        };
    }
    // Runs the oldest job.
    void finish() {
        auto [work, done] = std::move(jobs.front());
        jobs.pop_front();
        work();
        done();
    }
    // Runs jobs until none is left, those that results add included.
    void finishAll() {
        while (!jobs.empty()) {
            finish();
        }
    }
};

class ServiceTest : public testing::Test {
protected:
    ServiceTest() {
        service.onNotification = [this](const NotchNotification& note) { received << note; };
        service.onStateChange = [this](const State& state) { states << state; };
    }

    NotificationService::Environment environment() {
        NotificationService::Environment made{
            clock,
            scheduler,
            defaults,
            [this](const QString&) -> Source::Result<std::unique_ptr<Source>> {
                ++db.opens;
                if (db.openFailure) {
                    return *db.openFailure;
                }
                return std::unique_ptr<Source>(std::make_unique<FakeSource>(db));
            },
            [this](const QString& id) -> std::optional<QString> {
                ++nameLookups;
                if (id == QStringLiteral("org.known.App")) {
                    return QStringLiteral("Known");
                }
                return std::nullopt;
            },
            QStringLiteral("com.orvak.notch"),
            serviceRunsAtOnce};
        made.stamp = [this](const QString&) { return db.stamp(); };
        return made;
    }

    ManualClock clock{1000};
    FakeScheduler scheduler{clock};
    MemoryDefaultsStore defaults;
    FakeDatabase db;
    int nameLookups = 0;
    NotificationService service{QStringLiteral("/db"), environment()};
    QList<NotchNotification> received;
    QList<State> states;
};

} // namespace

TEST_F(ServiceTest, ThirtyNewRowsArriveTwelveTwelveSixInOrder) {
    db.add(QStringLiteral("old.app"), QStringLiteral("before start"), 1);
    service.start();
    EXPECT_EQ(service.state(), State::running());
    EXPECT_TRUE(NotificationService::accessWasGrantedBefore(defaults));
    for (int i = 0; i < 30; ++i) {
        db.add(QStringLiteral("com.example.tool"), QStringLiteral("n%1").arg(i), 10 + i);
    }
    // The poll finds the files changed; the pages after a full one follow at the quicker pace,
    // which ends with the rows.
    QList<qsizetype> batches;
    for (const double wait :
         {NotificationService::interval, NotificationService::catchUpInterval,
          NotificationService::catchUpInterval, NotificationService::catchUpInterval}) {
        const qsizetype before = received.size();
        scheduler.advance(wait);
        batches << received.size() - before;
    }
    EXPECT_EQ(batches, (QList<qsizetype>{12, 12, 6, 0}));
    EXPECT_EQ(service.pollInterval(), NotificationService::interval);
    ASSERT_EQ(received.size(), 30);
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(received[i].title, QStringLiteral("n%1").arg(i));
    }
    EXPECT_EQ(received[0].appName, QStringLiteral("tool"));
    EXPECT_EQ(received[0].id, QStringLiteral("com.example.tool-2"));
    EXPECT_EQ(nameLookups, 1); // cached
}

TEST_F(ServiceTest, OwnRowsAndUndecodableRowsAreSkipped) {
    service.start();
    db.add(QStringLiteral("com.orvak.notch"), QStringLiteral("mine"), 5);
    db.rows << Source::Row{2, QStringLiteral("bad.app"), QByteArray("junk"), 6};
    db.add(QStringLiteral("org.known.App"), QStringLiteral("theirs"), 7);
    scheduler.advance(NotificationService::interval);
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].title, QStringLiteral("theirs"));
    EXPECT_EQ(received[0].appName, QStringLiteral("Known"));
    // The cursor moved past all three: nothing comes again.
    scheduler.advance(NotificationService::interval);
    EXPECT_EQ(received.size(), 1);
    EXPECT_EQ(service.cursor().id, 3);
}

TEST_F(ServiceTest, FourFailedReadsKeepTheReaderTheFifthReconnects) {
    service.start();
    ASSERT_EQ(db.opens, 1);
    // The poll finds the files changed; a failed read is retried at the quicker pace.
    db.failingReads = 4;
    db.add(QStringLiteral("a.b"), QStringLiteral("after failures"), 5);
    scheduler.advance(NotificationService::interval + 3 * NotificationService::catchUpInterval);
    EXPECT_EQ(service.failures(), 4);
    EXPECT_EQ(service.pollInterval(), NotificationService::catchUpInterval);
    EXPECT_TRUE(received.isEmpty());
    scheduler.advance(NotificationService::catchUpInterval);
    EXPECT_EQ(service.failures(), 0);
    EXPECT_EQ(db.opens, 1);
    EXPECT_EQ(received.size(), 1);

    db.failingReads = 5;
    db.add(QStringLiteral("a.b"), QStringLiteral("written while reads failed"), 6);
    scheduler.advance(5 * NotificationService::interval);
    EXPECT_EQ(db.opens, 2);
    EXPECT_TRUE(service.hasReader());
    EXPECT_EQ(service.failures(), 0);
    EXPECT_EQ(service.state(), State::running()); // a failed read changes no state
    // The reconnect reads on from where the reads stopped.
    scheduler.advance(NotificationService::interval);
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received[1].title, QStringLiteral("written while reads failed"));

    // A database made anew while reads failed, its rows numbered from 1 again: the reconnect
    // starts after its newest row rather than waiting for the numbers to pass the old ones.
    db.rows.clear();
    db.add(QStringLiteral("a.b"), QStringLiteral("in the new database"), 7);
    db.failingReads = 5;
    scheduler.advance(5 * NotificationService::interval);
    EXPECT_EQ(db.opens, 3);
    EXPECT_EQ(service.cursor().id, 1);
    db.add(QStringLiteral("a.b"), QStringLiteral("after the reconnect"), 8);
    scheduler.advance(NotificationService::interval);
    ASSERT_EQ(received.size(), 3);
    EXPECT_EQ(received[2].title, QStringLiteral("after the reconnect"));
}

// The point marked before the recorder runs decides what is read, however late the first
// connection comes: the rows written after it, all of them and at once (the writer announces
// only what it writes from then on), and none of those before.
TEST_F(ServiceTest, RowsWrittenAfterTheMarkAreReadWhenTheConnectionComesLater) {
    struct Case {
        const char* name;
        std::optional<Failure> atMark; // the open at the mark fails so
        QStringList expected;
    };
    const Case cases[] = {
        {"a database with earlier rows", std::nullopt, {QStringLiteral("second")}},
        // Every row of a database made after the mark was written after it.
        {"no database yet",
         Failure::missing(),
         {QStringLiteral("first"), QStringLiteral("second")}},
        // Nor of a file whose tables were not made yet (another writer kept it meanwhile).
        {"no tables yet",
         Failure::badSchema(QStringLiteral("нет таблицы record")),
         {QStringLiteral("first"), QStringLiteral("second")}},
        // Unknown where the point lies: after the newest row at the connection, as unmarked.
        {"a database that cannot be read yet", Failure::noAccess(), {}},
    };
    const auto titles = [this] {
        QStringList all;
        for (const NotchNotification& note : received) {
            all << note.title;
        }
        return all;
    };
    // Watched: nothing polls, and each read is the test's.
    WatchedFiles files;
    auto watched = environment();
    watched.makeWatcher = [&files] { return std::make_unique<TestDatabaseWatcher>(files); };
    NotificationService own(QStringLiteral("/db"), watched);
    own.onNotification = [this](const NotchNotification& note) { received << note; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db = FakeDatabase{};
        received.clear();
        db.openFailure = c.atMark;
        db.add(QStringLiteral("a.b"), QStringLiteral("first"), 1);
        bool marked = false;
        own.mark([&marked] { marked = true; });
        EXPECT_TRUE(marked);
        EXPECT_EQ(db.opens, 1);
        EXPECT_FALSE(own.isStarted());
        db.openFailure.reset();
        db.add(QStringLiteral("a.b"), QStringLiteral("second"), 2);
        own.start();
        EXPECT_FALSE(own.isPolling());
        EXPECT_EQ(titles(), c.expected);
        // Whatever the start, the rows that follow are read.
        db.add(QStringLiteral("a.b"), QStringLiteral("later"), 3);
        own.recheck();
        EXPECT_EQ(titles(), c.expected + QStringList{QStringLiteral("later")});
        // A stop forgets the point: a start without a new mark begins after the newest row.
        own.stop();
        db.add(QStringLiteral("a.b"), QStringLiteral("while stopped"), 4);
        own.start();
        own.recheck();
        EXPECT_EQ(titles().size(), c.expected.size() + 1);
        own.stop();
    }
}

// The mark opens the database on the worker; its `done` follows the job and never comes after
// a stop.
TEST_F(ServiceTest, TheMarkIsTakenOnTheWorkerAndAStopDropsIt) {
    WorkerJobs worker;
    auto& jobs = worker.jobs;
    auto withWorker = environment();
    withWorker.background = worker.background();
    NotificationService own(QStringLiteral("/db"), withWorker);
    int done = 0;
    own.mark([&done] { ++done; });
    EXPECT_EQ(db.opens, 0) << "opened on the main thread";
    EXPECT_TRUE(own.isBusy());
    ASSERT_EQ(jobs.size(), 1u);
    own.stop();
    auto [work, finish] = std::move(jobs.front());
    jobs.pop_front();
    work();
    finish();
    EXPECT_EQ(done, 0);

    own.mark([&done] { ++done; });
    ASSERT_EQ(jobs.size(), 1u);
    jobs.front().first();
    EXPECT_EQ(done, 0);
    jobs.front().second();
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(own.isBusy());
}

// Each failure is worded and logged once, however often the retry repeats it; retries come
// strictly more than 30 s after the previous attempt.
TEST_F(ServiceTest, ConnectionFailuresAreReportedOnceAndRetried) {
    struct Case {
        Failure failure;
        State expected;
    };
    const Case cases[] = {
        {Failure::noAccess(), State::needsAccess()},
        {Failure::missing(),
         State::unavailable(QStringLiteral("базы уведомлений нет на этой системе"))},
        {Failure::badSchema(QStringLiteral("record.data")),
         State::unavailable(QStringLiteral("неизвестная схема базы: record.data"))},
        {Failure::sqlite(QStringLiteral("disk I/O error")),
         State::unavailable(QStringLiteral("disk I/O error"))},
    };
    for (const Case& c : cases) {
        ManualClock clock{1000};
        FakeScheduler scheduler{clock};
        FakeDatabase db;
        db.openFailure = c.failure;
        MemoryDefaultsStore defaults;
        QList<State> states;
        LogLines log;
        NotificationService service(
            QStringLiteral("/db"),
            {clock, scheduler, defaults,
             [&db](const QString&) -> Source::Result<std::unique_ptr<Source>> {
                 ++db.opens;
                 if (db.openFailure) {
                     return *db.openFailure;
                 }
                 return std::unique_ptr<Source>(std::make_unique<FakeSource>(db));
             },
             [](const QString&) { return std::optional<QString>(); },
             QStringLiteral("com.orvak.notch"), serviceRunsAtOnce});
        service.onStateChange = [&](const State& s) { states << s; };
        service.start();
        EXPECT_EQ(service.state(), c.expected);
        scheduler.advance(30); // 20 ticks, none of them more than 30 s after the attempt
        EXPECT_EQ(db.opens, 1);
        scheduler.advance(1.5);
        EXPECT_EQ(db.opens, 2);
        scheduler.advance(31.5 * 3);
        EXPECT_EQ(db.opens, 5);
        EXPECT_EQ(states, QList<State>{c.expected});
        EXPECT_EQ(log.lines.size(), 1) << log.lines.join('\n').toStdString();
        EXPECT_FALSE(NotificationService::accessWasGrantedBefore(defaults));

        // Access comes back: running, logged once more.
        db.openFailure.reset();
        scheduler.advance(31.5);
        EXPECT_EQ(service.state(), State::running());
        EXPECT_EQ(states.size(), 2);
        EXPECT_EQ(log.count(QStringLiteral("База уведомлений открыта (direct)")), 1);
    }
}

TEST_F(ServiceTest, RecheckStartStopAndModes) {
    service.recheck(); // idle: nothing
    EXPECT_EQ(db.opens, 0);

    db.openFailure = Failure::noAccess();
    service.start();
    service.start(); // one timer
    EXPECT_EQ(scheduler.pendingCount(), 1);
    EXPECT_EQ(service.state(), State::needsAccess());
    db.openFailure.reset();
    service.recheck(); // at once, without the 30 s wait
    EXPECT_EQ(db.opens, 2);
    EXPECT_EQ(service.state(), State::running());

    // A reopen that falls back to the snapshot turns the state to limited.
    db.modeAfterReopen = Source::Mode::snapshot;
    service.recheck();
    EXPECT_EQ(service.state(), State::limited());
    db.modeAfterReopen = Source::Mode::copy;
    service.recheck();
    EXPECT_EQ(service.state(), State::running());

    // Stopped: what arrives meanwhile is not mirrored after a new start.
    service.stop();
    EXPECT_FALSE(service.hasReader());
    EXPECT_EQ(scheduler.pendingCount(), 0);
    db.add(QStringLiteral("a.b"), QStringLiteral("while stopped"), 9);
    service.start();
    scheduler.advance(NotificationService::interval);
    EXPECT_TRUE(received.isEmpty());
    EXPECT_EQ(service.cursor().id, 1);
}

TEST_F(ServiceTest, SnapshotConnectionIsLimitedAndWarns) {
    LogLines log;
    db.mode = Source::Mode::snapshot;
    service.start();
    EXPECT_EQ(service.state(), State::limited());
    EXPECT_EQ(log.count(QStringLiteral("(snapshot)")), 1);
    EXPECT_EQ(log.count(QStringLiteral("снимком без журнала")), 1);
    EXPECT_TRUE(NotificationService::accessWasGrantedBefore(defaults));
}

TEST_F(ServiceTest, NamesFallBackToTheIdentifierAndTheCacheIsBounded) {
    EXPECT_EQ(NotificationService::fallbackName(QStringLiteral("com.example.tool")),
              QStringLiteral("tool"));
    EXPECT_EQ(NotificationService::fallbackName(QStringLiteral("plain")), QStringLiteral("plain"));
    EXPECT_EQ(NotificationService::fallbackName(QStringLiteral("a..b.")), QStringLiteral("b"));
    EXPECT_EQ(NotificationService::fallbackName(QStringLiteral("...")), QStringLiteral("..."));

    service.start();
    const int senders = NotificationService::maxNames + 10;
    for (int i = 0; i < senders; ++i) {
        db.add(QStringLiteral("s%1").arg(i), QStringLiteral("t"), 10 + i);
    }
    for (int i = 0; i < senders / NotificationService::rowsPerPoll + 2; ++i) {
        scheduler.advance(NotificationService::interval);
    }
    EXPECT_EQ(received.size(), senders);
    EXPECT_EQ(nameLookups, senders);
}

// Only a watch on the database's files tells of every writer's rows: our recorder announces its
// own alone, another session's announces nothing here. So where the watch is not in effect
// (refused by the system, said once in the log with the cause, or lost with its folder) the
// service polls, more slowly than it catches up, and reads only when the files changed since the
// last read. After a refusal the watch is tried again once a minute; a folder that went is looked
// for at every turn. The poll ends once the watch holds.
TEST_F(ServiceTest, WithoutAWatchInEffectThePollReadsEveryWritersRows) {
    WatchedFiles files;
    files.refused = true;
    files.refusal = EMFILE;
    auto watched = environment();
    watched.makeWatcher = [&files] { return std::make_unique<TestDatabaseWatcher>(files); };
    NotificationService own(QStringLiteral("/run/Quillmere/Notifications/db"), watched);
    QStringList titles;
    own.onNotification = [&titles](const NotchNotification& note) { titles << note.title; };
    LogLines log;
    const QString unwatched = QStringLiteral("Изменения базы уведомлений не отслеживаются");

    own.start();
    ASSERT_TRUE(own.hasReader());
    EXPECT_FALSE(own.isWatching());
    EXPECT_TRUE(own.isPolling());
    EXPECT_EQ(own.pollInterval(), NotificationService::interval);
    EXPECT_EQ(files.asked.size(), 1);
    for (int i = 0; i < 3; ++i) {
        db.add(QStringLiteral("other.session"), QStringLiteral("row %1").arg(i), 10 + i);
        scheduler.advance(NotificationService::interval);
    }
    EXPECT_EQ(titles, (QStringList{QStringLiteral("row 0"), QStringLiteral("row 1"),
                                   QStringLiteral("row 2")}));
    EXPECT_EQ(log.count(unwatched), 1) << log.lines.join('\n').toStdString();
    EXPECT_EQ(log.count(QStringLiteral("max_user_instances")), 1);

    // Files as they were: the turns read nothing. Our recorder's announcement reads at once.
    const int reads = db.reads;
    scheduler.advance(4 * NotificationService::interval);
    EXPECT_EQ(db.reads, reads);
    db.add(QStringLiteral("com.example.own"), QStringLiteral("announced"), 15);
    own.recheck();
    EXPECT_EQ(titles.last(), QStringLiteral("announced"));

    // The system gives the watch again: a minute after the refusal the turn takes it up,
    // reads, and the poll ends.
    files.refused = false;
    db.add(QStringLiteral("other.session"), QStringLiteral("before the watch comes"), 20);
    scheduler.advance(NotificationService::watchRetryInterval - 8 * NotificationService::interval);
    EXPECT_EQ(files.asked.size(), 1) << "tried again within the minute";
    EXPECT_EQ(titles.last(), QStringLiteral("before the watch comes"));
    db.add(QStringLiteral("other.session"), QStringLiteral("as the watch comes"), 21);
    scheduler.advance(NotificationService::interval);
    EXPECT_EQ(files.asked.size(), 2);
    EXPECT_TRUE(own.isWatching());
    EXPECT_FALSE(own.isPolling());
    EXPECT_EQ(titles.last(), QStringLiteral("as the watch comes"));

    // The folder is removed: the change says so, the watch is lost and the poll reads on; the
    // folder made again is watched again at the next turn. A missing folder is no refusal.
    files.refused = true;
    files.refusal = 0;
    files.change();
    EXPECT_FALSE(own.isWatching());
    EXPECT_TRUE(own.isPolling());
    db.add(QStringLiteral("other.session"), QStringLiteral("while the folder is gone"), 30);
    scheduler.advance(NotificationService::interval);
    EXPECT_EQ(titles.last(), QStringLiteral("while the folder is gone"));
    files.refused = false;
    scheduler.advance(NotificationService::interval);
    EXPECT_TRUE(own.isWatching());
    EXPECT_FALSE(own.isPolling());
    EXPECT_EQ(log.count(unwatched), 1);

    // Refused again later: said again, once, and not tried again within the minute.
    files.refused = true;
    files.refusal = ENOSPC;
    files.change();
    const qsizetype asked = files.asked.size();
    scheduler.advance(NotificationService::watchRetryInterval - NotificationService::interval);
    EXPECT_TRUE(own.isPolling());
    EXPECT_EQ(files.asked.size(), asked);
    scheduler.advance(NotificationService::interval);
    EXPECT_EQ(files.asked.size(), asked + 1);
    EXPECT_EQ(log.count(unwatched), 2);
    EXPECT_EQ(log.count(QStringLiteral("max_user_watches")), 1);
}

// With a watch on the database's files nothing polls while they stay as they are: a change is
// read at once, whoever made it (no writer announces anything here). The poll comes back only
// to read on past a full page, to retry a failed read, and while the files cannot be watched.
TEST_F(ServiceTest, AWatchedDatabaseIsReadWhenItsFilesChangeAndNothingPollsMeanwhile) {
    WatchedFiles files;
    auto watched = environment();
    watched.makeWatcher = [&files] { return std::make_unique<TestDatabaseWatcher>(files); };
    NotificationService own(QStringLiteral("/data/Notifications/db"), watched);
    QStringList titles;
    own.onNotification = [&titles](const NotchNotification& note) { titles << note.title; };

    own.start();
    ASSERT_TRUE(own.hasReader());
    EXPECT_EQ(files.asked, QStringList{QStringLiteral("/data/Notifications/db")});
    EXPECT_TRUE(own.isWatching());
    EXPECT_FALSE(own.isPolling());

    db.add(QStringLiteral("a.b"), QStringLiteral("from the other session"), 5);
    scheduler.advance(10 * NotificationService::interval);
    EXPECT_TRUE(titles.isEmpty()) << "nothing polls while the files are watched";
    EXPECT_EQ(db.reads, 0);
    files.change();
    EXPECT_EQ(titles, QStringList{QStringLiteral("from the other session")});

    // More rows than a page: the rest follow on the poll, which then stops again.
    for (int i = 0; i < NotificationService::rowsPerPoll + 3; ++i) {
        db.add(QStringLiteral("a.b"), QStringLiteral("n%1").arg(i), 10 + i);
    }
    files.change();
    EXPECT_EQ(titles.size(), 1 + NotificationService::rowsPerPoll);
    EXPECT_TRUE(own.isPolling());
    scheduler.advance(NotificationService::interval);
    EXPECT_EQ(titles.size(), 1 + NotificationService::rowsPerPoll + 3);
    EXPECT_FALSE(own.isPolling());

    // A failed read is retried by the poll.
    db.failingReads = 1;
    db.add(QStringLiteral("a.b"), QStringLiteral("after a failure"), 50);
    files.change();
    EXPECT_TRUE(own.isPolling());
    scheduler.advance(NotificationService::interval);
    EXPECT_EQ(titles.last(), QStringLiteral("after a failure"));
    EXPECT_FALSE(own.isPolling());

    // The folder can no longer be watched (it went, or is now on a network file system): the
    // change that says so is read, and the poll reads what follows.
    files.refused = true;
    db.add(QStringLiteral("a.b"), QStringLiteral("as the watch ends"), 60);
    files.change();
    EXPECT_EQ(titles.last(), QStringLiteral("as the watch ends"));
    EXPECT_FALSE(own.isWatching());
    EXPECT_TRUE(own.isPolling());
    db.add(QStringLiteral("a.b"), QStringLiteral("polled"), 61);
    scheduler.advance(NotificationService::interval);
    EXPECT_EQ(titles.last(), QStringLiteral("polled"));

    // Watched again at the next change: the poll stops.
    files.refused = false;
    files.change();
    EXPECT_TRUE(own.isWatching());
    EXPECT_FALSE(own.isPolling());
    EXPECT_EQ(files.made, 1) << "one watch, asked again";

    // Stopped: nothing is watched, and a late change reads nothing.
    own.stop();
    EXPECT_FALSE(files.watching);
    EXPECT_FALSE(own.isWatching());
    const int reads = db.reads;
    files.change();
    EXPECT_EQ(db.reads, reads);
}

// A writer's commit reaches the log, and so the watch, before any read can see it: its last step
// changes no file. So a read may begin after the change and still miss the row, and nothing
// tells of it again. The service reads again soon whenever a read began while a writer was
// committing (a change read, a connection taking its newest row), and it watches before it opens,
// so a row written while the database is being opened is told of.
TEST_F(ServiceTest, ARowNoLaterChangeTellsOfIsReadSoon) {
    enum class When { changeRead, connecting, opening };
    const struct {
        const char* name;
        When when;
    } cases[] = {
        {"the change is read while the writer commits", When::changeRead},
        {"the newest row is taken while the writer commits", When::connecting},
        {"a row is written while the database is being opened", When::opening},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        db = FakeDatabase{};
        db.add(QStringLiteral("a.b"), QStringLiteral("before"), 1);
        WorkerJobs worker;
        auto& jobs = worker.jobs;
        WatchedFiles files;
        auto watched = environment();
        watched.makeWatcher = [&files] { return std::make_unique<TestDatabaseWatcher>(files); };
        watched.background = worker.background();
        const auto runJobs = [&worker] { worker.finishAll(); };
        NotificationService own(QStringLiteral("/db"), watched);
        QStringList titles;
        own.onNotification = [&titles](const NotchNotification& note) { titles << note.title; };
        const QString title = QStringLiteral("told of before it could be read");

        if (c.when == When::connecting) {
            db.beginWriting(QStringLiteral("other.session"), title, 2);
        }
        own.start();
        if (c.when == When::opening) {
            ASSERT_EQ(jobs.size(), 1u);
            jobs.front().first(); // the newest row is taken
            db.add(QStringLiteral("other.session"), title, 2);
            files.change();
            auto done = std::move(jobs.front().second);
            jobs.pop_front();
            done();
        }
        runJobs();
        ASSERT_TRUE(own.hasReader());
        ASSERT_TRUE(own.isWatching());
        if (c.when == When::changeRead) {
            ASSERT_FALSE(own.isPolling());
            db.beginWriting(QStringLiteral("other.session"), title, 2);
            files.change();
            runJobs();
        }
        if (c.when != When::opening) {
            EXPECT_TRUE(titles.isEmpty()) << "read before the commit landed";
        }

        db.commit();
        scheduler.advance(NotificationService::catchUpInterval);
        runJobs();
        EXPECT_EQ(titles, QStringList{title});
        EXPECT_FALSE(own.isPolling());
        own.stop();
    }
}

// Opening and reading run as jobs of the worker, one at a time; the service learns their results
// only when they come back. Ticks meanwhile add no job, a recheck meanwhile reads once more after
// it, and a result that comes back after a stop is dropped.
TEST_F(ServiceTest, TheDatabaseIsOpenedAndReadOnTheWorker) {
    WorkerJobs worker;
    const auto& jobs = worker.jobs;
    auto withWorker = environment();
    withWorker.background = worker.background();
    const auto finish = [&worker] { worker.finish(); };
    NotificationService own(QStringLiteral("/db"), withWorker);
    QList<QString> titles;
    own.onNotification = [&titles](const NotchNotification& note) { titles << note.title; };

    own.start();
    EXPECT_EQ(db.opens, 0) << "opened on the main thread";
    EXPECT_TRUE(own.isBusy());
    EXPECT_EQ(own.state(), State::idle());
    scheduler.advance(3 * NotificationService::interval);
    own.recheck();
    ASSERT_EQ(jobs.size(), 1u);

    db.add(QStringLiteral("a.b"), QStringLiteral("while opening"), 5);
    finish();
    EXPECT_EQ(db.opens, 1);
    EXPECT_EQ(own.state(), State::running());
    EXPECT_TRUE(own.hasReader());
    // The recheck that came meanwhile reads at once.
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(db.reads, 0);
    finish();
    EXPECT_EQ(db.reads, 1);
    EXPECT_TRUE(titles.isEmpty()) << "the row was there before the cursor was taken";

    db.add(QStringLiteral("a.b"), QStringLiteral("new"), 6);
    scheduler.advance(NotificationService::interval);
    ASSERT_EQ(jobs.size(), 1u);
    finish();
    EXPECT_EQ(titles, QList<QString>{QStringLiteral("new")});

    // Stopped while a read runs: its rows never arrive, and the next start reads on its own.
    db.add(QStringLiteral("a.b"), QStringLiteral("read before the stop"), 7);
    scheduler.advance(NotificationService::interval);
    ASSERT_EQ(jobs.size(), 1u);
    own.stop();
    EXPECT_FALSE(own.isBusy());
    finish();
    EXPECT_EQ(titles.size(), 1);
    own.start();
    ASSERT_EQ(jobs.size(), 1u);
    finish();
    EXPECT_TRUE(own.hasReader());
    EXPECT_FALSE(own.isBusy());
}

// The database removed and made anew while the service reads it: the new file's ids start
// again, below the cursor, and its rows are read from the first, whether the reader follows it
// on a reopen or the service connects to it anew after the file was gone.
TEST_F(ServiceTest, ADatabaseMadeAnewIsReadFromItsFirstRow) {
    for (int i = 1; i <= 3; ++i) {
        db.add(QStringLiteral("org.known.App"), QStringLiteral("Старое %1").arg(i), i);
    }
    service.mark([] {});
    service.start();
    ASSERT_EQ(service.cursor().id, 3);
    ASSERT_TRUE(received.isEmpty());

    db.rows.clear();
    db.identity = QStringLiteral("1:11");
    db.add(QStringLiteral("org.known.App"), QStringLiteral("Новое после переоткрытия"), 4);
    service.recheck();
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.last().title, QStringLiteral("Новое после переоткрытия"));
    EXPECT_EQ(service.cursor().id, 1);

    // Gone for a while: the service lets the reader go and connects anew once it is back.
    db.openFailure = Failure::missing();
    db.rows.clear();
    for (int i = 0; i <= NotificationService::maxFailures &&
                    service.state().kind() != State::Kind::unavailable;
         ++i) {
        service.recheck();
    }
    ASSERT_EQ(service.state().kind(), State::Kind::unavailable);
    db.openFailure.reset();
    db.identity = QStringLiteral("1:12");
    db.add(QStringLiteral("org.known.App"), QStringLiteral("Новое после пропажи"), 5);
    service.recheck();
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received.last().title, QStringLiteral("Новое после пропажи"));
}

// A writer that adds rows faster than pages of twelve are read (a flood on a machine so busy that
// every read waits its turn), and keeps only its newest rows: while writes are told of during the
// read of a full page, each read takes twice the rows of the one before, so the reads catch up
// before the writer drops a row nobody read. Once the writes stop and the rows are all read, a
// page is twelve rows again.
TEST_F(ServiceTest, AWriterFasterThanThePagesIsKeptUpWith) {
    db.keep = NotificationDatabaseWriter::defaultKeep;
    WorkerJobs worker;
    WatchedFiles files;
    auto watched = environment();
    watched.makeWatcher = [&files] { return std::make_unique<TestDatabaseWatcher>(files); };
    watched.background = worker.background();
    NotificationService own(QStringLiteral("/db"), watched);
    QStringList titles;
    own.onNotification = [&titles](const NotchNotification& note) { titles << note.title; };
    own.start();
    worker.finish();
    ASSERT_TRUE(own.hasReader());
    ASSERT_TRUE(own.isWatching());

    // Each turn the writer adds 100 rows and tells of them (the files change, the recorder
    // announces its commit) while one read runs.
    QList<int> pages;
    int written = 0;
    for (int turn = 0; turn < 30; ++turn) {
        for (int i = 0; i < 100; ++i, ++written) {
            db.add(QStringLiteral("a.b"), QStringLiteral("n%1").arg(written), 10 + written);
        }
        files.change();
        files.change();
        pages << own.pageRows();
        ASSERT_EQ(worker.jobs.size(), 1u);
        worker.finish();
    }
    EXPECT_EQ(pages.mid(0, 6), (QList<int>{12, 24, 48, 96, 192, 192}));
    // The writes stop: what is left is read, and the page shrinks back.
    worker.finishAll();
    scheduler.advance(NotificationService::catchUpInterval);
    worker.finishAll();
    ASSERT_EQ(titles.size(), written);
    for (int i = 0; i < written; ++i) {
        ASSERT_EQ(titles[i], QStringLiteral("n%1").arg(i));
    }
    EXPECT_EQ(own.passedOver(), 0);
    EXPECT_EQ(own.pageRows(), NotificationService::rowsPerPoll);
    EXPECT_FALSE(own.isPolling());
}

// Rows the writer dropped before they were read are counted and said in the log, with the total
// since the start, at most once a second.
TEST_F(ServiceTest, RowsTheWriterDroppedBeforeTheyWereReadAreSaid) {
    LogLines log;
    db.keep = 20;
    service.start();
    for (int i = 0; i < 50; ++i) {
        db.add(QStringLiteral("a.b"), QStringLiteral("n%1").arg(i), 10 + i);
    }
    service.recheck();
    ASSERT_EQ(received.size(), 12);
    EXPECT_EQ(received.first().title, QStringLiteral("n30"));
    const QString said = QStringLiteral("Зеркало не успело прочитать уведомлений: ");
    EXPECT_EQ(log.count(said + QStringLiteral("30 (всего с его запуска: 30)")), 1)
        << log.lines.join('\n').toStdString();

    // Dropped again within the second: said once it has passed.
    for (int i = 50; i < 100; ++i) {
        db.add(QStringLiteral("a.b"), QStringLiteral("n%1").arg(i), 10 + i);
    }
    service.recheck();
    EXPECT_EQ(received.last().title, QStringLiteral("n91"));
    EXPECT_EQ(log.count(said), 1);
    scheduler.advance(1);
    EXPECT_EQ(log.count(said + QStringLiteral("38 (всего с его запуска: 68)")), 1)
        << log.lines.join('\n').toStdString();
    EXPECT_EQ(service.passedOver(), 68);
    scheduler.advance(10 * NotificationService::interval);
    EXPECT_EQ(log.count(said), 2);
}
