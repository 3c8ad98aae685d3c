/*
 * Scans /proc for any process holding a descriptor that leads to a file's canonical path in write
 * mode. anyHolds walks the numeric entries of /proc, and processHolds compares each descriptor's
 * link target with the path. On a match, processHolds reads that descriptor's fdinfo access mode
 * through accessMode. The scan stops at the first writer, and any failure to open or read counts
 * as no writer.
 */
#include "NotchCore/Support/OpenWriters.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace quillmere {

namespace {

// The access mode in /proc/PID/fdinfo/FD ("flags:\t0100002"), or -1.
int accessMode(int fdinfo, const char* name) {
    const int file = ::openat(fdinfo, name, O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return -1;
    }
    char text[256] = {};
    const ssize_t size = ::read(file, text, sizeof text - 1);
    ::close(file);
    if (size <= 0) {
        return -1;
    }
    const char* flags = std::strstr(text, "flags:");
    if (!flags) {
        return -1;
    }
    // Flags are printed in octal, hence base 8, and O_ACCMODE keeps only the access bits: for
    // example, 0100002 & 03 = 2, which is O_RDWR.
    return int(std::strtol(flags + 6, nullptr, 8) & O_ACCMODE);
}

bool processHolds(int proc, const char* pid, const QByteArray& target) {
    const QByteArray fds = QByteArray(pid) + "/fd";
    const int fdFolder = ::openat(proc, fds.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdFolder < 0) {
        return false;
    }
    DIR* entries = ::fdopendir(fdFolder);
    if (!entries) {
        ::close(fdFolder);
        return false;
    }
    bool holds = false;
    char link[4096];
    while (!holds) {
        const dirent* entry = ::readdir(entries);
        if (!entry) {
            break;
        }
        const ssize_t size = ::readlinkat(fdFolder, entry->d_name, link, sizeof link);
        // readlinkat does not null-terminate its output, so the lengths must match before the
        // bytes are compared. A failed read (-1) never matches.
        if (size != target.size() || std::memcmp(link, target.constData(), size) != 0) {
            continue;
        }
        const QByteArray info = QByteArray(pid) + "/fdinfo";
        const int fdinfo = ::openat(proc, info.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fdinfo >= 0) {
            const int mode = accessMode(fdinfo, entry->d_name);
            holds = mode == O_WRONLY || mode == O_RDWR;
            ::close(fdinfo);
        }
    }
    ::closedir(entries);
    return holds;
}

} // namespace

bool OpenWriters::anyHolds(const QString& path) {
    const QString real = QFileInfo(path).canonicalFilePath();
    if (real.isEmpty()) {
        return false;
    }
    const QByteArray target = QFile::encodeName(real);
    const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) {
        return false;
    }
    // The stream gets a duplicate descriptor so that closedir leaves proc open, since processHolds
    // still needs proc for openat.
    DIR* processes = ::fdopendir(::dup(proc));
    bool holds = false;
    while (processes && !holds) {
        const dirent* entry = ::readdir(processes);
        if (!entry) {
            break;
        }
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') {
            continue;
        }
        holds = processHolds(proc, entry->d_name, target);
    }
    if (processes) {
        ::closedir(processes);
    }
    ::close(proc);
    return holds;
}

} // namespace quillmere
