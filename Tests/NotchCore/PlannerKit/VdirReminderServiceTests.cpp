/*
 * Drives VdirReminderService through a harness that builds a temporary store with one list, a
 * manual clock, and a fake watcher and scheduler. Each test writes item files, calls start, reload
 * or recheck, then settle. After that, h.lists holds each delivered list and h.access each
 * reported access state. The reading tests cover which to-dos are delivered, how their due dates,
 * titles and colours come out, how broken files and items past the per-list limit are counted, and
 * how a missing or moved root is reported. The writing tests call setCompleted or
 * TaskCheckOff::apply and compare the file's bytes before and after.
 */
#include "CategoryLog.h"
#include "FakeFolderWatcher.h"
#include "FakeScheduler.h"
#include "ManualClock.h"
#include "NotchCore/CalendarKit/VdirFeed.h"
#include "NotchCore/CalendarKit/VdirFolder.h"
#include "NotchCore/PlannerKit/TaskCheckOff.h"
#include "NotchCore/PlannerKit/TaskFile.h"
#include "NotchCore/PlannerKit/VdirReminderService.h"
#include "PlannerFixtures.h"
#include "QtPrinters.h"
#include "VdirFixture.h"
#include "VdirServiceHarness.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace quillmere;
using test::FakeFolderWatcher;
using test::VdirFixture;

namespace {

// A reminder service over a store with one list, "Errands".
struct Harness : test::VdirServiceHarness<VdirReminderService, NotchTask, ReminderAccess> {
    // Starts the clock at 09:00 in the Moscow zone. The list at acct/tasks is named Errands with
    // colour #00ff00, which a later test expects back as NotchColor{0, 1, 0}.
    Harness()
        : VdirServiceHarness(test::moscow(), *test::moscow().date(2024, 5, 14, 9),
                             QStringLiteral("acct/tasks"), QStringLiteral("Errands"),
                             QStringLiteral("#00ff00")) {}

