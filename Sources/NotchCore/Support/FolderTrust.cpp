#include "NotchCore/Support/FolderTrust.h"

#include <QList>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace quillmere {

namespace {

FolderTrust::Finding trustFinding(FolderTrust::Fault fault, const QByteArray& at, int errorNumber) {
    FolderTrust::Finding finding;
    finding.fault = fault;
    finding.at = at;
    finding.errorNumber = errorNumber;
    return finding;
}

FolderTrust::Finding trustSystemFault(const QByteArray& at, int errorNumber) {
    return trustFinding(FolderTrust::Fault::system, at, errorNumber);
}

// Why a folder that is not trusted is not: its owner, or who else may write in it.
FolderTrust::Finding untrustedFinding(const struct stat& info, const QByteArray& at) {
    const bool owned = info.st_uid == ::geteuid() || info.st_uid == 0;
    return trustFinding(owned ? FolderTrust::Fault::openFolder : FolderTrust::Fault::othersFolder,
                        at, EPERM);
}

QByteArray resolvedPath(const QByteArray& path) {
    char* real = ::realpath(path.constData(), nullptr);
    if (!real) {
        return {};
    }
    QByteArray resolved(real);
    std::free(real);
    return resolved;
}

QByteArray childOf(const QByteArray& folder, const QByteArray& name) {
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

bool liesIn(const QByteArray& path, const QByteArray& folder) {
    return path == folder || path.startsWith(folder.endsWith('/') ? folder : folder + '/');
}

// A group that holds the user alone: the user's primary group, with no other member named.
bool isPrivateGroup(gid_t gid) {
    std::vector<char> buffer(16384);
    passwd user{};
    passwd* userFound = nullptr;
    if (::getpwuid_r(::geteuid(), &user, buffer.data(), buffer.size(), &userFound) != 0 ||
        !userFound || user.pw_gid != gid) {
        return false;
    }
    const QByteArray name(user.pw_name);
    std::vector<char> groupBuffer(16384);
    group entry{};
    group* groupFound = nullptr;
    if (::getgrgid_r(gid, &entry, groupBuffer.data(), groupBuffer.size(), &groupFound) != 0 ||
        !groupFound) {
        return false;
    }
    for (char** member = entry.gr_mem; member && *member; ++member) {
        if (name != *member) {
            return false;
        }
    }
    return true;
}

} // namespace

bool FolderTrust::trusted(const struct stat& info) {
    if (info.st_uid != ::geteuid() && info.st_uid != 0) {
        return false;
    }
    if ((info.st_mode & S_ISVTX) != 0) {
        return true; // others may add names, but not move or remove the user's
    }
    if ((info.st_mode & S_IWOTH) != 0) {
        return false;
    }
    return (info.st_mode & S_IWGRP) == 0 || isPrivateGroup(info.st_gid);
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
    const QByteArray real = resolvedPath(folder);
    if (real.isEmpty()) {
        return trustSystemFault(folder, errno);
    }
    const QByteArray home = resolvedPath(FolderTrust::home());
    for (QByteArray at = real;; at = parentOf(at)) {
        struct stat info {};
        if (::stat(at.constData(), &info) != 0) {
            return trustSystemFault(at, errno);
        }
        if (!S_ISDIR(info.st_mode)) {
            return trustFinding(Fault::notFolder, at, ENOTDIR);
        }
        if (!trusted(info)) {
            return untrustedFinding(info, at);
        }
        if (at == home || at == "/") {
            return {};
        }
    }
}

FolderTrust::Finding FolderTrust::walk(const QByteArray& folder, bool make) {
    const QByteArray path = clean(folder);
    const QByteArray home = FolderTrust::home();
    struct stat info {};
    QByteArray current;
    if (!home.isEmpty() && home != "/" && liesIn(path, home) &&
        ::stat(home.constData(), &info) == 0 && S_ISDIR(info.st_mode)) {
        // The home as it is: through whatever link or mount leads to it.
        if (!trusted(info)) {
            return untrustedFinding(info, home);
        }
        current = home;
    } else {
        current = path;
        while (current != "/" && ::stat(current.constData(), &info) != 0) {
            current = parentOf(current);
        }
        if (Finding finding = above(current)) {
            // A start that is a link of the user's (a data home linked elsewhere) is named.
            struct stat named {};
            if (::lstat(current.constData(), &named) == 0 && S_ISLNK(named.st_mode)) {
                finding.link = current;
                finding.target = resolvedPath(current);
            }
            return finding;
        }
    }
    const QList<QByteArray> names = path.mid(current.size()).split('/');
    for (const QByteArray& name : names) {
        if (name.isEmpty()) {
            continue;
        }
        const QByteArray next = childOf(current, name);
        if (::lstat(next.constData(), &info) != 0) {
            if (errno != ENOENT) {
                return trustSystemFault(next, errno);
            }
            if (!make) {
                return {}; // nothing made below here yet
            }
            if (::mkdir(next.constData(), 0755) != 0 && errno != EEXIST) {
                return trustSystemFault(next, errno);
            }
            if (::lstat(next.constData(), &info) != 0) {
                return trustSystemFault(next, errno);
            }
        }
        if (S_ISLNK(info.st_mode)) {
            if (info.st_uid != ::geteuid()) {
                return trustFinding(Fault::othersLink, next, EPERM);
            }
            struct stat led {};
            if (::stat(next.constData(), &led) != 0) {
                const int error = errno;
                if (error == ELOOP) {
                    return trustFinding(Fault::linkLoop, next, ELOOP);
                }
                if (error == ENOENT || error == ENOTDIR) {
                    Finding finding = trustFinding(Fault::linkMissing, next, ENOENT);
                    QByteArray target(PATH_MAX, '\0');
                    const ssize_t length =
                        ::readlink(next.constData(), target.data(), size_t(target.size()));
                    finding.target = length > 0 ? target.left(length) : QByteArray();
                    return finding;
                }
                return trustSystemFault(next, error);
            }
            if (!S_ISDIR(led.st_mode)) {
                return trustFinding(Fault::notFolder, next, ENOTDIR);
            }
            // Where the link leads must be as safe as the way to it.
            if (Finding finding = above(next)) {
                finding.link = next;
                finding.target = resolvedPath(next);
                return finding;
            }
        } else if (!S_ISDIR(info.st_mode)) {
            return trustFinding(Fault::notFolder, next, ENOTDIR);
        } else if (!trusted(info)) {
            return untrustedFinding(info, next);
        }
        current = next;
    }
    return {};
}

} // namespace quillmere
