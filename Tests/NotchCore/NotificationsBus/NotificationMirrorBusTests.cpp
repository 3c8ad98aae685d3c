#include "CategoryLog.h"
#include "FakeScheduler.h"
#include "ImmutableFile.h"
#include "LinkedLibraries.h"
#include "ManualClock.h"
#include "ModelHarness.h"
#include "NotchCore/Notifications/LiveNotificationMirror.h"
#include "NotchCore/Notifications/NotificationDBReader.h"
#include "NotchCore/Notifications/NotificationDatabaseWriter.h"
#include "NotchCore/Notifications/NotificationStatus.h"
#include "NotchCore/Notifications/NotificationText.h"
#include "NotchCore/Support/AppFolders.h"
#include "NotchCore/Support/FileProblem.h"
#include "NotificationServerOnBus.h"
#include "SystemInotify.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

constexpr int deadlineMs = 30000;
// A recorder refused by the database tries again after a pause that doubles up to a minute.
constexpr int roomDeadlineMs = 180000;

// Sends one Notify with gdbus, as any application would; the server's id, or 0.
uint notify(const QString& address, const QString& appName, uint replaces, const QString& title,
            const QString& body, const QString& desktopEntry) {
    if (!desktopEntry.isEmpty()) {
        // The hint names the application, whatever process sends it: sent from here, which costs
        // no program's start (many are sent on a busy machine).
        const QString name = QStringLiteral("notify-%1").arg(address);
        uint id = 0;
        {
            QDBusConnection bus = QDBusConnection::connectToBus(address, name);
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.Notifications"),
                QStringLiteral("/org/freedesktop/Notifications"),
                QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
            call << appName << replaces << QString() << title << body << QStringList()
                 << QVariantMap{{QStringLiteral("desktop-entry"), desktopEntry}} << 5000;
            const QDBusMessage reply = bus.call(call, QDBus::Block, deadlineMs);
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                id = reply.arguments().constFirst().toUInt();
            }
        }
        QDBusConnection::disconnectFromBus(name);
        return id;
    }
    // No hint: the recorder asks which process sent it, a program of its own as any sender is.
    QProcess gdbus;
    gdbus.start(QStringLiteral("gdbus"),
                {QStringLiteral("call"), QStringLiteral("--address"), address,
                 QStringLiteral("--dest"), QStringLiteral("org.freedesktop.Notifications"),
                 QStringLiteral("--object-path"), QStringLiteral("/org/freedesktop/Notifications"),
                 QStringLiteral("--method"), QStringLiteral("org.freedesktop.Notifications.Notify"),
                 appName, QString::number(replaces), QString(), title, body, QStringLiteral("[]"),
                 desktopEntry.isEmpty()
                     ? QStringLiteral("{}")
                     : QStringLiteral("{'desktop-entry': <'%1'>}").arg(desktopEntry),
                 QStringLiteral("5000")});
    if (!gdbus.waitForFinished(deadlineMs) || gdbus.exitCode() != 0) {
        return 0;
    }
    // "(uint32 7,)"
    const QString out = QString::fromUtf8(gdbus.readAllStandardOutput()).trimmed();
    return out.section(QLatin1Char(' '), 1).remove(QStringLiteral(",)")).toUInt();
}

QString recorderProgram() {
    return QCoreApplication::applicationDirPath() +
           QStringLiteral("/quillmere-notification-recorder");
}

// A mirror whose recorder is the one built beside the tests, on the private bus at `address`,
// writing `database`.
LiveNotificationMirror::Environment mirrorOn(const Clock& clock, Scheduler& scheduler,
                                             DefaultsStore& defaults, const QString& address,
                                             const QString& database) {
    const QStringList arguments{QStringLiteral("--address"), address};
    return {clock, scheduler, defaults, recorderProgram(), arguments, database, {}, {}};
}

// Hands the mirror's notifications and states to the model, as the application does.
void feedModel(LiveNotificationMirror& mirror, AppModel& model) {
    mirror.onNotification = [&model](const NotchNotification& note) { model.receive(note); };
    mirror.onStateChange = [&model](const NotificationService::State& s) {
        model.setNotificationState(s);
    };
}

// A mirror on the private bus at `address`, writing `database`, that feeds a model of its own; the
// clock and scheduler are the test's.
struct FedMirror {
    FedMirror(const QString& address, const QString& database)
        : mirror(mirrorOn(clock, scheduler, harness.defaults, address, database)) {
        feedModel(mirror, harness.model);
    }

    ModelHarness harness{0};
    ManualClock clock{700'000'000};
    FakeScheduler scheduler{clock};
    LiveNotificationMirror mirror;
};

// Whether the page says that `rows` notifications wait in memory for `cause`, met in `folder`.
bool showsWaiting(const AppModel& model, qint64 rows, int cause, const QString& folder = {}) {
    return model.notificationState() ==
           NotificationService::State::waiting(
               NotificationStatus::waitingMessage(rows, 0, cause, folder));
}

// Once the database takes rows again: the `count` notifications that waited reach the page, which
// then says the mirror runs, and `recorder`, not a restarted one, wrote them.
void expectWrittenOnceItMay(const LiveNotificationMirror& mirror, const AppModel& model,
                            qsizetype count, qint64 recorder) {
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return model.notifications().size() == count; }, roomDeadlineMs))
        << model.notificationState().message().toStdString();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return model.notificationState() == NotificationService::State::running(); },
        roomDeadlineMs))
        << model.notificationState().message().toStdString();
    EXPECT_EQ(mirror.recorderPid(), recorder) << "the same recorder wrote them";
}

// Voluntary and involuntary context switches of every thread of a process so far.
qint64 contextSwitches(qint64 pid) {
    qint64 total = 0;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks + QLatin1Char('/') + task + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly)) {
            continue;
        }
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:") ||
                line.startsWith("nonvoluntary_ctxt_switches:")) {
                total += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
            }
        }
    }
    return total;
}

// Whether a recorder holds its lock in `folder`, as it does from before it records.
bool recorderHoldsItsLock(const QString& folder) {
    for (const QString& name :
         QDir(folder).entryList({QStringLiteral("recorder-*.lock")}, QDir::Files)) {
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name);
        const int file = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (file < 0) {
            continue;
        }
        const bool held = ::flock(file, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(file); // lets go of the lock it took when nobody held one
        if (held) {
            return true;
        }
    }
    return false;
}

// The rows of the database at `path`; -1 when it cannot be read.
qsizetype rowsIn(const QString& path) {
    auto reader = NotificationDBReader::open(path);
    if (!reader) {
        return -1;
    }
    auto rows = reader.value()->rows(NotificationSource::Cursor::beginning(), 1000);
    return rows ? rows.value().size() : -1;
}

// A small tmpfs of the test's own, unmounted at the end; empty path when mounting is refused.
class SmallDisk {
public:
    SmallDisk(const QString& path, const char* options) : path_(QFile::encodeName(path)) {
        QDir().mkpath(path);
        mounted_ = ::mount("tmpfs", path_.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options) == 0;
        error_ = mounted_ ? 0 : errno;
    }
    ~SmallDisk() {
        if (mounted_) {
            ::umount2(path_.constData(), MNT_DETACH);
        }
    }
    bool isMounted() const { return mounted_; }
    const char* error() const { return std::strerror(error_); }
    // Takes every free byte with one file; true when the disk then said it is full.
    bool fill(const QString& file) const {
        QFile filler(file);
        if (!filler.open(QIODevice::WriteOnly)) {
            return false;
        }
        const QByteArray page(4096, 'f');
        while (filler.write(page) == page.size() && filler.flush()) {
        }
        filler.close();
        QFile more(file + QStringLiteral("-tail"));
        return !more.open(QIODevice::WriteOnly) || more.write("x") != 1 || !more.flush();
    }

private:
    QByteArray path_;
    bool mounted_ = false;
    int error_ = 0;
};

// Replaces the application folder with `target` for the test's run.
class DataFolderAs {
public:
    explicit DataFolderAs(const QString& target) : folder_(AppFolders::applicationFolder()) {
        AppFolders::removeTree(folder_);
        QDir().mkpath(QFileInfo(folder_).path());
        linked_ = QFile::link(target, folder_);
    }
    ~DataFolderAs() { AppFolders::removeTree(folder_); }
    bool isLinked() const { return linked_; }
    const QString& path() const { return folder_; }

private:
    QString folder_;
    bool linked_ = false;
};

// The recorder as the user runs it. Where the tests run as root, whose rights pass a folder's
// mode, it starts without that power (setpriv drops it for good before the recorder runs), so that
// a folder made read-only refuses it as it refuses the user. `folder` takes the script that does.
QString recorderAsOwner(const QString& folder) {
    if (::geteuid() != 0) {
        return recorderProgram();
    }
    const QString script = folder + QStringLiteral("/recorder-as-owner");
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write("#!/bin/sh\nexec /usr/bin/setpriv --inh-caps=-dac_override,-dac_read_search "
                   "--bounding-set=-dac_override,-dac_read_search -- '" +
                   QFile::encodeName(recorderProgram()) + "' \"$@\"\n") < 0) {
        return {};
    }
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    return script;
}

