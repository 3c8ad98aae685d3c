// Whose calendars are read: in the user's own calendar root, what another user put there while it
// was open to others (her folder, her link, her items in his calendar) is not his, and is named
// once; a folder the user names in the setting may be shared on purpose and is read whole.
#include "CategoryLog.h"
#include "Moscow.h"
#include "NotchCore/CalendarKit/CalendarReader.h"
#include "NotchCore/CalendarKit/VdirFolder.h"
#include "NotchCore/PlannerKit/TaskReader.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/OwnFile.h"
#include "NotchCore/Support/SystemClock.h"
#include "QtPrinters.h"
#include "VdirFixture.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QUuid>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace quillmere;
using test::moscow;
using test::VdirFixture;

namespace {

constexpr uid_t her = 4812;

QByteArray encoded(const QString& path) {
    return QFile::encodeName(path);
}

// A root of calendars with his own and hers side by side, as she could leave them while the root
// was open to others: his calendar "mine" (with his event and to-do), her folder with hers, her
// link to a folder of hers, her item and her name file in his calendar, and his own item link.
// His own link to a calendar of his elsewhere is his. The root is then narrowed again.
class PlantedRoot {
public:
    explicit PlantedRoot(const QString& root) : root_(root) {
        QDir().mkpath(root_);
        ::chmod(encoded(root_).constData(), 0777);
        mine_ = root_ + QStringLiteral("/mine");
        QDir().mkpath(mine_);
        write(mine_ + QStringLiteral("/event.ics"), event(QStringLiteral("His meeting")));
        write(mine_ + QStringLiteral("/todo.ics"), todo(QStringLiteral("His task")));

        const QString hers = root_ + QStringLiteral("/hers");
        QDir().mkpath(hers);
        write(hers + QStringLiteral("/event.ics"), event(QStringLiteral("Her folder's event")));
        write(hers + QStringLiteral("/todo.ics"), todo(QStringLiteral("Her folder's task")));
        give(hers + QStringLiteral("/event.ics"));
        give(hers + QStringLiteral("/todo.ics"));
        give(hers);

        elsewhere_ = root_ + QStringLiteral("-elsewhere-") +
                     QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString herElsewhere = elsewhere_ + QStringLiteral("/hers");
        QDir().mkpath(herElsewhere);
        write(herElsewhere + QStringLiteral("/event.ics"), event(QStringLiteral("Her link's")));
        give(herElsewhere + QStringLiteral("/event.ics"));
        give(herElsewhere);
        link(herElsewhere, root_ + QStringLiteral("/her-link"));
        give(root_ + QStringLiteral("/her-link"));

        write(mine_ + QStringLiteral("/planted.ics"), event(QStringLiteral("Her item")));
        give(mine_ + QStringLiteral("/planted.ics"));
        write(mine_ + QStringLiteral("/planted-todo.ics"), todo(QStringLiteral("Her item task")));
        give(mine_ + QStringLiteral("/planted-todo.ics"));
        write(mine_ + QStringLiteral("/displayname"), "Her title\n");
        give(mine_ + QStringLiteral("/displayname"));

        // His own link at an item's name: an item is never read through a link here.
        const QString hisElsewhere = elsewhere_ + QStringLiteral("/his-file.ics");
        write(hisElsewhere, event(QStringLiteral("Through his item link")));
        link(hisElsewhere, mine_ + QStringLiteral("/linked.ics"));

        // His own link to his own calendar elsewhere: his.
        const QString hisCalendar = elsewhere_ + QStringLiteral("/his-calendar");
        QDir().mkpath(hisCalendar);
        write(hisCalendar + QStringLiteral("/e.ics"), event(QStringLiteral("His linked calendar")));
        link(hisCalendar, root_ + QStringLiteral("/his-link"));

        // His own folder that others may change.
        const QString open = root_ + QStringLiteral("/open");
        QDir().mkpath(open);
        write(open + QStringLiteral("/e.ics"), event(QStringLiteral("In a folder open to all")));
        ::chmod(encoded(open).constData(), 0777);

        ::chmod(encoded(root_).constData(), 0700);
    }
    ~PlantedRoot() {
        QDir(root_).removeRecursively();
        QDir(elsewhere_).removeRecursively();
    }

    const QString& root() const { return root_; }
    const QString& mine() const { return mine_; }

