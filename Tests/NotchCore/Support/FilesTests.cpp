#include "NotchCore/Support/AppFolders.h"
#include "NotchCore/Support/SafeFileWriter.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quillmere;

namespace {

int modeOf(const QString& path) {
    struct stat info {};
    if (lstat(path.toLocal8Bit().constData(), &info) != 0) {
        return -1;
    }
    return info.st_mode & 0777;
}

} // namespace

TEST(AppFolders, ApplicationFolderFollowsXdgDataHome) {
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", "/srv/data");
    EXPECT_EQ(AppFolders::applicationFolder(), QStringLiteral("/srv/data/Quillmere"));
    qputenv("XDG_DATA_HOME", "relative/path"); // ignored, as relative values must be
    EXPECT_EQ(AppFolders::applicationFolder(),
              QString::fromLocal8Bit(qgetenv("HOME")) + QStringLiteral("/.local/share/Quillmere"));
    qputenv("XDG_DATA_HOME", saved);
}

TEST(AppFolders, PrivateTemporaryFolderIsOursAndClosed) {
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    const auto folder = AppFolders::privateTemporaryFolder();
    qunsetenv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(*folder, runtime.path() + QStringLiteral("/Quillmere"));
    EXPECT_EQ(modeOf(*folder), 0700);
}

TEST(AppFolders, RefusesALinkInPlaceOfTheFolder) {
    QTemporaryDir dir;
    const QString target = dir.path() + "/elsewhere";
    QDir().mkpath(target);
    const QString link = dir.path() + "/private";
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_FALSE(AppFolders::ensurePrivateFolder(link));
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
    ASSERT_TRUE(QFile::link(outside, tree + "/a/link-to-outside"));
    ASSERT_TRUE(QFile::link(outside + "/keep.txt", tree + "/file-link"));

    EXPECT_TRUE(AppFolders::removeTree(tree));
    EXPECT_FALSE(QFileInfo::exists(tree));
    EXPECT_TRUE(QFileInfo::exists(outside + "/keep.txt"));
    EXPECT_TRUE(AppFolders::removeTree(tree)); // nothing left is success
}

TEST(SafeFileWriter, WritesAtomicallyWithPrivateModes) {
    QTemporaryDir dir;
    const QString folder = dir.path() + "/Quillmere";
    const QString path = folder + "/notes.json";
    auto first = SafeFileWriter::write(path, "[1]");
    ASSERT_TRUE(first.ok) << first.error.toStdString();
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_EQ(modeOf(folder), 0700);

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
    ASSERT_TRUE(QDir().mkpath(path + "/inside")); // a folder stands where the file should go
    const auto result = SafeFileWriter::write(path, "new");
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_TRUE(QFileInfo(path + "/inside").isDir());
}

TEST(SafeFileWriter, FailsWhenTheFolderCannotBeMade) {
    QTemporaryDir dir;
    QFile blocker(dir.path() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(SafeFileWriter::write(dir.path() + "/file/inner.json", "x").ok);
}

// Only the temporary files a cut-off save of that one file leaves go: its name, a dot and six
// letters; the file itself, its neighbours and look-alikes stay.
TEST(SafeFileWriter, RemoveLeftoversTakesOnlyTheSaveFilesTemporaries) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/Quillmere.ini";
    const struct {
        const char* name;
        bool removed;
    } cases[] = {
        {"Quillmere.ini.AbCdEf", true},   {"Quillmere.ini.zzzzzz", true},
        {"Quillmere.ini", false},         {"Quillmere.ini.AbCdE", false},
        {"Quillmere.ini.AbCdEfG", false}, {"Quillmere.ini.AbC1Ef", false},
        {"Quillmere.ini_AbCdEf", false},  {"QuillmereXini.AbCdEf", false},
        {"Other.ini.AbCdEf", false},      {"xQuillmere.ini.AbCdEf", false},
    };
    for (const auto& c : cases) {
        QFile file(dir.filePath(c.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir().mkdir(dir.filePath("Quillmere.ini.Folder")));

    EXPECT_EQ(SafeFileWriter::removeLeftovers(path), 2);
    for (const auto& c : cases) {
        EXPECT_EQ(QFileInfo::exists(dir.filePath(c.name)), !c.removed) << c.name;
    }
    EXPECT_TRUE(QFileInfo(dir.filePath("Quillmere.ini.Folder")).isDir());
}
