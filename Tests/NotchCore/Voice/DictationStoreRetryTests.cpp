// A dictation that could not be written stays in memory, says why, and reaches the file once it can
// be written again: at the next dictation, when asked, or by the store itself on the scheduler,
// joined with what the file holds, and never over a file that must not be written over.
#include "CategoryLog.h"
#include "FakeScheduler.h"
#include "NoFileOverride.h"
#include "NotchCore/Voice/DictationStore.h"
#include "QtPrinters.h"
#include "SmallFileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

using namespace quillmere;
using namespace quillmere::test;

namespace {

DictationEntry spoken(const char* text, Date date) {
    return DictationEntry{QUuid::createUuid(), QString::fromUtf8(text), date,
                          QStringLiteral("local")};
}

// The texts dictation.json holds, as the next start would read them; empty when it reads none.
QStringList textsOnDisk(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QStringList texts;
    for (const DictationEntry& entry :
         DictationStore::decode(file.readAll()).value_or(QList<DictationEntry>())) {
        texts << entry.text;
    }
    return texts;
}

QStringList textsOf(const QList<DictationEntry>& entries) {
    QStringList texts;
    for (const DictationEntry& entry : entries) {
        texts << entry.text;
    }
    return texts;
}

class DictationRetryTest : public testing::Test {
protected:
    QString file() const { return dir.filePath(QString::fromLatin1(DictationStore::fileName)); }
    QString keptAside() const { return dir.filePath(QStringLiteral("kept.json")); }
    // A history another session wrote: one entry, older than anything dictated here.
    void writeEarlierHistory(const QString& path) const {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(DictationStore::encode({spoken("раньше", 100)}));
    }

    QTemporaryDir dir;
    ManualClock clock;
    FakeScheduler scheduler{clock};
};

} // namespace

// The history file out of reach from the start: the dictation is kept and shown as unsaved with the
// system's cause, the retries on the scheduler write nothing over what stands there, and once the
// earlier file is back the next retry writes the dictation joined with it.
TEST_F(DictationRetryTest, ADictationMadeWhileTheFileIsOutOfReachIsWrittenOnceItIsBack) {
    struct Case {
        const char* what;
        int errorNumber;
        // Puts the obstacle where the file goes (the earlier history waits in `kept`).
        std::function<bool(const QString& file)> block;
        std::function<bool(const QString& file)> unblock;
    };
    const Case cases[] = {
        {"a folder in its place", EISDIR,
         [](const QString& path) { return QDir().mkpath(path + QStringLiteral("/inside")); },
         [](const QString& path) { return QDir(path).removeRecursively(); }},
        {"a file too large to read", EFBIG,
         [](const QString& path) {
             QFile big(path);
             return big.open(QIODevice::WriteOnly) && big.resize(DictationStore::maxFileBytes + 1);
         },
         [](const QString& path) { return QFile::remove(path); }},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.what);
        QDir(file()).removeRecursively();
        QFile::remove(file());
        writeEarlierHistory(keptAside());
        ASSERT_TRUE(one.block(file()));
        const QFileInfo before(file());
        CategoryLog log("com.orvak.notch.voice");
        DictationStore store(dir.path(), {}, &scheduler);
        int told = 0;
        store.whenRetried([&] { ++told; });

        ASSERT_TRUE(store.add(spoken("новое", 200)));
        EXPECT_EQ(textsOf(store.entries()), QStringList{"новое"}) << "kept in memory";
        ASSERT_TRUE(store.unsaved().has_value());
        EXPECT_EQ(store.unsaved()->errorNumber, one.errorNumber);
        EXPECT_EQ(store.unsaved()->path, file());
        for (const double pause : {2.0, 4.0, 8.0}) {
            EXPECT_DOUBLE_EQ(scheduler.nextDueIn(), pause);
            scheduler.advance(pause);
        }
        EXPECT_EQ(told, 3);
        EXPECT_TRUE(store.unsaved().has_value());
        EXPECT_EQ(QFileInfo(file()).isDir(), before.isDir()) << "nothing written over it";
        EXPECT_EQ(QFileInfo(file()).size(), before.size());
        EXPECT_EQ(log.count(QStringLiteral("История диктовок не записана")), 1)
            << "a retry that fails for the same cause says nothing new";

        ASSERT_TRUE(one.unblock(file()));
        ASSERT_TRUE(QFile::rename(keptAside(), file()));
        scheduler.advance(scheduler.nextDueIn());
        EXPECT_EQ(told, 4);
        EXPECT_EQ(store.unsaved(), std::nullopt);
        EXPECT_EQ(textsOnDisk(file()), (QStringList{"новое", "раньше"})) << "nothing dropped";
        EXPECT_EQ(textsOf(store.entries()), (QStringList{"новое", "раньше"}));
        EXPECT_EQ(scheduler.pendingCount(), 0) << "nothing more to retry";
        EXPECT_EQ(log.count(QStringLiteral("История диктовок снова записана")), 1);
    }
}

