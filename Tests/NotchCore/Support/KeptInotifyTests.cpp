// The inotify instance a store keeps for the watches of its saves: made at the first save (asked
// for again while the system refuses it) and kept for the store's life, as a close of one waits in
// the kernel for milliseconds.
#include "NotchCore/Notes/NoteStore.h"
#include "NotchCore/Support/FileAside.h"
#include "NotchCore/Support/KeptInotify.h"
#include "NotchCore/Support/SafeFileWriter.h"
#include "NotchCore/Support/SettingsDefaultsStore.h"
#include "NotchCore/Voice/DictationStore.h"
#include "QtPrinters.h"
#include "RefusingInotifyCalls.h"
#include "SystemInotify.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// The inotify instances this process holds.
int inotifyInstances() {
    // Counts by reading the link target of each open descriptor under /proc/self/fd. It returns -1
    // when that folder cannot be opened, so a caller can tell "no /proc" apart from zero
    // instances.
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds) {
        return -1;
    }
    int count = 0;
    // readdir also yields ".", ".." and the descriptor opendir holds. Their targets never read
    // "anon_inode:inotify", so they add nothing.
    while (const dirent* entry = ::readdir(fds)) {
        char target[64] = {};
        const QByteArray path = "/proc/self/fd/" + QByteArray(entry->d_name);
        // Reads at most 63 bytes, keeping room for the zero. A failed readlink gives -1 and adds
        // nothing, and only an exact match of the whole target counts.
        const ssize_t got = ::readlink(path.constData(), target, sizeof target - 1);
        count += got > 0 && QByteArray(target, int(got)) == "anon_inode:inotify" ? 1 : 0;
    }
    ::closedir(fds);
    return count;
}

// Each store, opened in a folder: the function it gives saves once more with each call.
struct StoreCase {
    const char* store;
    // open returns a save function that holds its store through shared_ptr captures. The store
    // therefore lives exactly as long as that function does.
    std::function<std::function<bool()>(const QString& folder)> open;
};

const StoreCase storeCases[] = {
    {"notes",
     [](const QString& folder) {
         auto store = std::make_shared<NoteStore>(folder);
         const QUuid id = QUuid::createUuid();
         // round is shared by every call. The first save writes "note 1" at 1001.0 and the second
         // writes "note 2" at 1002.0, so each save has new contents to write.
         auto round = std::make_shared<int>(0);
         return std::function<bool()>([store, id, round] {
             ++*round;
             // The same id is used each time, so every call replaces the one note rather than
             // adding another.
             return store->put(id, QStringLiteral("note %1").arg(*round), 1000.0 + *round) ==
                    NoteStorage::Outcome::saved;
         });
     }},
    {"dictation history",
     [](const QString& folder) {
         auto store = std::make_shared<DictationStore>(folder);
         auto round = std::make_shared<int>(0);
         return std::function<bool()>([store, round] {
             ++*round;
             // A save counts only if add succeeded and the store reports nothing left unsaved.
             return store->add(DictationEntry{QUuid::createUuid(),
                                              QStringLiteral("said %1").arg(*round),
                                              1000.0 + *round, QStringLiteral("local")}) &&
                    !store->unsaved();
         });
     }},
    {"settings",
     [](const QString& folder) {
         auto store =
             std::make_shared<SettingsDefaultsStore>(folder + QStringLiteral("/Quillmere.ini"));
         auto round = std::make_shared<int>(0);
         return std::function<bool()>([store, round] {
             // ++round gives 1, 2, 3 and so on, so each sync has a changed value to write.
             store->setValue(QStringLiteral("notes.width"), ++*round);
             store->sync();
             return !store->writeStatus().failed();
         });
     }},
};

TEST(KeptInotify, EachStoreKeepsOneInstanceForAllItsSavesAndClosesItWithItself) {
    // Skipped where the system refuses inotify, since no instance could then be counted.
    if (const QString refusal = inotifyRefusal(); !refusal.isEmpty()) {
        GTEST_SKIP() << refusal.toStdString();
    }
    for (const StoreCase& c : storeCases) {
        SCOPED_TRACE(c.store);
        QTemporaryDir dir;
        // Counted afresh for each case, so instances held elsewhere in the process cancel out.
        const int before = inotifyInstances();
        ASSERT_GE(before, 0) << "no /proc/self/fd";
        {
            // The block bounds the save function's life. At its end the last shared_ptr to the
            // store goes, and the check after the block sees the instance leave with it.
            const std::function<bool()> save = c.open(dir.path());
            ASSERT_TRUE(save());
            // After one save there is exactly one more instance. The loop then makes 30 further
            // saves without adding any.
            EXPECT_EQ(inotifyInstances(), before + 1) << "made at the first save, and kept";
            for (int round = 0; round < 30; ++round) {
                ASSERT_TRUE(save()) << "save " << round;
            }
            EXPECT_EQ(inotifyInstances(), before + 1) << "no more with more saves";
        }
        EXPECT_EQ(inotifyInstances(), before) << "closed with its store";
    }
}

// Writes through SafeFileWriter with the given KeptInotify, into a private folder. The file's
// current stamp is passed as the version being replaced, and keepUnread is set.
SafeFileWriter::Result saveKept(const QString& path, const QByteArray& contents,
                                KeptInotify& kept) {
    SafeFileWriter::Steps steps;
    steps.keepUnread = true;
    steps.replaces = FileAside::stampOf(path);
    steps.keptInotify = &kept;
    return SafeFileWriter::write(path, contents, SafeFileWriter::Folder::makePrivate, steps);
}

TEST(KeptInotify, AnInstanceRefusedAtOneSaveIsAskedForAgainAtTheNext) {
    // The refusals are shared with the fake calls, so the test can change them between saves.
    const auto refusals = std::make_shared<RefusingInotifyCalls::Refusals>();
    // The first save's request for an instance fails with EMFILE.
    refusals->instance = EMFILE;
    RefusingInotifyCalls inotify(refusals);
    KeptInotify kept(&inotify);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("notes.json"));

    const SafeFileWriter::Result refused = saveKept(path, "first", kept);
    // Clearing the refusal lets the second save's request succeed.
    refusals->instance = 0;
    const SafeFileWriter::Result given = saveKept(path, "second", kept);
    const SafeFileWriter::Result third = saveKept(path, "third", kept);

    ASSERT_TRUE(refused.ok && given.ok && third.ok);
    // Without an instance the first write still succeeds, only without a watch.
    EXPECT_TRUE(refused.withoutWatch) << "read back instead";
    EXPECT_TRUE(refused.written) << "its bytes were its own";
    // Only the checks below depend on the system giving inotify. The ones above hold either way.
    if (const QString refusal = inotifyRefusal(); !refusal.isEmpty()) {
        GTEST_SKIP() << refusal.toStdString();
    }
    EXPECT_FALSE(given.withoutWatch);
    EXPECT_FALSE(third.withoutWatch);
    // One instance serves both the second and the third save: it is asked for again after the
    // refusal, then kept.
    EXPECT_EQ(refusals->instancesMade, 1);
    // The third save's record of what it wrote matches the file's stamp as it now stands.
    EXPECT_EQ(third.written, FileAside::stampOf(path));
}

} // namespace
