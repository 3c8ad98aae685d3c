/*
 * Decides whether a folder may hold the user's names and walks paths to check every folder on the
 * way. `trusted` judges one folder from its stat data and its POSIX access list, which
 * `accessListOf` reads and `accessEntries` parses; group write counts only for a private group
 * (`isPrivateGroup`). The walks delegate to PathWalk with a LinuxAccounts lookup. `describe` words
 * a Finding for the log, and `home`, `clean` and `parentOf` shape the byte paths the walks take.
 */
#include "NotchCore/Support/FolderTrust.h"

#include "NotchCore/Support/L10n.h"
#include "NotchCore/Support/LinuxAccounts.h"
#include "NotchCore/Support/PathWalk.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <pwd.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace quillmere {

namespace {

// A group that holds the user alone: the user's primary group, naming no other member, and no
// other user's primary group (those members are not listed in the group's entry).
bool isPrivateGroup(gid_t group, const Accounts& accounts) {
    // The group must be the effective user's primary group, or it is not private.
    const uid_t self = ::geteuid();
    const std::optional<Accounts::User> user = accounts.user(self);
    if (!user || user->primaryGroup != group) {
        return false;
    }
    // Unknown membership cannot prove the group private.
    const std::optional<QList<QByteArray>> members = accounts.members(group);
    if (!members) {
        return false;
    }
    // Any listed member other than the user makes the group shared.
    for (const QByteArray& member : *members) {
        if (member != user->name) {
            return false;
        }
    }
    // Users whose primary group this is are absent from the member list, so they are asked for
    // separately; an empty answer passes.
    const QList<uid_t> primary = accounts.primaryMembers(group);
    return std::all_of(primary.begin(), primary.end(), [self](uid_t uid) { return uid == self; });
}

// One entry of an access list in the system's form: tag, rights, and the user or group named.
struct AccessEntry {
    std::uint16_t tag = 0;
    std::uint16_t rights = 0;
    std::uint32_t id = 0;
};

constexpr std::uint16_t accessNamedUser = 0x02;
constexpr std::uint16_t accessOwningGroup = 0x04;
constexpr std::uint16_t accessNamedGroup = 0x08;
constexpr std::uint16_t accessMask = 0x10;
constexpr std::uint16_t accessOthers = 0x20;
constexpr std::uint16_t accessWrite = 0x02;

// Version 2, then 8 bytes an entry, little-endian; none when the list is in another form.
std::optional<QList<AccessEntry>> accessEntries(const QByteArray& list) {
    // A valid list has four header bytes reading 2,0,0,0 and then whole 8-byte entries. For
    // example, 28 bytes give three entries, while 27 bytes or any other header give nothing.
    constexpr qsizetype header = 4;
    constexpr qsizetype size = 8;
    const auto byte = [&list](qsizetype at) { return std::uint32_t(std::uint8_t(list[at])); };
    if (list.size() < header || (list.size() - header) % size != 0 || byte(0) != 2 ||
        byte(1) != 0 || byte(2) != 0 || byte(3) != 0) {
        return std::nullopt;
    }
    QList<AccessEntry> entries;
    for (qsizetype at = header; at < list.size(); at += size) {
        // Little-endian assembly: the tag bytes 0x08,0x00 give tag 8, and id bytes E8,03,00,00
        // give id 1000.
        entries.append(
            {std::uint16_t(byte(at) | byte(at + 1) << 8),
             std::uint16_t(byte(at + 2) | byte(at + 3) << 8),
             byte(at + 4) | byte(at + 5) << 8 | byte(at + 6) << 16 | byte(at + 7) << 24});
    }
    return entries;
}

// Whether anyone but the user (or root) may write in a folder by its access list. With a list
// the mode's group bits are the list's mask, so every entry is judged with it here.
bool accessListLetsOthersWrite(const struct stat& info, const QList<AccessEntry>& entries,
                               const Accounts& accounts) {
    // With no mask entry the mask allows everything, so each entry's own write bit decides; if
    // several mask entries appear, the last one counts.
    std::uint16_t mask = 07;
    for (const AccessEntry& entry : entries) {
        if (entry.tag == accessMask) {
            mask = entry.rights;
        }
    }
    const uid_t self = ::geteuid();
    for (const AccessEntry& entry : entries) {
        const bool writes = (entry.rights & accessWrite) != 0;
        // The mask limits named users and all groups; the others entry is judged on its own bit
        // alone (see accessOthers below).
        const bool writesWithin = writes && (mask & accessWrite) != 0;
        switch (entry.tag) {
        case accessNamedUser:
            // The user and root (id 0) may hold write rights.
            if (writesWithin && uid_t(entry.id) != self && entry.id != 0) {
                return true;
            }
            break;
        case accessOwningGroup:
            if (writesWithin && !isPrivateGroup(info.st_gid, accounts)) {
                return true;
            }
            break;
        case accessNamedGroup:
            if (writesWithin && !isPrivateGroup(gid_t(entry.id), accounts)) {
                return true;
            }
            break;
        case accessOthers:
            if (writes) {
                return true;
            }
            break;
        // Every other tag is passed over; the owner is judged by `trusted` from st_uid.
        default:
            break;
        }
    }
    return false;
}

} // namespace

