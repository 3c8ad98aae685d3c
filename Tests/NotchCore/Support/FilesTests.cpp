/*
 * Tests the application-data folder rules in AppFolders and the whole-file writes of
 * SafeFileWriter against a real file system in temporary folders. Folder cases check where the
 * data and runtime folders are placed, which links are followed, and how modes are narrowed. Write
 * cases check the file and folder modes, replacement through links, failure reporting and the
 * sweeping of leftover temporaries. Cases that need root or a mount skip themselves when that is
 * not available, so only the privileged rows depend on the run's user.
 */
#include "NotchCore/Support/AppFolders.h"
#include "NotchCore/Support/FileProblem.h"
#include "NotchCore/Support/SafeFileWriter.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillmere;

namespace {

// Reads the entry itself with lstat, so a link reports its own mode. The mask keeps the permission
// bits plus setuid, setgid and sticky. A failed lstat gives -1, so a missing path never equals an
// expected mode.
int modeOf(const QString& path) {
    struct stat info {};
    if (lstat(path.toLocal8Bit().constData(), &info) != 0) {
        return -1;
    }
    return info.st_mode & 07777;
}

} // namespace

TEST(AppFolders, ApplicationFolderFollowsXdgDataHome) {
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", "/srv/data");
    EXPECT_EQ(AppFolders::applicationFolder(), QStringLiteral("/srv/data/Quillmere"));
    // A relative value must fall back to HOME/.local/share, as the expected string shows.
    qputenv("XDG_DATA_HOME", "relative/path"); // ignored, as relative values must be
    EXPECT_EQ(AppFolders::applicationFolder(),
              QString::fromLocal8Bit(qgetenv("HOME")) + QStringLiteral("/.local/share/Quillmere"));
    qputenv("XDG_DATA_HOME", saved);
}

TEST(AppFolders, PrivateTemporaryFolderIsOursAndClosed) {
    QTemporaryDir runtime;
    // The runtime folder is made owner-only before it is named in XDG_RUNTIME_DIR. The variable is
    // unset right after the call so later tests do not inherit it.
    QFile::setPermissions(runtime.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    const auto folder = AppFolders::privateTemporaryFolder();
    qunsetenv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(*folder, runtime.path() + QStringLiteral("/Quillmere"));
    EXPECT_EQ(modeOf(*folder), 0700);
}

// A link the user made to a folder of theirs is the folder, moved; what someone else could have
// planted is refused.
struct FolderLinkCase {
    const char* name;
    // linkOurs and targetOurs false mean the link or its target is handed to the stranger uid.
    // accepted is the result expected from ensurePrivateFolder.
    bool linkOurs;
    bool targetOurs;
    bool targetIsFolder;
    bool accepted;
};

void checkFolderLink(const FolderLinkCase& c) {
    SCOPED_TRACE(c.name);
    // Used as another user's uid; chown to it needs root, which is why the second table skips
    // without it.
    const uid_t stranger = 65534;
    QTemporaryDir dir;
    const QString target = dir.path() + "/Sync/Q";
    if (c.targetIsFolder) {
        ASSERT_TRUE(QDir().mkpath(target));
        // Starting at 0755 makes a narrowing to 0700 visible in the last check.
        ASSERT_EQ(chmod(QFile::encodeName(target).constData(), 0755), 0);
    } else {
        ASSERT_TRUE(QDir().mkpath(dir.path() + "/Sync"));
        QFile file(target);
        // Opening for writing creates an empty regular file, so the link points at a file rather
        // than a folder.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString link = dir.path() + "/Quillmere";
    ASSERT_TRUE(QFile::link(target, link));
    if (!c.linkOurs) {
        // lchown changes the owner of the link itself and leaves the target alone.
        ASSERT_EQ(lchown(QFile::encodeName(link).constData(), stranger, stranger), 0);
    }
    if (!c.targetOurs) {
        ASSERT_EQ(chown(QFile::encodeName(target).constData(), stranger, stranger), 0);
    }
    EXPECT_EQ(AppFolders::ensurePrivateFolder(link), c.accepted);
    // Neither acceptance nor refusal may replace the link with a real folder.
    EXPECT_TRUE(QFileInfo(link).isSymLink()) << "the link stays a link";
    if (c.targetIsFolder) {
        EXPECT_EQ(modeOf(target), c.accepted ? 0700 : 0755)
            << "only a folder that is ours is narrowed";
    }
}

TEST(AppFolders, FollowsOnlyTheUsersOwnLinkToTheUsersOwnFolder) {
    const FolderLinkCase cases[] = {
        {"our link to our folder", true, true, true, true},
        {"our link to a file", true, true, false, false},
    };
    for (const FolderLinkCase& c : cases) {
        checkFolderLink(c);
    }
}

TEST(AppFolders, RefusesALinkOrAFolderOfSomeoneElse) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can give a link or a folder to someone else";
    }
    const FolderLinkCase cases[] = {
        {"a link of someone else", false, true, true, false},
        {"our link to someone else's folder", true, false, true, false},
    };
    for (const FolderLinkCase& c : cases) {
        checkFolderLink(c);
    }
}

