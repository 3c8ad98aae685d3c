// The way to a file of the user's is walked as the kernel resolves it, one name at a time: a link
// in the middle of the path, and the folder it lies in, count as much as the folders do, and
// where a link leads is walked the same way. Every reader, writer and remover goes this one way,
// and a refusal names the file and the cause.
#include "FakeAccounts.h"
#include "NotchCore/PlannerKit/TaskCheckOff.h"
#include "NotchCore/Support/AppFolders.h"
#include "NotchCore/Support/FileAside.h"
#include "NotchCore/Support/FileProblem.h"
#include "NotchCore/Support/FolderTrust.h"
#include "NotchCore/Support/SafeFileWriter.h"
#include "NotchCore/System/AutostartLoginItem.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iostream>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace quillmere;

namespace {

constexpr uid_t wayStranger = 4812;

// HOME names `home` while the scope lasts.
class WayHome {
public:
    explicit WayHome(const QString& home) : saved_(qgetenv("HOME")) {
        qputenv("HOME", QFile::encodeName(home));
    }
    ~WayHome() { qputenv("HOME", saved_); }
    WayHome(const WayHome&) = delete;
    WayHome& operator=(const WayHome&) = delete;

private:
    QByteArray saved_;
};

bool wayFolder(const QString& path, mode_t mode, uid_t owner = ::geteuid()) {
    const QByteArray native = QFile::encodeName(path);
    return QDir().mkpath(path) && ::chmod(native.constData(), mode) == 0 &&
           ::lchown(native.constData(), owner, gid_t(-1)) == 0;
}

bool wayLink(const QString& target, const QString& at, uid_t owner = ::geteuid()) {
    const QByteArray native = QFile::encodeName(at);
    return ::symlink(QFile::encodeName(target).constData(), native.constData()) == 0 &&
           ::lchown(native.constData(), owner, gid_t(-1)) == 0;
}

bool wayWrite(const QString& path, const QByteArray& data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

QByteArray wayRead(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Everything below a folder, hidden entries too, with what each file holds.
QStringList wayContents(const QString& folder) {
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        found << path + u'=' + QString::fromUtf8(wayRead(path));
    }
    found.sort();
    return found;
}

// A cause with its paths below `top`; one in the home ("home/...") reads as "~/...", as shown.
QString wayCause(QString cause, const QString& top, const QStringList& arguments) {
    for (const QString& argument : arguments) {
        cause = cause.arg(argument.startsWith(QLatin1String("home/"))
                              ? QLatin1Char('~') + argument.mid(4)
                              : top + u'/' + argument);
    }
    return cause;
}

// Walks to `home/.local/share` below `top`: trusted, or refused at `home/.local` as a folder
// others may write.
void expectShareJudged(const QTemporaryDir& top, const test::FakeAccounts& accounts, bool trusted) {
    const FolderTrust::Finding finding = FolderTrust::walk(
        QFile::encodeName(top.filePath(QStringLiteral("home/.local/share"))), false, accounts);
    if (trusted) {
        EXPECT_FALSE(finding) << FolderTrust::describe(finding).toStdString();
        return;
    }
    EXPECT_EQ(finding.fault, FolderTrust::Fault::openFolder);
    EXPECT_EQ(finding.at, QFile::encodeName(top.filePath(QStringLiteral("home/.local"))));
}

} // namespace

// notes.json is a link of the user's whose target passes through a link in the middle: that
// link, and the folder it lies in, must be the user's (or root's) and closed to others. When
// another user points her link at the user's Documents, the notes there are neither read as
// the notes nor written over, and the cause names her link or her folder.
TEST(WholeWay, ALinkInTheMiddleOfThePathIsJudgedWithTheFolderItLiesIn) {
    struct Row {
        const char* name;
        bool needsRoot;
        std::function<bool(const QString& top)> arrange; // makes `middle`'s link, below `top`
        QString middle;                                  // the way to the file, below `top`
        QString cause;                                   // empty: read and written through
        QStringList causeArguments;                      // below `top`
    };
    const Row rows[] = {
        {"another user's link in a sticky shared folder",
         true,
         [](const QString& top) {
             return wayFolder(top + QStringLiteral("/shared"), 01777) &&
                    wayLink(top + QStringLiteral("/home/Documents"),
                            top + QStringLiteral("/shared/ln"), wayStranger);
         },
         QStringLiteral("shared/ln"),
         QStringLiteral("путь к файлу %1 идёт через ссылку %2 другого пользователя"),
         {QStringLiteral("home/data/notes.json"), QStringLiteral("shared/ln")}},
        {"another user's link in her open folder",
         true,
         [](const QString& top) {
             return wayFolder(top + QStringLiteral("/other/f"), 0777, wayStranger) &&
                    wayFolder(top + QStringLiteral("/other"), 0755, wayStranger) &&
                    wayLink(top + QStringLiteral("/home/Documents"),
                            top + QStringLiteral("/other/f/ln"), wayStranger);
         },
         QStringLiteral("other/f/ln"),
         QStringLiteral("файл %1 — ссылка на %2 в папке %3 другого пользователя"),
         {QStringLiteral("home/data/notes.json"), QStringLiteral("other/f/ln/notes.json"),
          QStringLiteral("other")}},
        {"the user's own link in a folder others may write in",
         false,
         [](const QString& top) {
             return wayFolder(top + QStringLiteral("/open"), 0777) &&
                    wayLink(top + QStringLiteral("/home/Documents"),
                            top + QStringLiteral("/open/ln"));
         },
         QStringLiteral("open/ln"),
         QStringLiteral("файл %1 — ссылка на %2, а в папку %3 могут писать другие пользователи"),
         {QStringLiteral("home/data/notes.json"), QStringLiteral("open/ln/notes.json"),
          QStringLiteral("open")}},
        {"the user's own link in the user's folder",
         false,
         [](const QString& top) {
             return wayFolder(top + QStringLiteral("/home/links"), 0700) &&
                    wayLink(top + QStringLiteral("/home/Documents"),
                            top + QStringLiteral("/home/links/ln"));
         },
         QStringLiteral("home/links/ln"),
         {},
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.needsRoot && ::geteuid() != 0) {
            std::cout << "[  SKIPPED ] " << row.name << ": another user's link needs root\n";
            continue;
        }
        QTemporaryDir top;
        ASSERT_TRUE(top.isValid());
        const QString documents = top.filePath(QStringLiteral("home/Documents"));
        ASSERT_TRUE(wayFolder(top.filePath(QStringLiteral("home")), 0700));
        ASSERT_TRUE(wayFolder(documents, 0700));
        ASSERT_TRUE(wayFolder(top.filePath(QStringLiteral("home/data")), 0700));
        ASSERT_TRUE(wayWrite(documents + QStringLiteral("/notes.json"), "[\"mine\"]"));
        ASSERT_TRUE(row.arrange(top.path()));
        const WayHome home(top.filePath(QStringLiteral("home")));
        const QString named = top.filePath(QStringLiteral("home/data/notes.json"));
        ASSERT_TRUE(wayLink(top.filePath(row.middle + QStringLiteral("/notes.json")), named));
        const QStringList before = wayContents(documents);

        const FileAside::Contents read = FileAside::read(named, 1024);
        const SafeFileWriter::Result written = SafeFileWriter::write(named, "[\"theirs\"]");

        if (row.cause.isEmpty()) {
            EXPECT_EQ(read.found, FileAside::Found::read);
            EXPECT_EQ(read.data, "[\"mine\"]");
            EXPECT_TRUE(written.ok) << written.error.toStdString();
            EXPECT_EQ(wayRead(documents + QStringLiteral("/notes.json")), "[\"theirs\"]");
            continue;
        }
        EXPECT_EQ(read.found, FileAside::Found::unopenable);
        EXPECT_EQ(read.errorNumber, EPERM);
        EXPECT_FALSE(written.ok);
        EXPECT_EQ(written.errorNumber, EPERM);
        EXPECT_EQ(written.subject, FileProblem::Subject::file);
        EXPECT_TRUE(written.error.contains(named)) << written.error.toStdString();
        EXPECT_EQ(FileProblem::reason({written.errorNumber, written.subject, named}),
                  wayCause(row.cause, top.path(), row.causeArguments));
        EXPECT_EQ(wayContents(documents), before) << "nothing read, made or replaced there";
        EXPECT_TRUE(QFileInfo(named).isSymLink()) << "the link stays";
    }
}

// A folder group-writable by the user's own group is safe only while no one else is in that
// group: a user whose primary group it is counts, though the group's entry does not list her.
TEST(WholeWay, AGroupIsPrivateOnlyWhenNoOtherUserHasItAsMemberOrPrimaryGroup) {
    const uid_t self = ::geteuid();
    const gid_t group = ::getegid();
    const struct {
        const char* name;
        QList<test::FakeAccounts::Entry> others;
        QList<QByteArray> members;
        gid_t primaryGroup;
        bool trusted;
    } rows[] = {
        {"the user's primary group, the user alone", {}, {}, group, true},
        {"the user's primary group, also another user's primary group",
         {{wayStranger, "her", group}},
         {},
         group,
         false},
        {"the user's primary group, another member listed", {}, {"her"}, group, false},
        {"a group that is not the user's primary group", {}, {}, group + 1, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir top;
        ASSERT_TRUE(top.isValid());
        const QString local = top.filePath(QStringLiteral("home/.local"));
        ASSERT_TRUE(wayFolder(top.filePath(QStringLiteral("home")), 0700));
        ASSERT_TRUE(wayFolder(local, 0775));
        ASSERT_EQ(::chown(QFile::encodeName(local).constData(), uid_t(-1), group), 0);
        const WayHome home(top.filePath(QStringLiteral("home")));
        test::FakeAccounts accounts;
        accounts.users = {{self, "me", row.primaryGroup}};
        accounts.users += row.others;
        accounts.groups.insert(group, row.members);

        expectShareJudged(top, accounts, row.trusted);
    }
}

// Removing a file of the user's walks the same way as writing one: through another user's link,
// or where the name is another user's file, nothing is removed; the user's own link goes, and
// what it leads to stays. The autostart entry's removal, a model's folder and the leftovers of
// cut-off writes go the same way.
TEST(WholeWay, ARemovalWalksTheWayAndRemovesOnlyTheUsersNames) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a link or a file to another user";
    }
    QTemporaryDir top;
    ASSERT_TRUE(top.isValid());
    const QString kept = top.filePath(QStringLiteral("kept"));
    const QString shared = top.filePath(QStringLiteral("shared"));
    ASSERT_TRUE(wayFolder(kept, 0700));
    ASSERT_TRUE(wayFolder(shared, 01777));
    ASSERT_TRUE(wayWrite(kept + QStringLiteral("/quillmere.desktop"), "[Desktop Entry]\n"));
    ASSERT_TRUE(wayWrite(kept + QStringLiteral("/theirs.json"), "[]"));
    const QByteArray theirs = QFile::encodeName(kept + QStringLiteral("/theirs.json"));
    ASSERT_EQ(::chown(theirs.constData(), wayStranger, wayStranger), 0);
    ASSERT_TRUE(wayLink(kept, shared + QStringLiteral("/ln"), wayStranger));
    ASSERT_TRUE(wayLink(kept + QStringLiteral("/quillmere.desktop"),
                        kept + QStringLiteral("/mine.desktop")));