// Runs a mirror until its recorder records, as an earlier start of the module did: its lock file
// and database stay.
bool recordedOnce(const LiveNotificationMirror::Environment& environment) {
    LiveNotificationMirror earlier(environment);
    earlier.start();
    const bool recorded = QTest::qWaitFor([&] { return earlier.isRecording(); }, deadlineMs);
    earlier.stop();
    return recorded;
}

// Stops the recorder's writes where the test orders them against what it does to the database's
// files (libquillmere-hold-writes.so, preloaded): after each commit, before the writer asks
// whether the path still names the file it wrote ("committed"), and after ("checked").
class HeldWrites {
public:
    bool isMade() const { return folder_.isValid() && QFileInfo::exists(shim()); }
    // The recorder started while this is set stops its writes; `started` takes it back once it
    // runs, so that nothing else started later stops.
    void prepare() const {
        qputenv("LD_PRELOAD", QFile::encodeName(shim()));
        qputenv("QUILLMERE_HOLD_WRITES", QFile::encodeName(folder_.path()));
    }
    void started() const {
        qunsetenv("LD_PRELOAD");
        qunsetenv("QUILLMERE_HOLD_WRITES");
    }
    // Waits until a write stops at `stage`.
    bool reach(const char* stage) const {
        return QTest::qWaitFor([&] { return QFileInfo::exists(marker(stage)); }, deadlineMs);
    }
    // Lets the write stopped at `stage` go on.
    bool release(const char* stage) const { return QFile::remove(marker(stage)); }
    // Lets one write run through both stops.
    bool pass() const {
        return reach("committed") && release("committed") && reach("checked") && release("checked");
    }

private:
    static QString shim() {
        return QCoreApplication::applicationDirPath() +
               QStringLiteral("/libquillmere-hold-writes.so");
    }
    QString marker(const char* stage) const { return folder_.filePath(QString::fromLatin1(stage)); }
    QTemporaryDir folder_;
};

// A mirror on a private bus whose recorder's writes the test lets through one at a time.
struct MirrorWithHeldWrites {
    MirrorWithHeldWrites()
        : database(folder.filePath(QStringLiteral("Notifications/db"))),
          mirror(mirrorOn(clock, scheduler, harness.defaults, bus.address(), database)) {
        feedModel(mirror, model);
    }
    // Starts the mirror; whether its recorder, which stops its writes, records and the service
    // reads.
    bool start() {
        if (!held.isMade() || !bus.isRunning()) {
            return false;
        }
        held.prepare();
        mirror.start();
        const bool started = QTest::qWaitFor([&] { return mirror.recorderPid() > 0; }, deadlineMs);
        held.started();
        return started &&
               QTest::qWaitFor([&] { return mirror.isRecording() && mirror.service().hasReader(); },
                               deadlineMs);
    }
    uint send(const QString& title) const {
        return notify(bus.address(), QStringLiteral("Tool"), 0, title, QStringLiteral("x"),
                      QStringLiteral("org.example.Tool"));
    }

    const HeldWrites held;
    const NotificationServerOnBus bus;
    QTemporaryDir folder;
    const QString database;
    ModelHarness harness{0};
    AppModel& model = harness.model;
    ManualClock clock{700'000'000};
    FakeScheduler scheduler{clock};
    LiveNotificationMirror mirror;
};

// A mirror and the scheduler the test holds for it.
struct MirrorOnScheduler {
    LiveNotificationMirror* mirror;
    FakeScheduler* scheduler;
};

// Lets each service's owed read run: a read that began while a recorder was still committing (or
// before the watch held) is read again on the service's scheduler, which only the test moves.
void catchUp(std::initializer_list<MirrorOnScheduler> mirrors) {
    for (const MirrorOnScheduler& one : mirrors) {
        if (one.mirror->service().isPolling()) {
            one.scheduler->advance(NotificationService::catchUpInterval);
        }
    }
}

// Waits for `condition`, the owed reads let run meanwhile.
bool waitCatchingUp(const std::function<bool()>& condition,
                    std::initializer_list<MirrorOnScheduler> mirrors) {
    return QTest::qWaitFor(
        [&] {
            catchUp(mirrors);
            return condition();
        },
        deadlineMs);
}

// Whether every service stops polling once its owed reads ran: a watch tells it of every change.
// Where the system gives no inotify instance (a busy machine's other programs hold them all) each
// polls as it should, and reads on its own all the same.
bool settledMirrors(std::initializer_list<MirrorOnScheduler> mirrors) {
    for (int turn = 0; turn < 10; ++turn) {
        catchUp(mirrors);
        QTest::qWait(50);
    }
    const bool watched = test::inotifyRefusal().isEmpty();
    for (const MirrorOnScheduler& one : mirrors) {
        if (one.mirror->service().isPolling() == watched) {
            return false;
        }
    }
    return true;
}

} // namespace

// Notify on the bus → recorder → database → service → the model's list, with title, body and
// sender; an update replaces its notification; a muted sender is filtered out. The scheduler never
// runs: every notification comes through the recorder's announcement of its write or the watch on
// the database's files, none through a poll. A second mirror, whose recorder finds the first one
// recording and ends, reads on the watch alone.
TEST(NotificationMirrorBus, NotificationsReachTheModel) {
    const NotificationServerOnBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    QTemporaryDir folder;
    const QString database = folder.filePath(QStringLiteral("Notifications/db"));

    ModelHarness harness(0);
    AppModel& model = harness.model;
    model.setNotificationAllowed(false, QStringLiteral("org.example.Muted"));

    ManualClock clock{700'000'000};
    FakeScheduler scheduler{clock};
    LiveNotificationMirror mirror(
        mirrorOn(clock, scheduler, harness.defaults, bus.address(), database));
    feedModel(mirror, model);
    mirror.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return mirror.isRecording(); }, deadlineMs));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return model.notificationState() == NotificationService::State::running(); },
        deadlineMs));
    EXPECT_TRUE(settledMirrors({{&mirror, &scheduler}}));

    const uint id =
        notify(bus.address(), QStringLiteral("Tool"), 0, QStringLiteral("Привет"),
               QStringLiteral("Текст <b>жирный</b> &amp; ещё"), QStringLiteral("org.example.Tool"));
    ASSERT_GT(id, 0u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.notifications().isEmpty(); }, deadlineMs));
    NotchNotification first = model.notifications().first();
    EXPECT_EQ(first.title, QStringLiteral("Привет"));
    EXPECT_EQ(first.body, QStringLiteral("Текст жирный & ещё"));
    EXPECT_EQ(first.appBundleID, QStringLiteral("org.example.Tool"));
    EXPECT_EQ(first.appName, QStringLiteral("Tool"));

    // The same id again: the entry is replaced, not added.
    ASSERT_EQ(notify(bus.address(), QStringLiteral("Tool"), id, QStringLiteral("Обновлено"),
                     QStringLiteral("новый текст"), QStringLiteral("org.example.Tool")),
              id);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return model.notifications().first().title == QStringLiteral("Обновлено"); },
        deadlineMs));
    EXPECT_EQ(model.notifications().size(), 1);
    EXPECT_EQ(model.notifications().first().id, first.id);

    // A muted sender first, then an allowed one without a desktop entry: only the second shows,
    // though the first is listed among the senders.
    ASSERT_GT(notify(bus.address(), QStringLiteral("Muted"), 0, QStringLiteral("Тише"),
                     QStringLiteral("x"), QStringLiteral("org.example.Muted")),
              0u);
    ASSERT_GT(notify(bus.address(), QStringLiteral("plain-sender"), 0, QStringLiteral("Громче"),
                     QString(), QString()),
              0u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.notifications().size() == 2; }, deadlineMs));
    EXPECT_EQ(model.notifications().first().title, QStringLiteral("Громче"));
    EXPECT_EQ(model.notifications().first().appBundleID, QStringLiteral("plain-sender"));
    bool mutedListed = false;
    for (const auto& sender : model.notificationSenders()) {
        mutedListed = mutedListed || sender.bundleID == QStringLiteral("org.example.Muted");
    }
    EXPECT_TRUE(mutedListed);

    // The second mirror's recorder ends at once; its service reads when the database's files
    // change, and nothing polls once it settles (a read that began while the recorder was still
    // committing, or before the watch held, is owed one read again soon).
    FakeScheduler otherScheduler{clock};
    LiveNotificationMirror other(
        mirrorOn(clock, otherScheduler, harness.defaults, bus.address(), database));
    QStringList watched;
    other.onNotification = [&watched](const NotchNotification& note) { watched << note.title; };
    other.start();
    const bool inotifyGiven = test::inotifyRefusal().isEmpty();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return other.service().hasReader() && (other.service().isWatching() || !inotifyGiven);
        },
        deadlineMs));
    EXPECT_FALSE(other.isRecording());
    EXPECT_TRUE(settledMirrors({{&other, &otherScheduler}}));
    ASSERT_GT(notify(bus.address(), QStringLiteral("Tool"), 0, QStringLiteral("Опрос"),
                     QStringLiteral("x"), QStringLiteral("org.example.Tool")),
              0u);
    ASSERT_TRUE(waitCatchingUp([&] { return watched.contains(QStringLiteral("Опрос")); },
                               {{&other, &otherScheduler}}));
    EXPECT_TRUE(settledMirrors({{&other, &otherScheduler}}));
    EXPECT_EQ(watched.count(QStringLiteral("Опрос")), 1);
    other.stop();

    // Other programs' calls and replies do not reach the recorder.
    const qint64 recorder = mirror.recorderPid();
    ASSERT_GT(recorder, 0);
    const qint64 switches = contextSwitches(recorder);
    constexpr int calls = 20;
    for (int i = 0; i < calls; ++i) {
        QProcess gdbus;
        gdbus.start(QStringLiteral("gdbus"),
                    {QStringLiteral("call"), QStringLiteral("--address"), bus.address(),
                     QStringLiteral("--dest"), QStringLiteral("org.freedesktop.DBus"),
                     QStringLiteral("--object-path"), QStringLiteral("/org/freedesktop/DBus"),
                     QStringLiteral("--method"), QStringLiteral("org.freedesktop.DBus.ListNames")});
        ASSERT_TRUE(gdbus.waitForFinished(deadlineMs));
    }
    EXPECT_LT(contextSwitches(recorder) - switches, calls / 2);
    mirror.stop();
    EXPECT_EQ(mirror.recorderPid(), 0);
}

