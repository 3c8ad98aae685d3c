// Whoever may rename a name in a folder may swap everything below it. The folders on the way to
// the user's files, from the home down and where a link of the user's leads, must be the user's
// or root's and closed to others (a sticky folder, or the user's private group, aside); a usual
// home is not refused. And a path read from the file system goes back to it byte for byte.
#include "NotchCore/Support/AppFolders.h"
#include "NotchCore/Support/FileAside.h"
#include "NotchCore/Support/FileProblem.h"
#include "NotchCore/Support/FolderProblem.h"
#include "NotchCore/Support/SafeFileWriter.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>

#include <dirent.h>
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

bool fileWith(const QByteArray& path, const QByteArray& data) {
    FILE* stream = ::fopen(path.constData(), "wb");
    if (!stream) {
        return false;
    }
    const bool whole =
        ::fwrite(data.constData(), 1, size_t(data.size()), stream) == size_t(data.size());
    return ::fclose(stream) == 0 && whole;
}

QByteArray contentsOf(const QByteArray& path) {
    FILE* stream = ::fopen(path.constData(), "rb");
    if (!stream) {
        return {};
    }
    QByteArray data;
    char buffer[4096];
    for (size_t got; (got = ::fread(buffer, 1, sizeof buffer, stream)) > 0;) {
        data.append(buffer, qsizetype(got));
    }
    ::fclose(stream);
    return data;
}

// The names in a folder as the file system has them, sorted.
QList<QByteArray> namesIn(const QByteArray& folder) {
    QList<QByteArray> names;
    if (DIR* listing = ::opendir(folder.constData())) {
        while (const dirent* entry = ::readdir(listing)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..") {
                names.append(name);
            }
        }
        ::closedir(listing);
    }
    std::sort(names.begin(), names.end());
    return names;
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
        {"outside the home, through another user's link in a sticky shared folder",
         true,
         [](const QString& top) {
             const QByteArray link = QFile::encodeName(top + QStringLiteral("/shared/ln"));
             return folderAs(top + QStringLiteral("/shared"), 01777) &&
                    folderAs(top + QStringLiteral("/other"), 0755) &&
                    QFile::link(top + QStringLiteral("/other"), QFile::decodeName(link)) &&
                    ::lchown(link.constData(), stranger, gid_t(-1)) == 0;
         },
         QStringLiteral("shared/ln/data/Quillmere"),
         QStringLiteral("папка %1 — ссылка другого пользователя"),
         {QStringLiteral("shared/ln")}},
        {"outside the home, through the user's own link in a folder others may write in",
         false,
         [](const QString& top) {
             return folderAs(top + QStringLiteral("/open"), 0777) &&
                    folderAs(top + QStringLiteral("/other"), 0755) &&
                    QFile::link(top + QStringLiteral("/other"), top + QStringLiteral("/open/ln"));
         },
         QStringLiteral("open/ln/data/Quillmere"),
         QStringLiteral("в папку %1 могут писать другие пользователи"),
         {QStringLiteral("open")}},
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

// A linked file is the user's only in a folder the user may trust: in another user's folder,
// or in one that others may write in, it is neither read nor written (nor its temporary made
// there), whether it is there yet or not, and the cause names the folder.
TEST(FoldersOnTheWay, ALinkedFileInAFolderTheUserMayNotTrustIsNeitherReadNorWritten) {
    const struct {
        const char* name;
        bool needsRoot;
        uid_t owner;
        QString cause;
    } rows[] = {
        {"another user's folder", true, stranger,
         QStringLiteral("файл %1 — ссылка на %2 в папке %3 другого пользователя")},
        {"a folder others may write in", false, ::geteuid(),
         QStringLiteral("файл %1 — ссылка на %2, а в папку %3 могут писать другие пользователи")},
    };
    for (const auto& row : rows) {
        for (const bool present : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (present ? ", the file there" : ", no file yet"));
            if (row.needsRoot && ::geteuid() != 0) {
                std::cout << "[  SKIPPED ] " << row.name << ": another user's folder needs root\n";
                continue;
            }
            QTemporaryDir top;
            ASSERT_TRUE(top.isValid());
            const QString own = top.filePath(QStringLiteral("Quillmere"));
            const QString elsewhere = top.filePath(QStringLiteral("elsewhere"));
            const QString named = own + QStringLiteral("/notes.json");
            const QString target = elsewhere + QStringLiteral("/notes.json");
            ASSERT_TRUE(folderAs(own, 0700));
            ASSERT_TRUE(QDir().mkpath(elsewhere));
            if (present) {
                ASSERT_TRUE(fileWith(QFile::encodeName(target), "[1]"));
            }
            ASSERT_TRUE(folderAs(elsewhere, 0777, row.owner));
            ASSERT_TRUE(QFile::link(target, named));
            const QStringList before = everythingIn(elsewhere);

            const FileAside::Contents read = FileAside::read(named, 1024);
            EXPECT_EQ(read.found, FileAside::Found::unopenable);
            EXPECT_EQ(read.errorNumber, EPERM);
            const SafeFileWriter::Result written = SafeFileWriter::write(named, "[2]");
            EXPECT_FALSE(written.ok);
            EXPECT_EQ(written.errorNumber, EPERM);
            EXPECT_EQ(written.subject, FileProblem::Subject::file);
            EXPECT_EQ(FileProblem::reason({written.errorNumber, written.subject, named}),
                      row.cause.arg(named, target, elsewhere));
            EXPECT_EQ(everythingIn(elsewhere), before) << "nothing made, replaced or removed";
            EXPECT_EQ(contentsOf(QFile::encodeName(target)), present ? "[1]" : "");
            EXPECT_TRUE(QFileInfo(named).isSymLink()) << "the link stays";
        }
    }
}

