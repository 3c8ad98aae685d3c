// The parsed-item cache the calendar and to-do readers share: only new and changed files are
// parsed, unreadable ones are marked, and files that left the store are forgotten.
#include "NotchCore/CalendarKit/CalendarColor.h"
#include "NotchCore/CalendarKit/VdirCache.h"
#include "QtPrinters.h"
#include "VdirFixture.h"

#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace quillmere;
using test::VdirFixture;

namespace {

struct Entry {
    VdirFolder::Stamp stamp;
    bool unreadable = false;
    QByteArray data;
};

// The one line an item of these tests holds inside its calendar wrapper.
QByteArray body(const QByteArray& data) {
    const QList<QByteArray> lines = data.split('\n');
    return lines.size() > 3 ? lines[3].trimmed() : QByteArray();
}

// What one update did: how many files it parsed, and the ids visited with what their entries hold.
struct Pass {
    int parsed = 0;
    QStringList visited;
    QList<QByteArray> held;
};

// An update over the items `listing` names.
Pass update(VdirCache<Entry>& cache, const VdirFolder::Listing& listing) {
    Pass pass;
    cache.update(
        listing,
        [&](Entry& entry, const QByteArray& data) {
            ++pass.parsed;
            entry.data = data;
        },
        [&](const VdirFolder::Item& item, const Entry& entry) {
            pass.visited << item.id;
            pass.held << (entry.unreadable ? QByteArray("unreadable") : body(entry.data));
        });
    return pass;
}

// An update over what `root` holds now.
Pass update(VdirCache<Entry>& cache, const QString& root) {
    const auto listing = VdirFolder::list(root);
    EXPECT_TRUE(listing);
    return listing ? update(cache, *listing) : Pass();
}

} // namespace

TEST(VdirCache, ParsesOnlyNewAndChangedFilesAndForgetsRemovedOnes) {
    VdirFixture store;
    store.calendar(QStringLiteral("c"));
    const QString a = store.item(QStringLiteral("c/a.ics"), {QStringLiteral("one")});
    store.item(QStringLiteral("c/b.ics"), {QStringLiteral("two")});
    VdirCache<Entry> cache;

    Pass first = update(cache, store.root());
    EXPECT_EQ(first.parsed, 2);
    EXPECT_EQ(first.visited, (QStringList{"c/a.ics", "c/b.ics"}));
    EXPECT_EQ(first.held, (QList<QByteArray>{"one", "two"}));

    Pass unchanged = update(cache, store.root());
    EXPECT_EQ(unchanged.parsed, 0);
    EXPECT_EQ(unchanged.held, first.held);

    store.item(QStringLiteral("c/a.ics"), {QStringLiteral("one, rewritten")});
    Pass changed = update(cache, store.root());
    EXPECT_EQ(changed.parsed, 1);
    EXPECT_EQ(changed.held, (QList<QByteArray>{"one, rewritten", "two"}));

    // A file that leaves and comes back unchanged in size and time is parsed again: its entry
    // was forgotten, not kept for later.
    const QByteArray kept = VdirFixture::read(a);
    ASSERT_TRUE(QFile::rename(a, a + QStringLiteral(".away")));
    EXPECT_EQ(update(cache, store.root()).visited, QStringList{"c/b.ics"});
    ASSERT_TRUE(QFile::rename(a + QStringLiteral(".away"), a));
    Pass back = update(cache, store.root());
    EXPECT_EQ(back.parsed, 1);
    EXPECT_EQ(back.held.first(), body(kept));
}

// Items are read in the folder listed: the store's folder renamed away between a read's listing
// and its reading of the files (as the user moves it aside) is read as listed, and an item
// removed meanwhile is gone, not unreadable, and read again when it comes back with its stamp
// unchanged.
TEST(VdirCache, ItemsAreReadInTheFolderListedAndOnesRemovedMeanwhileAreGone) {
    VdirFixture store;
    store.calendar(QStringLiteral("c"));
    const QString item = store.item(QStringLiteral("c/a.ics"), {QStringLiteral("one")});
    VdirCache<Entry> cache;
    ASSERT_EQ(update(cache, store.root()).held, QList<QByteArray>{"one"});
    store.item(QStringLiteral("c/a.ics"), {QStringLiteral("one, rewritten")});

    auto listing = VdirFolder::list(store.root());
    ASSERT_TRUE(listing);
    const QString folder = store.root() + QStringLiteral("/c");
    ASSERT_TRUE(QFile::rename(folder, folder + QStringLiteral(".aside")));
    EXPECT_EQ(update(cache, *listing).held, QList<QByteArray>{"one, rewritten"});
    ASSERT_TRUE(QFile::rename(folder + QStringLiteral(".aside"), folder));

    store.item(QStringLiteral("c/a.ics"), {QStringLiteral("one, again")});
    const QByteArray kept = VdirFixture::read(item);
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(item).constData(), &before), 0);
    listing = VdirFolder::list(store.root());
    ASSERT_TRUE(listing);
    ASSERT_TRUE(QFile::rename(item, item + QStringLiteral(".away")));
    const Pass gone = update(cache, *listing);
    EXPECT_EQ(gone.parsed, 0);
    EXPECT_TRUE(gone.visited.isEmpty()) << gone.held.join(' ').toStdString();

    ASSERT_TRUE(QFile::rename(item + QStringLiteral(".away"), item));
    const Pass back = update(cache, store.root());
    EXPECT_EQ(back.parsed, 1);
    EXPECT_EQ(back.held, QList<QByteArray>{body(kept)});
}