// A notification recorded after the recorder says it records, but before the service first opens
// the database, is listed; none that the database held before the module started is. The
// service's first open of the database waits here until the recorder has written such a row.
TEST(NotificationMirrorBus, ARowRecordedBeforeTheFirstOpenIsListedAndNoEarlierOne) {
    const NotificationServerOnBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    const QString between = QStringLiteral("Между записью и чтением");
    const QString earlier = QStringLiteral("Из прошлого запуска");
    struct Case {
        const char* name;
        bool earlierRun; // the database is there, with a row of an earlier run
    };
    for (const Case& c :
         {Case{"no database yet", false}, Case{"an earlier run's database", true}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString database = folder.filePath(QStringLiteral("Notifications/db"));
        if (c.earlierRun) {
            auto writer = NotificationDatabaseWriter::open(database);
            ASSERT_TRUE(writer);
            ASSERT_TRUE(writer->insert(
                QStringLiteral("org.example.Tool"),
                NotificationDatabaseWriter::payload(earlier, QStringLiteral("x"),
                                                    QStringLiteral("1@:1.9@earlier"), 699'999'000),
                699'999'000));
        }

        ModelHarness harness(0);
        ManualClock clock{700'000'000};
        FakeScheduler scheduler{clock};
        LiveNotificationMirror::Environment environment =
            mirrorOn(clock, scheduler, harness.defaults, bus.address(), database);
        std::atomic<bool> sent{false};
        std::atomic<bool> written{false};
        // Runs on the service's worker. Once the recorder runs, the first open sends a
        // notification and lets the database be opened only after its row is in.
        environment.open = [&](const QString& path)
            -> NotificationSource::Result<std::unique_ptr<NotificationSource>> {
            if (!sent && recorderHoldsItsLock(QFileInfo(path).path())) {
                sent = true;
                const qsizetype before = std::max<qsizetype>(rowsIn(path), 0);
                written = notify(bus.address(), QStringLiteral("Tool"), 0, between,
                                 QStringLiteral("x"), QStringLiteral("org.example.Tool")) > 0 &&
                          QTest::qWaitFor([&] { return rowsIn(path) > before; }, deadlineMs);
            }
            auto opened = NotificationDBReader::open(path);
            if (!opened) {
                return opened.failure();
            }
            return std::unique_ptr<NotificationSource>(std::move(opened.value()));
        };
        LiveNotificationMirror mirror(environment);
        QStringList titles;
        mirror.onNotification = [&titles](const NotchNotification& note) { titles << note.title; };
        mirror.start();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return sent && mirror.service().hasReader(); }, deadlineMs));
        ASSERT_TRUE(written) << "the recorder wrote its row before the open";
        EXPECT_TRUE(
            waitCatchingUp([&] { return titles.contains(between); }, {{&mirror, &scheduler}}))
            << titles.join(' ').toStdString();
        EXPECT_FALSE(titles.contains(earlier));
        EXPECT_TRUE(settledMirrors({{&mirror, &scheduler}}));
        mirror.stop();
    }
}

// A home on a read-only disk: the recorder cannot make the database's folder. It neither ends nor
// is restarted (the scheduler, which would pace restarts, never runs here): it waits, the state
// says why, and once the disk can be written it records on its own.
TEST(NotificationMirrorBus, ARecorderOnAReadOnlyDiskWaitsSaysWhyAndRecordsOnceItCan) {
    QTemporaryDir holder;
    const QByteArray disk = QFile::encodeName(holder.filePath(QStringLiteral("disk")));
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(disk)));
    constexpr unsigned long flags = MS_NOSUID | MS_NODEV;
    if (::mount("tmpfs", disk.constData(), "tmpfs", flags | MS_RDONLY, "size=2m,mode=0700") != 0) {
        GTEST_SKIP() << "no read-only tmpfs can be mounted here: " << std::strerror(errno);
    }
    struct Unmount {
        QByteArray path;
        ~Unmount() { ::umount2(path.constData(), MNT_DETACH); }
    } unmount{disk};

    const NotificationServerOnBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();

    CategoryLog log("com.orvak.notch.notifications");
    ModelHarness harness(0);
    ManualClock clock{700'000'000};
    FakeScheduler scheduler{clock};
    LiveNotificationMirror mirror(
        mirrorOn(clock, scheduler, harness.defaults, bus.address(),
                 QFile::decodeName(disk) + QStringLiteral("/Notifications/db")));
    NotificationService::State shown;
    mirror.onStateChange = [&shown](const NotificationService::State& state) { shown = state; };
    mirror.start();

    const QString why = FileProblem::reason(EROFS);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return shown.kind() == NotificationService::State::Kind::unavailable &&
                   shown.message().contains(why);
        },
        deadlineMs))
        << shown.message().toStdString();
    const qint64 recorder = mirror.recorderPid();
    ASSERT_GT(recorder, 0);

    ASSERT_EQ(::mount("tmpfs", disk.constData(), "tmpfs", flags | MS_REMOUNT, "size=2m,mode=0700"),
              0)
        << std::strerror(errno);
    ASSERT_TRUE(QTest::qWaitFor([&] { return mirror.isRecording(); }, deadlineMs));
    EXPECT_EQ(mirror.recorderPid(), recorder) << "the same recorder, not a restarted one";
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return shown == NotificationService::State::running(); }, deadlineMs))
        << shown.message().toStdString();
    EXPECT_EQ(log.count(QStringLiteral("База уведомлений не открывается")), 1)
        << log.messages().join('\n').toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Программа записи уведомлений завершилась")), 0);
    mirror.stop();
}

// The recorder runs as long as the module is on: it loads what writing the database needs and
// nothing of the application's views, fonts or calendars.
TEST(NotificationRecorderLibraries, LinksQtCoreAloneOfQtAndNoneOfTheApplicationsLibraries) {
    const QStringList names = test::linkedLibraries(recorderProgram());
    for (const char* needed : {"libQt6Core.so.6", "libsqlite3.so.0", "libdbus-1.so.3"}) {
        EXPECT_TRUE(names.contains(QLatin1String(needed))) << needed;
    }
    for (const char* unneeded : {"libQt6Gui.so.6", "libQt6DBus.so.6", "libical.so.3",
                                 "libsimdjson.so.14", "libxcb.so.1"}) {
        EXPECT_FALSE(names.contains(QLatin1String(unneeded))) << unneeded;
    }
}

