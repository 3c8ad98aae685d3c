#include "NotchCore/Notifications/DatabaseFiles.h"

#include "NotchCore/Support/L10n.h"
#include "NotchCore/Support/LinuxAccounts.h"
#include "NotchCore/Support/PathWalk.h"

#include <QFile>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere {

namespace {

using What = DatabaseFiles::Untrusted::What;

constexpr std::pair<What, const char*> whatWords[] = {
    {What::link, "link"},
    {What::othersFile, "others"},
    {What::notFile, "other"},
    {What::shared, "shared"},
};

QByteArray readLink(int folder, const QByteArray& name) {
    QByteArray target(4096, '\0');
    const ssize_t length = ::readlinkat(folder, name.constData(), target.data(), target.size());
    if (length < 0) {
        return {};
    }
    target.truncate(length);
    return target;
}

// One name as it stands in the folder: missing, the user's own plain file, or what `untrusted`
// says; `folder` when it is one (it cannot be removed with what it holds).
struct Entry {
    bool exists = false;
    bool folder = false;
    std::optional<DatabaseFiles::Untrusted> untrusted;
};

Entry inspect(const HeldFolder& folder, const QByteArray& name, int* errorNumber) {
    using Untrusted = DatabaseFiles::Untrusted;
    // A handle that only names the file: it follows no link, opens no pipe, and its closing
    // lets go of none of SQLite's locks on the file.
    const int handle =
        ::openat(folder.descriptor(), name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0) {
        if (errno == ENOENT) {
            return {};
        }
        if (errorNumber) {
            *errorNumber = errno;
        }
        return {true, false, Untrusted{What::notFile, name, {}, 0, {}}};
    }
    struct stat info {};
    const bool known = ::fstat(handle, &info) == 0;
    const int error = errno;
    ::close(handle);
    if (!known) {
        if (errorNumber) {
            *errorNumber = error;
        }
        return {true, false, Untrusted{What::notFile, name, {}, 0, {}}};
    }
    Entry entry{true, S_ISDIR(info.st_mode), std::nullopt};
    if (S_ISLNK(info.st_mode)) {
        entry.untrusted =
            Untrusted{What::link, name, readLink(folder.descriptor(), name), info.st_uid, {}};
    } else if (!S_ISREG(info.st_mode)) {
        entry.untrusted = Untrusted{What::notFile, name, {}, info.st_uid, {}};
    } else if (info.st_uid != ::geteuid()) {
        entry.untrusted = Untrusted{What::othersFile, name, {}, info.st_uid, {}};
    } else if (info.st_nlink != 1 || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        entry.untrusted = Untrusted{What::shared, name, {}, info.st_uid, {}};
    }
    return entry;
}

QByteArray freshAsideName(const QByteArray& name) {
    return name + "-aside-" +
           QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
}

bool setAside(const HeldFolder& folder, const QByteArray& name, const QByteArray& aside) {
    return ::renameat2(folder.descriptor(), name.constData(), folder.descriptor(),
                       aside.constData(), RENAME_NOREPLACE) == 0;
}

} // namespace

const QList<QByteArray>& DatabaseFiles::suffixes() {
    static const QList<QByteArray> names = {QByteArray(), QByteArrayLiteral("-journal"),
                                            QByteArrayLiteral("-wal"), QByteArrayLiteral("-shm")};
    return names;
}

