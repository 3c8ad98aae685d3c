// Whoever may rename a name in a folder may swap everything below it. The folders on the way to
// the user's files, from the home down and where a link of the user's leads, must be the user's
// or root's and closed to others (a sticky folder, or the user's private group, aside); a usual
// home is not refused.
#include "NotchCore/Support/AppFolders.h"
#include "NotchCore/Support/FolderProblem.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>

#include <sys/stat.h>
#include <unistd.h>

using namespace quillmere;

namespace {

constexpr uid_t stranger = 4242;

// HOME names `home` while the scope lasts.
class HomeScope {
public:
    explicit HomeScope(const QString& home) : saved_(qgetenv("HOME")) {
        qputenv("HOME", QFile::encodeName(home));
    }
    ~HomeScope() { qputenv("HOME", saved_); }
    HomeScope(const HomeScope&) = delete;
    HomeScope& operator=(const HomeScope&) = delete;

private:
    QByteArray saved_;
};

bool folderAs(const QString& path, mode_t mode, uid_t owner = ::geteuid()) {
    const QByteArray native = QFile::encodeName(path);
    return QDir().mkpath(path) && ::chmod(native.constData(), mode) == 0 &&
           ::lchown(native.constData(), owner, gid_t(-1)) == 0;
}

// Everything below a folder, hidden entries too.
QStringList everythingIn(const QString& folder) {
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        found << it.next();
    }
    found.sort();
    return found;
}

} // namespace

// The data folder is made from the home down: a folder on the way that is another user's, or
// that others may write in, gets nothing made in it and is named as the cause; the usual homes
// (a home that is a link, sticky shared folders, the user's private group) are not refused.
TEST(FoldersOnTheWay, EachFolderFromTheHomeDownIsCheckedBeforeAnythingIsMadeInIt) {
    const bool root = ::geteuid() == 0;
    struct Row {
        const char* name;
        bool needsRoot;
        // Lays out the folders under `top`; the home is `top`/home unless it returns another.
        std::function<bool(const QString& top)> arrange;
        QString wanted; // below `top`
        // The cause, its arguments below `top`; empty when the folder is made.
        QString cause;
        QStringList causeArguments;
    };
    const Row rows[] = {
        {"a usual home",
         false,
         [](const QString&) { return true; },
         QStringLiteral("home/.local/share/Quillmere"),
         {},
         {}},
        {"a home that is a link to a home elsewhere",
         false,
         [](const QString& top) {
             return folderAs(top + QStringLiteral("/disk/home"), 0700) &&
                    QDir(top).rmdir(QStringLiteral("home")) &&
                    QFile::link(top + QStringLiteral("/disk/home"), top + QStringLiteral("/home"));
         },
         QStringLiteral("home/.local/share/Quillmere"),
         {},
         {}},
        {"a sticky folder others may write in",
         false,
         [](const QString& top) { return folderAs(top + QStringLiteral("/home/.local"), 01777); },
         QStringLiteral("home/.local/share/Quillmere"),
         {},
         {}},
        {"a folder the user's private group may write in",
         true,
         [](const QString& top) { return folderAs(top + QStringLiteral("/home/.local"), 0775); },
         QStringLiteral("home/.local/share/Quillmere"),
         {},
         {}},
        {"a folder others may write in",
         false,
         [](const QString& top) { return folderAs(top + QStringLiteral("/home/.local"), 0777); },
         QStringLiteral("home/.local/share/Quillmere"),
         QStringLiteral("в папку %1 могут писать другие пользователи"),
         {QStringLiteral("home/.local")}},
        {"a folder of another user's on the way",
         true,
         [](const QString& top) {
             return folderAs(top + QStringLiteral("/home/.local"), 0755, stranger);
         },
         QStringLiteral("home/.local/share/Quillmere"),
         QStringLiteral("папка %1 принадлежит другому пользователю"),
         {QStringLiteral("home/.local")}},
        {"a parent that is a link into another user's folder",
         true,
         [](const QString& top) {
             return folderAs(top + QStringLiteral("/other/share"), 0755) &&
                    folderAs(top + QStringLiteral("/other"), 0777, stranger) &&
                    QDir().mkpath(top + QStringLiteral("/home/.local")) &&
                    QFile::link(top + QStringLiteral("/other/share"),
                                top + QStringLiteral("/home/.local/share"));
         },
         QStringLiteral("home/.local/share/Quillmere"),
         QStringLiteral("папка %1 — ссылка на %2 в папке %3 другого пользователя"),
         {QStringLiteral("home/.local/share"), QStringLiteral("other/share"),
          QStringLiteral("other")}},
        {"a parent that is a link into a folder others may write in",
         false,
         [](const QString& top) {
             return folderAs(top + QStringLiteral("/open/share"), 0755) &&
                    folderAs(top + QStringLiteral("/open"), 0777) &&
                    QDir().mkpath(top + QStringLiteral("/home/.local")) &&
                    QFile::link(top + QStringLiteral("/open/share"),
                                top + QStringLiteral("/home/.local/share"));
         },
         QStringLiteral("home/.local/share/Quillmere"),
         QStringLiteral("папка %1 — ссылка на %2, а в папку %3 могут писать другие "
                        "пользователи"),
         {QStringLiteral("home/.local/share"), QStringLiteral("open/share"),
          QStringLiteral("open")}},
        {"outside the home, below another user's folder",
         true,
         [](const QString& top) {
             return folderAs(top + QStringLiteral("/other"), 0777, stranger);
         },
         QStringLiteral("other/data/Quillmere"),
         QStringLiteral("папка %1 принадлежит другому пользователю"),
         {QStringLiteral("other")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.needsRoot && !root) {
            std::cout << "[  SKIPPED ] " << row.name << ": another user's folder needs root\n";
            continue;
        }
        QTemporaryDir top;
        ASSERT_TRUE(top.isValid());
        ASSERT_TRUE(folderAs(top.filePath(QStringLiteral("home")), 0700));
        ASSERT_TRUE(row.arrange(top.path()));
        const HomeScope home(top.filePath(QStringLiteral("home")));
        const QString wanted = top.filePath(row.wanted);
        const QStringList before = everythingIn(top.filePath(QStringLiteral("other")));

        errno = 0;
        const bool made = AppFolders::ensurePrivateFolder(wanted);
        const int error = errno;

        if (row.cause.isEmpty()) {
            EXPECT_TRUE(made) << std::strerror(error);
            EXPECT_TRUE(QFileInfo(wanted).isDir());
            continue;
        }
        EXPECT_FALSE(made);
        EXPECT_EQ(error, EPERM) << std::strerror(error);
        EXPECT_FALSE(QFileInfo::exists(wanted)) << "nothing is made there";
        EXPECT_EQ(everythingIn(top.filePath(QStringLiteral("other"))), before);
        QString cause = row.cause;
        for (const QString& argument : row.causeArguments) {
            cause = cause.arg(top.filePath(argument));
        }
        EXPECT_EQ(FolderProblem::reason(wanted, error), cause);
    }
}
