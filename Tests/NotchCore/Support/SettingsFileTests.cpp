// The settings file is the user's too: a start that changes nothing leaves it as it is, and a
// write that cannot be made names what stands in the way, the file or its folder.
#include "NoFileOverride.h"
#include "NotchCore/Support/FileProblem.h"
#include "NotchCore/Support/SettingsDefaultsStore.h"
#include "QtPrinters.h"
#include "ReadOnlyPlaces.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace quillmere;

namespace {

struct stat settingsStat(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    return info;
}

QByteArray settingsText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What a start does with the settings: every value read and set again, as the program's own
// types (a flag as a bool where the file holds "true").
void startOnce(const QString& path) {
    SettingsDefaultsStore store(path);
    store.setValue(QStringLiteral("module.player"), true);
    store.setValue(QStringLiteral("standby.delay"), 180);
    store.setValue(QStringLiteral("app.language"), QStringLiteral("en"));
    store.setValue(QStringLiteral("app.languages"), QStringList{QStringLiteral("en")});
    store.setValue(QStringLiteral("tabs"), QStringList{QStringLiteral("a"), QStringLiteral("b")});
    store.sync();
}

} // namespace

// chmod 0640 and a user attribute on the file: a start that sets every value as it was writes
// nothing, so the file is the same file, with its rights; the first real change keeps them too.
TEST(SettingsFile, AStartThatChangesNothingWritesNothing) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Quillmere/Quillmere.ini"));
    startOnce(path);
    const QByteArray native = QFile::encodeName(path);
    ASSERT_EQ(::chmod(native.constData(), 0640), 0);
    const bool tagged = ::setxattr(native.constData(), "user.tag", "mine", 4, 0) == 0;
    const struct stat before = settingsStat(path);
    const QByteArray text = settingsText(path);

    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        startOnce(path);
        const struct stat after = settingsStat(path);
        EXPECT_EQ(after.st_ino, before.st_ino) << "not written again";
        EXPECT_EQ(after.st_mode & 07777, 0640u);
        EXPECT_EQ(settingsText(path), text);
    }

    {
        SettingsDefaultsStore store(path);
        store.setValue(QStringLiteral("module.player"), false);
        store.sync();
        EXPECT_FALSE(store.writeStatus().failed());
    }
    const struct stat changed = settingsStat(path);
    EXPECT_NE(changed.st_ino, before.st_ino) << "a real change is written";
    EXPECT_EQ(changed.st_mode & 07777, 0640u) << "and keeps the file's rights";
    if (tagged) {
        char value[8] = {};
        EXPECT_EQ(::getxattr(native.constData(), "user.tag", value, sizeof value), 4);
    }
}

// A read-only Quillmere.ini in a folder the user may write to is the file's fault, and the cause
// says so; a folder the user may not write to is the folder's.
TEST(SettingsFile, ANoPermissionCauseNamesTheFileOrTheFolderAsItIs) {
    for (const test::ReadOnlyPlace& c : test::readOnlyPlaces) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("Quillmere"));
        const QString path = folder + QStringLiteral("/Quillmere.ini");
        startOnce(path);
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.file), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.folder), 0);
        const QByteArray text = settingsText(path);
        std::optional<FileProblem::Failure> failure;
        {
            const test::NoFileOverride asOwner;
            if (!asOwner.usable()) {
                GTEST_SKIP() << "running as root without the right to give up writing past file "
                                "modes, so a read-only file would be written";
            }
            SettingsDefaultsStore store(path);
            store.setValue(QStringLiteral("module.player"), false);
            store.sync();
            ASSERT_TRUE(store.writeStatus().failed());
            failure = store.writeStatus().failure();
        }
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        EXPECT_EQ(failure->errorNumber, EACCES);
        EXPECT_EQ(failure->subject, c.subject);
        EXPECT_EQ(FileProblem::reason(*failure).toStdString(), c.cause);
        EXPECT_EQ(settingsText(path), text) << "left as it was";
    }
}

// The settings folder is a link to a folder that is gone: the banner's cause names the link.
TEST(SettingsFile, AFolderLinkToNothingIsNamedPlainly) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Quillmere"));
    const QString gone = dir.filePath(QStringLiteral("dotfiles/config/Quillmere"));
    ASSERT_TRUE(QFile::link(gone, folder));
    SettingsDefaultsStore store(folder + QStringLiteral("/Quillmere.ini"));
    store.setValue(QStringLiteral("module.player"), false);
    store.sync();
    ASSERT_TRUE(store.writeStatus().failed());
    EXPECT_EQ(FileProblem::reason(store.writeStatus().failure()),
              QStringLiteral("папка %1 — ссылка на %2, которой нет").arg(folder, gone));
}

