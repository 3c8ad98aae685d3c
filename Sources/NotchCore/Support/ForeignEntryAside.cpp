#include "NotchCore/Support/ForeignEntryAside.h"

#include "NotchCore/Support/FileAside.h"
#include "NotchCore/Support/FileProblem.h"
#include "NotchCore/Support/LinuxAccounts.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/OwnEntry.h"
#include "NotchCore/Support/PathWalk.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere {

namespace {

// As the walk judges a name: a link of root's is trusted like the user's own, a file or folder
// only when it is the user's.
bool isOthers(const struct stat& info) {
    if (S_ISLNK(info.st_mode)) {
        return info.st_uid != ::geteuid() && info.st_uid != 0;
    }
    return info.st_uid != ::geteuid();
}

// Renames `from` to `to` in `folder`, never over something at `to`.
bool renameFresh(int folder, const QByteArray& from, const QByteArray& to) {
    if (::renameat2(folder, from.constData(), folder, to.constData(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL) { // a file system without the flag: the fresh name is looked at first
        return false;
    }
    struct stat taken {};
    if (::fstatat(folder, to.constData(), &taken, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(folder, from.constData(), folder, to.constData()) == 0;
}

} // namespace

bool ForeignEntryAside::setAside(const QString& path) {
    // Most starts find the user's own file: only a path refused for whose it is goes further.
    const FileAside::Followed followed = FileAside::follow(path);
    if (followed.finding.fault != FolderTrust::Fault::othersFile &&
        followed.finding.fault != FolderTrust::Fault::othersLink) {
        return false;
    }
    const QFileInfo info(path);
    const PathWalk::Outcome way = PathWalk::walk(QFile::encodeName(info.absolutePath()),
                                                 PathWalk::Last::folder, false, LinuxAccounts());
    if (way.finding || !way.folder) {
        return false;
    }
    const QByteArray name = QFile::encodeName(info.fileName());
    const std::optional<OwnEntry> entry = OwnEntry::look(way.folder, name);
    if (!entry || !isOthers(entry->info())) {
        return false; // what is not the user's lies further on, past the user's own link
    }
    const int folder = way.folder.descriptor();
    struct stat now {};
    // Moved only while the name still names what was looked at.
    if (::fstatat(folder, name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        now.st_dev != entry->info().st_dev || now.st_ino != entry->info().st_ino) {
        return false;
    }
    const QString fresh = FileAside::freshPath(path);
    if (!renameFresh(folder, name, QFile::encodeName(QFileInfo(fresh).fileName()))) {
        qCWarning(Log::app()).noquote()
            << QStringLiteral("На месте %1 стоит %2, отложить не удалось: %3")
                   .arg(path, entry->describe(), FileProblem::systemText(errno));
        return false;
    }
    qCWarning(Log::app()).noquote()
        << QStringLiteral("На месте %1 стоит %2: не прочитано и отложено как есть под именем %3")
               .arg(path, entry->describe(), QFileInfo(fresh).fileName());
    return true;
}

} // namespace quillmere
