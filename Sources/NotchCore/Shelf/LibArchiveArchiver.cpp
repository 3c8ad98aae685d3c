#include "NotchCore/Shelf/LibArchiveArchiver.h"

#include "NotchCore/Support/LoadedLibrary.h"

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

// libarchive is opened when the first archive is written, not linked: it and the libraries it
// needs would otherwise load, and be searched for every symbol, at each start of the program.
struct LibArchive {
    decltype(&archive_errno) errorNumber = nullptr;
    decltype(&archive_error_string) errorString = nullptr;
    decltype(&archive_entry_new) entryNew = nullptr;
    decltype(&archive_entry_free) entryFree = nullptr;
    decltype(&archive_entry_set_pathname_utf8) setPathname = nullptr;
    decltype(&archive_entry_set_filetype) setFiletype = nullptr;
    decltype(&archive_entry_set_perm) setPerm = nullptr;
    decltype(&archive_entry_set_mtime) setMtime = nullptr;
    decltype(&archive_entry_set_size) setSize = nullptr;
    decltype(&archive_entry_set_symlink_utf8) setSymlink = nullptr;
    decltype(&archive_write_new) writeNew = nullptr;
    decltype(&archive_write_free) writeFree = nullptr;
    decltype(&archive_write_set_format_zip) setFormatZip = nullptr;
    decltype(&archive_write_set_options) setOptions = nullptr;
    decltype(&archive_write_open_filename) openFilename = nullptr;
    decltype(&archive_write_header) writeHeader = nullptr;
    decltype(&archive_write_data) writeData = nullptr;
    decltype(&archive_write_close) writeClose = nullptr;

    // None when the library or one of its functions is missing.
    static const LibArchive* shared() {
        static const std::optional<LibArchive> library = load();
        return library ? &*library : nullptr;
    }

private:
    static std::optional<LibArchive> load() {
        LoadedLibrary loaded("libarchive.so.13");
        LibArchive library;
        loaded.resolve(library.errorNumber, "archive_errno");
        loaded.resolve(library.errorString, "archive_error_string");
        loaded.resolve(library.entryNew, "archive_entry_new");
        loaded.resolve(library.entryFree, "archive_entry_free");
        loaded.resolve(library.setPathname, "archive_entry_set_pathname_utf8");
        loaded.resolve(library.setFiletype, "archive_entry_set_filetype");
        loaded.resolve(library.setPerm, "archive_entry_set_perm");
        loaded.resolve(library.setMtime, "archive_entry_set_mtime");
        loaded.resolve(library.setSize, "archive_entry_set_size");
        loaded.resolve(library.setSymlink, "archive_entry_set_symlink_utf8");
        loaded.resolve(library.writeNew, "archive_write_new");
        loaded.resolve(library.writeFree, "archive_write_free");
        loaded.resolve(library.setFormatZip, "archive_write_set_format_zip");
        loaded.resolve(library.setOptions, "archive_write_set_options");
        loaded.resolve(library.openFilename, "archive_write_open_filename");
        loaded.resolve(library.writeHeader, "archive_write_header");
        loaded.resolve(library.writeData, "archive_write_data");
        loaded.resolve(library.writeClose, "archive_write_close");
        if (!loaded.complete()) {
            return std::nullopt;
        }
        // Kept open for the rest of the run, as a linked library would be.
        loaded.keep();
        return library;
    }
};

Failure archiverFailure(const LibArchive& la, archive* writer) {
    const int number = la.errorNumber(writer);
    const char* text = la.errorString(writer);
    return {Failure::Kind::archiver,
            {},
            number != 0 ? number : -1,
            QString::fromUtf8(text ? text : "")};
}

Failure itemFailure(const QString& itemName, int number) {
    return {Failure::Kind::item, itemName, number, QString::fromLocal8Bit(std::strerror(number))};
}

Failure changedFailure(const QString& itemName, const QByteArray& path, QString how) {
    return {Failure::Kind::changed, itemName, 0,
            QFile::decodeName(path) + QStringLiteral(": ") + how};
}

bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

struct EntryDeleter {
    void operator()(archive_entry* entry) const { LibArchive::shared()->entryFree(entry); }
};

