// The notification mirror's speed goals: a poll of a 100,000-row database under 2 ms, a payload
// decoded under 50 µs, 100 Notify calls at once recorded within 200 ms, and a recorder that does
// not wake while the bus is quiet. The notifications page's tick with the feed's usual 30
// notifications and with ten times as many, with what building the page and its first paint took
// (build_ms) and the heap memory the notifications and the page hold (added_MB).
#include "NotchCore/Notifications/NotificationDBReader.h"
#include "NotchCore/Notifications/NotificationDatabaseWriter.h"
#include "NotchCore/Notifications/NotificationPayload.h"
#include "PagePaint.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/State/NotchState.h"
#include "NotchUI/Pages/NotificationsPage.h"

#include "DBusMock.h"
#include "OffscreenApplication.h"
#include "PrivateBus.h"
#include "ResidentMemory.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

using namespace quillmere;
using Cursor = NotificationSource::Cursor;

namespace {

// Used both as the number of rows inserted and, doubled, as the writer's third open argument.
constexpr int rowCount = 100000;

// A 100,000-row database built once and shared by the poll benchmarks. The writer is dropped
// before the reader opens the file. `last` is the reader's cursor after every row is in.
struct BigDatabase {
    QTemporaryDir folder;
    // Needs `folder` to be declared above it, because members are initialised in declaration
    // order.
    QString path = folder.filePath(QStringLiteral("Notifications/db"));
    std::unique_ptr<NotificationDBReader> reader;
    Cursor last;

    BigDatabase() {
        // All rows go in between one begin and one commit.
        auto writer = NotificationDatabaseWriter::open(path, nullptr, rowCount * 2);
        writer->begin();
        for (int i = 0; i < rowCount; ++i) {
            writer->insert(
                QStringLiteral("org.example.App%1").arg(i % 40),
                NotificationDatabaseWriter::payload(QStringLiteral("Заголовок %1").arg(i),
                                                    QStringLiteral("Текст уведомления"),
                                                    QString::number(i), 700000000 + i),
                700000000 + i);
        }
        writer->commit();
        writer.reset();
        // The reader opens only after the writer has been reset, so it sees the committed file.
        reader = std::move(NotificationDBReader::open(path).value());
        last = reader->cursor().value();
    }
};

// The function-local static is built on first use, before any timed loop starts. Both poll
// benchmarks then reuse the same file and reader.
BigDatabase& big() {
    static BigDatabase database;
    return database;
}

// A steady-state poll: the reopen check and a read that finds nothing new.
void BM_PollQuiet(benchmark::State& state) {
    BigDatabase& db = big();
    for (auto _ : state) {
        benchmark::DoNotOptimize(db.reader->reopen());
        // The read starts from the cursor taken after the last insert, so it finds no rows. What
        // is timed is the cost of the reopen check and an empty read.
        benchmark::DoNotOptimize(db.reader->rows(db.last, 12));
    }
}
BENCHMARK(BM_PollQuiet)->Unit(benchmark::kMicrosecond);

// A poll that reads the twelve newest rows and decodes them.
void BM_PollTwelveNewRows(benchmark::State& state) {
    BigDatabase& db = big();
    // Both cursor fields are stepped back by 12, so the read starts short of the newest rows. The
    // limit of 12 caps how many come back, and each row is then decoded.
    const Cursor before{db.last.delivery - 12, db.last.id - 12};
    for (auto _ : state) {
        db.reader->reopen();
        auto rows = db.reader->rows(before, 12);
        for (const auto& row : rows.value()) {
            benchmark::DoNotOptimize(NotificationPayload::parse(
                row.payload, row.appIdentifier, row.appIdentifier, row.deliveredAt, {}));
        }
    }
}
BENCHMARK(BM_PollTwelveNewRows)->Unit(benchmark::kMicrosecond);

void BM_DecodePayload(benchmark::State& state) {
    // The payload is built once outside the loop, so only the parse is timed.
    const QByteArray payload = NotificationDatabaseWriter::payload(
        QStringLiteral("Новое сообщение"), QStringLiteral("Привет! Как дела? Встречаемся в семь."),
        QStringLiteral("42@:1.7@0e4f4cd8a1b2c3d4e5f60718293a4b5c"), 700000000.25);
    for (auto _ : state) {
        benchmark::DoNotOptimize(NotificationPayload::parse(
            payload, QStringLiteral("org.example.Chat"), QStringLiteral("Chat"), 0,
            QStringLiteral("org.example.Chat-1")));
    }
}
BENCHMARK(BM_DecodePayload)->Unit(benchmark::kMicrosecond);

// Counts the rows of `record` in the file, read-only. It returns -1 if the open, prepare or step
// fails. SQLite may hand back a handle even when the open fails, so close runs in every case.
qint64 rowsIn(const QString& path) {
    sqlite3* db = nullptr;
    qint64 count = -1;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM record", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW) {
            count = sqlite3_column_int64(s, 0);
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return count;
}

// Adds up every `ctxt_switches` line of /proc/PID/status, which covers both the voluntary and
// nonvoluntary lines. For example, 40 and 3 give 43. It returns -1 if the file cannot be opened.
qint64 contextSwitches(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    qint64 total = 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.contains("ctxt_switches")) {
            total += line.split(':').last().trimmed().toLongLong();
        }
    }
    return total;
}

