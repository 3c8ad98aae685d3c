// What the to-do reader does beside reading to-dos: it counts broken files as the calendar's
// reader does, and removes what check-offs cut short by a kill left beside the items.
#include "NotchCore/CalendarKit/CalendarReader.h"
#include "NotchCore/CalendarKit/VdirFolder.h"
#include "NotchCore/PlannerKit/TaskCheckOff.h"
#include "NotchCore/PlannerKit/TaskReader.h"
#include "PlannerFixtures.h"
#include "QtPrinters.h"
#include "VdirFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace quillmere;
using test::VdirFixture;

namespace {

// The hidden files of a folder, links and folders included.
QStringList hiddenNames(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::Hidden |
                                               QDir::System | QDir::NoDotAndDotDot);
    names.removeIf([](const QString& name) { return !name.startsWith(u'.'); });
    return names;
}

// Fills `folder` with `count` items: links to one file of `lines`.
void fillWith(const VdirFixture& store, const QString& folder, int count,
              const QStringList& lines) {
    const QString first = store.item(folder + QStringLiteral("/0.ics"), lines);
    for (int i = 1; i < count; ++i) {
        const QString path = store.root() + u'/' + folder + QStringLiteral("/%1.ics").arg(i);
        ASSERT_EQ(::link(QFile::encodeName(first).constData(), QFile::encodeName(path).constData()),
                  0);
    }
}

} // namespace

// The items a calendar holds past the limit are not read; each reader counts those of the
// calendars that hold its own kind, so a huge calendar of events is no reason for the tasks tab
// to say that not all to-dos are shown, nor a huge to-do list for the calendar page.
TEST(TaskReader, LeftOutItemsCountForTheKindTheirCalendarHolds) {
    constexpr int extra = 50;
    const QStringList event =
        VdirFixture::event(QStringLiteral("e"), {QStringLiteral("SUMMARY:Meeting"),
                                                 QStringLiteral("DTSTART:20240603T090000Z")});
    const QStringList todo = VdirFixture::todo(QStringLiteral("t"), {QStringLiteral("SUMMARY:Do")});
    const struct {
        const char* name;
        QStringList big, small;
        int events, tasks; // left out, as each reader counts
    } cases[] = {
        {"a huge calendar beside a short list", event, todo, extra, 0},
        {"a huge list beside a short calendar", todo, event, 0, extra},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VdirFixture store;
        store.calendar(QStringLiteral("a-big"));
        store.calendar(QStringLiteral("b-small"));
        fillWith(store, QStringLiteral("a-big"), VdirFolder::maxItems + extra, c.big);
        for (int i = 0; i < 3; ++i) {
            store.item(QStringLiteral("b-small/%1.ics").arg(i), c.small);
        }
        CalendarReader events;
        TaskReader tasks;
        const auto read = events.read(store.root(), test::june(3, 9), test::moscow());
        const auto listed = tasks.read(store.root(), test::moscow());
        ASSERT_TRUE(read && listed);
        EXPECT_EQ(read->leftOut, c.events);
        EXPECT_EQ(listed->leftOut, c.tasks);
    }
}