DatabaseFiles::Folder DatabaseFiles::hold(const QString& folder) {
    const LinuxAccounts accounts;
    const PathWalk::Outcome way =
        PathWalk::walk(QFile::encodeName(folder), PathWalk::Last::folder, false, accounts);
    Folder held;
    held.finding = way.finding;
    if (way.finding || !way.folder) {
        if (!way.finding) {
            held.finding.fault = FolderTrust::Fault::system;
            held.finding.at = way.missing.isEmpty() ? QFile::encodeName(folder) : way.missing;
            held.finding.errorNumber = ENOENT;
        }
        return held;
    }
    held.held = way.folder;
    // Where the kernel has the folder: no link on the way at all, not even the home's own, so
    // that SQLite, told to follow none, opens it.
    const QByteArray named = "/proc/self/fd/" + QByteArray::number(way.folder.descriptor());
    held.resolved = readLink(AT_FDCWD, named);
    if (!held.resolved.startsWith('/')) {
        held.resolved = way.resolved;
    }
    // The walk lets a folder others may add names to pass (sticky, or a group of the user's
    // own): here nobody but the user may add one, or it could be planted between a look and
    // SQLite's open.
    struct stat info {};
    held.open =
        ::fstat(way.folder.descriptor(), &info) != 0 || info.st_uid != ::geteuid() ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 ||
        !FolderTrust::trusted(info, FolderTrust::accessListOf(way.folder.descriptor()), accounts);
    return held;
}

std::optional<DatabaseFiles::Untrusted>
DatabaseFiles::judge(const HeldFolder& folder, const QByteArray& name, int* errorNumber) {
    return inspect(folder, name, errorNumber).untrusted;
}

QList<DatabaseFiles::Untrusted> DatabaseFiles::untrusted(const HeldFolder& folder,
                                                         const QByteArray& main) {
    QList<Untrusted> found;
    for (const QByteArray& suffix : suffixes()) {
        if (auto one = judge(folder, main + suffix)) {
            found << *one;
        }
    }
    return found;
}

bool DatabaseFiles::clear(const HeldFolder& folder, const QByteArray& main,
                          QList<Untrusted>* done) {
    struct Member {
        QByteArray suffix;
        std::optional<Untrusted> untrusted;
        bool keeps = false; // may hold the user's rows: set aside, never removed
    };
    QList<Member> present;
    bool mainIsOwn = false;
    bool keepSome = false;
    bool leftBehind = false;
    for (const QByteArray& suffix : suffixes()) {
        int error = 0;
        const Entry entry = inspect(folder, main + suffix, &error);
        if (error != 0) {
            errno = error;
            return false;
        }
        if (!entry.exists) {
            continue;
        }
        // A link, pipe, socket or device holds nothing; another user's file may hold the user's
        // rows (one a start under sudo made), and a folder cannot go with what it holds.
        const bool keeps = !entry.untrusted || entry.folder ||
                           entry.untrusted->what == What::othersFile ||
                           entry.untrusted->what == What::shared;
        if (suffix.isEmpty()) {
            mainIsOwn = !entry.untrusted;
        } else {
            leftBehind = leftBehind || !entry.untrusted;
        }
        keepSome = keepSome || (entry.untrusted && keeps);
        present << Member{suffix, entry.untrusted, keeps};
    }
    // The database's files go aside together, so that none is met by the new database: SQLite
    // empties a log it finds beside a new main file, and would take shared memory another
    // process still maps for its own.
    const bool together = keepSome || (leftBehind && !mainIsOwn);
    const QByteArray aside = freshAsideName(main);
    for (Member& member : present) {
        if (!member.untrusted && !together) {
            continue;
        }
        const QByteArray name = main + member.suffix;
        if (!member.keeps) {
            if (::unlinkat(folder.descriptor(), name.constData(), 0) != 0 && errno != ENOENT) {
                return false;
            }
        } else {
            if (!setAside(folder, name, aside + member.suffix)) {
                return false;
            }
            if (member.untrusted) {
                member.untrusted->asideName = aside + member.suffix;
            }
        }
        if (member.untrusted && done) {
            *done << *member.untrusted;
        }
    }
    return true;
}