bool FolderTrust::trusted(const struct stat& info, const QByteArray& accessList,
                          const Accounts& accounts) {
    // A folder owned by anyone but the user or root fails whatever its mode.
    if (info.st_uid != ::geteuid() && info.st_uid != 0) {
        return false;
    }
    // The sticky check comes before the world-write check, so a sticky folder open to all still
    // passes.
    if ((info.st_mode & S_ISVTX) != 0) {
        return true; // others may add names, but not move or remove the user's
    }
    if ((info.st_mode & S_IWOTH) != 0) {
        return false;
    }
    // With a list, the mode's group bits are its mask, so the list, not the group test below,
    // decides.
    if (!accessList.isEmpty()) {
        const std::optional<QList<AccessEntry>> entries = accessEntries(accessList);
        // A list in a form not known here cannot be told safe.
        return entries && !accessListLetsOthersWrite(info, *entries, accounts);
    }
    // Group write is allowed only when that group is the user's private one.
    return (info.st_mode & S_IWGRP) == 0 || isPrivateGroup(info.st_gid, accounts);
}

// Starts with 256 bytes and retries up to four times. On ERANGE it asks for the current size and
// allocates one byte more, because the list may grow between the two calls. When every try fails,
// the result is empty.
QByteArray FolderTrust::accessListOf(int descriptor) {
    // An O_PATH handle reads no attributes itself; its entry in /proc names the same folder.
    const QByteArray named = "/proc/self/fd/" + QByteArray::number(descriptor);
    QByteArray list(256, '\0');
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t length = ::getxattr(named.constData(), "system.posix_acl_access", list.data(),
                                          size_t(list.size()));
        if (length >= 0) {
            list.truncate(length);
            return list;
        }
        if (errno == ENOENT) {
            // No /proc here: a handle that reads, where the folder may be read.
            const int readable = ::openat(descriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (readable < 0) {
                return {};
            }
            const ssize_t got =
                ::fgetxattr(readable, "system.posix_acl_access", list.data(), size_t(list.size()));
            ::close(readable);
            // A failed read through the readable handle counts as no list.
            list.truncate(got < 0 ? 0 : got);
            return list;
        }
        if (errno != ERANGE) {
            return {}; // none (ENODATA), or a file system that keeps none
        }
        const ssize_t needed = ::getxattr(named.constData(), "system.posix_acl_access", nullptr, 0);
        if (needed < 0) {
            return {};
        }
        list = QByteArray(qsizetype(needed) + 1, '\0');
    }
    return {};
}

// A non-empty $HOME wins; otherwise the password entry of the effective user. An empty result
// means neither named a home.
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

// Works on bytes only and never resolves links. With cwd "/w", "a/../b//./c" gives "/w/b/c"; a
// ".." at the top is dropped, so "/.." gives "/". If getcwd fails, the path is taken from "/".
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

// "/a/b" gives "/a". Both "/a" (slash at 0) and "a" (no slash) give "/".
QByteArray FolderTrust::parentOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

// PathWalk does not flag a missing folder as a fault, so here the first missing one becomes a
// system fault with ENOENT at that path.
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
    // Only the finding is kept; the rest of PathWalk's outcome is dropped.
    return PathWalk::walk(folder, PathWalk::Last::folder, make, accounts).finding;
}

QString FolderTrust::describe(const Finding& finding) {
    const QString at = QFile::decodeName(finding.at);
    // As people know her: by login name where the system has one.
    const QString owner = LinuxAccounts().nameOf(finding.owner);
    QString what;
    switch (finding.fault) {
    case Fault::none:
        return {};
    case Fault::othersFolder:
        what = L10n::format(QStringLiteral("folder.trust.othersFolder"),
                            QStringLiteral("папка %1 принадлежит пользователю %2"), {at, owner});
        break;
    case Fault::openFolder:
        what = L10n::format(QStringLiteral("folder.trust.openFolder"),
                            QStringLiteral("в папку %1 могут писать другие"), {at});
        break;
    case Fault::othersLink:
        what = L10n::format(QStringLiteral("folder.trust.othersLink"),
                            QStringLiteral("ссылка %1 принадлежит пользователю %2"), {at, owner});
        break;
    case Fault::othersFile:
        what = L10n::format(QStringLiteral("folder.trust.othersFile"),
                            QStringLiteral("файл %1 принадлежит пользователю %2"), {at, owner});
        break;
    case Fault::linkMissing:
        what = L10n::format(QStringLiteral("folder.trust.linkMissing"),
                            QStringLiteral("ссылка %1 ведёт на %2, которого нет"),
                            {at, QFile::decodeName(finding.target)});
        break;
    case Fault::linkLoop:
        what = L10n::format(QStringLiteral("folder.trust.linkLoop"),
                            QStringLiteral("ссылки от %1 ведут по кругу"), {at});
        break;
    case Fault::notFolder:
        what = L10n::format(QStringLiteral("folder.trust.notFolder"),
                            QStringLiteral("%1 — не папка"), {at});
        break;
    // A system fault is named by its path alone.
    case Fault::system:
        what = at;
        break;
    }
    // When the fault was reached through a link, the link and where it leads are added; if the
    // link is the fault itself, the first clause already names it.
    if (!finding.link.isEmpty() && finding.link != finding.at) {
        what += L10n::format(QStringLiteral("folder.trust.throughLink"),
                             QStringLiteral(" (через ссылку %1 на %2)"),
                             {QFile::decodeName(finding.link), QFile::decodeName(finding.target)});
    }
    return what;
}

} // namespace quillmere