    const SafeFileWriter::Result throughTheirLink =
        SafeFileWriter::remove(shared + QStringLiteral("/ln/quillmere.desktop"));
    EXPECT_FALSE(throughTheirLink.ok);
    EXPECT_EQ(throughTheirLink.errorNumber, EPERM);
    EXPECT_TRUE(throughTheirLink.error.contains(shared + QStringLiteral("/ln")))
        << throughTheirLink.error.toStdString();
    AutostartLoginItem autostart(shared + QStringLiteral("/ln"), QStringLiteral("/usr/bin/true"));
    EXPECT_TRUE(autostart.unregisterItem().has_value()) << "the removal fails, and says so";
    EXPECT_TRUE(QFileInfo::exists(kept + QStringLiteral("/quillmere.desktop")));

    // Nor is anything else removed through her link: a model's folder, the writer's leftovers,
    // a check-off's leftovers.
    ASSERT_TRUE(wayFolder(kept + QStringLiteral("/model"), 0700));
    ASSERT_TRUE(wayWrite(kept + QStringLiteral("/.notes.json.quillmere-Ab12Cd"), "{"));
    ASSERT_TRUE(wayWrite(kept + QStringLiteral("/.t.ics.Ab12Cd"), "BEGIN"));
    errno = 0;
    EXPECT_FALSE(AppFolders::removeTree(shared + QStringLiteral("/ln/model")));
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(SafeFileWriter::removeLeftovers(shared + QStringLiteral("/ln/notes.json")), 0);
    TaskCheckOff::removeLeftovers({shared + QStringLiteral("/ln/.t.ics.Ab12Cd")});
    EXPECT_TRUE(QFileInfo(kept + QStringLiteral("/model")).isDir());
    EXPECT_TRUE(QFileInfo::exists(kept + QStringLiteral("/.notes.json.quillmere-Ab12Cd")));
    EXPECT_TRUE(QFileInfo::exists(kept + QStringLiteral("/.t.ics.Ab12Cd")));