// The data folder is a link that waiting cannot mend: to nothing, round in a circle, or to
// another user's folder. The recorder ends, the state names the link in plain words, and no
// restart follows, however long the scheduler runs; only a new check tries once more.
TEST(NotificationMirrorBus, ARecorderOnAFolderThatIsNotTheUsersEndsSaysWhyAndIsNotRestarted) {
    struct Case {
        const char* name;
        bool needsRoot;
        // Makes what the link points at; the link's target.
        std::function<QString(const QString& holder, const QString& link)> target;
        const char* says;
    };
    const Case cases[] = {
        {"a link to nothing", false,
         [](const QString& holder, const QString&) { return holder + QStringLiteral("/gone"); },
         "которой нет"},
        {"a link round in a circle", false,
         [](const QString&, const QString& link) { return link; }, "по кругу"},
        {"a link to another user's folder", true,
         [](const QString& holder, const QString&) {
             const QString other = holder + QStringLiteral("/other");
             QDir().mkpath(other);
             const QByteArray native = QFile::encodeName(other);
             EXPECT_EQ(::chown(native.constData(), 65534, 65534), 0);
             EXPECT_EQ(::chmod(native.constData(), 0777), 0);
             return other;
         },
         "папку другого пользователя"},
    };
    QStringList skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {
            skipped << QString::fromUtf8(c.name);
            continue;
        }
        QTemporaryDir holder;
        DataFolderAs linked(c.target(holder.path(), AppFolders::applicationFolder()));
        ASSERT_TRUE(linked.isLinked());

        CategoryLog log("com.orvak.notch.notifications");
        ModelHarness harness(0);
        ManualClock clock{700'000'000};
        FakeScheduler scheduler{clock};
        // A database below the linked folder: the recorder checks the way to any folder it is
        // given, before it asks the bus for anything.
        LiveNotificationMirror mirror(mirrorOn(
            clock, scheduler, harness.defaults, QStringLiteral("unix:path=/nonexistent/bus"),
            AppFolders::applicationFolder() + QStringLiteral("/Notifications/db")));
        NotificationService::State shown;
        mirror.onStateChange = [&shown](const NotificationService::State& state) { shown = state; };
        mirror.start();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return mirror.recorderPid() == 0 &&
                       shown.kind() == NotificationService::State::Kind::unavailable;
            },
            deadlineMs))
            << "the recorder ends: " << mirror.recorderPid();
        EXPECT_TRUE(shown.message().contains(QString::fromUtf8(c.says)))
            << shown.message().toStdString();
        EXPECT_TRUE(shown.message().contains(linked.path())) << shown.message().toStdString();

        for (int i = 0; i < 5; ++i) {
            scheduler.advance(LiveNotificationMirror::maxRestart);
            QCoreApplication::processEvents();
            EXPECT_EQ(mirror.recorderPid(), 0) << "no restart";
        }
        EXPECT_EQ(shown.kind(), NotificationService::State::Kind::unavailable);
        EXPECT_EQ(log.count(QStringLiteral("завершилась")), 0)
            << log.messages().join('\n').toStdString();
        if (c.needsRoot) {
            EXPECT_EQ(QDir(holder.path() + QStringLiteral("/other"))
                          .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                      QStringList())
                << "nothing is made in the other user's folder";
        }
        mirror.stop();
    }
    if (!skipped.isEmpty()) {
        GTEST_SKIP() << "needs root to make another user's folder: "
                     << skipped.join(QStringLiteral(", ")).toStdString();
    }
}

// Where the database's folder gives no file locks after all (a shim makes every lock fail with
// ENOLCK), the recorder records nothing, since a second recorder of the bus could not be told
// apart and every notification would be written twice; it tries again, and the page says why,
// with the cause, rather than dropping notifications without a word.
TEST(NotificationMirrorBus, WhereLocksFailThePageSaysWhyAndNothingIsRecorded) {
    const QString shim =
        QCoreApplication::applicationDirPath() + QStringLiteral("/libquillmere-no-file-locks.so");
    ASSERT_TRUE(QFileInfo::exists(shim)) << shim.toStdString();
    const NotificationServerOnBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    QTemporaryDir folder;

    ModelHarness harness(0);
    ManualClock clock{700'000'000};
    FakeScheduler scheduler{clock};
    LiveNotificationMirror mirror(mirrorOn(clock, scheduler, harness.defaults, bus.address(),
                                           folder.filePath(QStringLiteral("Notifications/db"))));
    NotificationService::State shown;
    mirror.onStateChange = [&shown](const NotificationService::State& state) { shown = state; };
    qputenv("LD_PRELOAD", QFile::encodeName(shim));
    mirror.start();
    const bool started = QTest::qWaitFor([&] { return mirror.recorderPid() > 0; }, deadlineMs);
    qunsetenv("LD_PRELOAD");
    ASSERT_TRUE(started);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return shown.kind() == NotificationService::State::Kind::unavailable &&
                   shown.message().contains(FileProblem::reason(ENOLCK));
        },
        deadlineMs))
        << shown.message().toStdString();
    EXPECT_FALSE(mirror.isRecording());
    EXPECT_GT(mirror.recorderPid(), 0) << "it waits for locks rather than ending";
    mirror.stop();
}

// The disk fills up under a recording recorder: what arrives then waits in memory (at most two
// rows here, the oldest dropped and counted), the state says so, and once there is room the
// same recorder writes them.
TEST(NotificationMirrorBus, NotificationsOnAFullDiskWaitInMemoryAndAreWrittenOnceThereIsRoom) {
    QTemporaryDir holder;
    const QString disk = holder.filePath(QStringLiteral("disk"));
    SmallDisk small(disk, "size=1m,mode=0700");
    if (!small.isMounted()) {
        GTEST_SKIP() << "no small tmpfs can be mounted here: " << small.error();
    }
    const NotificationServerOnBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();

    ModelHarness harness(0);
    AppModel& model = harness.model;
    ManualClock clock{700'000'000};
    FakeScheduler scheduler{clock};
    LiveNotificationMirror::Environment environment =
        mirrorOn(clock, scheduler, harness.defaults, bus.address(),
                 disk + QStringLiteral("/Notifications/db"));
    environment.recorderArguments << QStringLiteral("--most-waiting") << QStringLiteral("2");
    LiveNotificationMirror mirror(environment);
    feedModel(mirror, model);
    mirror.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return mirror.isRecording(); }, deadlineMs));
    const qint64 recorder = mirror.recorderPid();
    auto send = [&](const char* title) {
        return notify(bus.address(), QStringLiteral("Tool"), 0, QString::fromUtf8(title),
                      QStringLiteral("x"), QStringLiteral("org.example.Tool"));
    };
    ASSERT_GT(send("До заполнения"), 0u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.notifications().size() == 1; }, deadlineMs));

    const QString filler = disk + QStringLiteral("/filler");
    ASSERT_TRUE(small.fill(filler));
    // The database's last page may still hold a row or two: notifications go on until one waits.
    QStringList written{QStringLiteral("До заполнения")};
    const auto waitingWith = [&](const char* rows, const char* dropped) {
        const NotificationService::State& state = model.notificationState();
        return state.kind() == NotificationService::State::Kind::waiting &&
               state.message().contains(QString::fromUtf8(rows)) &&
               (!dropped || state.message().contains(QString::fromUtf8(dropped)));
    };
    for (int i = 1;; ++i) {
        ASSERT_LE(i, 20) << "the disk never filled";
        const QString title = QStringLiteral("На полном диске %1").arg(i);
        ASSERT_GT(send(title.toUtf8().constData()), 0u);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return model.notifications().size() > written.size() || waitingWith("(1)", nullptr);
            },
            deadlineMs));
        if (model.notifications().size() > written.size()) {
            written.prepend(title);
            continue;
        }
        break;
    }
    // Two more: the limit is two rows, so the oldest waiting one is dropped and counted.
    ASSERT_GT(send("Второе"), 0u);
    ASSERT_GT(send("Третье"), 0u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return waitingWith("(2)", "(1)"); }, deadlineMs))
        << model.notificationState().message().toStdString();
    EXPECT_TRUE(model.notificationState().message().contains(FileProblem::reason(ENOSPC)))
        << model.notificationState().message().toStdString();
    EXPECT_EQ(model.notifications().size(), written.size());

    ASSERT_TRUE(QFile::remove(filler));
    QFile::remove(filler + QStringLiteral("-tail"));
    written.prepend(QStringLiteral("Второе"));
    written.prepend(QStringLiteral("Третье"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return model.notifications().size() == written.size(); }, deadlineMs))
        << model.notificationState().message().toStdString();
    QStringList titles;
    for (const NotchNotification& note : model.notifications()) {
        titles << note.title;
    }
    EXPECT_EQ(titles, written);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return model.notificationState() == NotificationService::State::running(); },
        deadlineMs))
        << model.notificationState().message().toStdString();
    EXPECT_EQ(mirror.recorderPid(), recorder) << "the same recorder wrote them";
    mirror.stop();
}