    // The names refused in an own-files reading, each with its cause's start.
    QStringList refusedNames() const {
        return {root_ + QStringLiteral("/hers — папка пользователя"),
                root_ + QStringLiteral("/her-link — ссылка пользователя"),
                mine_ + QStringLiteral("/planted.ics — файл пользователя"),
                mine_ + QStringLiteral("/planted-todo.ics — файл пользователя"),
                mine_ + QStringLiteral("/displayname — файл пользователя"),
                mine_ + QStringLiteral("/linked.ics — ссылка"),
                root_ + QStringLiteral("/open — папка (менять могли и другие)")};
    }

    static QByteArray event(const QString& title) {
        return wrapped(VdirFixture::event(
            title, {QStringLiteral("SUMMARY:") + title,
                    QStringLiteral("DTSTART;TZID=Europe/Moscow:20240514T150000")}));
    }
    static QByteArray todo(const QString& title) {
        return wrapped(VdirFixture::todo(title, {QStringLiteral("SUMMARY:") + title}));
    }

private:
    static QByteArray wrapped(const QStringList& lines) {
        QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//vdir//EN\r\n";
        for (const QString& line : lines) {
            text += line.toUtf8() + "\r\n";
        }
        return text + "END:VCALENDAR\r\n";
    }
    static void write(const QString& path, const QByteArray& data) {
        VdirFixture::write(path, data);
    }
    static void give(const QString& path) {
        ASSERT_EQ(::lchown(encoded(path).constData(), her, her), 0) << path.toStdString();
    }
    static void link(const QString& target, const QString& at) {
        ASSERT_EQ(::symlink(encoded(target).constData(), encoded(at).constData()), 0);
    }

    QString root_;
    QString mine_;
    QString elsewhere_;
};

// The titles of events or tasks, sorted.
template <typename Item> QStringList titles(const QList<Item>& items) {
    QStringList out;
    for (const Item& item : items) {
        out << item.title;
    }
    out.sort();
    return out;
}

} // namespace

TEST(VdirOwnFiles, TheDefaultRootsAreTheUsersOwnAndANamedFolderMayBeShared) {
    const QString data = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/calendars");
    const QString dotted = QDir::homePath() + QStringLiteral("/.calendars");
    EXPECT_EQ(VdirFolder::whoseUnder(data), VdirFolder::Whose::own);
    EXPECT_EQ(VdirFolder::whoseUnder(data + QStringLiteral("/")), VdirFolder::Whose::own);
    EXPECT_EQ(VdirFolder::whoseUnder(dotted), VdirFolder::Whose::own);
    EXPECT_EQ(VdirFolder::whoseUnder(QStringLiteral("/srv/team-calendars")),
              VdirFolder::Whose::anyone);
    EXPECT_EQ(VdirFolder::whoseUnder(QDir::homePath() + QStringLiteral("/shared")),
              VdirFolder::Whose::anyone);
}

// Her folder, her link, her items and her calendar's name in his default root, once open to
// others: none is read as his, on the calendar page or the planner, and each is named once
// however often they read. His own link to his own calendar stays his.
TEST(VdirOwnFiles, InTheUsersOwnRootOnlyHisFoldersAndPlainFilesAreRead) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give files to another user";
    }
    const PlantedRoot planted(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/calendars"));
    ASSERT_EQ(VdirFolder::whoseUnder(planted.root()), VdirFolder::Whose::own);

    // The calendar page's reader and the planner's share what they name, as the services of one
    // store do.
    test::CategoryLog log("com.orvak.notch.calendar");
    const auto files = std::make_shared<OwnFileReader>(Log::calendar());
    CalendarReader events(SystemClock::shared(), files);
    TaskReader tasks(files);
    const Date now = *moscow.date(2024, 5, 14, 9);
    for (int read = 0; read < 2; ++read) {
        const auto result = events.read(planted.root(), now, moscow);
        ASSERT_TRUE(result);
        EXPECT_EQ(titles(result->events), (QStringList{QStringLiteral("His linked calendar"),
                                                       QStringLiteral("His meeting")}))
            << read;
        const auto todos = tasks.read(planted.root(), moscow);
        ASSERT_TRUE(todos);
        EXPECT_EQ(titles(todos->tasks), QStringList{QStringLiteral("His task")}) << read;
        // Her name file is not his list's title.
        for (const NotchTask& task : todos->tasks) {
            EXPECT_EQ(task.listTitle, QStringLiteral("mine"));
        }
    }
    for (const QString& refused : planted.refusedNames()) {
        EXPECT_EQ(log.count(QStringLiteral("Файл не принят как свой: ") + refused), 1)
            << refused.toStdString() << "\n"
            << log.messages().join('\n').toStdString();
    }
}

