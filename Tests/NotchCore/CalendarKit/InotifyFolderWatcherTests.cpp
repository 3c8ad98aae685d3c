#include "NotchCore/CalendarKit/InotifyFolderWatcher.h"
#include "VdirFixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace quillmere;
using test::VdirFixture;

namespace {

bool waitFor(const std::function<bool()>& done) {
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (done()) {
            return true;
        }
        QThread::msleep(10);
    }
    return false;
}

} // namespace

TEST(InotifyFolderWatcher, ReportsInPlaceRewritesAndTellsWhatItCannotWatch) {
    VdirFixture store;
    const QString folder = store.calendar(QStringLiteral("c"));
    const QString path = store.item(QStringLiteral("c/a.ics"), {});
    InotifyFolderWatcher watcher;
    int changes = 0;
    watcher.onChange = [&] { ++changes; };

    EXPECT_FALSE(watcher.watch({folder, folder + QStringLiteral("/missing")}));
    EXPECT_TRUE(watcher.watch({folder}));

    // Rewritten in place (same inode), as some programs do.
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.write("BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
    }
    ASSERT_TRUE(waitFor([&] { return changes > 0; }));

    // A removed folder is reported and can no longer be watched.
    changes = 0;
    QDir(folder).removeRecursively();
    ASSERT_TRUE(waitFor([&] { return changes > 0; }));
    EXPECT_FALSE(watcher.watch({folder}));
}