// Settings are read as they are written: another user's file in the user's folder, or one reached
// through another user's link, is not taken for the user's settings.
TEST(SettingsFile, AnotherUsersSettingsAreNotRead) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a file or a link to another user";
    }
    constexpr uid_t herUid = 4812;
    QTemporaryDir dir;
    const QString kept = dir.filePath(QStringLiteral("kept"));
    const QString shared = dir.filePath(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(kept));
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QString plain = kept + QStringLiteral("/Theirs.ini");
    const QString mine = kept + QStringLiteral("/Mine.ini");
    for (const QString& path : {plain, mine}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_GT(file.write("[General]\napp.language=en\n"), 0);
    }
    ASSERT_EQ(::chown(QFile::encodeName(plain).constData(), herUid, herUid), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(plain).constData(), 0666), 0);
    const QByteArray link = QFile::encodeName(shared + QStringLiteral("/ln"));
    ASSERT_EQ(::symlink(QFile::encodeName(kept).constData(), link.constData()), 0);
    ASSERT_EQ(::lchown(link.constData(), herUid, herUid), 0);

    EXPECT_FALSE(SettingsDefaultsStore(plain).contains(QStringLiteral("app.language")));
    EXPECT_FALSE(SettingsDefaultsStore(shared + QStringLiteral("/ln/Mine.ini"))
                     .contains(QStringLiteral("app.language")));
    EXPECT_EQ(SettingsDefaultsStore(mine).value(QStringLiteral("app.language")),
              QVariant(QStringLiteral("en")))
        << "the user's own file is read";
}

// A file that begins with a byte order mark (as some editors write it) keeps it through a start
// that changes nothing and through a change; one without gets none.
TEST(SettingsFile, AByteOrderMarkAtTheStartStays) {
    const QByteArray mark("\xEF\xBB\xBF");
    for (const bool marked : {true, false}) {
        SCOPED_TRACE(marked);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Quillmere.ini"));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write((marked ? mark : QByteArray()) + "[General]\napp.language=en\n");
        }
        startOnce(path);
        EXPECT_EQ(settingsText(path).startsWith(mark), marked);
        {
            SettingsDefaultsStore store(path);
            EXPECT_EQ(store.stringValue(QStringLiteral("app.language")),
                      std::optional<QString>(QStringLiteral("en")));
            store.setValue(QStringLiteral("module.player"), false);
            store.sync();
            EXPECT_FALSE(store.writeStatus().failed());
        }
        const QByteArray text = settingsText(path);
        EXPECT_EQ(text.startsWith(mark), marked) << text.left(16).toHex().toStdString();
        EXPECT_EQ(text.count(mark), marked ? 1 : 0);
        EXPECT_TRUE(text.contains("module.player=false"));
    }
}

// The user's editor (or a sync tool) changes the settings file while the program runs: the
// program's next write joins that change key by key instead of writing its own values over it;
// a key both changed keeps the program's. A version another program had put in place that a
// write replaced and a crash kept from being joined is joined at the next start.
TEST(SettingsFile, AnotherProgramsChangeOfTheFileStaysThroughTheNextWrite) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Quillmere/Quillmere.ini"));
    {
        SettingsDefaultsStore store(path);
        for (const char* key : {"a", "b", "d"}) {
            store.setValue(QString::fromLatin1(key), QStringLiteral("1"));
        }
        store.sync();
        QFile edited(path + QStringLiteral(".edit"));
        ASSERT_TRUE(edited.open(QIODevice::WriteOnly));
        edited.write("[General]\na=1\nb=2\nc=3\nd=theirs\n");
        edited.close();
        ASSERT_TRUE(::rename(QFile::encodeName(edited.fileName()).constData(),
                             QFile::encodeName(path).constData()) == 0);

        store.setValue(QStringLiteral("a"), QStringLiteral("2"));
        store.setValue(QStringLiteral("d"), QStringLiteral("ours"));
        store.sync();
        EXPECT_EQ(settingsText(path), "[General]\na=2\nb=2\nc=3\nd=ours\n");
        EXPECT_EQ(store.value(QStringLiteral("c")).toString(), QStringLiteral("3"));
    }

    const QString kept =
        dir.filePath(QStringLiteral("Quillmere/.Quillmere.ini.quillmere-whole-0-0-0-AbCdEf"));
    QFile version(kept);
    ASSERT_TRUE(version.open(QIODevice::WriteOnly));
    version.write("[General]\na=9\ne=5\n");
    version.close();
    SettingsDefaultsStore store(path);
    EXPECT_EQ(store.value(QStringLiteral("e")).toString(), QStringLiteral("5"));
    EXPECT_EQ(store.value(QStringLiteral("a")).toString(), QStringLiteral("2"));
    store.setValue(QStringLiteral("b"), QStringLiteral("3"));
    store.sync();
    EXPECT_EQ(settingsText(path), "[General]\na=2\nb=3\nc=3\nd=ours\ne=5\n");
    EXPECT_FALSE(QFile::exists(kept)) << "gone once the file holds what it held";
}
