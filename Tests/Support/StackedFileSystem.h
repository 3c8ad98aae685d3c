#pragma once

// A file system whose files' device, as stat(2) gives it, is not the one the kernel keeps their
// locks under and lists them by in /proc/locks (as on btrfs subvolumes): an overlay whose layers
// are two tmpfs of their own, mounted where the test may mount (as root), and taken away again at
// the end.
#include "SmallFileSystem.h"

#include <QDir>

namespace quillmere::test {

class StackedFileSystem {
public:
    StackedFileSystem() {
        if (!lower_.isMounted() || !upper_.isMounted()) {
            error_ = lower_.isMounted() ? upper_.error() : lower_.error();
            return;
        }
        QDir(upper_.path()).mkdir(QStringLiteral("files"));
        QDir(upper_.path()).mkdir(QStringLiteral("work"));
        const QByteArray options = "lowerdir=" + lower_.native() + ",upperdir=" + upper_.native() +
                                   "/files,workdir=" + upper_.native() + "/work";
        mounted_ = ::mount("overlay", native().constData(), "overlay", MS_NOSUID | MS_NODEV,
                           options.constData()) == 0;
        error_ = mounted_ ? nullptr : std::strerror(errno);
    }
    ~StackedFileSystem() {
        if (mounted_) {
            ::umount2(native().constData(), MNT_DETACH);
        }
    }
    StackedFileSystem(const StackedFileSystem&) = delete;
    StackedFileSystem& operator=(const StackedFileSystem&) = delete;

    bool isMounted() const { return mounted_; }
    // Why the mount failed.
    const char* error() const { return error_ ? error_ : ""; }
    QString path() const { return holder_.path(); }
    QByteArray native() const { return QFile::encodeName(holder_.path()); }

private:
    SmallFileSystem lower_{"1m"};
    SmallFileSystem upper_{"16m"};
    QTemporaryDir holder_;
    bool mounted_ = false;
    const char* error_ = nullptr;
};

} // namespace quillmere::test
