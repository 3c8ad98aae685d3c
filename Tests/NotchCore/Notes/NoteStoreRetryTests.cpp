// A list that could not be written reaches the file on its own once the disk takes it again, as
// the settings do: retried on the scheduler, backing off, and at once when the user asks.
#include "CategoryLog.h"
#include "FakeScheduler.h"
#include "NotchCore/Notes/NoteJson.h"
#include "NotchCore/Notes/NoteStore.h"
#include "QtPrinters.h"
#include "SmallFileSystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace quillmere;
using namespace quillmere::test;
using Outcome = NoteStorage::Outcome;

namespace {

const QUuid milk = QUuid::fromString(QStringLiteral("0f8e5a2c-1b3d-4e5f-9a8b-7c6d5e4f3a2b"));
const QUuid ann = QUuid::fromString(QStringLiteral("1a2b3c4d-0000-4000-8000-000000000001"));

// The texts of notes.json as a start after a kill would read them.
QStringList storedTexts(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QStringList out;
    for (const Note& note : NoteJson::decode(file.readAll()).value_or(QList<Note>())) {
        out << note.text;
    }
    out.sort();
    return out;
}

class NoteStoreRetryTest : public testing::Test {
protected:
    QString folder() const { return dir.path() + QStringLiteral("/Quillmere"); }
    QString file() const { return folder() + QStringLiteral("/notes.json"); }
    // A folder in the file's place: every write fails until it goes. Made once the store has read
    // the file, so that the store starts from a good read.
    void block() const {
        QFile::remove(file());
        ASSERT_TRUE(QDir().mkpath(file() + QStringLiteral("/inside")));
    }
    void unblock() const { ASSERT_TRUE(QDir(file()).removeRecursively()); }

    QTemporaryDir dir;
    ManualClock clock;
    FakeScheduler scheduler{clock};
};

} // namespace

TEST_F(NoteStoreRetryTest, RetriesByItselfBackingOffUntilTheWriteGoesThrough) {
    CategoryLog log("com.orvak.notch.notes");
    NoteStore store(folder(), {}, NoteStore::maximumFileSize, &scheduler);
    int told = 0;
    store.whenRetried([&] { ++told; });
    ASSERT_TRUE(store.notes().isEmpty());
    block();
    ASSERT_EQ(store.put(milk, "Buy milk", 1), Outcome::failed);
    EXPECT_EQ(scheduler.pendingCount(), 1);

    for (const double pause : {2.0, 4.0, 8.0, 16.0, 32.0, 60.0, 60.0}) {
        EXPECT_DOUBLE_EQ(scheduler.nextDueIn(), pause);
        scheduler.advance(scheduler.nextDueIn());
        EXPECT_TRUE(store.hasUnsaved());
    }
    EXPECT_EQ(told, 7) << "each retry is told, failed or not";
    EXPECT_EQ(log.count(QStringLiteral("Заметки не записаны")), 1)
        << "a retry that fails for the same cause says nothing new:\n"
        << log.messages().join('\n').toStdString();

    unblock();
    scheduler.advance(scheduler.nextDueIn());
    EXPECT_FALSE(store.hasUnsaved());
    EXPECT_EQ(told, 8);
    EXPECT_EQ(storedTexts(file()), QStringList{"Buy milk"});
    EXPECT_EQ(scheduler.pendingCount(), 0) << "nothing more to retry";
    EXPECT_EQ(log.count(QStringLiteral("снова записаны")), 1);

    // The next failure starts from the shortest pause again.
    block();
    ASSERT_EQ(store.put(ann, "Call Ann", 2), Outcome::failed);
    EXPECT_DOUBLE_EQ(scheduler.nextDueIn(), 2.0);
}

// The banner's button writes at once, without waiting for the timer, and the timer stops.
TEST_F(NoteStoreRetryTest, ARetryAskedForWritesAtOnceAndStopsTheTimer) {
    NoteStore store(folder(), {}, NoteStore::maximumFileSize, &scheduler);
    int told = 0;
    store.whenRetried([&] { ++told; });
    ASSERT_TRUE(store.notes().isEmpty());
    block();
    ASSERT_EQ(store.put(milk, "Buy milk", 1), Outcome::failed);
    scheduler.advance(scheduler.nextDueIn());
    ASSERT_EQ(told, 1);
    unblock();
    EXPECT_EQ(store.retry(), Outcome::saved);
    EXPECT_EQ(storedTexts(file()), QStringList{"Buy milk"});
    EXPECT_EQ(scheduler.pendingCount(), 0);
    scheduler.advance(120);
    EXPECT_EQ(told, 1) << "only its own retries are told";
}

// A store that goes while a retry is due leaves nothing to run.
TEST_F(NoteStoreRetryTest, AStoreThatGoesTakesItsRetryWithIt) {
    {
        NoteStore store(folder(), {}, NoteStore::maximumFileSize, &scheduler);
        ASSERT_TRUE(store.notes().isEmpty());
        block();
        ASSERT_EQ(store.put(milk, "Buy milk", 1), Outcome::failed);
        ASSERT_EQ(scheduler.pendingCount(), 1);
    }
    EXPECT_EQ(scheduler.pendingCount(), 0);
    scheduler.advance(120);
}

// The disk fills, a note is added, the space comes back: the note is in the file before any quit,
// so a kill then loses nothing.
TEST(NoteStoreRetryFullDisk, ANoteAddedOnAFullDiskReachesTheFileOnceThereIsRoom) {
    SmallFileSystem disk("256k");
    if (!disk.isMounted()) {
        GTEST_SKIP() << "no small file system can be mounted here (needs root): " << disk.error();
    }
    ManualClock clock;
    FakeScheduler scheduler(clock);
    NoteStore store(disk.path(), {}, NoteStore::maximumFileSize, &scheduler);
    const QString file = store.filePath();
    ASSERT_EQ(store.put(milk, "Buy milk", 1), Outcome::saved);

    const QByteArray filler = disk.native() + "/filler";
    {
        const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const QByteArray page(4096, 'f');
        while (::write(fd, page.constData(), size_t(page.size())) > 0) {
        }
        ::close(fd);
    }
    ASSERT_EQ(store.put(ann, QString(20000, QLatin1Char('n')), 2), Outcome::failed);
    EXPECT_EQ(store.writeError(), ENOSPC);
    scheduler.advance(scheduler.nextDueIn());
    EXPECT_TRUE(store.hasUnsaved()) << "still full";
    EXPECT_EQ(storedTexts(file), QStringList{"Buy milk"});

    ASSERT_EQ(::unlink(filler.constData()), 0);
    scheduler.advance(scheduler.nextDueIn());
    EXPECT_FALSE(store.hasUnsaved());
    EXPECT_EQ(store.writeError(), 0);
    EXPECT_EQ(storedTexts(file), (QStringList{"Buy milk", QString(20000, QLatin1Char('n'))}));
}