    const SafeFileWriter::Result theirFile =
        SafeFileWriter::remove(kept + QStringLiteral("/theirs.json"));
    EXPECT_FALSE(theirFile.ok);
    EXPECT_EQ(theirFile.errorNumber, EPERM);
    EXPECT_EQ(theirFile.subject, FileProblem::Subject::file);
    EXPECT_TRUE(QFileInfo::exists(QFile::decodeName(theirs)));

    ASSERT_TRUE(wayLink(top.filePath(QStringLiteral("gone")), kept + QStringLiteral("/dangling")));
    const SafeFileWriter::Result nothingThere =
        SafeFileWriter::remove(kept + QStringLiteral("/dangling/notes.json"));
    EXPECT_TRUE(nothingThere.ok) << "a folder that is not there holds nothing to remove";

    const SafeFileWriter::Result ownLink =
        SafeFileWriter::remove(kept + QStringLiteral("/mine.desktop"));
    EXPECT_TRUE(ownLink.ok) << ownLink.error.toStdString();
    EXPECT_FALSE(QFileInfo(kept + QStringLiteral("/mine.desktop")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(kept + QStringLiteral("/quillmere.desktop")));
}

// A refusal says which file and why, in the log as in the banner: another user's plain file is
// named with its owner, and a link into a folder that is not there names that folder, or the
// other user's folder it would be in, and nothing is made.
TEST(WholeWay, ARefusalNamesTheFileAndTheCause) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a file or a folder to another user";
    }
    QTemporaryDir top;
    ASSERT_TRUE(top.isValid());
    const QString data = top.filePath(QStringLiteral("data"));
    const QString other = top.filePath(QStringLiteral("other"));
    const QString mine = top.filePath(QStringLiteral("mine"));
    ASSERT_TRUE(wayFolder(data, 0700));
    ASSERT_TRUE(wayFolder(other, 0755, wayStranger));
    ASSERT_TRUE(wayFolder(mine, 0700));

    const QString plain = data + QStringLiteral("/settings.ini");
    ASSERT_TRUE(wayWrite(plain, "[General]\n"));
    ASSERT_EQ(::chown(QFile::encodeName(plain).constData(), wayStranger, wayStranger), 0);
    const SafeFileWriter::Result plainWrite = SafeFileWriter::write(plain, "[General]\nx=1\n");
    EXPECT_FALSE(plainWrite.ok);
    EXPECT_EQ(plainWrite.error, QStringLiteral("не удалось записать %1: файл %1 принадлежит "
                                               "пользователю %2 (Operation not permitted)")
                                    .arg(plain)
                                    .arg(wayStranger));

    const struct {
        const char* name;
        QString target;
        int errorNumber;
        QString cause;
        QStringList causeArguments;
    } rows[] = {
        {"into a missing folder in another user's folder",
         other + QStringLiteral("/gone/n.json"),
         EPERM,
         QStringLiteral("файл %1 — ссылка на %2 в папке %3 другого пользователя"),
         {QStringLiteral("data/n.json"), QStringLiteral("other/gone/n.json"),
          QStringLiteral("other")}},
        {"into a missing folder in the user's folder",
         mine + QStringLiteral("/gone/n.json"),
         ENOENT,
         QStringLiteral("файл %1 — ссылка на %2, а папки %3 нет"),
         {QStringLiteral("data/n.json"), QStringLiteral("mine/gone/n.json"),
          QStringLiteral("mine/gone")}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString named = data + QStringLiteral("/n.json");
        QFile::remove(named);
        ASSERT_TRUE(wayLink(row.target, named));

        const SafeFileWriter::Result written = SafeFileWriter::write(named, "[]");

        EXPECT_FALSE(written.ok);
        EXPECT_EQ(written.errorNumber, row.errorNumber);
        EXPECT_TRUE(written.error.contains(named)) << written.error.toStdString();
        EXPECT_EQ(FileProblem::reason({written.errorNumber, written.subject, named}),
                  wayCause(row.cause, top.path(), row.causeArguments));
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(row.target).absolutePath()))
            << "no folder made where the link leads";
    }
}