// The same files in a folder the user names in the setting: a shared folder is read whole, links
// followed, as before.
TEST(VdirOwnFiles, AFolderTheUserNamesIsReadWithOtherUsersCalendars) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give files to another user";
    }
    const PlantedRoot planted(QDir::homePath() + QStringLiteral("/shared-calendars"));
    ASSERT_EQ(VdirFolder::whoseUnder(planted.root()), VdirFolder::Whose::anyone);
    test::CategoryLog log("com.orvak.notch.calendar");
    CalendarReader events;
    const auto result = events.read(planted.root(), *moscow.date(2024, 5, 14, 9), moscow);
    ASSERT_TRUE(result);
    EXPECT_EQ(titles(result->events),
              (QStringList{QStringLiteral("Her folder's event"), QStringLiteral("Her item"),
                           QStringLiteral("Her link's"), QStringLiteral("His linked calendar"),
                           QStringLiteral("His meeting"), QStringLiteral("In a folder open to all"),
                           QStringLiteral("Through his item link")}));
    EXPECT_EQ(log.count(QStringLiteral("Файл не принят как свой")), 0);
}

// A folder of hers that the user names in the setting (a team's calendars she keeps) is read: he
// chose it, whoever owns it. Her calendars and items in it are read as well.
TEST(VdirOwnFiles, AnotherUsersFolderThatTheUserNamesIsRead) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give files to another user";
    }
    const QString root = QDir::homePath() + QStringLiteral("/team-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString work = root + QStringLiteral("/work");
    ASSERT_TRUE(QDir().mkpath(work));
    const auto removed = qScopeGuard([&] { QDir(root).removeRecursively(); });
    VdirFixture::write(work + QStringLiteral("/event.ics"),
                       PlantedRoot::event(QStringLiteral("Her team's meeting")));
    for (const QString& path : {work + QStringLiteral("/event.ics"), work, root}) {
        ASSERT_EQ(::lchown(encoded(path).constData(), her, her), 0);
    }
    ASSERT_EQ(::chmod(encoded(root).constData(), 0755), 0);
    ASSERT_EQ(VdirFolder::whoseUnder(root), VdirFolder::Whose::anyone);

    EXPECT_EQ(VdirFolder::access(root), VdirFolder::Access::fullAccess);
    test::CategoryLog log("com.orvak.notch.calendar");
    CalendarReader events;
    const auto result = events.read(root, *moscow.date(2024, 5, 14, 9), moscow);
    ASSERT_TRUE(result);
    EXPECT_EQ(titles(result->events), QStringList{QStringLiteral("Her team's meeting")});
    EXPECT_EQ(log.count(QStringLiteral("Файл не принят как свой")), 0);
}

// An item swapped for a link or for her file after the listing is not read through its name: it
// is read in the folder listed, as his own plain file, and what stands there instead is named.
TEST(VdirOwnFiles, AnItemSwappedAfterTheListingIsNotTakenAsHis) {
    const VdirFixture store(qEnvironmentVariable("XDG_DATA_HOME"));
    store.calendar(QStringLiteral("c"));
    const QString item = store.item(QStringLiteral("c/a.ics"), {QStringLiteral("x")});
    const auto listing = VdirFolder::list(store.root(), VdirFolder::Whose::own);
    ASSERT_TRUE(listing);
    ASSERT_EQ(listing->items.size(), 1u);
    EXPECT_TRUE(VdirFolder::read(*listing, listing->items[0]));

    const QString other = store.root() + QStringLiteral("/elsewhere.txt");
    VdirFixture::write(other, "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
    ASSERT_TRUE(QFile::remove(item));
    ASSERT_EQ(::symlink(encoded(other).constData(), encoded(item).constData()), 0);
    EXPECT_FALSE(VdirFolder::read(*listing, listing->items[0]));
    EXPECT_FALSE(VdirFolder::isGone(*listing, listing->items[0]));

    // Read in the folder listed: the calendar's folder renamed away keeps its items readable
    // there, and its name taken by another folder gives nothing of that one.
    ASSERT_TRUE(QFile::remove(item));
    store.item(QStringLiteral("c/a.ics"), {QStringLiteral("x")});
    const auto again = VdirFolder::list(store.root(), VdirFolder::Whose::own);
    ASSERT_TRUE(again);
    const QString folder = store.root() + QStringLiteral("/c");
    ASSERT_TRUE(QDir().rename(folder, folder + QStringLiteral(".aside")));
    QDir().mkpath(folder);
    VdirFixture::write(folder + QStringLiteral("/a.ics"), "not this one");
    const auto data = VdirFolder::read(*again, again->items[0]);
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->startsWith("BEGIN:VCALENDAR"));
}