TEST(VdirCache, MarksUnreadableFilesWithoutParsingThem) {
    VdirFixture store;
    store.calendar(QStringLiteral("c"));
    const QString locked = store.item(QStringLiteral("c/locked.ics"), {QStringLiteral("secret")});
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::WriteOwner));
    if (QFile(locked).open(QIODevice::ReadOnly)) {
        GTEST_SKIP() << "running with permissions that read any file";
    }
    VdirCache<Entry> cache;
    const Pass pass = update(cache, store.root());
    EXPECT_EQ(pass.parsed, 0);
    EXPECT_EQ(pass.held, QList<QByteArray>{"unreadable"});
}

TEST(VdirFolder, ListsItemsInOrderOfTheirIdsWhateverTheFolderLayout) {
    VdirFixture store;
    store.calendar(QStringLiteral("c"));
    store.calendar(QStringLiteral("c/a-inner"));
    store.calendar(QStringLiteral("c-d"));
    for (const char* id : {"c/z.ics", "c/b.ics", "c/a-inner/x.ics", "c-d/y.ics"}) {
        store.item(QString::fromLatin1(id), {QStringLiteral("x")});
    }
    const auto listing = VdirFolder::list(store.root());
    ASSERT_TRUE(listing);
    QStringList ids;
    for (const auto& item : listing->items) {
        ids << item.id;
    }
    EXPECT_EQ(ids, (QStringList{"c-d/y.ics", "c/a-inner/x.ics", "c/b.ics", "c/z.ics"}));
}

// A calendar's name and colour files replaced by a pipe (opening it would wait for a writer) or
// by a huge sparse file: the listing neither waits nor loads them, and falls back to the folder's
// name and the default colour. An item replaced by a pipe after the listing reads as unreadable.
TEST(VdirFolder, PipesAndHugeFilesInPlaceOfSmallFilesNeitherBlockNorLoad) {
    VdirFixture store;
    const QString pipes = store.calendar(QStringLiteral("pipes"));
    const QString huge = store.calendar(QStringLiteral("huge"));
    for (const char* name : {"/displayname", "/color"}) {
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipes + QLatin1String(name)).constData(), 0600), 0);
        QFile sparse(huge + QLatin1String(name));
        ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
        ASSERT_TRUE(sparse.resize(qint64(2) << 30));
    }
    const QString item = store.item(QStringLiteral("pipes/a.ics"), {QStringLiteral("x")});

    auto listed = std::async(std::launch::async, [&] { return VdirFolder::list(store.root()); });
    if (listed.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        // Let the blocked open go before failing.
        for (const char* name : {"/displayname", "/color"}) {
            ::close(::open(QFile::encodeName(pipes + QLatin1String(name)).constData(),
                           O_WRONLY | O_NONBLOCK));
        }
        FAIL() << "the listing waited on a pipe";
    }
    const auto listing = listed.get();
    ASSERT_TRUE(listing);
    ASSERT_EQ(listing->calendars.size(), 2);
    ASSERT_EQ(listing->items.size(), 1u);
    for (const auto& calendar : listing->calendars) {
        EXPECT_EQ(calendar.title, QFileInfo(calendar.path).fileName());
        EXPECT_EQ(calendar.color, CalendarColor::of(std::nullopt));
    }

    ASSERT_TRUE(QFile::remove(item));
    ASSERT_EQ(::mkfifo(QFile::encodeName(item).constData(), 0600), 0);
    auto read = std::async(std::launch::async,
                           [&] { return VdirFolder::read(*listing, listing->items.front()); });
    if (read.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ::close(::open(QFile::encodeName(item).constData(), O_WRONLY | O_NONBLOCK));
        FAIL() << "the read waited on a pipe";
    }
    EXPECT_FALSE(read.get());
}

// A folder reached by several paths is one calendar, listed by a path without a link: a link
// beside it (sorting first), a link inside another calendar, and a link back to the root.
TEST(VdirFolder, AFolderReachedThroughLinksIsOneCalendar) {
    VdirFixture store;
    const QString real = store.calendar(QStringLiteral("b-real"), QStringLiteral("Work"));
    store.calendar(QStringLiteral("c-account"));
    store.item(QStringLiteral("b-real/meeting.ics"), {QStringLiteral("x")});
    ASSERT_TRUE(QFile::link(real, store.root() + QStringLiteral("/a-link")));
    ASSERT_TRUE(QFile::link(real, store.root() + QStringLiteral("/c-account/inner-link")));
    ASSERT_TRUE(QFile::link(store.root(), store.root() + QStringLiteral("/d-root")));

    const auto listing = VdirFolder::list(store.root());
    ASSERT_TRUE(listing);
    QStringList calendars;
    for (const auto& calendar : listing->calendars) {
        calendars << calendar.path.mid(store.root().size() + 1);
    }
    EXPECT_EQ(calendars, (QStringList{QStringLiteral("b-real"), QStringLiteral("c-account")}));
    QStringList ids;
    for (const auto& item : listing->items) {
        ids << item.id;
    }
    EXPECT_EQ(ids, QStringList{QStringLiteral("b-real/meeting.ics")});

    // With the real folder reached only through links, the first link lists it.
    VdirFixture other;
    ASSERT_TRUE(QFile::link(real, other.root() + QStringLiteral("/x-link")));
    ASSERT_TRUE(QFile::link(real, other.root() + QStringLiteral("/y-link")));
    const auto linked = VdirFolder::list(other.root());
    ASSERT_TRUE(linked);
    ASSERT_EQ(linked->items.size(), 1u);
    EXPECT_EQ(linked->items[0].id, QStringLiteral("x-link/meeting.ics"));
}
