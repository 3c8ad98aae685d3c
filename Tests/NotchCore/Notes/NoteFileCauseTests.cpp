// The cause the notes page names for a failed write or read is the one the system gave, about what
// it was about: the notes file, its folder, or a link to the file.
#include "NoFileOverride.h"
#include "NotchCore/Notes/NoteFileProblem.h"
#include "NotchCore/Notes/NoteStore.h"
#include "NotchCore/Support/L10n.h"
#include "QtPrinters.h"
#include "ReadOnlyPlaces.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

using namespace quillmere;

namespace {

const QByteArray oneNote = "[{\"id\":\"0F8E5A2C-1B3D-4E5F-9A8B-7C6D5E4F3A2B\",\"text\":\"kept\","
                           "\"created\":1,\"updated\":1}]";

QByteArray causeText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void putNotes(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(oneNote), oneNote.size());
}

} // namespace

// A 0400 notes.json in a folder the user may write to: the file is named, not the folder; a
// folder the user may not write to is named as the folder.
TEST(NoteFileCause, NoPermissionNamesTheFileOrTheFolderAsItIs) {
    for (const test::ReadOnlyPlace& c : test::readOnlyPlaces) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString folder = dir.path() + QStringLiteral("/Quillmere");
        const QString path = folder + QStringLiteral("/notes.json");
        ASSERT_TRUE(QDir().mkpath(folder));
        putNotes(path);
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.file), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.folder), 0);
        {
            const test::NoFileOverride asOwner;
            if (!asOwner.usable()) {
                GTEST_SKIP() << "running as root without the right to give up writing past file "
                                "modes, so a read-only file would be written";
            }
            NoteStore store(folder);
            ASSERT_EQ(store.notes().size(), 1);
            EXPECT_EQ(store.put(QUuid::createUuid(), QStringLiteral("new"), 2),
                      NoteStorage::Outcome::failed);
            const FileProblem::Failure failure = store.writeFailure();
            EXPECT_EQ(failure.errorNumber, EACCES);
            EXPECT_EQ(failure.subject, c.subject);
            EXPECT_EQ(failure.path, path);
            EXPECT_EQ(NoteFileProblem::writeCause(failure, store.readError()).toStdString(),
                      c.cause);
        }
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        EXPECT_EQ(causeText(path), oneNote) << "left as it was";
    }
}

// The user's notes.json is a link someone else made: it is not read, not set aside and not
// written over, and the page names the link as the cause.
TEST(NoteFileCause, SomeoneElsesLinkIsNamedAsTheCause) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can give a link to someone else";
    }
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/Quillmere");
    const QString path = folder + QStringLiteral("/notes.json");
    ASSERT_TRUE(QDir().mkpath(folder));
    putNotes(dir.path() + QStringLiteral("/elsewhere.json"));
    ASSERT_EQ(::symlink("../elsewhere.json", QFile::encodeName(path).constData()), 0);
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), 65534, 65534), 0);

    NoteStore store(folder);
    EXPECT_TRUE(store.notes().isEmpty());
    EXPECT_EQ(store.unreadableFile(), path) << "left in place";
    EXPECT_FALSE(store.unreadableSetAside());
    EXPECT_EQ(store.readError(), EPERM);
    const QString cause = QStringLiteral("ссылка %1 принадлежит другому пользователю").arg(path);
    EXPECT_EQ(NoteFileProblem::readCause(store.readError(), path), cause);
    EXPECT_EQ(store.put(QUuid::createUuid(), QStringLiteral("new"), 2),
              NoteStorage::Outcome::failed);
    EXPECT_TRUE(
        NoteFileProblem::writeCause(store.writeFailure(), store.readError()).contains(cause));
    EXPECT_EQ(causeText(dir.path() + QStringLiteral("/elsewhere.json")), oneNote);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::System), QStringList{"notes.json"});
}

// The data folder is a link to a folder that is gone, or links that go round: the cause names the
// link and where it leads, not "No such file or directory" or "Too many levels of symbolic links".
TEST(NoteFileCause, ADataFolderLinkToNothingOrRoundIsNamedPlainly) {
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/Quillmere");
    const QString gone = dir.path() + QStringLiteral("/Sync/Gone");
    ASSERT_TRUE(QFile::link(gone, folder));
    {
        NoteStore store(folder);
        EXPECT_TRUE(store.notes().isEmpty());
        EXPECT_EQ(store.put(QUuid::createUuid(), QStringLiteral("new"), 2),
                  NoteStorage::Outcome::failed);
        EXPECT_EQ(store.writeFailure().errorNumber, ENOENT);
        EXPECT_EQ(NoteFileProblem::writeCause(store.writeFailure(), store.readError()),
                  QStringLiteral("папка %1 — ссылка на %2, которой нет").arg(folder, gone));
        EXPECT_FALSE(QFileInfo::exists(gone)) << "not made behind the user's back";
    }

    ASSERT_TRUE(QFile::remove(folder));
    const QString other = dir.path() + QStringLiteral("/Other");
    ASSERT_TRUE(QFile::link(other, folder));
    ASSERT_TRUE(QFile::link(folder, other));
    NoteStore store(folder);
    EXPECT_TRUE(store.notes().isEmpty());
    EXPECT_EQ(store.readError(), ELOOP);
    const QString round = QStringLiteral("папка %1 — ссылка, которая ведёт по кругу").arg(folder);
    EXPECT_EQ(NoteFileProblem::readCause(store.readError(), *store.unreadableFile()), round);
    EXPECT_EQ(store.put(QUuid::createUuid(), QStringLiteral("new"), 2),
              NoteStorage::Outcome::failed);
    EXPECT_TRUE(
        NoteFileProblem::writeCause(store.writeFailure(), store.readError()).contains(round));
}

// A notes file too large to read, or a folder in its place, is named as such, with the size that
// is read, in both languages; neither is called damaged.
TEST(NoteFileCause, AFileTooLargeOrAFolderIsNamedForWhatItIs) {
    const struct {
        int readError;
        const char* key;
        QString russian;
        QString english;
    } cases[] = {
        {EFBIG, "notes.problem.tooLarge",
         QStringLiteral("файл больше 64 МиБ, а больших файлов заметки не читаются"),
         QStringLiteral("the file is larger than 64 MiB, and no larger notes file is read")},
        {EISDIR, "notes.problem.folder", QStringLiteral("на месте файла лежит папка"),
         QStringLiteral("a folder stands in the file's place")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(NoteFileProblem::readCause(c.readError, QStringLiteral("/x/notes.json")),
                  c.russian);
        QString english = L10n::englishText(QString::fromLatin1(c.key)).value_or(QString());
        if (english.contains(QStringLiteral("%1"))) {
            english = english.arg(64);
        }
        EXPECT_EQ(english, c.english);
        EXPECT_TRUE(NoteFileProblem::writeCause({0, FileProblem::Subject::folder, {}}, c.readError)
                        .contains(c.russian));
    }
}