namespace {

// An access list in the system's form ("system.posix_acl_access", what setfacl and
// acl_set_file give the kernel): the owner rwx, the owning group r-x, `named` entries, the
// mask, others r-x.
struct NamedEntry {
    uint16_t tag; // 0x02 a user, 0x08 a group
    uint32_t id;
    uint16_t rights;
};

QByteArray wayAccessList(const QList<NamedEntry>& named, uint16_t owningGroup, uint16_t mask) {
    QByteArray list;
    const auto put = [&list](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            list.append(char((value >> (8 * i)) & 0xff));
        }
    };
    const auto entry = [&put](uint16_t tag, uint16_t rights, uint32_t id) {
        put(tag, 2);
        put(rights, 2);
        put(id, 4);
    };
    put(2, 4); // version
    entry(0x01, 7, uint32_t(-1));
    for (const NamedEntry& user : named) {
        if (user.tag == 0x02) {
            entry(user.tag, user.rights, user.id);
        }
    }
    entry(0x04, owningGroup, uint32_t(-1));
    for (const NamedEntry& group : named) {
        if (group.tag == 0x08) {
            entry(group.tag, group.rights, group.id);
        }
    }
    entry(0x10, mask, uint32_t(-1));
    entry(0x20, 5, uint32_t(-1));
    return list;
}

} // namespace

