// What a new file takes over from the old one when the old cannot give all it had: a group the
// user is not in, an attribute the system refuses, an old file that changes while it is read.
#include "NotchCore/Support/KeptFileTraits.h"
#include "NotchCore/Support/SafeFileWriter.h"

#include "CategoryLog.h"
#include "FakeFileTraitCalls.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <optional>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

using namespace quillmere;
using quillmere::test::CategoryLog;
using quillmere::test::FakeFileTraitCalls;

namespace {

constexpr char appCategory[] = "com.orvak.notch.app";
constexpr char posixAccessList[] = "system.posix_acl_access";
// A group no test user is in, and the unprivileged user the tests become.
constexpr gid_t foreignGroup = 4242;
constexpr uid_t nobodyUser = 65534;

std::optional<QByteArray> valueOf(const QString& path, const char* name) {
    const QByteArray native = QFile::encodeName(path);
    const ssize_t length = ::getxattr(native.constData(), name, nullptr, 0);
    if (length < 0) {
        return std::nullopt;
    }
    QByteArray value(length + 1, '\0');
    const ssize_t read = ::getxattr(native.constData(), name, value.data(), size_t(value.size()));
    if (read < 0) {
        return std::nullopt;
    }
    value.truncate(read);
    return value;
}

bool putValue(const QString& path, const char* name, const QByteArray& value) {
    return ::setxattr(QFile::encodeName(path).constData(), name, value.constData(),
                      size_t(value.size()), 0) == 0;
}

struct stat statOf(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info;
}

// One entry of an access list as the system stores it.
struct ListEntry {
    uint16_t tag;
    uint16_t permissions;
    uint32_t id = uint32_t(-1);
};
constexpr uint16_t ownerTag = 0x01, userTag = 0x02, owningGroupTag = 0x04, groupTag = 0x08,
                   maskTag = 0x10, othersTag = 0x20;

QByteArray accessListOf(std::initializer_list<ListEntry> entries) {
    QByteArray list;
    const auto put = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            list.append(char((value >> (8 * i)) & 0xff));
        }
    };
    put(2, 4); // version
    for (const ListEntry& entry : entries) {
        put(entry.tag, 2);
        put(entry.permissions, 2);
        put(entry.id, 4);
    }
    return list;
}

// setfacl -m u:<user>:r,g:<foreignGroup>:r on a 0640 file: what the owning group holds (r--)
// is the test's point.
QByteArray accessListWithNamedEntries(uint32_t user, uint16_t owningGroup) {
    return accessListOf({{ownerTag, 6},
                         {userTag, 4, user},
                         {owningGroupTag, owningGroup},
                         {groupTag, 4, foreignGroup},
                         {maskTag, 4},
                         {othersTag, 0}});
}

// Runs `body` in a child process (a copy of this one, with one thread) and gathers what it
// wrote to the descriptor it is given; `status` is its exit code, -1 when it died.
struct ChildRun {
    int status = -1;
    QByteArray said;
};
ChildRun runInChild(const std::function<int(int out)>& body) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        ::_exit(body(ends[1]));
    }
    ::close(ends[1]);
    ChildRun run;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        run.said.append(buffer, got);
    }
    ::close(ends[0]);
    int status = 0;
    while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    run.status = child > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// In a child: writes `path` through the safe writer and tells the parent the log's lines and,
// on failure, the writer's error. Exit code 0 when the write went through.
int writeAndTell(const QString& path, int out) {
    const CategoryLog log(appCategory);
    const SafeFileWriter::Result written = SafeFileWriter::write(path, "[General]\nnew=1\n");
    QByteArray said = log.messages().join(QLatin1Char('\n')).toUtf8();
    if (!written.ok) {
        said += "\nwrite failed: " + written.error.toUtf8();
    }
    [[maybe_unused]] const ssize_t told = ::write(out, said.constData(), size_t(said.size()));
    return written.ok ? 0 : 1;
}

class KeptTraits : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.path() + QStringLiteral("/Quillmere.ini");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write("[General]\nold=1\n"), 16);
        file.close();
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
        if (!putValue(path, "user.tag", "mine")) {
            GTEST_SKIP() << "this file system keeps no extended attributes of users ("
                         << std::strerror(errno) << ")";
        }
    }

    // A new file beside the old one, made as the writer makes it, given the old one's traits;
    // whether that went through.
    bool giveToNewFile(FakeFileTraitCalls& calls) {
        newPath = dir.path() + QStringLiteral("/new-XXXXXX");
        QByteArray made = QFile::encodeName(newPath);
        const int descriptor = ::mkostemp(made.data(), O_CLOEXEC);
        EXPECT_GE(descriptor, 0);
        newPath = QFile::decodeName(made);
        const bool given =
            KeptFileTraits::read(QFile::encodeName(path), calls).giveTo(descriptor, calls);
        ::close(descriptor);
        return given;
    }

    QTemporaryDir dir;
    QString path;
    QString newPath;
};

} // namespace