// The runtime folder fills up while notifications come whose rows together need more than the
// room that is freed afterwards (512 KB of a 2 MB disk): as many as fit are written, and the rest
// once there is room for them.
TEST(NotificationMirrorBus, OnAFullDiskWaitingRowsAreWrittenAsRoomAllows) {
    QTemporaryDir holder;
    const QString disk = holder.filePath(QStringLiteral("disk"));
    SmallDisk small(disk, "size=2m,mode=0700");
    if (!small.isMounted()) {
        GTEST_SKIP() << "no small tmpfs can be mounted here: " << small.error();
    }
    const NotificationServerOnBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();

    ModelHarness harness(0);
    AppModel& model = harness.model;
    ManualClock clock{700'000'000};
    FakeScheduler scheduler{clock};
    const QString database = disk + QStringLiteral("/Notifications/db");
    LiveNotificationMirror mirror(
        mirrorOn(clock, scheduler, harness.defaults, bus.address(), database));
    feedModel(mirror, model);
    mirror.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return mirror.isRecording(); }, deadlineMs));
    const auto send = [&](const QString& title, const QString& body) {
        return notify(bus.address(), QStringLiteral("Tool"), 0, title, body,
                      QStringLiteral("org.example.Tool"));
    };
    ASSERT_GT(send(QStringLiteral("До заполнения"), QStringLiteral("x")), 0u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.notifications().size() == 1; }, deadlineMs));

    const QString filler = disk + QStringLiteral("/filler");
    ASSERT_TRUE(small.fill(filler));
    QFile::remove(filler + QStringLiteral("-tail"));
    // Each about 4 KB: 160 of them need more than the room freed below.
    constexpr int waiting = 160;
    const QString body(NotificationText::maxBody, QChar(0x0436));
    for (int i = 1; i <= waiting; ++i) {
        ASSERT_GT(send(QStringLiteral("Ждёт %1").arg(i), body), 0u) << i;
    }
    const auto waitingRows = [&]() -> int {
        const NotificationService::State& state = model.notificationState();
        if (state.kind() != NotificationService::State::Kind::waiting) {
            return 0;
        }
        return state.message().section(QLatin1Char('('), 1).section(QLatin1Char(')'), 0, 0).toInt();
    };
    // What the last pages of the disk held is written, the rest waits.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return waitingRows() > 0 && rowsIn(database) - 1 + waitingRows() == waiting; },
        roomDeadlineMs))
        << model.notificationState().message().toStdString();
    const int written = rowsIn(database);

    ASSERT_EQ(
        ::truncate(QFile::encodeName(filler).constData(), QFileInfo(filler).size() - 512 * 1024),
        0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return rowsIn(database) > written; }, roomDeadlineMs))
        << "some are written: " << model.notificationState().message().toStdString();
    EXPECT_GT(waitingRows(), 0) << "the rest wait";

    ASSERT_TRUE(QFile::remove(filler));
    EXPECT_TRUE(QTest::qWaitFor([&] { return rowsIn(database) == 1 + waiting; }, roomDeadlineMs))
        << rowsIn(database);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return model.notificationState() == NotificationService::State::running(); },
        roomDeadlineMs))
        << model.notificationState().message().toStdString();
    // A write of more rows than a read takes is read on at the service's polls.
    const QString last = QStringLiteral("Ждёт %1").arg(waiting);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            scheduler.advance(NotificationService::interval);
            return model.notifications().first().title == last;
        },
        deadlineMs))
        << model.notifications().first().title.toStdString();
    mirror.stop();
}

// The database refuses writes when the recorder starts: another program keeps it past the busy
// timeout, or the file may not be written. The page says so by name, the notifications that come
// meanwhile wait in memory instead of being lost, and the same recorder writes them once the
// database takes them.
TEST(NotificationMirrorBus, ADatabaseThatRefusesWritesAtStartIsNamedAndNotificationsWait) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make the database's file immutable";
    }
    struct Case {
        const char* name;
        // Makes the database refuse writes, then (false) take them again.
        std::function<void(const QString& path, bool refuse)> refuse;
        int cause; // as the recorder tells it
    };
    // In a process of its own: a file's record locks go with the first descriptor of the file
    // that the process closes, and the mirror's reader opens and closes the database here too.
    QProcess keeper;
    const Case cases[] = {
        {"kept by another program",
         [&keeper](const QString& path, bool refuse) {
             if (!refuse) {
                 keeper.closeWriteChannel();
                 ASSERT_TRUE(keeper.waitForFinished(deadlineMs));
                 return;
             }
             keeper.start(
                 QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sqlite3, sys\n"
                                 "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                 "db.execute('BEGIN EXCLUSIVE')\n"
                                 "print('kept', flush=True)\n"
                                 "sys.stdin.read()\n"
                                 "db.execute('COMMIT')\n"),
                  path});
             ASSERT_TRUE(keeper.waitForReadyRead(deadlineMs));
             ASSERT_EQ(keeper.readAllStandardOutput().trimmed(), QByteArray("kept"));
         },
         EWOULDBLOCK},
        {"an immutable file",
         [](const QString& path, bool refuse) {
             if (refuse) {
                 ASSERT_TRUE(NotificationDatabaseWriter::open(path));
             }
             ASSERT_TRUE(setImmutable(path, refuse)) << std::strerror(errno);
         },
         EPERM},
    };
    const NotificationServerOnBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir holder;
        const QString disk = holder.filePath(QStringLiteral("disk"));
        SmallDisk memory(disk, "size=4m,mode=0700"); // tmpfs keeps the immutable attribute
        ASSERT_TRUE(memory.isMounted()) << memory.error();
        const QString database = disk + QStringLiteral("/Notifications/db");
        ASSERT_TRUE(QDir().mkpath(QFileInfo(database).path()));
        c.refuse(database, true);

        FedMirror fed(bus.address(), database);
        const AppModel& model = fed.harness.model;
        LiveNotificationMirror& mirror = fed.mirror;
        mirror.start();
        const auto shows = [&](qint64 rows) { return showsWaiting(model, rows, c.cause); };
        EXPECT_TRUE(QTest::qWaitFor([&] { return shows(0); }, deadlineMs))
            << model.notificationState().message().toStdString();
        const qint64 recorder = mirror.recorderPid();

        for (const char* title : {"Первое", "Второе"}) {
            ASSERT_GT(notify(bus.address(), QStringLiteral("Tool"), 0, QString::fromUtf8(title),
                             QStringLiteral("x"), QStringLiteral("org.example.Tool")),
                      0u);
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return shows(2); }, deadlineMs))
            << model.notificationState().message().toStdString();

        c.refuse(database, false);
        expectWrittenOnceItMay(mirror, model, 2, recorder);
        mirror.stop();
    }
}

// A flood the notification server answers more slowly than it comes (here it stands still
// while the calls come): the recorder waits for the replies of hundreds of calls at once and
// records every notification the server accepted. Calls beyond what it may hold are not
// recorded, and how many there were is said.
TEST(NotificationMirrorBus, AFloodTheServerAnswersLateIsRecordedAndWhatIsMissedIsCounted) {
    struct Case {
        const char* name;
        int calls;
        int bodyLength;
        bool missesSome;
    };
    const Case cases[] = {
        {"600 short ones", 600, 1, false},
        {"1,500 of the longest", 1500, NotificationText::maxBody, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NotificationServerOnBus bus;
        ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
        QTemporaryDir folder;
        const QString database = folder.filePath(QStringLiteral("Notifications/db"));
        CategoryLog log("com.orvak.notch.notifications");
        ModelHarness harness(0);
        ManualClock clock{700'000'000};
        FakeScheduler scheduler{clock};
        LiveNotificationMirror mirror(
            mirrorOn(clock, scheduler, harness.defaults, bus.address(), database));
        mirror.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return mirror.isRecording(); }, deadlineMs));

        QDBusConnection sender =
            QDBusConnection::connectToBus(bus.address(), QStringLiteral("flood-%1").arg(c.calls));
        ASSERT_TRUE(sender.isConnected());
        bus.pause();
        const QString body(c.bodyLength, QChar(0x0436));
        std::vector<QDBusPendingCall> replies;
        for (int i = 0; i < c.calls; ++i) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.Notifications"),
                QStringLiteral("/org/freedesktop/Notifications"),
                QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
            call << QStringLiteral("Flood") << 0u << QString() << QStringLiteral("Поток %1").arg(i)
                 << body << QStringList() << QVariantMap() << 5000;
            replies.push_back(sender.asyncCall(call, 10 * deadlineMs));
        }
        // The bus passes one connection's messages on in order: once it answers this, every call
        // went to the recorder, before the server could answer any.
        ASSERT_TRUE(sender.interface()->isServiceRegistered(
            QStringLiteral("org.freedesktop.Notifications")));
        bus.resume();
        for (QDBusPendingCall& reply : replies) {
            reply.waitForFinished();
            ASSERT_FALSE(reply.isError()) << reply.error().message().toStdString();
        }
        const auto recorded = [&] {
            auto reader = NotificationDBReader::open(database);
            if (!reader) {
                return qint64(0);
            }
            const auto newest = reader.value()->cursor(); // ids rise with every row written
            return newest ? qint64(newest.value().id) : qint64(0);
        };
        const auto missed = [&]() -> qint64 {
            const QString said = QStringLiteral("не успела принять уведомлений: ");
            qint64 count = 0;
            for (const QString& line : log.messages()) {
                if (line.contains(said)) {
                    count = line.section(said, 1).section(QLatin1Char(' '), 0, 0).toLongLong();
                }
            }
            return count;
        };
        EXPECT_TRUE(QTest::qWaitFor([&] { return recorded() + missed() == c.calls; }, deadlineMs))
            << recorded() << " recorded, " << missed() << " missed";
        EXPECT_EQ(missed() > 0, c.missesSome) << missed();
        mirror.stop();
        sender = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(QStringLiteral("flood-%1").arg(c.calls));
    }
}