class Writer {
public:
    Writer(const LibArchive& la, archive* writer,
           const std::function<void(const QString&)>& measured)
        : la_(la), writer_(writer), measured_(measured) {}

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
            if (depth >= Archiver::maxDepth) {
                return Failure{Failure::Kind::tooDeep, itemName, 0, QFile::decodeName(path)};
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
        std::unique_ptr<archive_entry, EntryDeleter> entry(la_.entryNew());
        la_.setPathname(entry.get(), name.toUtf8().constData());
        la_.setFiletype(entry.get(), type);
        la_.setPerm(entry.get(), info.st_mode & 07777);
        la_.setMtime(entry.get(), info.st_mtime, 0);
        la_.setSize(entry.get(), size);
        if (type == AE_IFLNK) {
            la_.setSymlink(entry.get(), linkTarget.toUtf8().constData());
        }
        if (la_.writeHeader(writer_, entry.get()) != ARCHIVE_OK) {
            return archiverFailure(la_, writer_);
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
        if (measured_) {
            measured_(QFile::decodeName(path));
        }
        // Exactly the size the header announced, from a file that stays as it was measured: an
        // entry padded or cut to fit would hold bytes the file never had together.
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
                return changedFailure(itemName, path, QStringLiteral("%1 bytes short").arg(left));
            }
            if (la_.writeData(writer_, buffer.data(), static_cast<size_t>(got)) < 0) {
                return archiverFailure(la_, writer_);
            }
            left -= got;
        }
        struct stat after {};
        if (fstat(fd, &after) != 0) {
            return itemFailure(itemName, errno);
        }
        if (after.st_size != info.st_size || !sameTime(after.st_mtim, info.st_mtim)) {
            return changedFailure(
                itemName, path,
                after.st_size != info.st_size
                    ? QStringLiteral("size %1 then %2").arg(info.st_size).arg(after.st_size)
                    : QStringLiteral("modified while read"));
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

    const LibArchive& la_;
    archive* writer_;
    const std::function<void(const QString&)>& measured_;
};

// The zip at `zipPath`; `opened` tells whether the file was opened for writing.
std::optional<Failure> writeZip(const LibArchive& la, const QString& zipPath,
                                const QString& topFolder, const QList<Archiver::Source>& sources,
                                const std::function<void(const QString&)>& measured, bool& opened) {
    const std::unique_ptr<archive, int (*)(archive*)> writer(la.writeNew(), la.writeFree);
    if (!writer) {
        return Failure{Failure::Kind::archiver, {}, ENOMEM, {}};
    }
    if (la.setFormatZip(writer.get()) != ARCHIVE_OK ||
        la.setOptions(writer.get(), "zip:hdrcharset=UTF-8,zip:zip64") != ARCHIVE_OK) {
        return archiverFailure(la, writer.get());
    }
    if (la.openFilename(writer.get(), QFile::encodeName(zipPath).constData()) != ARCHIVE_OK) {
        return archiverFailure(la, writer.get());
    }
    opened = true;
    Writer entries(la, writer.get(), measured);
    std::optional<Failure> failure = entries.addFolder(topFolder);
    for (qsizetype i = 0; !failure && i < sources.size(); ++i) {
        const Archiver::Source& source = sources.at(i);
        failure = entries.add(QFile::encodeName(source.path),
                              topFolder + QLatin1Char('/') + source.name, source.itemName, 0);
    }
    if (!failure && la.writeClose(writer.get()) != ARCHIVE_OK) {
        failure = archiverFailure(la, writer.get());
    }
    return failure;
}

} // namespace

std::optional<Archiver::Failure> LibArchiveArchiver::write(const QString& zipPath,
                                                           const QString& topFolder,
                                                           const QList<Source>& sources) {
    const LibArchive* la = LibArchive::shared();
    if (la == nullptr) {
        return Failure{Failure::Kind::archiver, {}, ENOSYS, QStringLiteral("нет libarchive")};
    }
    bool opened = false;
    const std::optional<Failure> failure =
        writeZip(*la, zipPath, topFolder, sources, measured_, opened);
    if (failure && opened) {
        // What was written is no archive; only a plain file is ours to remove.
        struct stat info {};
        const QByteArray zip = QFile::encodeName(zipPath);
        if (lstat(zip.constData(), &info) == 0 && S_ISREG(info.st_mode)) {
            unlink(zip.constData());
        }
    }
    return failure;
}

} // namespace quillmere