// The user is not in the old file's group (a 1000:4242 0640 file): the new file, which can only
// be in the user's own group, gives that group nothing, neither by its mode nor by its access
// list; the old group's entry of the list is emptied and what named users and groups held stays.
TEST_F(KeptTraits, AGroupThatCannotBeKeptLosesItsRightsRatherThanPassThem) {
    const QByteArray native = QFile::encodeName(path);
    struct ModeCase {
        mode_t old;
        mode_t kept;
    };
    const ModeCase modes[] = {
        {0640, 0600}, {0660, 0600}, {0664, 0604}, {0604, 0604}, {02660, 0600}};
    for (const ModeCase& c : modes) {
        SCOPED_TRACE(c.old);
        ASSERT_EQ(::chown(native.constData(), uid_t(-1), foreignGroup), 0);
        ASSERT_EQ(::chmod(native.constData(), c.old), 0);
        FakeFileTraitCalls calls;
        calls.refuseGroupChange = EPERM;
        const CategoryLog log(appCategory);
        ASSERT_TRUE(giveToNewFile(calls));
        const struct stat made = statOf(newPath);
        EXPECT_NE(made.st_gid, foreignGroup);
        EXPECT_EQ(made.st_mode & 07777, c.kept);
        EXPECT_EQ(valueOf(newPath, "user.tag"), std::optional<QByteArray>("mine"));
        ASSERT_EQ(log.messages().size(), 1);
        EXPECT_TRUE(log.messages().constFirst().contains(QStringLiteral("группа 4242")))
            << log.messages().constFirst().toStdString();
    }

    ASSERT_EQ(::chmod(native.constData(), 0640), 0);
    if (!putValue(path, posixAccessList, accessListWithNamedEntries(nobodyUser, 4))) {
        GTEST_SKIP() << "this file system keeps no access lists (" << std::strerror(errno) << ")";
    }
    FakeFileTraitCalls calls;
    calls.refuseGroupChange = EPERM;
    ASSERT_TRUE(giveToNewFile(calls));
    EXPECT_EQ(valueOf(newPath, posixAccessList),
              std::optional<QByteArray>(accessListWithNamedEntries(nobodyUser, 0)));
    EXPECT_EQ(statOf(newPath).st_mode & 07777, 0640u) << "the group bits show the mask";

    // A list the system refuses leaves the group with nothing, not with the mask's rights.
    calls.refuseAttribute.insert(posixAccessList, EINVAL);
    ASSERT_TRUE(giveToNewFile(calls));
    EXPECT_EQ(valueOf(newPath, posixAccessList), std::nullopt);
    EXPECT_EQ(statOf(newPath).st_mode & 07777, 0600u);
}

// An access list in another file system's form (NFSv4's) cannot be narrowed to the group's
// rights here: where the group is not kept it is left out; where it is, it is copied.
TEST_F(KeptTraits, AnAccessListOfAnotherFormIsLeftOutWhenTheGroupIsNotKept) {
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), uid_t(-1), foreignGroup), 0);
    for (const bool groupKept : {true, false}) {
        SCOPED_TRACE(groupKept);
        FakeFileTraitCalls calls;
        calls.pretended.insert("system.nfs4_acl", "GROUP@:rw");
        calls.refuseGroupChange = groupKept ? 0 : EPERM;
        const CategoryLog log(appCategory);
        ASSERT_TRUE(giveToNewFile(calls));
        EXPECT_EQ(calls.pretendedSet.contains("system.nfs4_acl"), groupKept);
        EXPECT_EQ(valueOf(newPath, "user.tag"), std::optional<QByteArray>("mine"));
        EXPECT_EQ(log.count(QStringLiteral("system.nfs4_acl")), groupKept ? 0 : 1);
    }
}

