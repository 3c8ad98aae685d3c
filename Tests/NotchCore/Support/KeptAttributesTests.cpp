// A write replaces the file with a new one: the new one keeps what the user gave the old.
#include "NotchCore/Support/SafeFileWriter.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>

#include <grp.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace quillmere;

namespace {

const char* const accessList = "system.posix_acl_access";

struct stat keptStat(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    return info;
}

std::optional<QByteArray> attribute(const QString& path, const char* name) {
    QByteArray value(4096, '\0');
    const ssize_t length =
        ::getxattr(QFile::encodeName(path).constData(), name, value.data(), size_t(value.size()));
    if (length < 0) {
        return std::nullopt;
    }
    value.truncate(length);
    return value;
}

bool setAttribute(const QString& path, const char* name, const QByteArray& value) {
    return ::setxattr(QFile::encodeName(path).constData(), name, value.constData(),
                      size_t(value.size()), 0) == 0;
}

// An access list in the system's own form ("u::rw-,u:<user>:r--,g::r--,m::r--,o::---"): what
// setfacl -m u:nobody:r gives a 0640 file.
QByteArray accessListReadableBy(uint32_t user) {
    QByteArray list;
    const auto put32 = [&](uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            list.append(char((value >> (8 * i)) & 0xff));
        }
    };
    const auto entry = [&](uint16_t tag, uint16_t permissions, uint32_t id) {
        list.append(char(tag & 0xff)).append(char(tag >> 8));
        list.append(char(permissions & 0xff)).append(char(permissions >> 8));
        put32(id);
    };
    put32(2);                     // version
    entry(0x01, 6, uint32_t(-1)); // owner
    entry(0x02, 4, user);         // the named user
    entry(0x04, 4, uint32_t(-1)); // group
    entry(0x10, 4, uint32_t(-1)); // mask
    entry(0x20, 0, uint32_t(-1)); // others
    return list;
}

// A group this user is in other than the primary one, for a file to be given to: any group for
// root.
std::optional<gid_t> anotherGroup() {
    if (geteuid() == 0) {
        const struct group* users = getgrnam("users");
        return users ? users->gr_gid : gid_t(100);
    }
    gid_t groups[64];
    const int count = getgroups(64, groups);
    for (int i = 0; i < count; ++i) {
        if (groups[i] != getegid()) {
            return groups[i];
        }
    }
    return std::nullopt;
}

// While it lives, this thread has no right to set file capabilities, as an ordinary user has not.
class NoFileCapabilities {
public:
    NoFileCapabilities() {
        if (syscall(SYS_capget, &header_, saved_) != 0) {
            return;
        }
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~(1u << CAP_SETFCAP);
        lowered_ = syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~NoFileCapabilities() {
        if (lowered_) {
            syscall(SYS_capset, &header_, saved_);
        }
    }
    NoFileCapabilities(const NoFileCapabilities&) = delete;
    NoFileCapabilities& operator=(const NoFileCapabilities&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool lowered_ = false;
};

class KeptAttributes : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.path() + QStringLiteral("/Quillmere.ini");
        ASSERT_TRUE(SafeFileWriter::write(path, "[General]\nold=1\n").ok);
        if (!setAttribute(path, "user.tag", "mine")) {
            GTEST_SKIP() << "this file system keeps no extended attributes of users ("
                         << std::strerror(errno) << ")";
        }
    }

    QTemporaryDir dir;
    QString path;
};

} // namespace

// chgrp, chmod 0640, setfattr -n user.tag and setfacl -m u:nobody:r on the file: a write keeps
// them all on the new file, which is a new file (another inode) with the new contents.
TEST_F(KeptAttributes, AWriteKeepsTheModeTheGroupTheAccessListAndTheAttributes) {
    const QByteArray native = QFile::encodeName(path);
    const std::optional<gid_t> group = anotherGroup();
    if (group) {
        ASSERT_EQ(::chown(native.constData(), uid_t(-1), *group), 0);
    }
    ASSERT_EQ(::chmod(native.constData(), 0640), 0);
    const QByteArray list = accessListReadableBy(65534);
    if (!setAttribute(path, accessList, list)) {
        GTEST_SKIP() << "this file system keeps no access lists (" << std::strerror(errno) << ")";
    }
    const struct stat before = keptStat(path);
    ASSERT_EQ(before.st_mode & 07777, 0640u);

    const SafeFileWriter::Result written = SafeFileWriter::write(path, "[General]\nnew=1\n");
    ASSERT_TRUE(written.ok) << written.error.toStdString();

    const struct stat after = keptStat(path);
    EXPECT_NE(after.st_ino, before.st_ino) << "replaced, not written in place";
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_gid, before.st_gid);
    if (!group) {
        std::cout << "[   NOTE   ] no second group of this user: the group is its own\n";
    }
    EXPECT_EQ(attribute(path, "user.tag"), std::optional<QByteArray>("mine"));
    EXPECT_EQ(attribute(path, accessList), std::optional<QByteArray>(list));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("[General]\nnew=1\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{QStringLiteral("Quillmere.ini")})
        << "no temporary file left";
}

// A new file is the owner's alone, whatever the umask; a file the user opened to others stays
// open to them, one the user closed stays closed.
TEST_F(KeptAttributes, ANewFileIsOwnerOnlyAndAnOldOneKeepsItsMode) {
    const mode_t saved = umask(0);
    const SafeFileWriter::Result made = SafeFileWriter::write(dir.path() + "/new.json", "[]");
    umask(saved);
    ASSERT_TRUE(made.ok);
    EXPECT_EQ(keptStat(dir.path() + "/new.json").st_mode & 07777, 0600u);
    EXPECT_EQ(attribute(dir.path() + "/new.json", "user.tag"), std::nullopt);

    for (const mode_t mode : {mode_t(0644), mode_t(0600), mode_t(0620), mode_t(0660)}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        ASSERT_TRUE(SafeFileWriter::write(path, "x").ok);
        EXPECT_EQ(keptStat(path).st_mode & 07777, mode);
    }
}

// An attribute the user may not set (a file capability, which only a privileged user may give)
// is left off the new file: the write itself goes through.
TEST_F(KeptAttributes, AnAttributeTheUserMayNotSetDoesNotFailTheWrite) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can give a file an attribute its user may not set";
    }
    // Revision 2 of the capability record: permitted net_raw, nothing inherited.
    QByteArray capability(20, '\0');
    capability[3] = 0x02;
    capability[5] = 0x20; // bit 13
    if (!setAttribute(path, "security.capability", capability)) {
        GTEST_SKIP() << "this file system keeps no file capabilities (" << std::strerror(errno)
                     << ")";
    }
    SafeFileWriter::Result written;
    {
        const NoFileCapabilities asUser;
        written = SafeFileWriter::write(path, "[General]\nnew=1\n");
    }
    ASSERT_TRUE(written.ok) << written.error.toStdString();
    EXPECT_EQ(attribute(path, "user.tag"), std::optional<QByteArray>("mine")) << "the rest kept";
    EXPECT_EQ(attribute(path, "security.capability"), std::nullopt);
}
