// The start removes the temporary files that writes cut off by a crash left behind, for every
// file the program writes, where the writer makes them, and only with the data lock held.
#include "NotchCore/Notes/NoteStore.h"
#include "NotchCore/Support/AppFolders.h"
#include "NotchCore/Support/SettingsDefaultsStore.h"
#include "NotchCore/System/AutostartLoginItem.h"
#include "NotchCore/Voice/DictationStore.h"
#include "Quillmere/StartSweep.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

using namespace quillmere;

namespace {

// The name the safe writer gives a temporary file of `path`.
QString temporaryOf(const QString& path, const char* random = "Kd93Xq") {
    const QFileInfo info(path);
    return info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".quillmere-") +
           QLatin1String(random);
}

bool leave(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("[{\"text\":\"newest list\"}]") > 0;
}

// What a user keeps beside a file of theirs, and names that only look like the writer's.
QStringList usersCopiesOf(const QString& path) {
    const QFileInfo info(path);
    return {path + QStringLiteral(".backup"),
            path + QStringLiteral(".before"),
            path + QStringLiteral(".orig"),
            path + QStringLiteral("~"),
            path + QStringLiteral(".Kd93Xq"),
            info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".quillmere-Kd9"),
            info.path() + QStringLiteral("/.other.json.quillmere-Kd93Xq")};
}

class StartSweepTest : public testing::Test {
protected:
    void TearDown() override {
        for (const QString& file : StartSweep::writtenFiles()) {
            AppFolders::removeTree(QFileInfo(file).path());
        }
    }
};

} // namespace

TEST_F(StartSweepTest, TheFilesSweptAreTheOnesTheStoresWrite) {
    const QStringList files = StartSweep::writtenFiles();
    EXPECT_TRUE(files.contains(NoteStore().filePath())) << files.join(' ').toStdString();
    EXPECT_TRUE(files.contains(DictationStore().filePath())) << files.join(' ').toStdString();
    EXPECT_TRUE(files.contains(SettingsDefaultsStore::defaultFileName()));
    EXPECT_TRUE(files.contains(AutostartLoginItem::forRunningProgram().entryPath()));
}

TEST_F(StartSweepTest, WithTheDataHeldEveryFilesTemporariesGoAndTheUsersCopiesStay) {
    const QStringList files = StartSweep::writtenFiles();
    QStringList kept;
    for (const QString& file : files) {
        ASSERT_TRUE(leave(file));
        ASSERT_TRUE(leave(temporaryOf(file)));
        ASSERT_TRUE(leave(temporaryOf(file, "a1B2c3")));
        for (const QString& copy : usersCopiesOf(file)) {
            ASSERT_TRUE(leave(copy));
            kept.append(copy);
        }
        kept.append(file);
    }

    EXPECT_EQ(StartSweep::run(true), 2 * files.size());
    for (const QString& file : files) {
        EXPECT_FALSE(QFileInfo::exists(temporaryOf(file))) << file.toStdString();
        EXPECT_FALSE(QFileInfo::exists(temporaryOf(file, "a1B2c3"))) << file.toStdString();
    }
    for (const QString& path : kept) {
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    }
}

// Without the lock another session's instance may be writing any of them right now.
TEST_F(StartSweepTest, WithoutTheDataLockNothingGoes) {
    const QStringList files = StartSweep::writtenFiles();
    for (const QString& file : files) {
        ASSERT_TRUE(leave(temporaryOf(file)));
    }
    EXPECT_EQ(StartSweep::run(false), 0);
    for (const QString& file : files) {
        EXPECT_TRUE(QFileInfo::exists(temporaryOf(file))) << file.toStdString();
    }
}

