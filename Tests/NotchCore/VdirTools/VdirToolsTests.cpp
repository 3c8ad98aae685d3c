// End to end with the command-line programs that keep vdir folders: a to-do made by todoman
// shows here and, ticked off here, is done in todoman; an event made by khal shows here.
#include "FakeScheduler.h"
#include "ManualClock.h"
#include "NotchCore/CalendarKit/InotifyFolderWatcher.h"
#include "NotchCore/CalendarKit/VdirCalendarService.h"
#include "NotchCore/PlannerKit/VdirReminderService.h"
#include "NotchCore/Support/SystemClock.h"
#include "QtPrinters.h"
#include "VdirFixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

using namespace quillmere;
using test::VdirFixture;

namespace {

// The same zone is given to both tools through TZ and their configs, so days computed here and
// days the tools compute agree.
const LocalCalendar moscow(QStringLiteral("Europe/Moscow"));

// An exitCode of -1 means the tool timed out or crashed; output joins stdout then stderr so a
// failed assertion can print both.
struct ToolRun {
    int exitCode = -1;
    QByteArray output;
};

ToolRun run(const QString& program, const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ALL fixes the locale for the tools' formatting, and EDITOR=/bin/false makes any attempt
    // to open an editor fail instead of waiting.
    env.insert(QStringLiteral("TZ"), QStringLiteral("Europe/Moscow"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("EDITOR"), QStringLiteral("/bin/false"));
    process.setProcessEnvironment(env);
    // With stdin on the null device, any prompt reads end of input instead of blocking the test.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    // After 60 s the tool is killed and the run reports the default ToolRun, exit code -1 with no
    // output.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        return {};
    }
    // An abnormal exit also reports -1, whatever exitCode() would return.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput() + process.readAllStandardError()};
}

// Tomorrow's date in the form both programs are configured to read.
QString tomorrow(Date now) {
    // The dereferences require both optionals to hold. Fields are zero-padded to match %Y-%m-%d,
    // so month 3 and day 5 become "03" and "05".
    const auto day = moscow.components(*moscow.addingDays(now, 1));
    return QStringLiteral("%1-%2-%3")
        .arg(day->year, 4, 10, QChar(u'0'))
        .arg(day->month, 2, 10, QChar(u'0'))
        .arg(day->day, 2, 10, QChar(u'0'));
}

// Keeps the event loop and the fake clock going until `done` holds, within a generous deadline.
bool waitFor(test::FakeScheduler& scheduler, const std::function<void()>& settle,
             const std::function<bool()>& done) {
    // Each pass sleeps at least 20 ms, so there are at most 1500 passes, which advance the fake
    // clock by at most 750 s.
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        // Delivers pending inotify and timer events before the fake clock moves.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Half a second of fake time per pass lets work queued on the FakeScheduler come due.
        scheduler.advance(0.5);
        settle();
        // A second round delivers anything that settle() posted before `done` is checked.
        QCoreApplication::processEvents();
        if (done()) {
            return true;
        }
        QThread::msleep(20);
    }
    return false;
}

// Drops the lines of the properties that ticking off a to-do may change, so comparing before and
// after proves that every other line stayed as it was.
QList<QByteArray> untouched(const QByteArray& text) {
    QList<QByteArray> kept;
    for (const QByteArray& line : text.split('\n')) {
        bool patched = false;
        for (const char* name :
             {"STATUS", "COMPLETED", "PERCENT-COMPLETE", "LAST-MODIFIED", "DTSTAMP", "SEQUENCE"}) {
            // Matches both "NAME:" and "NAME;" (a property with parameters), and only at the start
            // of a line.
            patched = patched || line.startsWith(QByteArray(name) + ':') ||
                      line.startsWith(QByteArray(name) + ';');
        }
        if (!patched) {
            kept << line;
        }
    }
    return kept;
}

} // namespace

