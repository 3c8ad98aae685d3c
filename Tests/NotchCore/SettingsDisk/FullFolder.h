#pragma once

// A folder on a nearly full file system: a small tmpfs mounted for the test where that is allowed
// (as root), else an ordinary temporary folder whose writes this program fails with ENOSPC once
// it is "filled" (FullFolderSeam.cpp stands between the program and the C library's write).
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace quillmere::test {

// The folder whose files fail to grow while the seam is on; empty when off.
inline std::atomic<const char*> fullFolderSeam{nullptr};

class FullFolder {
public:
    FullFolder() {
        QDir().mkpath(holder_.path() + QStringLiteral("/disk"));
        // As the seam sees paths: without links.
        path_ = QFile::encodeName(QDir(holder_.path() + QStringLiteral("/disk")).canonicalPath());
        mounted_ = ::mount("tmpfs", path_.constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                           "size=2m,mode=0700") == 0;
    }
    ~FullFolder() {
        fullFolderSeam = nullptr;
        if (mounted_) {
            ::umount2(path_.constData(), MNT_DETACH);
        }
    }
    FullFolder(const FullFolder&) = delete;
    FullFolder& operator=(const FullFolder&) = delete;

    QString path() const { return QFile::decodeName(path_); }
    // How the disk is full, for the test's record.
    const char* method() const { return mounted_ ? "tmpfs" : "ENOSPC seam"; }

    // Takes all the free space but `spare` bytes (rounded down to whole pages by the tmpfs).
    void fill(qint64 spare = 0) {
        if (!mounted_) {
            fullFolderSeam = path_.constData();
            return;
        }
        const QByteArray filler = path_ + "/filler";
        const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            return;
        }
        const QByteArray page(4096, 'f');
        qint64 written = 0;
        for (;;) {
            const ssize_t n = ::write(fd, page.constData(), size_t(page.size()));
            if (n <= 0) {
                break;
            }
            written += n;
        }
        if (spare > 0) {
            ::ftruncate(fd, std::max<qint64>(0, written - spare));
        }
        ::close(fd);
    }
    // Gives the space back.
    void free() {
        fullFolderSeam = nullptr;
        QFile::remove(QFile::decodeName(path_ + "/filler"));
    }

private:
    QTemporaryDir holder_;
    QByteArray path_;
    bool mounted_ = false;
};

} // namespace quillmere::test
