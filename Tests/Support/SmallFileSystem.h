#pragma once

// A file system of the test's own, small enough to fill: a tmpfs of `size` (in mount's words,
// "64k"), with room for at most `files` files and folders where given, mounted on a temporary
// folder where the test may mount (as root), and taken away again at the end, before the folder
// goes.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace quillmere::test {

class SmallFileSystem {
public:
    explicit SmallFileSystem(const char* size, int files = 0) {
        QByteArray options = QByteArray("size=") + size + ",mode=0700";
        if (files > 0) {
            options += ",nr_inodes=" + QByteArray::number(files);
        }
        mounted_ = ::mount("tmpfs", native().constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                           options.constData()) == 0;
        error_ = mounted_ ? 0 : errno;
    }
    ~SmallFileSystem() {
        if (mounted_) {
            ::umount2(native().constData(), MNT_DETACH);
        }
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool isMounted() const { return mounted_; }
    // Why the mount failed.
    const char* error() const { return std::strerror(error_); }
    QString path() const { return holder_.path(); }
    QByteArray native() const { return QFile::encodeName(holder_.path()); }

private:
    QTemporaryDir holder_;
    bool mounted_ = false;
    int error_ = 0;
};

} // namespace quillmere::test