// A dotfile manager links the single file: the writer makes its temporaries beside the file
// the link leads to, under that file's name, so that is where they are swept; those of the
// plain file it was before go too.
TEST_F(StartSweepTest, ALinkedFileIsSweptBesideTheFileItLeadsTo) {
    QTemporaryDir dotfiles;
    ASSERT_TRUE(dotfiles.isValid());
    const QString notes =
        QDir(AppFolders::applicationFolder()).filePath(QStringLiteral("notes.json"));
    const struct {
        const char* name;
        QString target;
        QString link; // relative as the user made it, or absolute
    } cases[] = {
        {"relative, same name", dotfiles.path() + QStringLiteral("/q/notes.json"), QString()},
        {"absolute, other name", dotfiles.path() + QStringLiteral("/q/my-notes.json"),
         dotfiles.path() + QStringLiteral("/q/my-notes.json")},
        {"through a second link", dotfiles.path() + QStringLiteral("/deep/notes.json"),
         dotfiles.path() + QStringLiteral("/hop.json")},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        AppFolders::removeTree(AppFolders::applicationFolder());
        ASSERT_TRUE(QDir().mkpath(AppFolders::applicationFolder()));
        ASSERT_TRUE(leave(row.target));
        QString link = row.link;
        if (link.isEmpty()) {
            link = QDir(AppFolders::applicationFolder()).relativeFilePath(row.target);
        } else if (link != row.target) {
            QFile::remove(link);
            ASSERT_TRUE(QFile::link(row.target, link));
        }
        ASSERT_TRUE(QFile::link(link, notes));
        ASSERT_EQ(QFileInfo(notes).canonicalFilePath(), QFileInfo(row.target).canonicalFilePath());
        ASSERT_TRUE(leave(temporaryOf(row.target)));
        ASSERT_TRUE(leave(temporaryOf(notes, "Ol4Pln")));
        for (const QString& copy : usersCopiesOf(row.target)) {
            ASSERT_TRUE(leave(copy));
        }

        EXPECT_EQ(StartSweep::run(true, {notes}), 2);
        EXPECT_FALSE(QFileInfo::exists(temporaryOf(row.target)));
        EXPECT_FALSE(QFileInfo::exists(temporaryOf(notes, "Ol4Pln")));
        for (const QString& copy : usersCopiesOf(row.target)) {
            EXPECT_TRUE(QFileInfo::exists(copy)) << copy.toStdString();
        }
        EXPECT_TRUE(QFileInfo(notes).isSymLink()) << "the link stays";
        EXPECT_TRUE(QFileInfo(row.target).isFile()) << "and the file it leads to";
    }
}

// Where the writer would refuse, the sweep does not go: a link into a folder that others may
// write in (or that is another user's) leads to no temporary file of ours, and what lies there
// under our names is not ours to remove.
TEST_F(StartSweepTest, NothingIsRemovedInAFolderTheUserMayNotTrust) {
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString notes =
        QDir(AppFolders::applicationFolder()).filePath(QStringLiteral("notes.json"));
    const QString target = elsewhere.filePath(QStringLiteral("notes.json"));
    ASSERT_TRUE(QDir().mkpath(AppFolders::applicationFolder()));
    ASSERT_TRUE(leave(target));
    ASSERT_TRUE(leave(temporaryOf(target)));
    ASSERT_EQ(::chmod(QFile::encodeName(elsewhere.path()).constData(), 0777), 0);
    ASSERT_TRUE(QFile::link(target, notes));

    EXPECT_EQ(StartSweep::run(true, {notes}), 0);
    EXPECT_TRUE(QFileInfo::exists(temporaryOf(target)));
    EXPECT_TRUE(QFileInfo(notes).isSymLink());
}

// A link may name a file whose name is not text: its temporaries are found under those bytes.
TEST_F(StartSweepTest, ALinkedFileNamedInBytesThatAreNotTextIsSwept) {
    QTemporaryDir kept;
    ASSERT_TRUE(kept.isValid());
    const QString notes =
        QDir(AppFolders::applicationFolder()).filePath(QStringLiteral("notes.json"));
    ASSERT_TRUE(QDir().mkpath(AppFolders::applicationFolder()));
    const QByteArray folder = QFile::encodeName(kept.path());
    const QByteArray target = folder + "/notes-\xe9t\xe9.json"; // Latin-1, not UTF-8
    const QByteArray temporary = folder + "/.notes-\xe9t\xe9.json.quillmere-Kd93Xq";
    for (const QByteArray& path : {target, temporary}) {
        FILE* stream = ::fopen(path.constData(), "wb");
        ASSERT_NE(stream, nullptr);
        ASSERT_EQ(::fclose(stream), 0);
    }
    ASSERT_EQ(::symlink(target.constData(), QFile::encodeName(notes).constData()), 0);

    EXPECT_EQ(StartSweep::run(true, {notes}), 1);
    struct stat info {};
    EXPECT_NE(::lstat(temporary.constData(), &info), 0) << "the temporary went";
    EXPECT_EQ(::lstat(target.constData(), &info), 0) << "the file stays";
    // Qt cannot name these to remove them with the folder.
    ::unlink(target.constData());
    ::unlink(temporary.constData());
}