// A file even its owner may not read stays in place and unsaved dictations wait; "Save" after the
// owner gave the right back writes at once, joined, and stops the timer.
TEST_F(DictationRetryTest, ARetryAskedForWritesAtOnceAndStopsTheTimer) {
    writeEarlierHistory(file());
    ASSERT_TRUE(QFile::setPermissions(file(), {}));
    const NoFileOverride asOwner;
    if (!asOwner.usable()) {
        GTEST_SKIP() << "running as root without the right to give up reading past file modes";
    }
    DictationStore store(dir.path(), {}, &scheduler);
    int told = 0;
    store.whenRetried([&] { ++told; });
    store.retry();
    EXPECT_EQ(store.unsaved(), std::nullopt) << "nothing waits before a change";
    EXPECT_EQ(scheduler.pendingCount(), 0);

    ASSERT_TRUE(store.add(spoken("новое", 200)));
    ASSERT_TRUE(store.unsaved().has_value());
    EXPECT_EQ(store.unsaved()->errorNumber, EACCES);
    store.retry();
    EXPECT_TRUE(store.unsaved().has_value()) << "still not readable";

    ASSERT_TRUE(QFile::setPermissions(file(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    store.retry();
    EXPECT_EQ(store.unsaved(), std::nullopt);
    EXPECT_EQ(textsOnDisk(file()), (QStringList{"новое", "раньше"}));
    EXPECT_EQ(scheduler.pendingCount(), 0);
    scheduler.advance(120);
    EXPECT_EQ(told, 0) << "only its own retries are told";
}

// The next dictation is an occasion too: it writes everything still waiting with it.
TEST_F(DictationRetryTest, TheNextDictationWritesWhatWaited) {
    DictationStore store(dir.path(), {}, &scheduler);
    ASSERT_TRUE(QDir().mkpath(file()));
    ASSERT_TRUE(store.add(spoken("первое", 200)));
    ASSERT_TRUE(store.unsaved().has_value());
    ASSERT_TRUE(QDir().rmdir(file()));
    ASSERT_TRUE(store.add(spoken("второе", 300)));
    EXPECT_EQ(store.unsaved(), std::nullopt);
    EXPECT_EQ(textsOnDisk(file()), (QStringList{"второе", "первое"}));
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

// What was dictated while the file stood blocked and was then cleared leaves nothing waiting: the
// file there keeps what it holds and no banner asks to save nothing.
TEST_F(DictationRetryTest, ClearingWhatWaitedLeavesNothingUnsaved) {
    ASSERT_TRUE(QDir().mkpath(file()));
    DictationStore store(dir.path(), {}, &scheduler);
    ASSERT_TRUE(store.add(spoken("новое", 200)));
    ASSERT_TRUE(store.unsaved().has_value());
    store.clear();
    EXPECT_EQ(store.unsaved(), std::nullopt);
    EXPECT_EQ(scheduler.pendingCount(), 0);
    EXPECT_TRUE(QFileInfo(file()).isDir());
}

// A damaged history that cannot be set aside stays in place; dictations wait, unsaved, and are
// never written over it.
TEST_F(DictationRetryTest, ADamagedFileThatCannotBeSetAsideIsNeverWrittenOver) {
    {
        QFile damaged(file());
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write("[{\"id\": 1");
    }
    const auto refuse = [](const QString&, const QString&, QString* error) {
        *error = QStringLiteral("refused");
        errno = EACCES;
        return false;
    };
    DictationStore store(dir.path(), refuse, &scheduler);
    ASSERT_TRUE(store.add(spoken("новое", 200)));
    ASSERT_TRUE(store.unsaved().has_value());
    scheduler.advance(2);
    store.retry();
    EXPECT_TRUE(store.unsaved().has_value());
    QFile damaged(file());
    ASSERT_TRUE(damaged.open(QIODevice::ReadOnly));
    EXPECT_EQ(damaged.readAll(), QByteArray("[{\"id\": 1"));
}

// A store that goes while a retry is due leaves nothing to run.
TEST_F(DictationRetryTest, AStoreThatGoesTakesItsRetryWithIt) {
    {
        DictationStore store(dir.path(), {}, &scheduler);
        ASSERT_TRUE(QDir().mkpath(file()));
        ASSERT_TRUE(store.add(spoken("новое", 200)));
        ASSERT_EQ(scheduler.pendingCount(), 1);
    }
    EXPECT_EQ(scheduler.pendingCount(), 0);
    scheduler.advance(120);
}

// The disk fills, a dictation comes, the space comes back: the dictation is in the file before any
// quit, so a kill then loses nothing.
TEST(DictationRetryFullDisk, ADictationMadeOnAFullDiskReachesTheFileOnceThereIsRoom) {
    SmallFileSystem disk("64k");
    if (!disk.isMounted()) {
        GTEST_SKIP() << "no small file system can be mounted here (needs root): " << disk.error();
    }
    ManualClock clock;
    FakeScheduler scheduler{clock};
    DictationStore store(disk.path(), {}, &scheduler);
    ASSERT_TRUE(store.add(spoken("первое", 100)));
    const QString filler = disk.path() + QStringLiteral("/filler");
    {
        QFile fill(filler);
        ASSERT_TRUE(fill.open(QIODevice::WriteOnly));
        const QByteArray page(4096, 'f');
        while (fill.write(page) == page.size() && fill.flush()) {
        }
    }
    ASSERT_TRUE(store.add(spoken("второе, длинное", 200)));
    ASSERT_TRUE(store.unsaved().has_value());
    EXPECT_EQ(store.unsaved()->errorNumber, ENOSPC);
    EXPECT_EQ(textsOnDisk(store.filePath()), QStringList{"первое"}) << "the old file stays whole";

    ASSERT_TRUE(QFile::remove(filler));
    scheduler.advance(scheduler.nextDueIn());
    EXPECT_EQ(store.unsaved(), std::nullopt);
    EXPECT_EQ(textsOnDisk(store.filePath()), (QStringList{"второе, длинное", "первое"}));
}
