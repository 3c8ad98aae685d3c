#include "NotchCore/Support/FolderTrust.h"

#include "NotchCore/Support/LinuxAccounts.h"
#include "NotchCore/Support/PathWalk.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace quillmere {

namespace {

// A group that holds the user alone: the user's primary group, naming no other member, and no
// other user's primary group (those members are not listed in the group's entry).
bool isPrivateGroup(gid_t group, const Accounts& accounts) {
    const uid_t self = ::geteuid();
    const std::optional<Accounts::User> user = accounts.user(self);
    if (!user || user->primaryGroup != group) {
        return false;
    }
    const std::optional<QList<QByteArray>> members = accounts.members(group);
    if (!members) {
        return false;
    }
    for (const QByteArray& member : *members) {
        if (member != user->name) {
            return false;
        }
    }
    const QList<uid_t> primary = accounts.primaryMembers(group);
    return std::all_of(primary.begin(), primary.end(), [self](uid_t uid) { return uid == self; });
}

} // namespace

bool FolderTrust::trusted(const struct stat& info) {
    const LinuxAccounts accounts;
    return trusted(info, accounts);
}

bool FolderTrust::trusted(const struct stat& info, const Accounts& accounts) {
    if (info.st_uid != ::geteuid() && info.st_uid != 0) {
        return false;
    }
    if ((info.st_mode & S_ISVTX) != 0) {
        return true; // others may add names, but not move or remove the user's
    }
    if ((info.st_mode & S_IWOTH) != 0) {
        return false;
    }
    return (info.st_mode & S_IWGRP) == 0 || isPrivateGroup(info.st_gid, accounts);
}

QByteArray FolderTrust::home() {
    const QByteArray variable = qgetenv("HOME");
    if (!variable.isEmpty()) {
        return clean(variable);
    }
    std::vector<char> buffer(16384);
    passwd user{};
    passwd* userFound = nullptr;
    if (::getpwuid_r(::geteuid(), &user, buffer.data(), buffer.size(), &userFound) == 0 &&
        userFound && user.pw_dir) {
        return clean(user.pw_dir);
    }
    return {};
}

QByteArray FolderTrust::clean(const QByteArray& path) {
    QByteArray absolute = path;
    if (!absolute.startsWith('/')) {
        char* here = ::getcwd(nullptr, 0);
        absolute.prepend(QByteArray(here ? here : "") + '/');
        std::free(here);
    }
    QList<QByteArray> parts;
    for (const QByteArray& part : absolute.split('/')) {
        if (part.isEmpty() || part == ".") {
            continue;
        }
        if (part == "..") {
            if (!parts.isEmpty()) {
                parts.removeLast();
            }
            continue;
        }
        parts.append(part);
    }
    return '/' + parts.join('/');
}

QByteArray FolderTrust::parentOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

FolderTrust::Finding FolderTrust::above(const QByteArray& folder) {
    const LinuxAccounts accounts;
    const PathWalk::Outcome outcome =
        PathWalk::walk(folder, PathWalk::Last::folder, false, accounts);
    if (outcome.finding || outcome.missing.isEmpty()) {
        return outcome.finding;
    }
    Finding missing;
    missing.fault = Fault::system;
    missing.at = outcome.missing;
    missing.errorNumber = ENOENT;
    return missing;
}

FolderTrust::Finding FolderTrust::walk(const QByteArray& folder, bool make) {
    const LinuxAccounts accounts;
    return walk(folder, make, accounts);
}

FolderTrust::Finding FolderTrust::walk(const QByteArray& folder, bool make,
                                       const Accounts& accounts) {
    return PathWalk::walk(folder, PathWalk::Last::folder, make, accounts).finding;
}

QString FolderTrust::describe(const Finding& finding) {
    const QString at = QFile::decodeName(finding.at);
    const QString owner = QString::number(qlonglong(finding.owner));
    QString what;
    switch (finding.fault) {
    case Fault::none:
        return {};
    case Fault::othersFolder:
        what = QStringLiteral("folder %1 belongs to user %2").arg(at, owner);
        break;
    case Fault::openFolder:
        what = QStringLiteral("others may write in folder %1").arg(at);
        break;
    case Fault::othersLink:
        what = QStringLiteral("link %1 belongs to user %2").arg(at, owner);
        break;
    case Fault::othersFile:
        what = QStringLiteral("file %1 belongs to user %2").arg(at, owner);
        break;
    case Fault::linkMissing:
        what = QStringLiteral("link %1 leads to %2, which is not there")
                   .arg(at, QFile::decodeName(finding.target));
        break;
    case Fault::linkLoop:
        what = QStringLiteral("links from %1 go round").arg(at);
        break;
    case Fault::notFolder:
        what = QStringLiteral("%1 is not a folder").arg(at);
        break;
    case Fault::system:
        what = at;
        break;
    }
    if (!finding.link.isEmpty() && finding.link != finding.at) {
        what += QStringLiteral(" (through link %1 to %2)")
                    .arg(QFile::decodeName(finding.link), QFile::decodeName(finding.target));
    }
    return what;
}

} // namespace quillmere
