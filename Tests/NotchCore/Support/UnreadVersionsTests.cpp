// Another program renames its version over a file in the moment between a store's look at the
// file and its write. The writer never replaces that version unread: with an exchange of names
// it hands the version back, kept beside the file until dropped; where the file system has no
// exchange it finds the version changed right before its rename and writes nothing.
#include "InterposedFileRenames.h"
#include "NotchCore/Support/FileAside.h"
#include "NotchCore/Support/SafeFileWriter.h"
#include "OtherProgramWrites.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

QByteArray unreadVersionBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

// The names beside the file, less the file itself.
QStringList namesBesideNotes(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    names.removeAll(QStringLiteral("notes.json"));
    return names;
}

// A write's steps that hand back a version put in place after their look at `path`, taken now;
// its renames go through `renames`.
SafeFileWriter::Steps keepingUnread(const QString& path, FileRenameCalls& renames) {
    SafeFileWriter::Steps steps;
    steps.keepUnread = true;
    steps.replaces = FileAside::stampOf(path);
    steps.replacedMaximum = 1024;
    steps.renames = &renames;
    return steps;
}

} // namespace

TEST(UnreadVersions, AVersionPutInPlaceBeforeTheWriteIsNeverReplacedUnread) {
    const struct {
        const char* why;
        bool thereBefore; // a file was there when the store last looked
        int refusal;      // what exchange and no-replace answer
        bool handedBack;  // written, the other version handed back; else nothing written
    } cases[] = {
        {"exchange", true, 0, true},
        {"no file at the look, no-replace", false, 0, false},
        {"no exchange (EINVAL)", true, EINVAL, false},
        {"no exchange (ENOSYS)", true, ENOSYS, false},
        {"no exchange (EOPNOTSUPP)", true, EOPNOTSUPP, false},
        {"no file at the look, no no-replace", false, EINVAL, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("notes.json"));
        if (c.thereBefore) {
            ASSERT_TRUE(replaceByRename(path, "read"));
        }
        InterposedFileRenames renames;
        renames.refusal = c.refusal;
        renames.before = [&] { ASSERT_TRUE(replaceByRename(path, "theirs")); };
        const SafeFileWriter::Steps steps = keepingUnread(path, renames);

        const SafeFileWriter::Result result =
            SafeFileWriter::write(path, "ours", SafeFileWriter::Folder::makePrivate, steps);

        EXPECT_FALSE(renames.before) << "the other program wrote in between";
        EXPECT_EQ(result.withoutExchange, c.refusal != 0);
        if (!c.handedBack) {
            EXPECT_FALSE(result.ok);
            EXPECT_TRUE(result.changed);
            EXPECT_EQ(unreadVersionBytes(path), "theirs");
            EXPECT_EQ(namesBesideNotes(dir.path()), QStringList()) << "no temporary file stays";
            continue;
        }
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        EXPECT_EQ(unreadVersionBytes(path), "ours");
        ASSERT_TRUE(result.replaced);
        EXPECT_EQ(result.replaced->contents.found, FileAside::Found::read);
        EXPECT_EQ(result.replaced->contents.data, "theirs");
        EXPECT_EQ(unreadVersionBytes(dir.filePath(QString::fromLatin1(result.replaced->name))),
                  "theirs")
            << "kept beside the file until it is joined";
        ASSERT_TRUE(result.written);
        EXPECT_TRUE(FileAside::isStill(path, result.written)) << "the version written is known";
        EXPECT_EQ(SafeFileWriter::removeLeftovers(path), 0) << "the start's sweep leaves it";
        ASSERT_EQ(SafeFileWriter::keptVersions(path, 1024).size(), 1);
        EXPECT_TRUE(SafeFileWriter::dropKept(path, result.replaced->name).ok);
        EXPECT_EQ(namesBesideNotes(dir.path()), QStringList());
    }
}