// With an access list the mode's group bits are the list's mask, so a folder whose list lets
// another user, or a group others are in, write was taken for the user's own when the owning
// group is private. Each named entry counts as the mode does, within the mask.
TEST(WholeWay, AnAccessListIsJudgedAsTheModeIs) {
    const uid_t self = ::geteuid();
    const gid_t group = ::getegid();
    constexpr gid_t herGroup = 4813;
    const struct {
        const char* name;
        QList<NamedEntry> named;
        uint16_t owningGroup;
        uint16_t mask;
        bool trusted;
    } rows[] = {
        {"another user may write", {{0x02, wayStranger, 7}}, 5, 7, false},
        {"another user may only read", {{0x02, wayStranger, 5}}, 5, 5, true},
        {"another user's write is masked out", {{0x02, wayStranger, 7}}, 5, 5, true},
        {"the user named", {{0x02, self, 7}}, 5, 7, true},
        {"a group another user is in may write", {{0x08, herGroup, 7}}, 5, 7, false},
        {"the user's private group named", {{0x08, group, 7}}, 5, 7, true},
        {"the private owning group may write", {}, 7, 7, true},
        {"the owning group writes, masked out", {{0x08, herGroup, 5}}, 7, 5, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir top;
        ASSERT_TRUE(top.isValid());
        const QString local = top.filePath(QStringLiteral("home/.local"));
        ASSERT_TRUE(wayFolder(top.filePath(QStringLiteral("home")), 0700));
        ASSERT_TRUE(wayFolder(local, 0755));
        ASSERT_EQ(::chown(QFile::encodeName(local).constData(), uid_t(-1), group), 0);
        const QByteArray list = wayAccessList(row.named, row.owningGroup, row.mask);
        if (::setxattr(QFile::encodeName(local).constData(), "system.posix_acl_access",
                       list.constData(), size_t(list.size()), 0) != 0) {
            GTEST_SKIP() << "this file system keeps no access lists (" << std::strerror(errno)
                         << ")";
        }
        const WayHome home(top.filePath(QStringLiteral("home")));
        test::FakeAccounts accounts;
        accounts.users = {{self, "me", group}, {wayStranger, "her", herGroup}};
        accounts.groups.insert(group, {});
        accounts.groups.insert(herGroup, {});

        expectShareJudged(top, accounts, row.trusted);
    }
}

// The way is judged, then written: when the judged folder is swapped for a link to another
// user's open folder in between, the notes land in the folder judged or nowhere, never in hers,
// with the writer's own temporary and with one a caller makes by name.
TEST(WholeWay, AFolderSwappedAfterTheWalkGetsNothing) {
    const struct {
        const char* name;
        bool ownTemporary;
    } rows[] = {{"the writer's own temporary", true}, {"a temporary made by name", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir top;
        ASSERT_TRUE(top.isValid());
        const QString data = top.filePath(QStringLiteral("data"));
        const QString judged = top.filePath(QStringLiteral("judged"));
        const QString hers = top.filePath(QStringLiteral("hers"));
        ASSERT_TRUE(wayFolder(data, 0700));
        ASSERT_TRUE(wayFolder(hers, 0777, ::geteuid() == 0 ? wayStranger : ::geteuid()));
        ASSERT_TRUE(wayWrite(data + QStringLiteral("/notes.json"), "old"));

        SafeFileWriter::Steps steps;
        steps.afterJudging = [&] {
            ASSERT_EQ(::rename(QFile::encodeName(data).constData(),
                               QFile::encodeName(judged).constData()),
                      0);
            ASSERT_TRUE(wayLink(hers, data));
        };
        if (!row.ownTemporary) {
            steps.makeTemporary = [](const QByteArray& folder, const QByteArray& name,
                                     QByteArray& temporary) {
                temporary = folder + "/." + name + ".XXXXXX";
                return ::mkostemp(temporary.data(), O_CLOEXEC);
            };
        }

        const SafeFileWriter::Result written = SafeFileWriter::write(
            data + QStringLiteral("/notes.json"), "new", SafeFileWriter::Folder::keep, steps);

        EXPECT_EQ(wayContents(hers), QStringList()) << "nothing made in her folder";
        const QByteArray there = wayRead(judged + QStringLiteral("/notes.json"));
        if (written.ok) {
            EXPECT_EQ(there, "new");
        } else {
            EXPECT_EQ(there, "old") << written.error.toStdString();
        }
        EXPECT_EQ(wayContents(judged).size(), 1) << "no temporary left behind";
    }
}

// The same for a removal: the name goes from the folder judged, and a file of the same name
// where the swapped-in link leads stays.
TEST(WholeWay, ARemovalAfterTheFolderIsSwappedTakesNothingFromTheOtherFolder) {
    QTemporaryDir top;
    ASSERT_TRUE(top.isValid());
    const QString data = top.filePath(QStringLiteral("data"));
    const QString judged = top.filePath(QStringLiteral("judged"));
    const QString hers = top.filePath(QStringLiteral("hers"));
    ASSERT_TRUE(wayFolder(data, 0700));
    ASSERT_TRUE(wayFolder(hers, 0777, ::geteuid() == 0 ? wayStranger : ::geteuid()));
    ASSERT_TRUE(wayWrite(data + QStringLiteral("/notes.json"), "mine"));
    ASSERT_TRUE(wayWrite(hers + QStringLiteral("/notes.json"), "hers"));

    const SafeFileWriter::Result removed =
        SafeFileWriter::remove(data + QStringLiteral("/notes.json"), [&] {
            ASSERT_EQ(::rename(QFile::encodeName(data).constData(),
                               QFile::encodeName(judged).constData()),
                      0);
            ASSERT_TRUE(wayLink(hers, data));
        });

    EXPECT_EQ(wayRead(hers + QStringLiteral("/notes.json")), "hers");
    if (removed.ok) {
        EXPECT_FALSE(QFileInfo::exists(judged + QStringLiteral("/notes.json")));
    }
}
