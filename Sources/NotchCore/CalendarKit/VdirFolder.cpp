#include "NotchCore/CalendarKit/VdirFolder.h"

#include "NotchCore/CalendarKit/CalendarColor.h"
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
    struct stat st {};
};

// The entries of a folder, hidden ones left out, sorted by name; none when it cannot be opened.
std::optional<std::vector<Entry>> entries(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    DIR* dir = ::opendir(path.constData());
    if (!dir) {
        return std::nullopt;
    }
    std::vector<Entry> found;
    const int fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        Entry item;
        item.name = QByteArray(entry->d_name);
        if (::fstatat(fd, entry->d_name, &item.st, 0) != 0) {
            continue;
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
    const auto top = entries(root);
    if (!top) {
        return std::nullopt;
    }
    Listing listing;
    listing.folders.append(root);
    const auto addCalendar = [&listing](const QString& path, const QString& name,
                                        const std::vector<Entry>& inside) {
        const int index = int(listing.calendars.size());
        const QString title = smallText(path + QStringLiteral("/displayname"), 4096).value_or(name);
        listing.calendars.push_back(
            {path, bounded(title),
             CalendarColor::of(smallText(path + QStringLiteral("/color"), 256))});
        listing.folders.append(path);
        for (const Entry& entry : inside) {
            if (!S_ISREG(entry.st.st_mode) || !entry.name.endsWith(".ics")) {
                continue;
            }
            if (int(listing.items.size()) >= maxItems) {
                ++listing.overLimit;
                continue;
            }
            if (entry.st.st_size > maxItemBytes) {
                ++listing.oversized;
                continue;
            }
            const QString file = QFile::decodeName(entry.name);
            listing.items.push_back({path + u'/' + file, QString(), index, stampOf(entry.st)});
        }
    };
    for (const Entry& first : *top) {
        if (!S_ISDIR(first.st.st_mode)) {
            continue;
        }
        const QString name = QFile::decodeName(first.name);
        const QString path = root + u'/' + name;
        const auto inside = entries(path);
        if (!inside) {
            continue;
        }
        addCalendar(path, name, *inside);
        for (const Entry& second : *inside) {
            if (!S_ISDIR(second.st.st_mode)) {
                continue;
            }
            const QString innerName = QFile::decodeName(second.name);
            const QString innerPath = path + u'/' + innerName;
            if (const auto deeper = entries(innerPath)) {
                addCalendar(innerPath, innerName, *deeper);
            }
        }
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