// Nothing in between: the version read is replaced and nothing stays beside the file, by every
// way the file system allows.
TEST(UnreadVersions, TheVersionReadIsReplacedAndNothingStays) {
    for (const int refusal : {0, EINVAL}) {
        for (const bool thereBefore : {true, false}) {
            SCOPED_TRACE(testing::Message() << refusal << " " << thereBefore);
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("notes.json"));
            if (thereBefore) {
                ASSERT_TRUE(replaceByRename(path, "read"));
            }
            InterposedFileRenames renames;
            renames.refusal = refusal;
            const SafeFileWriter::Steps steps = keepingUnread(path, renames);
            const SafeFileWriter::Result result =
                SafeFileWriter::write(path, "ours", SafeFileWriter::Folder::makePrivate, steps);
            ASSERT_TRUE(result.ok) << result.error.toStdString();
            EXPECT_FALSE(result.replaced);
            EXPECT_EQ(unreadVersionBytes(path), "ours");
            EXPECT_EQ(namesBesideNotes(dir.path()), QStringList());
        }
    }
}

// A removal of the file (a list emptied) takes out only the version read: another one, put in
// place meanwhile, stays, handed back or left in place.
TEST(UnreadVersions, ARemovalTakesOnlyTheVersionRead) {
    for (const int refusal : {0, EINVAL}) {
        for (const bool between : {false, true}) {
            SCOPED_TRACE(testing::Message() << refusal << " " << between);
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("notes.json"));
            ASSERT_TRUE(replaceByRename(path, "read"));
            InterposedFileRenames renames;
            renames.refusal = refusal;
            if (between) {
                renames.before = [&] { ASSERT_TRUE(replaceByRename(path, "theirs")); };
            }
            const SafeFileWriter::Steps steps = keepingUnread(path, renames);
            const SafeFileWriter::Result result = SafeFileWriter::removeUnlessChanged(path, steps);
            if (!between) {
                ASSERT_TRUE(result.ok);
                EXPECT_FALSE(result.replaced);
                EXPECT_FALSE(QFile::exists(path));
                EXPECT_EQ(namesBesideNotes(dir.path()), QStringList());
            } else if (refusal == 0) {
                ASSERT_TRUE(result.ok);
                ASSERT_TRUE(result.replaced);
                EXPECT_EQ(result.replaced->contents.data, "theirs");
            } else {
                EXPECT_FALSE(result.ok);
                EXPECT_TRUE(result.changed);
                EXPECT_EQ(unreadVersionBytes(path), "theirs");
            }
        }
    }
}

// After a crash, the start's sweep removes a kept version's name only where the marks in it say
// the file under it is the write's own contents or the very version it had read; another
// program's version, or the one read but changed in place since, stays for its store to join.
TEST(UnreadVersions, TheSweepLeavesEveryVersionThatIsNoOneButTheWritersOwn) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("notes.json"));
    enum class Marks { ours, read, readChangedSince, others };
    const struct {
        const char* why;
        Marks marks;
        bool removed;
    } cases[] = {
        {"the write's own contents, never in place", Marks::ours, true},
        {"the version the write had read", Marks::read, true},
        {"that version, changed in place since", Marks::readChangedSince, false},
        {"another program's version", Marks::others, false},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const QString made = dir.filePath(QStringLiteral("made"));
        ASSERT_TRUE(replaceByRename(made, "a version"));
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(made).constData(), &info), 0);
        const quint64 inode = info.st_ino;
        const quint64 modified = quint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        QByteArray marks;
        switch (c.marks) {
        case Marks::ours:
            marks = QByteArray::number(inode, 16) + "-0-0";
            break;
        case Marks::read:
            marks = "0-" + QByteArray::number(inode, 16) + '-' + QByteArray::number(modified, 16);
            break;
        case Marks::readChangedSince:
            marks =
                "0-" + QByteArray::number(inode, 16) + '-' + QByteArray::number(modified - 1, 16);
            break;
        case Marks::others:
            marks =
                "0-" + QByteArray::number(inode + 1, 16) + '-' + QByteArray::number(modified, 16);
            break;
        }
        const QString kept = dir.filePath(QString::fromLatin1(
            ".notes.json.quillmere-whole-" + marks + "-AbCdE" + QByteArray::number(index++)));
        ASSERT_TRUE(QFile::rename(made, kept));
        const bool found = !SafeFileWriter::keptVersions(path, 1024).isEmpty();
        EXPECT_EQ(found, !c.removed) << "a store joins what the sweep leaves";
        EXPECT_EQ(SafeFileWriter::removeLeftovers(path), c.removed ? 1 : 0);
        EXPECT_EQ(QFile::exists(kept), !c.removed);
        QFile::remove(kept);
    }
}
