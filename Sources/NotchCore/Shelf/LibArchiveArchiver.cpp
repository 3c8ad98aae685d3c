#include "NotchCore/Shelf/LibArchiveArchiver.h"

#include <QFile>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quillmere {

namespace {

using Failure = Archiver::Failure;

// Folders nested deeper than this are not followed further: a bound on the walk, far past what
// a person keeps.
constexpr int maxDepth = 256;

Failure archiverFailure(archive* writer) {
    const int number = archive_errno(writer);
    const char* text = archive_error_string(writer);
    return {Failure::Kind::archiver,
            {},
            number != 0 ? number : -1,
            QString::fromUtf8(text ? text : "")};
}

Failure itemFailure(const QString& itemName, int number) {
    return {Failure::Kind::item, itemName, number, QString::fromLocal8Bit(std::strerror(number))};
}

struct EntryDeleter {
    void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};

class Writer {
public:
    explicit Writer(archive* writer) : writer_(writer) {}

    // Writes `path` (not followed when it is a link) as `name`, a folder with its contents.
    std::optional<Failure> add(const QByteArray& path, const QString& name, const QString& itemName,
                               int depth) {
        struct stat info {};
        if (lstat(path.constData(), &info) != 0) {
            return itemFailure(itemName, errno);
        }
        if (S_ISREG(info.st_mode)) {
            return addFile(path, name, itemName);
        }
        if (S_ISLNK(info.st_mode)) {
            return addLink(path, name, info, itemName);
        }
        if (S_ISDIR(info.st_mode)) {
            if (auto failure = header(name + QLatin1Char('/'), info, AE_IFDIR, 0)) {
                return failure;
            }
            if (depth >= maxDepth) {
                return std::nullopt;
            }
            return addChildren(path, name, itemName, depth);
        }
        // FIFOs, sockets and devices have no place in an archive of files.
        return std::nullopt;
    }

    // The top folder itself.
    std::optional<Failure> addFolder(const QString& name) {
        struct stat info {};
        info.st_mode = S_IFDIR | 0755;
        info.st_mtime = time(nullptr);
        return header(name + QLatin1Char('/'), info, AE_IFDIR, 0);
    }

private:
    std::optional<Failure> header(const QString& name, const struct stat& info, mode_t type,
                                  qint64 size, const QString& linkTarget = {}) {
        std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
        archive_entry_set_pathname_utf8(entry.get(), name.toUtf8().constData());
        archive_entry_set_filetype(entry.get(), type);
        archive_entry_set_perm(entry.get(), info.st_mode & 07777);
        archive_entry_set_mtime(entry.get(), info.st_mtime, 0);
        archive_entry_set_size(entry.get(), size);
        if (type == AE_IFLNK) {
            archive_entry_set_symlink_utf8(entry.get(), linkTarget.toUtf8().constData());
        }
        if (archive_write_header(writer_, entry.get()) != ARCHIVE_OK) {
            return archiverFailure(writer_);
        }
        return std::nullopt;
    }

    std::optional<Failure> addFile(const QByteArray& path, const QString& name,
                                   const QString& itemName) {
        const int fd = open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            return itemFailure(itemName, errno);
        }
        const auto closer = std::unique_ptr<int, void (*)(int*)>(new int(fd), [](int* handle) {
            close(*handle);
            delete handle;
        });
        struct stat info {};
        if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            return itemFailure(itemName, errno != 0 ? errno : EINVAL);
        }
        if (auto failure = header(name, info, AE_IFREG, info.st_size)) {
            return failure;
        }
        // Exactly the size the header announced: a file that grows meanwhile is cut there, one
        // that shrinks is padded, so the entry stays consistent.
        std::vector<char> buffer(256 * 1024);
        qint64 left = info.st_size;
        while (left > 0) {
            const ssize_t got =
                read(fd, buffer.data(), static_cast<size_t>(std::min<qint64>(left, buffer.size())));
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return itemFailure(itemName, errno);
            }
            if (got == 0) {
                std::fill(buffer.begin(), buffer.end(), 0);
            }
            const qint64 chunk = got == 0 ? std::min<qint64>(left, buffer.size()) : got;
            if (archive_write_data(writer_, buffer.data(), static_cast<size_t>(chunk)) < 0) {
                return archiverFailure(writer_);
            }
            left -= chunk;
        }
        return std::nullopt;
    }

    std::optional<Failure> addLink(const QByteArray& path, const QString& name,
                                   const struct stat& info, const QString& itemName) {
        QByteArray target(PATH_MAX, '\0');
        const ssize_t length = readlink(path.constData(), target.data(), target.size());
        if (length < 0) {
            return itemFailure(itemName, errno);
        }
        target.truncate(length);
        return header(name, info, AE_IFLNK, 0, QFile::decodeName(target));
    }

    std::optional<Failure> addChildren(const QByteArray& path, const QString& name,
                                       const QString& itemName, int depth) {
        DIR* folder = opendir(path.constData());
        if (!folder) {
            return itemFailure(itemName, errno);
        }
        QList<QByteArray> children;
        while (const dirent* child = readdir(folder)) {
            const QByteArray childName(child->d_name);
            if (childName != "." && childName != "..") {
                children.append(childName);
            }
        }
        closedir(folder);
        std::sort(children.begin(), children.end());
        for (const QByteArray& child : children) {
            if (auto failure =
                    add(path + '/' + child, name + QLatin1Char('/') + QFile::decodeName(child),
                        itemName, depth + 1)) {
                return failure;
            }
        }
        return std::nullopt;
    }

    archive* writer_;
};

} // namespace

std::optional<Archiver::Failure> LibArchiveArchiver::write(const QString& zipPath,
                                                           const QString& topFolder,
                                                           const QList<Source>& sources) {
    const std::unique_ptr<archive, int (*)(archive*)> writer(archive_write_new(),
                                                             archive_write_free);
    if (!writer) {
        return Failure{Failure::Kind::archiver, {}, ENOMEM, {}};
    }
    if (archive_write_set_format_zip(writer.get()) != ARCHIVE_OK ||
        archive_write_set_options(writer.get(), "zip:hdrcharset=UTF-8,zip:zip64") != ARCHIVE_OK) {
        return archiverFailure(writer.get());
    }
    if (archive_write_open_filename(writer.get(), QFile::encodeName(zipPath).constData()) !=
        ARCHIVE_OK) {
        return archiverFailure(writer.get());
    }
    Writer entries(writer.get());
    std::optional<Failure> failure = entries.addFolder(topFolder);
    for (qsizetype i = 0; !failure && i < sources.size(); ++i) {
        const Source& source = sources.at(i);
        failure = entries.add(QFile::encodeName(source.path),
                              topFolder + QLatin1Char('/') + source.name, source.itemName, 0);
    }
    if (failure) {
        return failure;
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK) {
        return archiverFailure(writer.get());
    }
    return std::nullopt;
}

} // namespace quillmere