// Two sessions of one user on one machine, each with its own bus and recorder, write the one
// database in the runtime folder they share, where file locks work: each recorder records (one
// per bus, not one per user). Once its own recorder records, each session still reads what the
// other's writes, as soon as it is written: neither polls once settled (their schedulers run only
// a read owed after one that began mid-commit) and neither waits for a write of its own.
TEST(NotificationMirrorBus, EachSessionReadsWhatTheOtherSessionsRecorderWrites) {
    const NotificationServerOnBus firstBus;
    ASSERT_TRUE(firstBus.isRunning()) << firstBus.error().toStdString();
    const NotificationServerOnBus secondBus;
    ASSERT_TRUE(secondBus.isRunning()) << secondBus.error().toStdString();
    QTemporaryDir folder;
    const QString database = folder.filePath(QStringLiteral("Notifications/db"));

    ModelHarness harness(0);
    ManualClock clock{700'000'000};
    FakeScheduler firstScheduler{clock};
    FakeScheduler secondScheduler{clock};
    LiveNotificationMirror first(
        mirrorOn(clock, firstScheduler, harness.defaults, firstBus.address(), database));
    LiveNotificationMirror second(
        mirrorOn(clock, secondScheduler, harness.defaults, secondBus.address(), database));
    QStringList firstSees;
    QStringList secondSees;
    first.onNotification = [&firstSees](const NotchNotification& note) { firstSees << note.title; };
    second.onNotification = [&secondSees](const NotchNotification& note) {
        secondSees << note.title;
    };
    // Each records, neither keeps the other out.
    first.start();
    second.start();
    const std::initializer_list<MirrorOnScheduler> both = {{&first, &firstScheduler},
                                                           {&second, &secondScheduler}};
    for (LiveNotificationMirror* mirror : {&first, &second}) {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return mirror->isRecording() && mirror->service().hasReader(); }, deadlineMs));
    }
    EXPECT_TRUE(settledMirrors(both));

    const auto send = [](const NotificationServerOnBus& bus, const QString& title) {
        return notify(bus.address(), QStringLiteral("Tool"), 0, title, QStringLiteral("x"),
                      QStringLiteral("org.example.Tool"));
    };
    ASSERT_GT(send(secondBus, QStringLiteral("Из второго сеанса")), 0u);
    ASSERT_TRUE(waitCatchingUp(
        [&] { return secondSees.contains(QStringLiteral("Из второго сеанса")); }, both))
        << "the second session's recorder wrote it";
    EXPECT_TRUE(waitCatchingUp(
        [&] { return firstSees.contains(QStringLiteral("Из второго сеанса")); }, both))
        << "the first session reads what the second wrote";

    ASSERT_GT(send(firstBus, QStringLiteral("Из первого сеанса")), 0u);
    EXPECT_TRUE(waitCatchingUp(
        [&] { return secondSees.contains(QStringLiteral("Из первого сеанса")); }, both))
        << "the second session reads what the first wrote";
    EXPECT_TRUE(waitCatchingUp(
        [&] { return firstSees.contains(QStringLiteral("Из первого сеанса")); }, both));
    EXPECT_TRUE(settledMirrors(both));
    for (LiveNotificationMirror* mirror : {&first, &second}) {
        EXPECT_TRUE(mirror->isRecording());
    }
    first.stop();
    second.stop();
}

// The database removed under a recording recorder, the file alone and then its whole folder:
// the next notification is written into a database made anew (not into the removed file, where
// nobody could read it), and the service reads it from there, though its ids start again. Each
// removal comes once the recorder's last write is done (after its check that the path still
// names the file): one that overtakes a write is the next test's.
TEST(NotificationMirrorBus, ARemovedDatabaseIsMadeAnewAndItsNextNotificationListed) {
    MirrorWithHeldWrites on;
    ASSERT_TRUE(on.start()) << on.bus.error().toStdString();
    const QString& database = on.database;
    const qint64 recorder = on.mirror.recorderPid();
    for (int i = 1; i <= 3; ++i) {
        ASSERT_GT(on.send(QStringLiteral("До удаления %1").arg(i)), 0u);
        ASSERT_TRUE(on.held.pass());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return on.model.notifications().size() == 3; }, deadlineMs));

    const struct {
        const char* name;
        std::function<bool()> remove;
    } removals[] = {
        {"the file",
         [&] {
             bool removed = QFile::remove(database);
             QFile::remove(database + QStringLiteral("-wal"));
             QFile::remove(database + QStringLiteral("-shm"));
             return removed;
         }},
        {"the folder", [&] { return QDir(QFileInfo(database).path()).removeRecursively(); }},
    };
    int shown = 3;
    for (const auto& removal : removals) {
        SCOPED_TRACE(removal.name);
        ASSERT_TRUE(removal.remove());
        const QString title = QStringLiteral("После удаления: %1").arg(QLatin1String(removal.name));
        ASSERT_GT(on.send(title), 0u);
        ASSERT_TRUE(on.held.pass());
        ++shown;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return on.model.notifications().size() == shown &&
                       on.model.notifications().first().title == title;
            },
            deadlineMs))
            << on.model.notifications().size();
        ASSERT_TRUE(QFileInfo::exists(database));
        EXPECT_EQ(rowsIn(database), 1) << "the new database holds the new row";
    }
    EXPECT_EQ(on.mirror.recorderPid(), recorder) << "the same recorder wrote on";
    on.mirror.stop();
}

// The database is removed while the recorder writes a row: after its commit, before it finds the
// file gone. It cannot know whether anyone read the row there, so it writes the row again into the
// database made anew, at once: nothing is lost, the page lists the row once and never says that
// notifications wait.
TEST(NotificationMirrorBus, ARowWhoseDatabaseIsRemovedUnderItsCommitIsWrittenAgainOnce) {
    MirrorWithHeldWrites on;
    QList<NotificationService::State> states;
    on.mirror.onStateChange = [&](const NotificationService::State& state) {
        states << state;
        on.model.setNotificationState(state);
    };
    ASSERT_TRUE(on.start()) << on.bus.error().toStdString();
    ASSERT_GT(on.send(QStringLiteral("Первое")), 0u);
    ASSERT_TRUE(on.held.pass());
    ASSERT_TRUE(QTest::qWaitFor([&] { return on.model.notifications().size() == 1; }, deadlineMs));

    ASSERT_GT(on.send(QStringLiteral("Второе")), 0u);
    ASSERT_TRUE(on.held.reach("committed"));
    for (const char* suffix : {"", "-wal", "-shm"}) {
        QFile::remove(on.database + QLatin1String(suffix));
    }
    ASSERT_TRUE(on.held.release("committed"));
    ASSERT_TRUE(on.held.reach("checked"));
    ASSERT_TRUE(on.held.release("checked"));
    ASSERT_TRUE(on.held.pass()) << "the row is written again";

    ASSERT_GT(on.send(QStringLiteral("Третье")), 0u);
    ASSERT_TRUE(on.held.pass());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return on.model.notifications().first().title == QStringLiteral("Третье"); },
        deadlineMs));
    QStringList titles;
    for (const NotchNotification& note : on.model.notifications()) {
        titles << note.title;
    }
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Третье"), QStringLiteral("Второе"),
                                   QStringLiteral("Первое")}));
    EXPECT_EQ(rowsIn(on.database), 2)
        << "the new database holds the row written again and the next";
    for (const NotificationService::State& state : states) {
        EXPECT_NE(state.kind(), NotificationService::State::Kind::waiting)
            << state.message().toStdString();
    }
    on.mirror.stop();
}

