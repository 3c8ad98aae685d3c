#include "NotchCore/CalendarKit/VdirFolder.h"

#include "NotchCore/CalendarKit/CalendarColor.h"
#include "NotchCore/Support/FolderTrust.h"
#include "NotchCore/Support/Graphemes.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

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

// A root reached through a folder or link that is not the user's is not read as the user's
// calendars (nor written: a check-off walks the same way).
bool vdirWayRefused(const QByteArray& root) {
    const FolderTrust::Finding finding = FolderTrust::walk(root, false);
    return finding && finding.errorNumber == EPERM;
}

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

// A small text file beside the items (`displayname`, `color`): its first line, bounded. Only a
// plain file is read: opening a pipe would wait for a writer, and a device could give endless
// data.
std::optional<QString> smallText(const QString& path, qint64 limit) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    QByteArray data;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        data.resize(limit);
        qsizetype got = 0;
        while (got < limit) {
            const ssize_t n = ::read(fd, data.data() + got, size_t(limit - got));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            got += n;
        }
        data.truncate(got);
    }
    ::close(fd);
    const qsizetype lineEnd = data.indexOf('\n');
    const QByteArray line = lineEnd < 0 ? data : data.left(lineEnd);
    const QString text = QString::fromUtf8(line).trimmed();
    // A null byte marks binary data (a sparse or damaged file), not a name.
    if (text.isEmpty() || line.contains('\0')) {
        return std::nullopt;
    }
    return text;
}

struct Entry {
    QByteArray name;
    struct stat st {}; // of what the entry points to
    bool link = false;
};

// The entries of a folder, hidden ones left out, sorted by name; none when it cannot be opened.
// The hidden names of our own temporary files go to `temporaries` when given.
std::optional<std::vector<Entry>> entries(const QString& folder,
                                          QStringList* temporaries = nullptr) {
    const QByteArray path = QFile::encodeName(folder);
    DIR* dir = ::opendir(path.constData());
    if (!dir) {
        return std::nullopt;
    }
    std::vector<Entry> found;
    const int fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') {
            if (temporaries && VdirFolder::isTemporary(QByteArray(entry->d_name))) {
                temporaries->append(folder + u'/' + QFile::decodeName(entry->d_name));
            }
            continue;
        }
        Entry item;
        item.name = QByteArray(entry->d_name);
        if (::fstatat(fd, entry->d_name, &item.st, 0) != 0) {
            continue;
        }
        if (entry->d_type == DT_LNK) {
            item.link = true;
        } else if (entry->d_type == DT_UNKNOWN) {
            struct stat own {};
            item.link = ::fstatat(fd, entry->d_name, &own, AT_SYMLINK_NOFOLLOW) == 0 &&
                        S_ISLNK(own.st_mode);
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
    const QByteArray path = QFile::encodeName(root);
    if (vdirWayRefused(path)) {
        return Access::denied;
    }
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? Access::notDetermined : Access::denied;
    }
    DIR* dir = ::opendir(path.constData());
    if (!dir) {
        return Access::denied;
    }
    ::closedir(dir);
    return Access::fullAccess;
}

std::optional<VdirFolder::Listing> VdirFolder::list(const QString& root) {
    if (vdirWayRefused(QFile::encodeName(root))) {
        return std::nullopt;
    }
    const auto top = entries(root);
    if (!top) {
        return std::nullopt;
    }
    // The calendar folders two levels deep, in order. A folder reached by several paths is
    // listed once, by a path without a link when it has one (so its ids stay when the link
    // goes), else by its first.
    struct Folder {
        QString path, name;
        quint64 device = 0, inode = 0;
        bool linked = false;
        std::optional<std::vector<Entry>> inside; // read in the first pass for the first level
        QStringList temporaries;
    };
    const auto folderAt = [](const QString& path, const QString& name, const Entry& entry,
                             bool linked) {
        Folder folder;
        folder.path = path;
        folder.name = name;
        folder.device = quint64(entry.st.st_dev);
        folder.inode = quint64(entry.st.st_ino);
        folder.linked = linked;
        return folder;
    };
    std::vector<Folder> folders;
    for (const Entry& first : *top) {
        if (!S_ISDIR(first.st.st_mode)) {
            continue;
        }
        const QString name = QFile::decodeName(first.name);
        Folder folder = folderAt(root + u'/' + name, name, first, first.link);
        folder.inside = entries(folder.path, &folder.temporaries);
        if (!folder.inside) {
            continue;
        }
        const QString path = folder.path;
        std::vector<Folder> deeper;
        for (const Entry& second : *folder.inside) {
            if (S_ISDIR(second.st.st_mode)) {
                const QString innerName = QFile::decodeName(second.name);
                deeper.push_back(folderAt(path + u'/' + innerName, innerName, second,
                                          first.link || second.link));
            }
        }
        folders.push_back(std::move(folder));
        std::move(deeper.begin(), deeper.end(), std::back_inserter(folders));
    }
    struct stat rootStat {};
    if (::stat(QFile::encodeName(root).constData(), &rootStat) != 0) {
        return std::nullopt;
    }
    std::map<std::pair<quint64, quint64>, size_t> chosen; // by device and inode: an index
    for (size_t i = 0; i < folders.size(); ++i) {
        const Folder& folder = folders[i];
        const auto [at, fresh] = chosen.try_emplace({folder.device, folder.inode}, i);
        if (!fresh && folders[at->second].linked && !folder.linked) {
            at->second = i;
        }
    }

    Listing listing;
    listing.folders.append(root);
    for (size_t i = 0; i < folders.size(); ++i) {
        Folder& folder = folders[i];
        if (chosen.at({folder.device, folder.inode}) != i ||
            (folder.device == quint64(rootStat.st_dev) &&
             folder.inode == quint64(rootStat.st_ino))) {
            continue; // another path to a folder listed already, or the root itself
        }
        if (!folder.inside) {
            folder.inside = entries(folder.path, &folder.temporaries);
            if (!folder.inside) {
                continue;
            }
        }
        listing.leftovers += folder.temporaries;
        const int index = int(listing.calendars.size());
        const QString title =
            smallText(folder.path + QStringLiteral("/displayname"), 4096).value_or(folder.name);
        listing.calendars.push_back(
            {folder.path, bounded(title),
             CalendarColor::of(smallText(folder.path + QStringLiteral("/color"), 256))});
        listing.folders.append(folder.path);
        int count = 0; // the limit is each calendar's own: a large one hides nothing of others
        for (const Entry& entry : *folder.inside) {
            if (!S_ISREG(entry.st.st_mode) || !entry.name.endsWith(".ics")) {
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
            listing.items.push_back({folder.path + u'/' + QFile::decodeName(entry.name), QString(),
                                     index, stampOf(entry.st)});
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

bool VdirFolder::isGone(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) != 0 &&
           (errno == ENOENT || errno == ENOTDIR);
}

std::optional<QByteArray> VdirFolder::read(const QString& path) {
    // Without waiting: a pipe put in a listed file's place must not block the reader.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxItemBytes) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray data;
    data.resize(qsizetype(st.st_size) + 1);
    qsizetype got = 0;
    while (got < data.size()) {
        const ssize_t n = ::read(fd, data.data() + got, size_t(data.size() - got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += n;
    }
    ::close(fd);
    if (got > maxItemBytes) {
        return std::nullopt; // grew past the bound while we read
    }
    data.truncate(got);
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