// Where anybody can make names, as in /tmp, a link is never followed, even one of ours.
TEST(AppFolders, ASharedPlaceRefusesEveryLink) {
    QTemporaryDir dir;
    const QString target = dir.path() + "/elsewhere";
    QDir().mkpath(target);
    const QString link = dir.path() + "/private";
    ASSERT_TRUE(QFile::link(target, link));
    // Refused even though this process made the link.
    EXPECT_FALSE(AppFolders::ensureFolderInSharedPlace(link));
    // A fresh name in the same place is created instead.
    EXPECT_TRUE(AppFolders::ensureFolderInSharedPlace(dir.path() + "/own"));
    EXPECT_EQ(modeOf(dir.path() + "/own"), 0700);
}

// Group and others lose their rights; what the owner took away stays away, and so do the setgid
// and sticky bits the owner set; a new folder is 0700 whatever the umask.
TEST(AppFolders, NarrowsAFolderButNeverAddsARight) {
    QTemporaryDir dir;
    const struct {
        int before;
        int after;
    } cases[] = {{0755, 0700},   {0777, 0700},   {0700, 0700},   {0555, 0500},   {0500, 0500},
                 {01777, 01700}, {02770, 02700}, {03750, 03700}, {02700, 02700}, {01700, 01700}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        // The folder name is the octal mode, so 0755 gives "f755" and each case gets its own
        // folder.
        const QString folder = dir.path() + QStringLiteral("/f%1").arg(c.before, 0, 8);
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), mode_t(c.before)), 0);
        EXPECT_TRUE(AppFolders::ensurePrivateFolder(folder));
        EXPECT_EQ(modeOf(folder), c.after);
    }
    // With umask 0 a plain mkdir could leave group and other bits open, so a 0700 result shows the
    // mode is set regardless of umask. The umask is restored at once.
    const mode_t saved = umask(0);
    // Both "new" and "inner" are missing, so the whole path is created.
    const bool made = AppFolders::ensurePrivateFolder(dir.path() + "/new/inner");
    umask(saved);
    EXPECT_TRUE(made);
    EXPECT_EQ(modeOf(dir.path() + "/new/inner"), 0700);
}

TEST(AppFolders, RemoveTreeDoesNotFollowLinks) {
    QTemporaryDir dir;
    const QString outside = dir.path() + "/outside";
    QDir().mkpath(outside);
    QFile keep(outside + "/keep.txt");
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();

    const QString tree = dir.path() + "/tree";
    QDir().mkpath(tree + "/a/b");
    QFile inner(tree + "/a/b/file.txt");
    ASSERT_TRUE(inner.open(QIODevice::WriteOnly));
    inner.close();
    // One link points at a folder and one at a file outside the tree. removeTree must delete the
    // links, not what they name.
    ASSERT_TRUE(QFile::link(outside, tree + "/a/link-to-outside"));
    ASSERT_TRUE(QFile::link(outside + "/keep.txt", tree + "/file-link"));

    EXPECT_TRUE(AppFolders::removeTree(tree));
    EXPECT_FALSE(QFileInfo::exists(tree));
    EXPECT_TRUE(QFileInfo::exists(outside + "/keep.txt"));
    // A second call on a tree that is already gone still returns true.
    EXPECT_TRUE(AppFolders::removeTree(tree)); // nothing left is success
}