    QString todo(const QString& name, const QStringList& properties) {
        return store.item(QStringLiteral("acct/tasks/") + name + QStringLiteral(".ics"),
                          VdirFixture::todo(name, properties));
    }
};

// The lines of a text that are not among the check-off's own properties.
QList<QByteArray> untouched(const QByteArray& text) {
    // Keeps every line whose property is not one a check-off rewrites. A name must be followed by
    // a colon or a semicolon, so PERCENT-COMPLETE does not count as COMPLETED. The SEQUENCE line
    // of the nested X-OTHER-APP component is dropped as well, which is why that line is checked on
    // its own.
    QList<QByteArray> kept;
    for (const QByteArray& line : text.split('\n')) {
        bool patched = false;
        for (const char* name :
             {"STATUS", "COMPLETED", "PERCENT-COMPLETE", "LAST-MODIFIED", "DTSTAMP", "SEQUENCE"}) {
            patched = patched || line.startsWith(QByteArray(name) + ':') ||
                      line.startsWith(QByteArray(name) + ';');
        }
        if (!patched) {
            kept << line;
        }
    }
    return kept;
}

// Hidden files a write left behind in a folder.
QStringList temporaries(const QString& folder) {
    // Lists files whose names start with a dot. An empty result means no write left a temporary
    // file behind.
    return QDir(folder).entryList({QStringLiteral(".*")},
                                  QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace

// Eight items go in and five are delivered. The completed and cancelled to-dos and the event are
// left out, and the rest come in file-name order. The summary's escaped newline and surrounding
// spaces are trimmed away, and a blank summary gets the Russian placeholder title. A date-only due
// has no time, and 09:00Z becomes 12:00 in Moscow, three hours ahead. A TZID due keeps its own
// zone, and a floating due is read in the Moscow zone.
TEST(VdirReminderService, DeliversOpenToDosWithTheirListAndDueRules) {
    Harness h;
    h.todo(QStringLiteral("a-day"),
           {QStringLiteral("SUMMARY:  Buy milk \\n "), QStringLiteral("DUE;VALUE=DATE:20240515"),
            QStringLiteral("PRIORITY:1")});
    h.todo(QStringLiteral("b-utc"),
           {QStringLiteral("SUMMARY:Call"), QStringLiteral("DUE:20240515T090000Z")});
    h.todo(QStringLiteral("c-zone"), {QStringLiteral("SUMMARY:Zoned"),
                                      QStringLiteral("DUE;TZID=America/New_York:20240515T090000")});
    h.todo(QStringLiteral("d-floating"),
           {QStringLiteral("SUMMARY:   "), QStringLiteral("DUE:20240515T090000")});
    h.todo(QStringLiteral("e-done"),
           {QStringLiteral("SUMMARY:Done"), QStringLiteral("STATUS:COMPLETED")});
    h.todo(QStringLiteral("f-cancelled"),
           {QStringLiteral("SUMMARY:Dropped"), QStringLiteral("STATUS:CANCELLED")});
    h.todo(QStringLiteral("g-nodue"),
           {QStringLiteral("SUMMARY:Someday"), QStringLiteral("STATUS:NEEDS-ACTION")});
    h.store.item(
        QStringLiteral("acct/tasks/h-event.ics"),
        VdirFixture::event(QStringLiteral("h"), {QStringLiteral("DTSTART:20240515T090000Z")}));
    h.service->start();
    h.settle();
    ASSERT_EQ(h.access, std::vector{ReminderAccess::granted});
    ASSERT_EQ(h.lists.size(), 1u);
    const QList<NotchTask>& tasks = h.lists[0];
    ASSERT_EQ(tasks.size(), 5);

    const LocalCalendar newYork(QStringLiteral("America/New_York"));
    const struct {
        QString id, title;
        std::optional<Date> due;
        bool hasTime;
        int priority;
    } expected[] = {
        {QStringLiteral("acct/tasks/a-day.ics"), QStringLiteral("Buy milk"),
         test::moscow().date(2024, 5, 15), false, 1},
        {QStringLiteral("acct/tasks/b-utc.ics"), QStringLiteral("Call"),
         test::moscow().date(2024, 5, 15, 12), true, 0},
        {QStringLiteral("acct/tasks/c-zone.ics"), QStringLiteral("Zoned"),
         newYork.date(2024, 5, 15, 9), true, 0},
        {QStringLiteral("acct/tasks/d-floating.ics"), QStringLiteral("Без названия"),
         test::moscow().date(2024, 5, 15, 9), true, 0},
        {QStringLiteral("acct/tasks/g-nodue.ics"), QStringLiteral("Someday"), std::nullopt, false,
         0},
    };
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tasks[i].id, expected[i].id);
        EXPECT_EQ(tasks[i].title, expected[i].title);
        EXPECT_EQ(tasks[i].due, expected[i].due);
        EXPECT_EQ(tasks[i].hasTime, expected[i].hasTime);
        EXPECT_EQ(tasks[i].priority, expected[i].priority);
        EXPECT_FALSE(tasks[i].isCompleted);
        EXPECT_EQ(tasks[i].listTitle, QStringLiteral("Errands"));
        EXPECT_EQ(tasks[i].color, (NotchColor{0, 1, 0}));
    }
}

// Each broken file counts, and the count is logged in words that agree with it.
TEST(VdirReminderService, LogsHowManyBrokenFilesItSkipped) {
    // Created before the harness, so every message of the service is captured.
    test::CategoryLog log("com.orvak.notch.planner");
    Harness h;
    h.todo(QStringLiteral("a-ok"), {QStringLiteral("SUMMARY:Buy milk")});
    const QString folder = h.store.root() + QStringLiteral("/acct/tasks/");
    VdirFixture::write(folder + QStringLiteral("b-cut.ics"),
                       "BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nUID:b\r\nSUMM");
    VdirFixture::write(folder + QStringLiteral("c-bare.ics"),
                       "BEGIN:VTODO\r\nUID:c\r\nSUMMARY:bare\r\nEND:VTODO\r\n");
    VdirFixture::write(folder + QStringLiteral("d-text.ics"), "not a calendar\n");
    h.service->start();
    h.settle();
    ASSERT_EQ(h.lists.size(), 1u);
    ASSERT_EQ(h.lists[0].size(), 1);
    // Three files were skipped. The count must appear in exactly one log message, with the Russian
    // plural form that fits 3.
    EXPECT_EQ(log.count(QStringLiteral("Пропущено 3 файла")), 1)
        << log.messages().join('\n').toStdString();
}

// The tester's three broken files in a list: a cut-off event file among them counts too.
TEST(VdirReminderService, CountsBrokenEventFilesToo) {
    test::CategoryLog log("com.orvak.notch.planner");
    Harness h;
    h.todo(QStringLiteral("a-ok"), {QStringLiteral("SUMMARY:Buy milk")});
    const QString folder = h.store.root() + QStringLiteral("/acct/tasks/");
    VdirFixture::write(folder + QStringLiteral("b-cut.ics"),
                       "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:b\r\nDTSTART:2024");
    VdirFixture::write(folder + QStringLiteral("c-bare.ics"),
                       "BEGIN:VEVENT\r\nUID:c\r\nDTSTART:20240515T090000Z\r\nEND:VEVENT\r\n");
    // Broken files count whatever component they name, the same as the broken to-do files in the
    // test above.
    VdirFixture::write(folder + QStringLiteral("d-text.ics"), "not a calendar\n");
    h.service->start();
    h.settle();
    ASSERT_EQ(h.lists.size(), 1u);
    EXPECT_EQ(h.lists[0].size(), 1);
    EXPECT_EQ(log.count(QStringLiteral("Пропущено 3 файла")), 1)
        << log.messages().join('\n').toStdString();
}

// The item limit is each list's own: a list of more items than that (done ones here), sorting
// first, hides nothing of another list, and the service says how many of its own it left out.
TEST(VdirReminderService, ALargeListHidesNoToDosOfAnotherList) {
    // One completed to-do at e0 plus hard links e1 to e(maxItems + 4) make maxItems + 5 items in
    // a-big, so 5 cannot be read. Hard links keep this cheap to build.
    Harness h;
    const QString big = h.store.calendar(QStringLiteral("a-big"));
    constexpr int extra = 5;
    const QString done = h.store.item(
        QStringLiteral("a-big/e0.ics"),
        VdirFixture::todo(QStringLiteral("done"), {QStringLiteral("STATUS:COMPLETED")}));
    for (int i = 1; i < VdirFolder::maxItems + extra; ++i) {
        const QByteArray name = QFile::encodeName(big + QStringLiteral("/e%1.ics").arg(i));
        ASSERT_EQ(::link(QFile::encodeName(done).constData(), name.constData()), 0);
    }
    for (const char* name : {"one", "two", "three"}) {
        h.todo(QString::fromLatin1(name), {QStringLiteral("SUMMARY:") + QLatin1String(name)});
    }
    std::vector<int> leftOut;
    // Set before start, so the count from the first read is caught.
    h.service->onLeftOut = [&](int count) { leftOut.push_back(count); };
    h.service->start();
    h.settle();
    ASSERT_EQ(h.lists.size(), 1u);
    EXPECT_EQ(h.lists[0].size(), 3);
    // Only the three open to-dos of Errands are delivered. a-big's completed items give no tasks,
    // only the count of 5 left out.
    EXPECT_EQ(leftOut, std::vector{extra});

    for (int i = 1; i <= extra; ++i) {
        // Removing e1 to e5 leaves exactly maxItems items, so the reload reports 0 instead of
        // keeping the old count.
        ASSERT_TRUE(QFile::remove(big + QStringLiteral("/e%1.ics").arg(i)));
    }
    h.service->reload();
    h.settle();
    EXPECT_EQ(leftOut, (std::vector{extra, 0}));
}

// With a missing root, no access state and no list are reported, and a check-off fails. Pointing
// the root back at the store and rechecking gives granted and one list. Pointing it at a file then
// delivers an empty list before denied, so the old tasks are cleared, and a check-off fails again.
TEST(VdirReminderService, AccessRowsAtStartAndRecheck) {
    Harness h;
    h.root = h.store.root() + QStringLiteral("/missing");
    h.service->start();
    h.settle();
    EXPECT_TRUE(h.access.empty());
    EXPECT_FALSE(h.service->setCompleted(QStringLiteral("acct/tasks/x.ics"), true));

    h.root = h.store.root();
    h.service->recheck();
    h.settle();
    EXPECT_EQ(h.access, std::vector{ReminderAccess::granted});
    ASSERT_EQ(h.lists.size(), 1u);

    // Lost: one empty list, then denied.
    h.todo(QStringLiteral("t"), {QStringLiteral("SUMMARY:T")});
    h.root = h.store.root() + QStringLiteral("/acct/tasks/t.ics");
    h.service->recheck();
    h.settle();
    ASSERT_EQ(h.lists.size(), 2u);
    EXPECT_TRUE(h.lists[1].isEmpty());
    EXPECT_EQ(h.access, (std::vector{ReminderAccess::granted, ReminderAccess::denied}));
    EXPECT_FALSE(h.service->setCompleted(QStringLiteral("acct/tasks/t.ics"), true));
}

// The store moved aside: the change of its folder can bring a read before the change of its
// entry brings the re-check. That read finds no root: the store is gone and awaited again, not
// "unreadable" with the old list kept.
TEST(VdirReminderService, AReadAfterTheRootWasMovedAsideReportsItGone) {
    test::CategoryLog log("com.orvak.notch.planner");
    Harness h;
    h.todo(QStringLiteral("t"), {QStringLiteral("SUMMARY:T")});
    h.service->start();
    h.settle();
    ASSERT_EQ(h.lists.size(), 1u);
    ASSERT_EQ(h.lists[0].size(), 1);

    const QString aside = h.store.root() + QStringLiteral(".aside");
    ASSERT_TRUE(QDir().rename(h.store.root(), aside));
    ASSERT_NE(h.watch->current, nullptr);
    // Fires the fake watcher's folder change, then advances the fake scheduler by the feed's
    // debounce. That runs the delayed read against the missing root.
    h.watch->current->fire();
    h.scheduler.advance(VdirFeed<NotchTask>::debounce);
    h.settle();
    // The unreadable-store message must not be logged. Instead the store counts as gone: an empty
    // list is delivered and access returns to unknown.
    EXPECT_EQ(log.count(QStringLiteral("не прочиталась")), 0)
        << log.messages().join('\n').toStdString();
    ASSERT_EQ(h.lists.size(), 2u);
    EXPECT_TRUE(h.lists[1].isEmpty());
    EXPECT_EQ(h.access, (std::vector{ReminderAccess::granted, ReminderAccess::unknown}));

    // Back in place: read again.
    ASSERT_TRUE(QDir().rename(aside, h.store.root()));
    // After the folder is moved back, a recheck reads it again and delivers the one task in a
    // third list.
    h.service->recheck();
    h.settle();
    ASSERT_EQ(h.lists.size(), 3u);
    EXPECT_EQ(h.lists[2].size(), 1);
}

// Runs once with CRLF and once with bare LF line ends. The item has a folded description, unknown
// properties, an alarm, a nested X- component with its own SEQUENCE, and a calendar-level X-
// component. Checking off must change only the to-do's status properties, write them with the
// file's own line ends, keep mode 0640 and leave no temporary file.
TEST(VdirReminderService, CheckOffChangesOnlyTheToDosOwnStatusLines) {
    for (const QByteArray& eol : {QByteArray("\r\n"), QByteArray("\n")}) {
        SCOPED_TRACE(eol.size());
        Harness h;
        QByteArray original =
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//other//app//EN\r\nX-WR-CALNAME:Mine\r\n"
            "BEGIN:VTODO\r\nUID:keep-1\r\nDTSTAMP:20240101T000000Z\r\nSUMMARY:Write report\r\n"
            "DESCRIPTION:A long folded description that another program wrote and that go\r\n"
            " es on over the fold\r\nX-OTHER-APP-FLAG;X-PARAM=1:keep me\r\nCATEGORIES:work\r\n"
            "STATUS:NEEDS-ACTION\r\nSEQUENCE:4\r\nATTENDEE;ROLE=REQ-PARTICIPANT:mailto:a@example."
            "com\r\n"
            "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\nDESCRIPTION:Alarm\r\nEND:"
            "VALARM\r\n"
            "BEGIN:X-OTHER-APP\r\nSEQUENCE:7\r\nX-DATA:opaque\r\nEND:X-OTHER-APP\r\n"
            "END:VTODO\r\nBEGIN:X-CUSTOM\r\nX-STATE:ok\r\nEND:X-CUSTOM\r\nEND:VCALENDAR\r\n";
        // Every line end becomes eol, including the one inside the folded DESCRIPTION, so the LF
        // run holds no carriage return at all.
        original.replace("\r\n", eol);
        const QString path = h.store.root() + QStringLiteral("/acct/tasks/report.ics");
        VdirFixture::write(path, original);
        ::chmod(QFile::encodeName(path).constData(), 0640);
        h.service->start();
        h.settle();

        ASSERT_TRUE(h.service->setCompleted(QStringLiteral("acct/tasks/report.ics"), true));
        const QByteArray done = VdirFixture::read(path);
        EXPECT_EQ(untouched(done), untouched(original));
        EXPECT_TRUE(done.contains("STATUS:COMPLETED" + eol));
        EXPECT_TRUE(done.contains("PERCENT-COMPLETE:100" + eol));
        // COMPLETED and LAST-MODIFIED come from the clock: 09:00 Moscow time, three hours ahead of
        // UTC, is written as 06:00Z. SEQUENCE goes from 4 to 5, and the old DTSTAMP is replaced.
        EXPECT_TRUE(done.contains("COMPLETED:20240514T060000Z" + eol));
        EXPECT_TRUE(done.contains("LAST-MODIFIED:20240514T060000Z" + eol));
        EXPECT_TRUE(done.contains("SEQUENCE:5" + eol));
        EXPECT_TRUE(done.contains("SEQUENCE:7" + eol)); // the other program's component
        EXPECT_FALSE(done.contains("DTSTAMP:20240101T000000Z"));
        EXPECT_FALSE(done.contains("NEEDS-ACTION"));
        struct stat st {};
        ::stat(QFile::encodeName(path).constData(), &st);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        EXPECT_EQ(temporaries(h.store.root() + QStringLiteral("/acct/tasks")), QStringList());

        // Already done: true, nothing written. Then open again.
        EXPECT_TRUE(h.service->setCompleted(QStringLiteral("acct/tasks/report.ics"), true));
        EXPECT_EQ(VdirFixture::read(path), done);
        // The clock is advanced by 60 before reopening. Reopening sets NEEDS-ACTION and 0 percent,
        // drops COMPLETED and raises SEQUENCE from 5 to 6.
        h.clock.advance(60);
        ASSERT_TRUE(h.service->setCompleted(QStringLiteral("acct/tasks/report.ics"), false));
        const QByteArray reopened = VdirFixture::read(path);
        EXPECT_EQ(untouched(reopened), untouched(original));
        EXPECT_TRUE(reopened.contains("STATUS:NEEDS-ACTION" + eol));
        EXPECT_TRUE(reopened.contains("PERCENT-COMPLETE:0" + eol));
        EXPECT_FALSE(reopened.contains("COMPLETED:2024"));
        EXPECT_TRUE(reopened.contains("SEQUENCE:6" + eol));
    }
}

// Each id must be refused without any write: a repeating to-do, one with an unreadable DUE, a
// read-only file, an event, a file that does not exist, a symbolic link, paths leaving the store
// through '..', an absolute path and the empty id. Afterwards every file must hold its old bytes,
// including a copy of the plain item outside the store, and no temporary file may be left.
TEST(VdirReminderService, RefusedCheckOffsWriteNothing) {
    Harness h;
    const QString plain = h.todo(QStringLiteral("plain"), {QStringLiteral("SUMMARY:Plain")});
    const QString repeating =
        h.todo(QStringLiteral("repeat"),
               {QStringLiteral("SUMMARY:Water plants"), QStringLiteral("DUE:20240515T090000Z"),
                QStringLiteral("RRULE:FREQ=WEEKLY")});
    const QString broken = h.todo(QStringLiteral("broken"), {QStringLiteral("SUMMARY:Broken"),
                                                             QStringLiteral("DUE:not-a-date")});
    const QString readOnly = h.todo(QStringLiteral("readonly"), {QStringLiteral("SUMMARY:Locked")});
    ::chmod(QFile::encodeName(readOnly).constData(), 0444);
    const QString event = h.store.item(
        QStringLiteral("acct/tasks/event.ics"),
        VdirFixture::event(QStringLiteral("ev"), {QStringLiteral("DTSTART:20240515T090000Z")}));
    // The link's target is a valid open to-do, so only the link itself can be the reason for the
    // refusal.
    QFile::link(plain, h.store.root() + QStringLiteral("/acct/tasks/link.ics"));
    VdirFixture::write(h.store.root() + QStringLiteral("/outside.ics"), VdirFixture::read(plain));
    h.service->start();
    h.settle();
    // The list tells a series apart, so the planner can say why it is refused.
    ASSERT_FALSE(h.lists.empty());
    // Maps each title to isRepeating. Each lookup's default is the opposite of the expected value,
    // so a missing task fails the check.
    QHash<QString, bool> repeats;
    for (const NotchTask& task : h.lists.back()) {
        repeats.insert(task.title, task.isRepeating);
    }
    EXPECT_EQ(repeats.value(QStringLiteral("Water plants"), false), true);
    EXPECT_EQ(repeats.value(QStringLiteral("Plain"), true), false);

    const char* ids[] = {"acct/tasks/repeat.ics",
                         "acct/tasks/broken.ics",
                         "acct/tasks/readonly.ics",
                         "acct/tasks/event.ics",
                         "acct/tasks/unknown.ics",
                         "acct/tasks/link.ics",
                         "acct/../outside.ics",
                         "/etc/passwd",
                         "",
                         "acct/tasks/../../outside.ics"};
    QHash<QString, QByteArray> before;
    for (const QString& path : {plain, repeating, broken, readOnly, event,
                                h.store.root() + QStringLiteral("/outside.ics")}) {
        before.insert(path, VdirFixture::read(path));
    }
    for (const char* id : ids) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(h.service->setCompleted(QString::fromLatin1(id), true));
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        EXPECT_EQ(VdirFixture::read(it.key()), it.value()) << it.key().toStdString();
    }
    EXPECT_EQ(temporaries(h.store.root() + QStringLiteral("/acct/tasks")), QStringList());
}