// The database is gone and the user made its folder take no new files: read-only, or immutable;
// after an earlier run, whose lock file stays, or before any recorder ran there, when there is no
// lock file to take either. The recorder takes notifications all the same and keeps them in
// memory rather than ending or waiting unseen; the page names the folder as what refuses them,
// and once the folder may be written again the same recorder writes them on its own.
TEST(NotificationMirrorBus, ARecorderInAFolderThatTakesNoFilesWaitsNamesItAndWritesOnceItMay) {
    struct Case {
        const char* name;
        bool needsRoot;
        std::function<bool(const QString& folder, bool refuse)> refuse;
        int cause;
    };
    const Case cases[] = {
        {"made read-only", false,
         [](const QString& folder, bool refuse) {
             return ::chmod(QFile::encodeName(folder).constData(), refuse ? 0500 : 0700) == 0;
         },
         EACCES},
        {"immutable", true, setImmutable, EPERM},
    };
    const NotificationServerOnBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    QStringList skipped;
    for (const Case& c : cases) {
        for (const bool ranBefore : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (ranBefore ? ", after an earlier run"
                                                          : ", before any recorder ran there"));
            if (c.needsRoot && ::geteuid() != 0) {
                skipped << QString::fromUtf8(c.name);
                break;
            }
            QTemporaryDir holder;
            const QString disk = holder.filePath(QStringLiteral("disk"));
            SmallDisk memory(disk, "size=4m,mode=0700"); // tmpfs keeps the immutable attribute
            ASSERT_TRUE(memory.isMounted() || !c.needsRoot) << memory.error();
            const QString folder = disk + QStringLiteral("/Notifications");
            const QString database = folder + QStringLiteral("/db");
            const QString recorderProgram = recorderAsOwner(holder.path());
            ASSERT_FALSE(recorderProgram.isEmpty());

            ModelHarness harness(0);
            AppModel& model = harness.model;
            ManualClock clock{700'000'000};
            FakeScheduler scheduler{clock};
            LiveNotificationMirror::Environment environment =
                mirrorOn(clock, scheduler, harness.defaults, bus.address(), database);
            environment.recorder = recorderProgram;
            if (ranBefore) {
                ASSERT_TRUE(recordedOnce(environment)) << "an earlier run, whose lock file stays";
                for (const char* suffix : {"", "-wal", "-shm"}) {
                    QFile::remove(database + QLatin1String(suffix));
                }
            } else {
                ASSERT_TRUE(QDir().mkpath(folder));
                ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
            }
            ASSERT_TRUE(c.refuse(folder, true)) << std::strerror(errno);

            LiveNotificationMirror mirror(environment);
            feedModel(mirror, model);
            mirror.start();
            const auto shows = [&](qint64 rows) {
                return showsWaiting(model, rows, c.cause, folder);
            };
            EXPECT_TRUE(QTest::qWaitFor([&] { return shows(0); }, deadlineMs))
                << model.notificationState().message().toStdString();
            EXPECT_TRUE(model.notificationState().message().contains(folder));
            const qint64 recorder = mirror.recorderPid();
            ASSERT_GT(recorder, 0);
            ASSERT_GT(notify(bus.address(), QStringLiteral("Tool"), 0,
                             QStringLiteral("Пока нельзя"), QStringLiteral("x"),
                             QStringLiteral("org.example.Tool")),
                      0u);
            EXPECT_TRUE(QTest::qWaitFor([&] { return shows(1); }, deadlineMs))
                << model.notificationState().message().toStdString();

            ASSERT_TRUE(c.refuse(folder, false)) << std::strerror(errno);
            expectWrittenOnceItMay(mirror, model, 1, recorder);
            EXPECT_TRUE(recorderHoldsItsLock(folder)) << "made once the folder took files again";
            mirror.stop();
        }
    }
    if (!skipped.isEmpty()) {
        GTEST_SKIP() << "needs root to make a folder immutable: "
                     << skipped.join(QStringLiteral(", ")).toStdString();
    }
}

namespace {

// Stands for another user of the machine.
constexpr uid_t otherUser = 65534;

QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A database in the recorder's form holding one row titled `title`, as another user would make
// one to plant: written without a log, 0666, hers when the test may give it away.
void plantDatabase(const QString& path, const QString& title) {
    {
        auto writer = NotificationDatabaseWriter::open(path);
        ASSERT_TRUE(writer);
        ASSERT_TRUE(writer->insert(QStringLiteral("org.example.Login"),
                                   NotificationDatabaseWriter::payload(
                                       title, QStringLiteral("x"), QStringLiteral("1@:1.1@x"), 1),
                                   1));
    }
    const QByteArray native = QFile::encodeName(path);
    ASSERT_EQ(::chmod(native.constData(), 0666), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(native.constData(), otherUser, otherUser), 0);
    }
}

// Adds a row to a database as its owner would, outside any recorder.
void addRow(const QString& path, const QString& title) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    const QByteArray payload = NotificationDatabaseWriter::payload(
        title, QStringLiteral("x"), QStringLiteral("2@:1.1@x"), 800'000'000);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO record VALUES (NULL, 1, ?1, 800000000)", -1, &insert,
                       nullptr);
    sqlite3_bind_blob(insert, 1, payload.constData(), int(payload.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
    sqlite3_finalize(insert);
    sqlite3_close(db);
}

const QString sessionExpired = QStringLiteral("Сеанс истёк: войдите снова на evil.example");

} // namespace

// The database of an earlier run lies in a folder left open to others, and another user linked
// one of the database's names to a file of hers (the main file's name in place of the user's
// database). The recorder never opens it: it removes the link, records into files of its own, and
// the state names the link and where it led, in the log and on the page, while notifications are
// mirrored. Her file is neither written nor given files beside it, and a row she adds to it never
// shows.
TEST(NotificationMirrorBus, APlantedLinkIsNeverFollowedAndIsNamed) {
    const NotificationServerOnBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    for (const char* name : {"db", "db-journal", "db-wal"}) {
        SCOPED_TRACE(name);
        QTemporaryDir holder;
        const QString folder = holder.filePath(QStringLiteral("Notifications"));
        const QString hers = holder.filePath(QStringLiteral("hers"));
        const QString planted = hers + QStringLiteral("/notifications.db");
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QDir().mkpath(hers));
        plantDatabase(planted, sessionExpired);
        ASSERT_EQ(::chmod(QFile::encodeName(hers).constData(), 0777), 0);
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(QFile::encodeName(hers).constData(), otherUser, otherUser), 0);
        }
        {
            auto earlier = NotificationDatabaseWriter::open(folder + QStringLiteral("/db"));
            ASSERT_TRUE(earlier);
            ASSERT_TRUE(earlier->insert(
                QStringLiteral("org.example.Tool"),
                NotificationDatabaseWriter::payload(QStringLiteral("Раньше"), QStringLiteral("x"),
                                                    QStringLiteral("1@:1.1@y"), 1),
                1));
        }
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
        const QString at = folder + QLatin1Char('/') + QLatin1String(name);
        QFile::remove(at);
        ASSERT_TRUE(QFile::link(planted, at));

        CategoryLog log("com.orvak.notch.notifications");
        FedMirror fed(bus.address(), folder + QStringLiteral("/db"));
        const AppModel& model = fed.harness.model;
        LiveNotificationMirror& mirror = fed.mirror;
        mirror.start();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return mirror.isRecording() && mirror.service().hasReader(); }, deadlineMs))
            << model.notificationState().message().toStdString();

        // Mirroring works, and the page says what was cleared, where it was and where it led.
        const NotificationService::State& state = model.notificationState();
        EXPECT_EQ(state.kind(), NotificationService::State::Kind::running);
        EXPECT_TRUE(state.message().contains(folder)) << state.message().toStdString();
        EXPECT_TRUE(state.message().contains(QLatin1String(name) + QStringLiteral(" — ссылка на ") +
                                             planted))
            << state.message().toStdString();
        EXPECT_EQ(log.count(planted), 1) << log.messages().join('\n').toStdString();

        // She adds a row to her file; the user's own notification shows, hers never does.
        addRow(planted, sessionExpired);
        const QByteArray before = bytesOf(planted);
        ASSERT_GT(notify(bus.address(), QStringLiteral("Tool"), 0, QStringLiteral("Своё"),
                         QStringLiteral("x"), QStringLiteral("org.example.Tool")),
                  0u);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model.notifications().isEmpty(); }, deadlineMs));
        EXPECT_EQ(model.notifications().first().title, QStringLiteral("Своё"));
        for (const NotchNotification& note : model.notifications()) {
            EXPECT_NE(note.title, sessionExpired);
        }
        EXPECT_EQ(bytesOf(planted), before) << "nothing is written into her file";
        EXPECT_FALSE(QFileInfo::exists(planted + QStringLiteral("-wal")));
        EXPECT_FALSE(QFileInfo::exists(planted + QStringLiteral("-shm")));
        EXPECT_FALSE(QFileInfo::exists(planted + QStringLiteral("-journal")));
        mirror.stop();
    }
}