// Copying attributes is best effort: whatever the system answers for one (a label the policy
// refuses, an access list naming an owner it cannot map, no room, an input error), that one is
// left out, the others are copied, and one line of the log names all that was left out.
TEST_F(KeptTraits, AnAttributeThatCannotBeSetIsLeftOutAndTheWriteGoesOn) {
    ASSERT_TRUE(putValue(path, "user.label", "label"));
    ASSERT_TRUE(putValue(path, "user.other", "other"));
    struct RefusalCase {
        std::vector<const char*> refused;
        int error;
    };
    const RefusalCase cases[] = {{{"user.label"}, EINVAL},
                                 {{"user.label"}, ENOSPC},
                                 {{"user.label"}, E2BIG},
                                 {{"user.label"}, EIO},
                                 {{"user.label"}, EPERM},
                                 {{"user.label"}, ENOTSUP},
                                 {{"user.label", "user.other"}, EINVAL}};
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(std::strerror(c.error));
        FakeFileTraitCalls calls;
        for (const char* name : c.refused) {
            calls.refuseAttribute.insert(name, c.error);
        }
        const CategoryLog log(appCategory);
        ASSERT_TRUE(giveToNewFile(calls));
        EXPECT_EQ(statOf(newPath).st_mode & 07777, 0640u);
        EXPECT_EQ(valueOf(newPath, "user.tag"), std::optional<QByteArray>("mine"));
        EXPECT_EQ(valueOf(newPath, "user.label"), std::nullopt);
        EXPECT_EQ(valueOf(newPath, "user.other"),
                  c.refused.size() > 1 ? std::nullopt : std::optional<QByteArray>("other"));
        ASSERT_EQ(log.messages().size(), 1) << "said once";
        for (const char* name : c.refused) {
            EXPECT_TRUE(log.messages().constFirst().contains(QLatin1String(name)))
                << log.messages().constFirst().toStdString();
        }
    }
}

// The old file is read through one handle: a file put in its place while its traits are read
// (0666, with an attribute of its own) lends the new file none of its rights or attributes.
TEST_F(KeptTraits, AFileSwappedInWhileTheTraitsAreReadLendsNothing) {
    const QString intruder = dir.path() + QStringLiteral("/intruder");
    QFile file(intruder);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(intruder).constData(), 0666), 0);
    ASSERT_TRUE(putValue(intruder, "user.tag", "theirs"));
    ASSERT_TRUE(putValue(intruder, "user.extra", "theirs"));

    FakeFileTraitCalls calls;
    calls.beforeList = [&] {
        if (QFile::exists(intruder)) {
            ASSERT_EQ(::rename(QFile::encodeName(intruder).constData(),
                               QFile::encodeName(path).constData()),
                      0);
        }
    };
    ASSERT_TRUE(giveToNewFile(calls));
    ASSERT_FALSE(QFile::exists(intruder)) << "swapped while read";
    EXPECT_EQ(statOf(newPath).st_mode & 07777, 0640u);
    EXPECT_EQ(valueOf(newPath, "user.tag"), std::optional<QByteArray>("mine"));
    EXPECT_EQ(valueOf(newPath, "user.extra"), std::nullopt);
}

// An attribute, or the list of them, that grows between asking its length and reading it is
// asked again and read whole; one that keeps growing is left out and named, never copied from
// a buffer of the wrong length.
TEST_F(KeptTraits, AnAttributeThatGrowsWhileReadIsReadWholeOrLeftOut) {
    const QByteArray grown(200, 'g');
    struct GrowthCase {
        const char* name;
        QByteArray before;
        bool keepsGrowing;
    };
    const GrowthCase cases[] = {
        {"grows once from empty", "", false},
        {"grows once", "abc", false},
        {"keeps growing", "abc", true},
    };
    for (const GrowthCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(putValue(path, "user.grows", c.before));
        QByteArray now = grown;
        FakeFileTraitCalls calls;
        bool grew = false;
        calls.afterLength = [&](const QByteArray& name) {
            if (name == "user.grows" && (c.keepsGrowing || !grew)) {
                grew = true;
                EXPECT_TRUE(putValue(path, "user.grows", now));
                now += "more";
            }
        };
        const CategoryLog log(appCategory);
        ASSERT_TRUE(giveToNewFile(calls));
        ASSERT_TRUE(grew);
        EXPECT_EQ(valueOf(newPath, "user.tag"), std::optional<QByteArray>("mine"));
        if (c.keepsGrowing) {
            EXPECT_EQ(valueOf(newPath, "user.grows"), std::nullopt);
            EXPECT_EQ(log.count(QStringLiteral("user.grows")), 1);
        } else {
            EXPECT_EQ(valueOf(newPath, "user.grows"), std::optional<QByteArray>(grown));
            EXPECT_TRUE(log.messages().isEmpty());
        }
    }

    // The list: an attribute added between asking its length and reading it.
    FakeFileTraitCalls calls;
    calls.afterListLength = [&] {
        if (!valueOf(path, "user.added")) {
            EXPECT_TRUE(putValue(path, "user.added", "added"));
        }
    };
    ASSERT_TRUE(giveToNewFile(calls));
    EXPECT_EQ(valueOf(newPath, "user.tag"), std::optional<QByteArray>("mine"));
    EXPECT_EQ(valueOf(newPath, "user.added"), std::optional<QByteArray>("added"));
}

