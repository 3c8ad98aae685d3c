#include "NotchCore/CalendarKit/VdirFolder.h"

#include "NotchCore/CalendarKit/CalendarColor.h"
#include "NotchCore/Support/FolderTrust.h"
#include "NotchCore/Support/Graphemes.h"
#include "NotchCore/Support/LinuxAccounts.h"
#include "NotchCore/Support/OwnEntry.h"
#include "NotchCore/Support/OwnFile.h"
#include "NotchCore/Support/PathWalk.h"

#include <QDir>
#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>

namespace quillmere {

namespace {

QString homeFolder() {
    return QDir::homePath();
}

QString dataHome() {
    const QByteArray xdg = qgetenv("XDG_DATA_HOME");
    if (!xdg.isEmpty() && xdg.startsWith('/')) {
        return QFile::decodeName(xdg);
    }
    return homeFolder() + QStringLiteral("/.local/share");
}

bool isFolder(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The way to `path` walked and judged as the user's files are (the last name a folder); its
// folder held when it came through in order. A root reached through a folder or link that is not
// the user's is not read as the user's calendars (nor written: a check-off walks the same way).
PathWalk::Outcome walkTo(const QString& path) {
    const LinuxAccounts accounts;
    return PathWalk::walk(FolderTrust::clean(QFile::encodeName(path)), PathWalk::Last::folder,
                          false, accounts);
}

// The way to a root: a default root is walked and judged as the user's own files are (walkTo); a
// folder the user names in the setting is his choice, whoever owns it or the way to it, and is
// opened as the system resolves its path. Not there, or no folder: no folder held, and (but for
// a missing one) the cause as a finding.
PathWalk::Outcome wayToRoot(const QString& root, VdirFolder::Whose whose) {
    if (whose == VdirFolder::Whose::own) {
        return walkTo(root);
    }
    PathWalk::Outcome way;
    way.resolved = FolderTrust::clean(QFile::encodeName(root));
    way.folder = HeldFolder::open(AT_FDCWD, way.resolved.constData(), true);
    if (!way.folder && errno != ENOENT) {
        way.finding.fault = FolderTrust::Fault::system;
        way.finding.at = way.resolved;
        way.finding.errorNumber = errno;
    }
    return way;
}

// At most `limit` bytes from the start of an open file, read to its end whatever its size said
// (it may grow meanwhile); room is made for what the size said, not for the limit.
QByteArray readPrefix(int descriptor, qint64 limit) {
    struct stat st {};
    const qint64 said = ::fstat(descriptor, &st) == 0 ? qint64(st.st_size) : 0;
    QByteArray data(qsizetype(std::clamp<qint64>(said + 1, 1, limit)), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < limit) {
        if (got == data.size()) {
            data.resize(qsizetype(std::min<qint64>(limit, qint64(data.size()) * 2)));
        }
        const ssize_t n =
            ::pread(descriptor, data.data() + got, size_t(data.size() - got), off_t(got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += n;
    }
    data.truncate(got);
    return data;
}

// Opens `name` in `folder` for reading as a plain file, a link there followed (a store that may
// be shared on purpose); -1 for anything else. Without waiting: a pipe put in a listed file's
// place must not block the reader, and a device could give endless data.
int openAnyones(const HeldFolder& folder, const QByteArray& name) {
    int fd;
    do {
        fd = ::openat(folder.descriptor(), name.constData(),
                      O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct Entry {
    QByteArray name;
    struct stat st {}; // what it leads to
    // The entry itself, a link not followed: only what is judged of it, so that an entry stays
    // small to move (a folder may hold thousands).
    mode_t ownMode = 0;
    uid_t ownUid = 0;
    bool link = false;

    // The entry itself, as far as it is kept, for the words of a refusal.
    struct stat own() const {
        if (!link) {
            return st;
        }
        struct stat itself {};
        itself.st_mode = ownMode;
        itself.st_uid = ownUid;
        itself.st_nlink = 1;
        return itself;
    }
};

// The entries of a held folder, hidden ones left out, sorted by name; none when it cannot be
// read. The hidden names of our own temporary files go to `temporaries` (as paths below `path`)
// when given.
std::optional<std::vector<Entry>> entries(const HeldFolder& folder, const QString& path,
                                          QStringList* temporaries = nullptr) {
    const int fd = folder.reopenForReading();
    if (fd < 0) {
        return std::nullopt;
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<Entry> found;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') {
            if (temporaries && VdirFolder::isTemporary(QByteArray(entry->d_name))) {
                temporaries->append(path + u'/' + QFile::decodeName(entry->d_name));
            }
            continue;
        }
        Entry item;
        item.name = QByteArray(entry->d_name);
        if (::fstatat(fd, entry->d_name, &item.st, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        item.ownMode = item.st.st_mode;
        item.ownUid = item.st.st_uid;
        item.link = S_ISLNK(item.st.st_mode);
        // Where a link leads, looked at only: nothing is read through it here. A link to
        // nothing stays a link.
        if (item.link) {
            struct stat target {};
            if (::fstatat(fd, entry->d_name, &target, 0) == 0) {
                item.st = target;
            }
        }
        found.push_back(std::move(item));
    }
    ::closedir(dir);
    // Sorting small keys and moving each entry once costs a fraction of sorting the entries
    // themselves, which carry a whole `stat` each.
    std::vector<std::pair<const char*, size_t>> order;
    order.reserve(found.size());
    for (size_t i = 0; i < found.size(); ++i) {
        order.emplace_back(found[i].name.constData(), i);
    }
    std::sort(order.begin(), order.end(),
              [](const auto& a, const auto& b) { return std::strcmp(a.first, b.first) < 0; });
    std::vector<Entry> sorted;
    sorted.reserve(found.size());
    for (const auto& [name, index] : order) {
        sorted.push_back(std::move(found[index]));
    }
    return sorted;
}

// Enters the folders below a root for a listing, holding each, and judges them when only the
// user's own is read: a folder of his that no one else may change, or his own link whose way
// is walked and judged as the root's was. What is refused goes to `refused`.
class FolderEntrance {
public:
    FolderEntrance(VdirFolder::Whose whose, std::vector<VdirFolder::Refusal>& refused)
        : whose_(whose), refused_(refused), user_(::geteuid()) {}

    // The folder `entry` of `parent` (at `path`), held; empty when it is refused or gone.
    HeldFolder enter(const HeldFolder& parent, const QString& path, const Entry& entry) const {
        if (whose_ == VdirFolder::Whose::anyone) {
            return HeldFolder::open(parent.descriptor(), entry.name.constData(), true);
        }
        HeldFolder folder;
        if (entry.link) {
            if (entry.ownUid != user_) {
                refuse(path, OwnEntry::describe(entry.own()));
                return {};
            }
            const PathWalk::Outcome way = walkTo(path);
            if (way.finding) {
                refuse(path, FolderTrust::describe(way.finding));
                return {};
            }
            folder = way.folder;
        } else {
            folder = HeldFolder::open(parent.descriptor(), entry.name.constData(), false);
        }
        struct stat info {};
        if (!folder || ::fstat(folder.descriptor(), &info) != 0) {
            return {};
        }
        if (info.st_uid != user_ ||
            !FolderTrust::trusted(info, FolderTrust::accessListOf(folder.descriptor()),
                                  accounts_)) {
            refuse(path, OwnEntry::describe(info));
            return {};
        }
        return folder;
    }

    // Whether the item `entry` at `path` is to be listed: in the user's own places only his own
    // plain file, a link not followed; anyone's plain file, or a link to one, elsewhere.
    bool takesItem(const QString& path, const Entry& entry) const {
        if (whose_ == VdirFolder::Whose::anyone) {
            return S_ISREG(entry.st.st_mode);
        }
        if (entry.link || entry.ownUid != user_) {
            refuse(path, OwnEntry::describe(entry.own()));
            return false;
        }
        return S_ISREG(entry.ownMode);
    }

    // A small text file beside the items (`displayname`, `color`): its first line, bounded.
    // Only a plain file is read, the user's own in his places.
    std::optional<QString> smallText(const HeldFolder& folder, const QString& path,
                                     const QByteArray& name, qint64 limit) const {
        QByteArray data;
        if (whose_ == VdirFolder::Whose::anyone) {
            const int fd = openAnyones(folder, name);
            if (fd < 0) {
                return std::nullopt;
            }
            data = readPrefix(fd, limit);
            ::close(fd);
        } else {
            const QString named = path + u'/' + QFile::decodeName(name);
            const OwnFile file = OwnFile::openIn(folder, name, named);
            if (!file.isOpen()) {
                if (!file.refusal().isEmpty()) {
                    refuse(named, file.refusal());
                }
                return std::nullopt;
            }
            data = readPrefix(file.descriptor(), limit);
        }
        const qsizetype lineEnd = data.indexOf('\n');
        const QByteArray line = lineEnd < 0 ? data : data.left(lineEnd);
        const QString text = QString::fromUtf8(line).trimmed();
        // A null byte marks binary data (a sparse or damaged file), not a name.
        if (text.isEmpty() || line.contains('\0')) {
            return std::nullopt;
        }
        return text;
    }

private:
    void refuse(const QString& path, const QString& cause) const {
        refused_.push_back({path, cause});
    }

    const VdirFolder::Whose whose_;
    std::vector<VdirFolder::Refusal>& refused_;
    const uid_t user_;
    const LinuxAccounts accounts_;
};

VdirFolder::Stamp stampOf(const struct stat& st) {
    return {qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            quint64(st.st_ino), quint64(st.st_dev)};
}

} // namespace

QStringList VdirFolder::candidates(const std::optional<QString>& setting) {
    if (setting) {
        QString chosen = setting->trimmed();
        if (chosen == u"~" || chosen.startsWith(u"~/")) {
            chosen = homeFolder() + chosen.mid(1);
        }
        if (!chosen.isEmpty()) {
            return {QDir::cleanPath(chosen)};
        }
    }
    return {homeFolder() + QStringLiteral("/.calendars"),
            dataHome() + QStringLiteral("/calendars")};
}

VdirFolder::Whose VdirFolder::whoseUnder(const QString& root) {
    const QString clean = QDir::cleanPath(root);
    for (const QString& own : candidates(std::nullopt)) {
        if (QDir::cleanPath(own) == clean) {
            return Whose::own;
        }
    }
    return Whose::anyone;
}

QString VdirFolder::root(const std::optional<QString>& setting) {
    const QStringList roots = candidates(setting);
    for (const QString& folder : roots) {
        if (isFolder(folder)) {
            return folder;
        }
    }
    return roots.last();
}

VdirFolder::Access VdirFolder::access(const QString& root) {
    const PathWalk::Outcome way = wayToRoot(root, whoseUnder(root));
    if (way.finding) {
        // Something there that is no folder (a file at the root's name) cannot be listed; a
        // root missing, or a file on the way to it, is awaited.
        const int error = way.finding.errorNumber;
        struct stat st {};
        const bool there = ::stat(QFile::encodeName(root).constData(), &st) == 0;
        return (error == ENOENT || error == ENOTDIR) && !there ? Access::notDetermined
                                                               : Access::denied;
    }
    if (!way.folder) {
        return Access::notDetermined; // not there (yet)
    }
    const int fd = way.folder.reopenForReading();
    if (fd < 0) {
        return Access::denied;
    }
    ::close(fd);
    return Access::fullAccess;
}

std::optional<VdirFolder::Listing> VdirFolder::list(const QString& root) {
    return list(root, whoseUnder(root));
}

std::optional<VdirFolder::Listing> VdirFolder::list(const QString& root, Whose whose) {
    const PathWalk::Outcome way = wayToRoot(root, whose);
    if (way.finding || !way.folder) {
        return std::nullopt;
    }
    const auto top = entries(way.folder, root);
    struct stat rootStat {};
    if (!top || ::fstat(way.folder.descriptor(), &rootStat) != 0) {
        return std::nullopt;
    }
    Listing listing;
    listing.whose = whose;
    const FolderEntrance entrance(whose, listing.refused);
    // The calendar folders two levels deep, in order. A folder reached by several paths is
    // listed once, by a path without a link when it has one (so its ids stay when the link
    // goes), else by its first.
    struct Folder {
        QString path, name;
        quint64 device = 0, inode = 0;
        bool linked = false;
        HeldFolder held;
        std::optional<std::vector<Entry>> inside; // read in the first pass for the first level
        QStringList temporaries;
    };
    const auto folderAt = [&entrance](const HeldFolder& parent, const QString& path,
                                      const QString& name, const Entry& entry,
                                      bool linked) -> std::optional<Folder> {
        Folder folder;
        folder.held = entrance.enter(parent, path, entry);
        struct stat info {};
        if (!folder.held || ::fstat(folder.held.descriptor(), &info) != 0) {
            return std::nullopt;
        }
        folder.path = path;
        folder.name = name;
        folder.device = quint64(info.st_dev);
        folder.inode = quint64(info.st_ino);
        folder.linked = linked;
        return folder;
    };
    std::vector<Folder> folders;
    for (const Entry& first : *top) {
        if (!S_ISDIR(first.st.st_mode)) {
            continue;
        }
        const QString name = QFile::decodeName(first.name);
        std::optional<Folder> folder =
            folderAt(way.folder, root + u'/' + name, name, first, first.link);
        if (!folder) {
            continue;
        }
        folder->inside = entries(folder->held, folder->path, &folder->temporaries);
        if (!folder->inside) {
            continue;
        }
        std::vector<Folder> deeper;
        for (const Entry& second : *folder->inside) {
            if (S_ISDIR(second.st.st_mode)) {
                const QString innerName = QFile::decodeName(second.name);
                if (std::optional<Folder> inner =
                        folderAt(folder->held, folder->path + u'/' + innerName, innerName, second,
                                 first.link || second.link)) {
                    deeper.push_back(std::move(*inner));
                }
            }
        }
        folders.push_back(std::move(*folder));
        std::move(deeper.begin(), deeper.end(), std::back_inserter(folders));
    }
    std::map<std::pair<quint64, quint64>, size_t> chosen; // by device and inode: an index
    for (size_t i = 0; i < folders.size(); ++i) {
        const Folder& folder = folders[i];
        const auto [at, fresh] = chosen.try_emplace({folder.device, folder.inode}, i);
        if (!fresh && folders[at->second].linked && !folder.linked) {
            at->second = i;
        }
    }

    listing.folders.append(root);
    for (size_t i = 0; i < folders.size(); ++i) {
        Folder& folder = folders[i];
        if (chosen.at({folder.device, folder.inode}) != i ||
            (folder.device == quint64(rootStat.st_dev) &&
             folder.inode == quint64(rootStat.st_ino))) {
            continue; // another path to a folder listed already, or the root itself
        }
        if (!folder.inside) {
            folder.inside = entries(folder.held, folder.path, &folder.temporaries);
            if (!folder.inside) {
                continue;
            }
        }
        listing.leftovers += folder.temporaries;
        const int index = int(listing.calendars.size());
        const QString title =
            entrance.smallText(folder.held, folder.path, "displayname", 4096).value_or(folder.name);
        listing.calendars.push_back(
            {folder.path, bounded(title),
             CalendarColor::of(entrance.smallText(folder.held, folder.path, "color", 256)), 0,
             folder.held});
        listing.folders.append(folder.path);
        int count = 0; // the limit is each calendar's own: a large one hides nothing of others
        for (const Entry& entry : *folder.inside) {
            if (!entry.name.endsWith(".ics")) {
                continue;
            }
            const QString path = folder.path + u'/' + QFile::decodeName(entry.name);
            if (!entrance.takesItem(path, entry)) {
                continue;
            }
            if (count >= maxItems) {
                ++listing.overLimit;
                ++listing.calendars.back().overLimit;
                continue;
            }
            ++count;
            if (entry.st.st_size > maxItemBytes) {
                ++listing.oversized;
                continue;
            }
            listing.items.push_back({path, QString(), index, stampOf(entry.st), entry.name});
        }
        folder.inside.reset(); // read: its memory can go
    }
    const qsizetype prefix = root.size() + 1;
    for (Item& item : listing.items) {
        item.id = item.path.mid(prefix);
    }
    // Folders and files come sorted by name, so the ids usually are already: checking is cheaper
    // than sorting again.
    const auto byId = [](const Item& a, const Item& b) { return a.id < b.id; };
    if (!std::is_sorted(listing.items.begin(), listing.items.end(), byId)) {
        std::stable_sort(listing.items.begin(), listing.items.end(), byId);
    }
    return listing;
}

int VdirFolder::leftOut(const Listing& listing, const std::vector<bool>& holds) {
    int count = 0;
    for (size_t i = 0; i < listing.calendars.size() && i < holds.size(); ++i) {
        count += holds[i] ? listing.calendars[i].overLimit : 0;
    }
    return count;
}

bool VdirFolder::isGone(const Listing& listing, const Item& item) {
    if (item.calendar < 0 || size_t(item.calendar) >= listing.calendars.size()) {
        return true;
    }
    struct stat st {};
    return ::fstatat(listing.calendars[size_t(item.calendar)].folder.descriptor(),
                     item.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
           (errno == ENOENT || errno == ENOTDIR);
}

std::optional<QByteArray> VdirFolder::read(const Listing& listing, const Item& item,
                                           OwnFileReader* files) {
    if (item.calendar < 0 || size_t(item.calendar) >= listing.calendars.size()) {
        return std::nullopt;
    }
    const HeldFolder& folder = listing.calendars[size_t(item.calendar)].folder;
    if (listing.whose == Whose::own) {
        const OwnFile file = files ? files->openIn(folder, item.name, item.path)
                                   : OwnFile::openIn(folder, item.name, item.path);
        return file.readAll(maxItemBytes);
    }
    const int fd = openAnyones(folder, item.name);
    if (fd < 0) {
        return std::nullopt;
    }
    // One byte past the bound tells a file that grew past it while we read.
    QByteArray data = readPrefix(fd, maxItemBytes + 1);
    ::close(fd);
    if (data.size() > maxItemBytes) {
        return std::nullopt;
    }
    return data;
}

std::optional<QString> VdirFolder::itemPath(const QString& root, const QString& id) {
    if (id.isEmpty() || id.startsWith(u'/') || !id.endsWith(QStringLiteral(".ics")) ||
        id.contains(QChar(0))) {
        return std::nullopt;
    }
    const QStringList parts = id.split(u'/');
    if (parts.size() > 3) {
        return std::nullopt;
    }
    for (const QString& part : parts) {
        if (part.isEmpty() || part.startsWith(u'.')) {
            return std::nullopt;
        }
    }
    return root + u'/' + id;
}

QByteArray VdirFolder::temporaryTemplate(const QByteArray& name) {
    return '.' + name + ".XXXXXX";
}

bool VdirFolder::isTemporary(const QByteArray& name) {
    // "." + an item's name (not hidden, ending in ".ics") + "." + the six letters or digits
    // that mkstemp puts in place of the X's.
    constexpr qsizetype suffix = 7;
    if (name.size() < 1 + 5 + suffix || name[0] != '.' || name[1] == '.') {
        return false;
    }
    const QByteArray item = name.mid(1, name.size() - 1 - suffix);
    if (!item.endsWith(".ics") || name[name.size() - suffix] != '.') {
        return false;
    }
    for (qsizetype i = name.size() - suffix + 1; i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
            return false;
        }
    }
    return !item.contains('/');
}

QString VdirFolder::bounded(const QString& text) {
    if (text.size() <= maxTextLength) {
        return text;
    }
    return Graphemes::prefix(text, maxTextLength);
}

bool VdirFolder::mentions(const QByteArray& data, QByteArrayView word) {
    const auto found =
        std::search(data.begin(), data.end(), word.begin(), word.end(),
                    [](char a, char b) { return (a >= 'a' && a <= 'z' ? char(a - 32) : a) == b; });
    return found != data.end();
}

} // namespace quillmere