TEST(VdirTools, TodomanToDoShowsAndCheckedOffHereIsDoneInTodoman) {
    VdirFixture store;
    store.calendar(QStringLiteral("tasks"));
    const QString config = store.root() + QStringLiteral("-todoman.py");
    VdirFixture::write(config, QStringLiteral("path = \"%1/*\"\ndate_format = \"%Y-%m-%d\"\n"
                                              "time_format = \"%H:%M\"\ndefault_list = \"tasks\"\n")
                                   .arg(store.root())
                                   .toUtf8());
    const QString todoman = QStringLiteral("/usr/bin/todoman");
    test::ManualClock clock(SystemClock::shared().now());
    test::FakeScheduler scheduler(clock);
    const QString due = tomorrow(clock.now());
    const ToolRun first = run(todoman, {QStringLiteral("--config"), config, QStringLiteral("new"),
                                        QStringLiteral("-l"), QStringLiteral("tasks"),
                                        QStringLiteral("--due"), due, QStringLiteral("Buy bread")});
    ASSERT_EQ(first.exitCode, 0) << first.output.toStdString();

    InotifyHub inotify;
    VdirReminderService service(
        {[&] { return store.root(); }, scheduler, clock,
         [&inotify] { return std::make_unique<InotifyFolderWatcher>(inotify); },
         [] { return moscow; }});
    std::vector<QList<NotchTask>> lists;
    // Each change appends a snapshot, and the checks read only the latest one.
    service.onChange = [&](const QList<NotchTask>& tasks) { lists.push_back(tasks); };
    service.start();
    const auto settle = [&] { service.settle(); };
    ASSERT_TRUE(waitFor(scheduler, settle, [&] { return !lists.empty(); }));
    ASSERT_EQ(lists.back().size(), 1);
    const NotchTask bread = lists.back()[0];
    EXPECT_EQ(bread.title, QStringLiteral("Buy bread"));
    // A due date with no time maps to the start of tomorrow in Moscow, with hasTime false.
    EXPECT_EQ(bread.due, moscow.startOfDay(*moscow.addingDays(clock.now(), 1)));
    EXPECT_FALSE(bread.hasTime);
    EXPECT_EQ(bread.listTitle, QStringLiteral("tasks"));

    // A second to-do written while the service runs arrives through the folder watch.
    const ToolRun second = run(todoman, {QStringLiteral("--config"), config, QStringLiteral("new"),
                                         QStringLiteral("-l"), QStringLiteral("tasks"),
                                         QStringLiteral("Call the bank")});
    ASSERT_EQ(second.exitCode, 0) << second.output.toStdString();
    // The service is already running here, so this second to-do can only arrive through the folder
    // watcher.
    ASSERT_TRUE(waitFor(scheduler, settle, [&] { return lists.back().size() == 2; }));

    // The task id is a path relative to the store root.
    const QString path = store.root() + u'/' + bread.id;
    const QByteArray before = VdirFixture::read(path);
    ASSERT_TRUE(service.setCompleted(bread.id, true));
    // Completing the to-do may change only the properties that untouched() drops.
    EXPECT_EQ(untouched(VdirFixture::read(path)), untouched(before));

    // --porcelain prints JSON, and --status ANY includes completed to-dos, which a default listing
    // would leave out.
    const ToolRun listed =
        run(todoman, {QStringLiteral("--config"), config, QStringLiteral("--porcelain"),
                      QStringLiteral("list"), QStringLiteral("--status"), QStringLiteral("ANY")});
    ASSERT_EQ(listed.exitCode, 0) << listed.output.toStdString();
    bool done = false;
    for (const QJsonValue& item : QJsonDocument::fromJson(listed.output).array()) {
        // If more than one item has this summary, the last one decides.
        if (item[QStringLiteral("summary")].toString() == u"Buy bread") {
            done = item[QStringLiteral("completed")].toBool();
        }
    }
    EXPECT_TRUE(done) << listed.output.toStdString();
    // Here the done to-do leaves the open list.
    ASSERT_TRUE(waitFor(scheduler, settle, [&] {
        return lists.back().size() == 1 && lists.back()[0].title == u"Call the bank";
    }));
    // The service is stopped before its config file is removed.
    service.stop();
    QFile::remove(config);
}

TEST(VdirTools, KhalEventShows) {
    VdirFixture store;
    const QString home = store.calendar(QStringLiteral("home"));
    const QString config = store.root() + QStringLiteral("-khal.conf");
    // The locale formats match tomorrow() and the "HH:MM" arguments, and the sqlite cache is
    // placed beside the store instead of in khal's default location.
    VdirFixture::write(
        config, QStringLiteral("[calendars]\n[[home]]\npath = %1\ntype = calendar\n"
                               "[locale]\ntimeformat = %H:%M\ndateformat = %Y-%m-%d\n"
                               "longdateformat = %Y-%m-%d\ndatetimeformat = %Y-%m-%d %H:%M\n"
                               "longdatetimeformat = %Y-%m-%d %H:%M\n"
                               "default_timezone = Europe/Moscow\nlocal_timezone = Europe/Moscow\n"
                               "[sqlite]\npath = %2\n")
                    .arg(home, store.root() + QStringLiteral("-khal.db"))
                    .toUtf8());
    test::ManualClock clock(SystemClock::shared().now());
    test::FakeScheduler scheduler(clock);
    const QString day = tomorrow(clock.now());
    // With -a home, khal reads the date, start, end and summary as positional arguments. The
    // summary carries a link after the title, which is why the check below uses startsWith.
    const ToolRun made =
        run(QStringLiteral("/usr/bin/khal"),
            {QStringLiteral("-c"), config, QStringLiteral("new"), QStringLiteral("-a"),
             QStringLiteral("home"), day, QStringLiteral("10:00"), QStringLiteral("11:00"),
             QStringLiteral("Team sync https://meet.google.com/abc-defg-hij")});
    ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();

    InotifyHub inotify;
    VdirCalendarService service(
        {[&] { return store.root(); }, scheduler, clock,
         [&inotify] { return std::make_unique<InotifyFolderWatcher>(inotify); },
         [] { return moscow; }});
    std::vector<QList<NotchEvent>> lists;
    service.onChange = [&](const QList<NotchEvent>& events) { lists.push_back(events); };
    service.start();
    ASSERT_TRUE(waitFor(
        scheduler, [&] { service.settle(); }, [&] { return !lists.empty(); }));
    ASSERT_EQ(lists.back().size(), 1);
    const NotchEvent& event = lists.back()[0];
    EXPECT_TRUE(event.title.startsWith(QStringLiteral("Team sync")));
    // The start and end must land at 10:00 and 11:00 tomorrow in Moscow, the same zone that khal
    // was given.
    EXPECT_EQ(event.start, *moscow.atTime(*moscow.addingDays(clock.now(), 1), 10));
    EXPECT_EQ(event.end, *moscow.atTime(*moscow.addingDays(clock.now(), 1), 11));
    service.stop();
    QFile::remove(config);
}