TEST(SafeFileWriter, WritesAtomicallyWithPrivateModes) {
    QTemporaryDir dir;
    const QString folder = dir.path() + "/Quillmere";
    const QString path = folder + "/notes.json";
    // The Quillmere folder does not exist yet; the write creates it as 0700 and the file as 0600.
    auto first = SafeFileWriter::write(path, "[1]");
    ASSERT_TRUE(first.ok) << first.error.toStdString();
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_EQ(modeOf(folder), 0700);

    // Replacing an existing file keeps it at 0600.
    ASSERT_TRUE(SafeFileWriter::write(path, "[1,2]").ok);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("[1,2]"));
    EXPECT_EQ(modeOf(path), 0600);
    // No temporary files are left beside it.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"notes.json"});
}

TEST(SafeFileWriter, ReportsFailureAndLeavesWhatWasThere) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/data.json";
    // A folder with a child stands at the file's name, so it cannot be replaced. The last check
    // confirms it survives.
    ASSERT_TRUE(QDir().mkpath(path + "/inside")); // a folder stands where the file should go
    const auto result = SafeFileWriter::write(path, "new");
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_TRUE(QFileInfo(path + "/inside").isDir());
}

TEST(SafeFileWriter, FailsWhenTheFolderCannotBeMade) {
    QTemporaryDir dir;
    // A regular file sits where a folder is needed, so the folder for inner.json cannot be made.
    QFile blocker(dir.path() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(SafeFileWriter::write(dir.path() + "/file/inner.json", "x").ok);
}

// Only the writer's own temporary files of that one file go; the user's copies, whatever they
// are called, stay, also the names an older writer used ("<name>.AbCdEf").
TEST(SafeFileWriter, RemoveLeftoversTakesOnlyTheWritersOwnTemporaries) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/Quillmere.ini";
    const struct {
        const char* name;
        bool removed;
    } cases[] = {
        {".Quillmere.ini.quillmere-AbCdEf", true},
        {".Quillmere.ini.quillmere-a1B2c3", true},
        {"Quillmere.ini", false},
        {"Quillmere.ini.backup", false},
        {"Quillmere.ini.before", false},
        {"Quillmere.ini.manual", false},
        {"Quillmere.ini.orig", false},
        {"Quillmere.ini~", false},
        {"Quillmere.ini.AbCdEf", false},
        {"Quillmere.ini.quillmere-AbCdEf", false},
        {".Quillmere.ini.quillmere-AbCdE", false},
        {".Quillmere.ini.quillmere-AbCdEfG", false},
        {".Quillmere.ini.quillmere-AbC_Ef", false},
        // Another program's version a write replaced: joined by its store, never swept unread.
        {".Quillmere.ini.quillmere-whole-AbCdEf", false},
        {".Quillmere.ini.quillmerX-AbCdEf", false},
        {".Other.ini.quillmere-AbCdEf", false},
        {"..Quillmere.ini.quillmere-AbCdEf", false},
    };
    for (const auto& c : cases) {
        QFile file(dir.filePath(c.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Its suffix is six letters like a real temporary. It is kept only because it is a folder,
    // which the count of 2 also shows.
    ASSERT_TRUE(QDir().mkdir(dir.filePath(".Quillmere.ini.quillmere-Folder")));
    // Likewise a name of the temporary form, kept because it is a link.
    ASSERT_TRUE(QFile::link(dir.filePath("Quillmere.ini.backup"),
                            dir.filePath(".Quillmere.ini.quillmere-Linked")));

    // Only the two regular files removed: a leading dot, the exact file name, ".quillmere-" and
    // then exactly six letters or digits. Five or seven characters, an underscore, a missing or
    // doubled dot, a "whole-" infix and another base name all stay.
    EXPECT_EQ(SafeFileWriter::removeLeftovers(path), 2);
    for (const auto& c : cases) {
        EXPECT_EQ(QFileInfo::exists(dir.filePath(c.name)), !c.removed) << c.name;
    }
    EXPECT_TRUE(QFileInfo(dir.filePath(".Quillmere.ini.quillmere-Folder")).isDir());
    EXPECT_TRUE(QFileInfo(dir.filePath(".Quillmere.ini.quillmere-Linked")).isSymLink());
}

// Through the user's link to the data folder: the file lands in the folder the link names.
TEST(SafeFileWriter, WritesIntoALinkedFolderAndThroughALinkedFile) {
    QTemporaryDir dir;
    const QString target = dir.path() + "/Sync/Q";
    ASSERT_TRUE(QDir().mkpath(target));
    const QString folder = dir.path() + "/Quillmere";
    // The data folder is a link to Sync/Q, as a user syncing elsewhere would set it up.
    ASSERT_TRUE(QFile::link(target, folder));
    const auto written = SafeFileWriter::write(folder + "/notes.json", "[1]");
    ASSERT_TRUE(written.ok) << written.error.toStdString();
    // Three bytes is "[1]", written into the link's target folder.
    EXPECT_EQ(QFileInfo(target + "/notes.json").size(), 3);
    EXPECT_TRUE(QFileInfo(folder).isSymLink());

    // A file kept elsewhere and linked in is replaced where it lies; the link stays.
    ASSERT_TRUE(QFile::link(target + "/notes.json", target + "/linked.json"));
    ASSERT_TRUE(SafeFileWriter::write(folder + "/linked.json", "[1,2]").ok);
    EXPECT_TRUE(QFileInfo(target + "/linked.json").isSymLink());
    QFile file(target + "/notes.json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("[1,2]"));
    EXPECT_EQ(modeOf(target + "/notes.json"), 0600);
    // Hidden and System entries are listed too, so a leftover temporary or an extra link would
    // show up here.
    EXPECT_EQ(QDir(target).entryList(QDir::Files | QDir::Hidden | QDir::System),
              (QStringList{"linked.json", "notes.json"}));
}

// A nearly full disk: the write fails with the system's own cause, for the log and for the
// banner, and leaves the old file and no temporary file.
TEST(SafeFileWriter, AFullDiskFailsWithItsCauseAndKeepsTheOldFile) {
    QTemporaryDir holder;
    const QByteArray disk = QFile::encodeName(holder.path() + "/disk");
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(disk)));
    // A 64 KiB tmpfs gives a disk that fills quickly; mounting needs privilege, so the test skips
    // when the mount fails.
    if (::mount("tmpfs", disk.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700") !=
        0) {
        GTEST_SKIP() << "no small file system can be mounted here: " << std::strerror(errno);
    }
    const QString path = QFile::decodeName(disk) + "/Quillmere/notes.json";
    ASSERT_TRUE(SafeFileWriter::write(path, "[\"old\"]").ok);
    // 256 KiB cannot fit in 64 KiB, so the write must run out of space.
    const auto result = SafeFileWriter::write(path, QByteArray(256 * 1024, 'x'));
    // The folder listing and the old contents are collected before the detach, while the small
    // file system is still visible.
    const QStringList left = QDir(QFile::decodeName(disk) + "/Quillmere")
                                 .entryList(QDir::Files | QDir::Hidden | QDir::System);
    QFile old(path);
    const QByteArray kept = old.open(QIODevice::ReadOnly) ? old.readAll() : QByteArray();
    old.close();
    ::umount2(disk.constData(), MNT_DETACH);

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.errorNumber, ENOSPC);
    EXPECT_TRUE(result.error.contains(FileProblem::systemText(ENOSPC)))
        << result.error.toStdString();
    // The message must carry the system's real cause for ENOSPC, not a generic text.
    EXPECT_FALSE(result.error.contains(QStringLiteral("Unknown error")));
    EXPECT_EQ(kept, QByteArray("[\"old\"]"));
    EXPECT_EQ(left, QStringList{"notes.json"});
}