// 100 Notify calls sent at once on a private bus to a mock server; the time until the recorder
// has committed all of them. Reports the recorder's context switches over 3 quiet seconds.
void BM_Record100NotifyCalls(benchmark::State& state) {
    // An offscreen application of the kind the page benchmark needs, whichever runs first.
    ensureOffscreenApplication("bench_NotificationMirrorBenchmark");
    QTemporaryDir folder;
    test::PrivateBus daemon;
    if (!daemon.isRunning()) {
        state.SkipWithError("no dbus-daemon");
        return;
    }
    const QString address = daemon.address();
    test::DBusMock server(
        address, test::DBusMock::Template{QStringLiteral("notification_daemon"),
                                          QStringLiteral("org.freedesktop.Notifications")});
    if (!server.isRunning()) {
        state.SkipWithError("no notification server");
        return;
    }
    QDBusConnection bus = server.connection();
    const QString database = folder.filePath(QStringLiteral("Notifications/db"));
    // The recorder binary is expected beside the benchmark. It gets the database path and the
    // private bus address.
    QProcess recorder;
    recorder.start(QCoreApplication::applicationDirPath() +
                       QStringLiteral("/quillmere-notification-recorder"),
                   {QStringLiteral("--database"), database, QStringLiteral("--address"), address});
    // The recorder's first output is taken as the sign that it runs. If none comes within 10 s,
    // the benchmark is skipped.
    if (!recorder.waitForReadyRead(10000)) {
        state.SkipWithError("the recorder did not start");
        return;
    }
    // Rows stay in the same database from one iteration to the next, so the target grows by 100
    // each time.
    qint64 recorded = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QList<QDBusPendingCall> calls;
        // All 100 calls are sent asynchronously before anything waits, so they reach the server
        // together.
        for (int i = 0; i < 100; ++i) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.Notifications"),
                QStringLiteral("/org/freedesktop/Notifications"),
                QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
            call << QStringLiteral("bench") << 0u << QString()
                 << QStringLiteral("Заголовок %1").arg(i) << QStringLiteral("Текст")
                 << QStringList() << QVariantMap() << 5000;
            calls << bus.asyncCall(call);
        }
        recorded += 100;
        // Polls the row count every 0.5 ms until it reaches the running total. For example, the
        // third iteration waits for 300 rows. The target is capped at 1000, and after 30 s the
        // wait ends without any error.
        while (rowsIn(database) < std::min<qint64>(recorded, 1000) && timer.elapsed() < 30000) {
            QThread::usleep(500);
        }
        // Waits for the server's replies too, so they fall inside the measured span.
        for (auto& call : calls) {
            call.waitForFinished();
        }
        // Manual time covers sending, the wait for the rows and the replies.
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
    // Taken after the last iteration, so the 3 s window has no calls in it.
    const qint64 before = contextSwitches(recorder.processId());
    std::this_thread::sleep_for(std::chrono::seconds(3));
    state.counters["recorder_wakeups_quiet_3s"] =
        static_cast<double>(contextSwitches(recorder.processId()) - before);
    // Terminates the recorder and waits up to 5 s for it to exit.
    recorder.terminate();
    recorder.waitForFinished(5000);
}
BENCHMARK(BM_Record100NotifyCalls)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_NotificationsPageTick(benchmark::State& state) {
    ensureOffscreenApplication("bench_NotificationMirrorBenchmark");
    Appearance::shared().setSpeed(MotionSpeed::off);
    NotchState notch{{QRectF(0, 0, 1512, 982), QRectF(661, 0, 190, 32), false},
                     Appearance::shared()};
    AppModel model{notch};
    // Read before the notifications are made, so added_MB counts the list, the model's copy, the
    // page and its first paint.
    const qint64 before = test::heapInUseBytes();
    const Date now = 1.7e9;
    QList<NotchNotification> notes;
    for (int i = 0; i < state.range(0); ++i) {
        NotchNotification note;
        // Seven apps take turns, so the ids stay distinct while apps repeat.
        note.id = QStringLiteral("org.example.App%1/%2").arg(i % 7).arg(i);
        note.appBundleID = QStringLiteral("org.example.App%1").arg(i % 7);
        note.appName = QStringLiteral("Приложение %1").arg(i % 7);
        note.title = QStringLiteral("Заголовок уведомления %1").arg(i);
        note.body = QStringLiteral("Текст уведомления, который не помещается в одну строку панели");
        // Each notification is 90 s older than the one before. With 30 of them the oldest is 2,610
        // s before `now`.
        note.date = now - i * 90.0;
        notes << note;
    }
    model.setTick(now);
    model.setNotificationState(NotificationService::State::running());
    model.setNotifications(notes);
    // Starts once the model is filled. build_ms therefore covers the page's construction, showing
    // it and its first paint only.
    QElapsedTimer built;
    built.start();
    NotificationsPage page(model);
    showAsPage(page);
    PageFrame frame(page);
    const auto paint = [&] { frame.paint(); };
    paint();
    state.counters["build_ms"] = double(built.nsecsElapsed()) / 1e6;
    state.counters["added_MB"] = double(test::heapInUseBytes() - before) / 1e6;
    Date tick = now;
    for (auto _ : state) {
        // Each iteration moves the clock half a second forward and paints the page again.
        tick += 0.5;
        model.setTick(tick);
        paint();
    }
}
BENCHMARK(BM_NotificationsPageTick)->Arg(30)->Arg(300)->Unit(benchmark::kMillisecond);

} // namespace
