// A name in a private folder the program holds is used only as the user's own entry of the kind
// expected; anything else there is cleared without being followed, and a name made anew since it
// was looked at is left alone.
#include "NotchCore/Support/OwnEntry.h"

#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillmere;

namespace {

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

bool write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

class OwnEntryTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(elsewhere.isValid());
        held = HeldFolder::open(AT_FDCWD, native(dir.path()).constData(), false);
        ASSERT_TRUE(held);
    }

    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    HeldFolder held;
};

} // namespace

TEST_F(OwnEntryTest, AFileIsOpenedOnlyAsTheUsersOwnAndAnythingElseIsClearedUnfollowed) {
    const QString target = elsewhere.filePath(QStringLiteral("target"));
    const struct {
        const char* name;
        std::function<void(const QString& at)> plant;
        bool kept; // the user's own file: opened as it is, nothing cleared
    } cases[] = {
        {"nothing", [](const QString&) {}, true},
        {"the user's own file", [](const QString& at) { ASSERT_TRUE(write(at, "mine")); }, true},
        {"a link to a file elsewhere",
         [&](const QString& at) {
             ASSERT_TRUE(write(target, "elsewhere"));
             ASSERT_TRUE(QFile::link(target, at));
         },
         false},
        {"the user's file with a second name elsewhere",
         [&](const QString& at) {
             ASSERT_TRUE(write(target, "shared"));
             ASSERT_EQ(::link(native(target).constData(), native(at).constData()), 0);
         },
         false},
        {"the user's file others may write",
         [](const QString& at) {
             ASSERT_TRUE(write(at, "open"));
             ASSERT_EQ(::chmod(native(at).constData(), 0666), 0);
         },
         false},
        {"a pipe", [](const QString& at) { ASSERT_EQ(::mkfifo(native(at).constData(), 0600), 0); },
         false},
        {"a folder with a file in it",
         [](const QString& at) {
             ASSERT_TRUE(QDir().mkpath(at));
             ASSERT_TRUE(write(at + QStringLiteral("/inside"), "inside"));
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString at = path("lock");
        c.plant(at);
        struct stat before {};
        const bool there = ::lstat(native(at).constData(), &before) == 0;

        QList<OwnEntry::Cleared> cleared;
        const int descriptor = OwnEntry::openFile(held, "lock", O_RDWR, &cleared);
        ASSERT_GE(descriptor, 0) << std::strerror(errno);
        struct stat opened {};
        ASSERT_EQ(::fstat(descriptor, &opened), 0);
        ::close(descriptor);
        struct stat named {};
        ASSERT_EQ(::lstat(native(at).constData(), &named), 0);
        EXPECT_TRUE(S_ISREG(named.st_mode));
        EXPECT_EQ(named.st_ino, opened.st_ino) << "the file opened is the one at the name";
        EXPECT_EQ(named.st_nlink, 1u);
        EXPECT_EQ(named.st_mode & (S_IWGRP | S_IWOTH), 0u);
        if (c.kept) {
            EXPECT_TRUE(cleared.isEmpty());
            EXPECT_TRUE(!there || named.st_ino == before.st_ino);
        } else {
            EXPECT_EQ(cleared.size(), 1);
            EXPECT_EQ(contentsOf(at), QByteArray()) << "a new file, nothing of what was there";
        }
        // What a link or a second name led to is left as it was; a folder is set aside whole.
        if (QFile::exists(target)) {
            EXPECT_NE(contentsOf(target), QByteArray());
            QFile::remove(target);
        }
        const QStringList aside = QDir(dir.path()).entryList({"lock-aside-*"}, QDir::Dirs);
        EXPECT_EQ(aside.size(), S_ISDIR(before.st_mode) ? 1 : 0);
        if (!cleared.isEmpty()) {
            // Where a folder went is told; what was removed has no such name.
            EXPECT_EQ(QString::fromLatin1(cleared.first().aside), aside.value(0));
        }
        for (const QString& one : aside) {
            EXPECT_EQ(contentsOf(dir.filePath(one) + QStringLiteral("/inside")), "inside");
            QDir(dir.filePath(one)).removeRecursively();
        }
        QFile::remove(at);
    }
}

// Two starts may both have looked at a leftover: the second to clear it finds the name made anew
// by the first, which it leaves alone, even where the new file is given the number the leftover
// had (what is looked at is held until it is let go, so its number is not given away).
TEST_F(OwnEntryTest, AClearLeavesANameMadeAnewSinceItWasLookedAt) {
    const QString at = path("lock");
    ASSERT_TRUE(QFile::link(QStringLiteral("/nowhere"), at));
    const std::optional<OwnEntry> seen = OwnEntry::look(held, "lock");
    ASSERT_TRUE(seen.has_value());
    EXPECT_FALSE(seen->isOwn(OwnEntry::Kind::file));

    ASSERT_TRUE(QFile::remove(at));
    ASSERT_TRUE(write(at, "made anew"));
    EXPECT_TRUE(seen->clear(held, "lock"));
    EXPECT_EQ(contentsOf(at), QByteArray("made anew"));

    const std::optional<OwnEntry> now = OwnEntry::look(held, "lock");
    ASSERT_TRUE(now.has_value());
    EXPECT_TRUE(now->isOwn(OwnEntry::Kind::file));
    EXPECT_TRUE(now->clear(held, "lock"));
    EXPECT_FALSE(QFile::exists(at));
}

// The log names another user as people know them, by login name, not by number.
TEST_F(OwnEntryTest, AnotherUsersEntryIsNamedByLoginName) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can stand in for another user";
    }
    constexpr uid_t nobody = 65534;
    const QString at = path("lock");
    ASSERT_TRUE(write(at, "hers"));
    ASSERT_EQ(::lchown(native(at).constData(), nobody, nobody), 0);
    const std::optional<OwnEntry> seen = OwnEntry::look(held, "lock");
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->describe(), QStringLiteral("файл пользователя nobody"));
}