// A file that is no whole calendar counts once for each reader, whatever components it names.
TEST(TaskReader, CountsBrokenFilesAsTheCalendarReaderDoes) {
    const struct {
        const char* name;
        QByteArray data;
    } cases[] = {
        {"cut event", "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:b\r\nSUMM"},
        {"cut to-do", "BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nUID:b\r\nSUMM"},
        {"event without the calendar's end",
         "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:e\r\nDTSTART:20240603T090000Z\r\nEND:VEVENT\r\n"},
        {"to-do without the calendar's end",
         "BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nUID:t\r\nEND:VTODO\r\n"},
        {"bare event", "BEGIN:VEVENT\r\nUID:e\r\nDTSTART:20240603T090000Z\r\nEND:VEVENT\r\n"},
        {"bare to-do", "BEGIN:VTODO\r\nUID:t\r\nSUMMARY:bare\r\nEND:VTODO\r\n"},
        {"text", "not a calendar\n"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VdirFixture store;
        store.calendar(QStringLiteral("list"));
        VdirFixture::write(store.root() + QStringLiteral("/list/x.ics"), c.data);
        CalendarReader events;
        TaskReader tasks;
        const auto read = events.read(store.root(), test::june(3, 9), test::moscow());
        const auto listed = tasks.read(store.root(), test::moscow());
        ASSERT_TRUE(read && listed);
        EXPECT_EQ(read->skipped, 1);
        EXPECT_EQ(listed->skipped, 1);
    }
}

// Only the exact names a check-off writes aside, as regular files of ours, are removed, at the
// first read of the root; a link of that name is not followed, and its target stays.
TEST(TaskReader, RemovesWhatCutShortCheckOffsLeftAtTheFirstRead) {
    VdirFixture store;
    const QString list = store.calendar(QStringLiteral("acct/list"));
    const QString top = store.calendar(QStringLiteral("acct"));
    store.item(QStringLiteral("acct/list/todo-1.ics"),
               VdirFixture::todo(QStringLiteral("t"), {QStringLiteral("SUMMARY:Keep")}));
    const QString outside = store.root() + QStringLiteral("/../outside-") +
                            QFileInfo(store.root()).fileName() + QStringLiteral(".ics");
    VdirFixture::write(outside, "target");

    const struct {
        const char* name;
        bool removed;
    } files[] = {
        {".todo-1.ics.Ab12Cd", true},   {".todo-1.ics.000000", true},
        {".gone.ics.zZ9yY8", true},     {".todo-1.ics.Ab12C", false},
        {".todo-1.ics.Ab12Cde", false}, {".todo-1.ics.Ab_2Cd", false},
        {".todo-1.ics.Ab12Cd.", false}, {".todo-1.txt.Ab12Cd", false},
        {"..ics.Ab12Cd", false},        {".ics.Ab12Cd", false},
        {"todo-1.ics.Ab12Cd", false},   {".todo-1.ics.Ab12Cd~", false},
    };
    for (const auto& file : files) {
        VdirFixture::write(list + u'/' + QLatin1String(file.name), "temporary");
    }
    VdirFixture::write(top + QStringLiteral("/.top.ics.Qw12Er"), "temporary");
    ASSERT_TRUE(QFile::link(outside, list + QStringLiteral("/.link.ics.Zz99Yy")));
    ASSERT_TRUE(QDir().mkdir(list + QStringLiteral("/.folder.ics.Qq11Ww")));
    VdirFixture::write(list + QStringLiteral("/.foreign.ics.Xx00Yy"), "someone else's");
    const bool chowned =
        ::chown(QFile::encodeName(list + QStringLiteral("/.foreign.ics.Xx00Yy")).constData(), 65534,
                65534) == 0;

    TaskReader reader;
    const auto result = reader.read(store.root(), test::moscow());
    ASSERT_TRUE(result);
    ASSERT_EQ(result->tasks.size(), 1);
    QStringList kept;
    for (const auto& file : files) {
        const QString name = QString::fromLatin1(file.name);
        EXPECT_EQ(QFileInfo::exists(list + u'/' + name), !file.removed) << file.name;
        if (!file.removed && name.startsWith(u'.')) {
            kept << name;
        }
    }
    kept << QStringLiteral(".folder.ics.Qq11Ww") << QStringLiteral(".link.ics.Zz99Yy");
    if (chowned) {
        kept << QStringLiteral(".foreign.ics.Xx00Yy");
    }
    kept.sort();
    EXPECT_EQ(hiddenNames(list), kept);
    EXPECT_EQ(hiddenNames(top), QStringList());
    EXPECT_EQ(VdirFixture::read(outside), "target");
    QFile::remove(outside);
}

// A removal running beside a check-off in this process leaves the file it is writing alone.
TEST(TaskCheckOff, ARemovalOfLeftoversLeavesACheckOffInFlightAlone) {
    VdirFixture store;
    const QString list = store.calendar(QStringLiteral("l"));
    const QString path =
        store.item(QStringLiteral("l/t.ics"),
                   VdirFixture::todo(QStringLiteral("t"), {QStringLiteral("SUMMARY:Open")}));
    QStringList seen;
    EXPECT_EQ(TaskCheckOff::apply(store.root(), QStringLiteral("l/t.ics"), true, 0,
                                  [&] {
                                      seen = hiddenNames(list);
                                      QStringList paths;
                                      for (const QString& name : seen) {
                                          paths << list + u'/' + name;
                                      }
                                      TaskCheckOff::removeLeftovers(paths);
                                  }),
              TaskCheckOff::Outcome::written);
    EXPECT_EQ(seen.size(), 1);
    EXPECT_TRUE(VdirFixture::read(path).contains("STATUS:COMPLETED"));
    EXPECT_EQ(hiddenNames(list), QStringList());
}