// The callback runs during each attempt, and the first time it rewrites the file. apply then reads
// the new text and tries once more, so there are two calls. The result keeps the other program's
// title with the status completed. When every call rewrites the file, the second attempt gives up
// with failed, the other program's last edit stays, and no temporary file is left.
TEST(TaskCheckOff, RetriesOnceWhenTheFileChangesMeanwhileThenGivesUp) {
    VdirFixture store;
    store.calendar(QStringLiteral("l"));
    const QString path =
        store.item(QStringLiteral("l/t.ics"),
                   VdirFixture::todo(QStringLiteral("t"), {QStringLiteral("SUMMARY:Original")}));
    const auto otherProgram = [&](const QString& title) {
        store.item(QStringLiteral("l/t.ics"),
                   VdirFixture::todo(QStringLiteral("t"), {QStringLiteral("SUMMARY:") + title}));
    };

    int calls = 0;
    EXPECT_EQ(TaskCheckOff::apply(store.root(), QStringLiteral("l/t.ics"), true, 0,
                                  [&] {
                                      if (calls++ == 0) {
                                          otherProgram(QStringLiteral("Renamed elsewhere"));
                                      }
                                  }),
              TaskCheckOff::Outcome::written);
    EXPECT_EQ(calls, 2);
    QByteArray text = VdirFixture::read(path);
    EXPECT_TRUE(text.contains("SUMMARY:Renamed elsewhere"));
    EXPECT_TRUE(text.contains("STATUS:COMPLETED"));

    // Another program keeps rewriting it (as an open to-do): the second try gives up.
    otherProgram(QStringLiteral("Open again"));
    calls = 0;
    EXPECT_EQ(TaskCheckOff::apply(store.root(), QStringLiteral("l/t.ics"), true, 0,
                                  [&] { otherProgram(QStringLiteral("Edit %1").arg(++calls)); }),
              TaskCheckOff::Outcome::failed);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(VdirFixture::read(path).contains("SUMMARY:Edit 2"));
    EXPECT_EQ(temporaries(store.root() + QStringLiteral("/l")), QStringList());
}

// TaskFile::patched gives nothing for four texts: a calendar with only an event, a to-do carrying
// RECURRENCE-ID, a VTODO closed by END:VEVENT, and empty text.
TEST(TaskFile, PatchRefusesTextsWithoutAPlainToDo) {
    const QByteArray cases[] = {
        "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:e\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
        "BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nUID:t\r\nRECURRENCE-ID:20240101T000000Z\r\nEND:"
        "VTODO\r\nEND:VCALENDAR\r\n",
        "BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nUID:t\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
        "",
    };
    for (const QByteArray& text : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(TaskFile::patched(text, true, 0));
    }
}