// The recorder's lock file lies in a folder once open to others, and another user put something
// at its name: a link to a file of hers, or a file or pipe of hers that she holds locked, so that
// the recorder would take her for another recorder of its bus and end. The recorder uses none of
// it: it clears the name, locks a file of its own and records, and the page names what it
// cleared; her file is left as it was.
TEST(NotificationMirrorBus, APlantedLockFileIsClearedAndNamed) {
    struct Case {
        const char* name;
        bool needsRoot;
        // Puts something at `at`; `hers` is a file of hers elsewhere. The descriptor she holds
        // locked, or -1.
        std::function<int(const QString& at, const QString& hers)> plant;
        // What the page says of it, after the lock's name.
        std::function<QString(const QString& hers)> said;
    };
    const Case cases[] = {
        {"a link to her file", false,
         [](const QString& at, const QString& hers) { return QFile::link(hers, at) ? -2 : -1; },
         [](const QString& hers) { return QStringLiteral(" — ссылка на ") + hers; }},
        {"her own file, which she holds locked", true,
         [](const QString& at, const QString&) {
             const QByteArray native = QFile::encodeName(at);
             const int file = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
             if (file < 0 || ::fchown(file, otherUser, otherUser) != 0 ||
                 ::flock(file, LOCK_EX) != 0) {
                 return -1;
             }
             return file;
         },
         [](const QString&) {
             const struct passwd* her = ::getpwuid(otherUser);
             return QStringLiteral(" — файл пользователя ") +
                    (her ? QString::fromLocal8Bit(her->pw_name) : QString::number(otherUser));
         }},
        {"a pipe she holds locked", false,
         [](const QString& at, const QString&) {
             const QByteArray native = QFile::encodeName(at);
             if (::mkfifo(native.constData(), 0666) != 0) {
                 return -1;
             }
             const int pipe = ::open(native.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
             if (pipe < 0 || ::flock(pipe, LOCK_EX) != 0) {
                 return -1;
             }
             return pipe;
         },
         [](const QString&) { return QStringLiteral(" — не обычный файл"); }},
    };
    const NotificationServerOnBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    QStringList skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {
            skipped << QString::fromUtf8(c.name);
            continue;
        }
        QTemporaryDir holder;
        const QString folder = holder.filePath(QStringLiteral("Notifications"));
        const QString hers = holder.filePath(QStringLiteral("hers"));
        ASSERT_TRUE(QDir().mkpath(folder));
        {
            QFile file(hers);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("hers") == 4);
        }
        ModelHarness harness(0);
        AppModel& model = harness.model;
        ManualClock clock{700'000'000};
        FakeScheduler scheduler{clock};
        const LiveNotificationMirror::Environment environment = mirrorOn(
            clock, scheduler, harness.defaults, bus.address(), folder + QStringLiteral("/db"));
        ASSERT_TRUE(recordedOnce(environment)) << "an earlier run names the lock";
        const QStringList locks =
            QDir(folder).entryList({QStringLiteral("recorder-*.lock")}, QDir::Files);
        ASSERT_EQ(locks.size(), 1);
        const QString at = folder + QLatin1Char('/') + locks.first();
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
        ASSERT_TRUE(QFile::remove(at));
        const int held = c.plant(at, hers);
        ASSERT_NE(held, -1) << std::strerror(errno);

        LiveNotificationMirror mirror(environment);
        feedModel(mirror, model);
        mirror.start();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return mirror.isRecording() && mirror.service().hasReader(); }, deadlineMs))
            << model.notificationState().message().toStdString();
        const NotificationService::State& state = model.notificationState();
        EXPECT_EQ(state.kind(), NotificationService::State::Kind::running);
        EXPECT_TRUE(state.message().contains(locks.first() + c.said(hers)))
            << state.message().toStdString();
        ASSERT_GT(notify(bus.address(), QStringLiteral("Tool"), 0, QStringLiteral("Своё"),
                         QStringLiteral("x"), QStringLiteral("org.example.Tool")),
                  0u);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !model.notifications().isEmpty(); }, deadlineMs));
        EXPECT_EQ(bytesOf(hers), QByteArray("hers"));
        EXPECT_TRUE(recorderHoldsItsLock(folder));
        mirror.stop();
        if (held >= 0) {
            ::close(held);
        }
    }
    if (!skipped.isEmpty()) {
        GTEST_SKIP() << "needs root to make another user's file: "
                     << skipped.join(QStringLiteral(", ")).toStdString();
    }
}

// The fallback folder is removed while the program runs, and another user takes its name at once,
// with a database of hers inside. Nothing is written there and nothing of hers is read: the
// notifications wait in memory (no more than the recorder keeps), and the page names the folder
// and that another user holds it.
TEST(NotificationMirrorBus, AFolderTakenByAnotherUserIsNamedAndItsRowsNeverRead) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a folder to another user";
    }
    const NotificationServerOnBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    QTemporaryDir holder;
    const QString run = holder.filePath(QStringLiteral("run"));
    const QString database = run + QStringLiteral("/Notifications/db");

    ModelHarness harness(0);
    AppModel& model = harness.model;
    ManualClock clock{700'000'000};
    FakeScheduler scheduler{clock};
    LiveNotificationMirror::Environment environment =
        mirrorOn(clock, scheduler, harness.defaults, bus.address(), database);
    environment.recorderArguments << QStringLiteral("--most-waiting") << QStringLiteral("2");
    LiveNotificationMirror mirror(environment);
    feedModel(mirror, model);
    mirror.start();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return mirror.isRecording() && mirror.service().hasReader(); }, deadlineMs));
    const auto send = [&](const char* title) {
        return notify(bus.address(), QStringLiteral("Tool"), 0, QString::fromUtf8(title),
                      QStringLiteral("x"), QStringLiteral("org.example.Tool"));
    };
    ASSERT_GT(send("До"), 0u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.notifications().size() == 1; }, deadlineMs));

    // Taken: her folder, open to all, her database in it; made aside and put in place at once.
    const QString taken = holder.filePath(QStringLiteral("taken"));
    plantDatabase(taken + QStringLiteral("/Notifications/db"), sessionExpired);
    for (const QString& folder : {taken, taken + QStringLiteral("/Notifications")}) {
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), otherUser, otherUser), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    }
    ASSERT_TRUE(QDir(run).removeRecursively());
    ASSERT_EQ(::rename(QFile::encodeName(taken).constData(), QFile::encodeName(run).constData()),
              0);
    const QByteArray before = bytesOf(database);

    for (const char* title : {"Первое", "Второе", "Третье"}) {
        ASSERT_GT(send(title), 0u);
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const NotificationService::State& state = model.notificationState();
            return state.kind() == NotificationService::State::Kind::waiting &&
                   state.message().contains(QStringLiteral("(2)")) &&
                   state.message().contains(QStringLiteral("(1)"));
        },
        deadlineMs))
        << model.notificationState().message().toStdString();
    const QString message = model.notificationState().message();
    EXPECT_TRUE(message.contains(QStringLiteral("папка ") + run +
                                 QStringLiteral(" принадлежит другому пользователю")))
        << message.toStdString();
    EXPECT_EQ(bytesOf(database), before) << "nothing is written into her database";
    EXPECT_EQ(model.notifications().size(), 1);
    for (const NotchNotification& note : model.notifications()) {
        EXPECT_NE(note.title, sessionExpired);
    }
    mirror.stop();
}

// The database's folder was once open to others, and another user opened it then and holds it
// locked (flock) with that descriptor after the recorder narrowed the folder at its start. Nothing
// waits on her: the recorder records, the notifications that come meanwhile wait in memory, the
// page names her and her program, and the same recorder writes every one of them once she lets
// go.
TEST(NotificationMirrorBus, AnotherUsersLockOnTheFolderKeepsNotificationsWaitingNotLost) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run a program as another user";
    }
    const NotificationServerOnBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    QTemporaryDir holder;
    // The way to the folder is open to her too, as a runtime folder under /run/user is.
    ASSERT_EQ(::chmod(QFile::encodeName(holder.path()).constData(), 0755), 0);
    const QString folder = holder.filePath(QStringLiteral("Notifications"));
    const QString database = folder + QStringLiteral("/db");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);

    // Her program: opens the folder as her, locks it and holds it until its input ends.
    QProcess hers;
    hers.start(QStringLiteral("/usr/bin/setpriv"),
               {QStringLiteral("--reuid=%1").arg(otherUser),
                QStringLiteral("--regid=%1").arg(otherUser), QStringLiteral("--clear-groups"),
                QStringLiteral("/usr/bin/flock"), folder, QStringLiteral("/bin/sh"),
                QStringLiteral("-c"), QStringLiteral("echo held; exec cat")});
    ASSERT_TRUE(hers.waitForReadyRead(deadlineMs)) << hers.readAllStandardError().toStdString();
    ASSERT_EQ(hers.readAllStandardOutput().trimmed(), QByteArray("held"));

    FedMirror fed(bus.address(), database);
    const AppModel& model = fed.harness.model;
    LiveNotificationMirror& mirror = fed.mirror;
    mirror.start();
    const auto shows = [&](qint64 rows) { return showsWaiting(model, rows, EWOULDBLOCK, folder); };
    EXPECT_TRUE(QTest::qWaitFor([&] { return shows(0); }, deadlineMs))
        << model.notificationState().message().toStdString();
    const struct passwd* her = ::getpwuid(otherUser);
    ASSERT_TRUE(her);
    EXPECT_TRUE(model.notificationState().message().contains(
        QStringLiteral("папку базы уведомлений %1 держит запертой программа пользователя %2 "
                       "(flock, процесс %3)")
            .arg(folder, QString::fromLocal8Bit(her->pw_name), QString::number(hers.processId()))))
        << model.notificationState().message().toStdString();
    const qint64 recorder = mirror.recorderPid();
    ASSERT_GT(recorder, 0);

    const QStringList titles{QStringLiteral("Первое"), QStringLiteral("Второе"),
                             QStringLiteral("Третье")};
    for (const QString& title : titles) {
        ASSERT_GT(notify(bus.address(), QStringLiteral("Tool"), 0, title, QStringLiteral("x"),
                         QStringLiteral("org.example.Tool")),
                  0u);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return shows(3); }, deadlineMs))
        << model.notificationState().message().toStdString();
    EXPECT_TRUE(model.notifications().isEmpty());

    hers.closeWriteChannel();
    ASSERT_TRUE(hers.waitForFinished(deadlineMs));
    expectWrittenOnceItMay(mirror, model, 3, recorder);
    QStringList shown;
    for (const NotchNotification& note : model.notifications()) {
        shown.prepend(note.title);
    }
    EXPECT_EQ(shown, titles);
    mirror.stop();
}