// As a user who is not in the old file's group (nobody, the file nobody:4242), a write gives
// the group's rights to none of nobody's groups: 0640 comes back 0600, and an access list keeps
// what it names but gives the owning group nothing.
TEST_F(KeptTraits, AWriteAsAUserOutsideTheFilesGroupDropsTheGroupsRights) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can set up another user's file and become that user";
    }
    // nobody passes through the test's folder to a folder of its own.
    for (QDir above(dir.path()); above.cdUp() && !above.isRoot();) {
        if ((statOf(above.path()).st_mode & S_IXOTH) == 0) {
            GTEST_SKIP() << above.path().toStdString() << " is closed to other users";
        }
    }
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0711), 0);
    const QString home = dir.path() + QStringLiteral("/nobody");
    const QByteArray homeName = QFile::encodeName(home);
    ASSERT_EQ(::mkdir(homeName.constData(), 0700), 0);
    ASSERT_EQ(::chown(homeName.constData(), nobodyUser, nobodyUser), 0);
    const QString settings = home + QStringLiteral("/Quillmere.ini");
    const QByteArray settingsName = QFile::encodeName(settings);

    for (const bool withList : {false, true}) {
        SCOPED_TRACE(withList ? "with an access list" : "mode alone");
        QFile file(settings);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.close();
        ASSERT_EQ(::chown(settingsName.constData(), nobodyUser, foreignGroup), 0);
        ASSERT_EQ(::chmod(settingsName.constData(), 0640), 0);
        if (withList && !putValue(settings, posixAccessList, accessListWithNamedEntries(0, 4))) {
            GTEST_SKIP() << "this file system keeps no access lists (" << std::strerror(errno)
                         << ")";
        }
        const ChildRun run = runInChild([&](int out) {
            if (::setgroups(0, nullptr) != 0 || ::setresgid(nobodyUser, nobodyUser, nobodyUser) ||
                ::setresuid(nobodyUser, nobodyUser, nobodyUser) != 0) {
                return 3;
            }
            return writeAndTell(settings, out);
        });
        ASSERT_EQ(run.status, 0) << run.said.toStdString();
        const struct stat after = statOf(settings);
        EXPECT_EQ(after.st_uid, nobodyUser);
        EXPECT_EQ(after.st_gid, gid_t(nobodyUser)) << "nobody's own group, which held nothing";
        if (withList) {
            EXPECT_EQ(valueOf(settings, posixAccessList),
                      std::optional<QByteArray>(accessListWithNamedEntries(0, 0)));
        } else {
            EXPECT_EQ(after.st_mode & 07777, 0600u);
        }
        EXPECT_TRUE(run.said.contains("4242")) << run.said.toStdString();
    }
}

// For real: a process whose user namespace cannot map a user the access list names gets EINVAL
// for that list on the new file. The write goes on without it, and says so.
TEST_F(KeptTraits, AnAccessListNamingAnUnmappedUserIsLeftOutAndTheWriteGoesOn) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the file must be root's to stay ours in a namespace that maps root";
    }
    if (!putValue(path, posixAccessList, accessListWithNamedEntries(nobodyUser, 4))) {
        GTEST_SKIP() << "this file system keeps no access lists (" << std::strerror(errno) << ")";
    }
    constexpr int noNamespace = 77;
    const ChildRun run = runInChild([&](int out) {
        // Only root is mapped: nobody, whom the list names, is unknown in here.
        if (::unshare(CLONE_NEWUSER) != 0) {
            return noNamespace;
        }
        for (const auto& [file, text] :
             {std::pair{"/proc/self/uid_map", "0 0 1"}, std::pair{"/proc/self/setgroups", "deny"},
              std::pair{"/proc/self/gid_map", "0 0 1"}}) {
            const int descriptor = ::open(file, O_WRONLY | O_CLOEXEC);
            const bool written =
                descriptor >= 0 && ::write(descriptor, text, std::strlen(text)) > 0;
            if (descriptor >= 0) {
                ::close(descriptor);
            }
            if (!written) {
                return noNamespace;
            }
        }
        return writeAndTell(path, out);
    });
    if (run.status == noNamespace) {
        GTEST_SKIP() << "no user namespace can be made here";
    }
    ASSERT_EQ(run.status, 0) << run.said.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("[General]\nnew=1\n"));
    EXPECT_EQ(valueOf(path, "user.tag"), std::optional<QByteArray>("mine"));
    EXPECT_EQ(valueOf(path, posixAccessList), std::nullopt);
    EXPECT_EQ(statOf(path).st_mode & 07777, 0640u);
    EXPECT_TRUE(run.said.contains(posixAccessList)) << run.said.toStdString();
}