bool DatabaseFiles::clearName(const HeldFolder& folder, const QByteArray& name,
                              std::optional<Untrusted>* done) {
    int error = 0;
    Entry entry = inspect(folder, name, &error);
    if (error != 0) {
        errno = error;
        return false;
    }
    if (!entry.untrusted) {
        return true;
    }
    if (entry.folder) {
        const QByteArray aside = freshAsideName(name);
        if (!setAside(folder, name, aside)) {
            return false;
        }
        entry.untrusted->asideName = aside;
    } else if (::unlinkat(folder.descriptor(), name.constData(), 0) != 0 && errno != ENOENT) {
        return false;
    }
    if (done) {
        *done = entry.untrusted;
    }
    return true;
}

void DatabaseFiles::makePrivate(const HeldFolder& folder, const QByteArray& main) {
    for (const QByteArray& suffix : suffixes()) {
        const QByteArray name = main + suffix;
        if (!judge(folder, name)) {
            // Not through a link either, should one stand there by now.
            ::fchmodat(folder.descriptor(), name.constData(), 0600, AT_SYMLINK_NOFOLLOW);
        }
    }
}

QString DatabaseFiles::describe(const Untrusted& untrusted) {
    const QString name = QFile::decodeName(untrusted.name);
    QString what;
    switch (untrusted.what) {
    case What::link:
        what = L10n::format(QStringLiteral("notifications.untrusted.link"),
                            QStringLiteral("%1 — ссылка на %2"),
                            {name, QFile::decodeName(untrusted.target)});
        break;
    case What::othersFile:
        what = L10n::format(QStringLiteral("notifications.untrusted.othersFile"),
                            QStringLiteral("%1 — файл пользователя %2"),
                            {name, LinuxAccounts().nameOf(untrusted.owner)});
        break;
    case What::notFile:
        what = L10n::format(QStringLiteral("notifications.untrusted.notFile"),
                            QStringLiteral("%1 — не обычный файл"), {name});
        break;
    case What::shared:
        what = L10n::format(QStringLiteral("notifications.untrusted.shared"),
                            QStringLiteral("%1 — ваш файл, который могли менять другие"), {name});
        break;
    }
    if (untrusted.asideName.isEmpty()) {
        return what;
    }
    return L10n::format(QStringLiteral("notifications.untrusted.setAside"),
                        QStringLiteral("%1 (отложен под именем %2)"),
                        {what, QFile::decodeName(untrusted.asideName)});
}

QByteArray DatabaseFiles::line(const Untrusted& untrusted) {
    QByteArray what;
    for (const auto& [kind, word] : whatWords) {
        if (kind == untrusted.what) {
            what = word;
        }
    }
    const auto field = [](const QByteArray& bytes) {
        // "-" stands for none, so that it never appears within a field.
        return bytes.isEmpty() ? QByteArrayLiteral("-") : bytes.toPercentEncoding({}, "-");
    };
    return linePrefix + what + ' ' + QByteArray::number(qulonglong(untrusted.owner)) + ' ' +
           field(untrusted.name) + ' ' + field(untrusted.asideName) + ' ' + field(untrusted.target);
}

std::optional<DatabaseFiles::Untrusted> DatabaseFiles::parse(const QByteArray& line) {
    if (!line.startsWith(linePrefix)) {
        return std::nullopt;
    }
    const QList<QByteArray> fields = line.mid(linePrefix.size()).split(' ');
    if (fields.size() != 5 || std::any_of(fields.begin(), fields.end(),
                                          [](const QByteArray& f) { return f.isEmpty(); })) {
        return std::nullopt;
    }
    Untrusted found;
    bool known = false;
    for (const auto& [kind, word] : whatWords) {
        if (fields[0] == word) {
            found.what = kind;
            known = true;
        }
    }
    bool number = false;
    found.owner = uid_t(fields[1].toULongLong(&number));
    const auto field = [](const QByteArray& bytes) {
        return bytes == "-" ? QByteArray() : QByteArray::fromPercentEncoding(bytes);
    };
    found.name = field(fields[2]);
    found.asideName = field(fields[3]);
    found.target = field(fields[4]);
    if (!known || !number || found.name.isEmpty()) {
        return std::nullopt;
    }
    return found;
}

} // namespace quillmere