// A plain file of another user's in the user's folder (left by a program run as root, say) is
// not the user's: it is neither read as theirs nor replaced by a file of theirs with its rights.
TEST(FoldersOnTheWay, AnotherUsersPlainFileIsRefusedWithItsCauseAndKept) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a file to another user";
    }
    QTemporaryDir top;
    ASSERT_TRUE(top.isValid());
    const QString named = top.filePath(QStringLiteral("Quillmere.ini"));
    const QByteArray native = QFile::encodeName(named);
    ASSERT_TRUE(fileWith(native, "[General]\n"));
    ASSERT_EQ(::chown(native.constData(), stranger, stranger), 0);
    ASSERT_EQ(::chmod(native.constData(), 0666), 0);

    const FileAside::Contents read = FileAside::read(named, 1024);
    EXPECT_EQ(read.found, FileAside::Found::unopenable);
    EXPECT_EQ(read.errorNumber, EPERM);
    const SafeFileWriter::Result written = SafeFileWriter::write(named, "[General]\nx=1\n");
    EXPECT_FALSE(written.ok);
    EXPECT_EQ(written.errorNumber, EPERM);
    EXPECT_EQ(FileProblem::reason({written.errorNumber, written.subject, named}),
              QStringLiteral("файл %1 принадлежит другому пользователю").arg(named));
    struct stat info {};
    ASSERT_EQ(::stat(native.constData(), &info), 0);
    EXPECT_EQ(info.st_uid, stranger) << "not replaced";
    EXPECT_EQ(contentsOf(native), "[General]\n");
    EXPECT_EQ(namesIn(QFile::encodeName(top.path())), QList<QByteArray>{"Quillmere.ini"});
}

// A link may name a file whose name is not text (an old disk's names, in another encoding):
// the file is read, written and set aside under its own bytes, and no look-alike name appears.
TEST(FoldersOnTheWay, ALinkToANameThatIsNotTextIsFollowedByteForByte) {
    QTemporaryDir top;
    ASSERT_TRUE(top.isValid());
    const QByteArray kept = QFile::encodeName(top.filePath(QStringLiteral("kept")));
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(kept)));
    const QByteArray target = kept + "/notes-\xe9t\xe9.json"; // Latin-1, not UTF-8
    const QString named = top.filePath(QStringLiteral("notes.json"));
    ASSERT_TRUE(fileWith(target, "[1]"));
    ASSERT_EQ(::symlink(target.constData(), QFile::encodeName(named).constData()), 0);

    const FileAside::Contents read = FileAside::read(named, 1024);
    ASSERT_EQ(read.found, FileAside::Found::read);
    EXPECT_EQ(read.data, "[1]");
    EXPECT_EQ(FileAside::follow(named).native, target);

    const SafeFileWriter::Result written = SafeFileWriter::write(named, "[1,2]");
    ASSERT_TRUE(written.ok) << written.error.toStdString();
    EXPECT_EQ(contentsOf(target), "[1,2]");
    EXPECT_EQ(namesIn(kept), QList<QByteArray>{"notes-\xe9t\xe9.json"}) << "no look-alike file";
    EXPECT_TRUE(FileAside::isStill(named, FileAside::stampOf(named)));
    EXPECT_NE(FileAside::stampOf(named), FileAside::Stamp{}) << "the file is found";

    QString error;
    const std::optional<QString> aside = FileAside::setAside(named, {}, &error);
    ASSERT_TRUE(aside) << error.toStdString();
    const QList<QByteArray> names = namesIn(kept);
    ASSERT_EQ(names.size(), 1);
    EXPECT_TRUE(names.front().startsWith("notes-\xe9t\xe9-damaged-")) << names.front().data();
    EXPECT_EQ(contentsOf(kept + '/' + names.front()), "[1,2]");
    // Qt cannot name these to remove them with the folder.
    for (const QByteArray& name : namesIn(kept)) {
        ::unlink((kept + '/' + name).constData());
    }
}
