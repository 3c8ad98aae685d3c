#pragma once

// A private folder for a test's sockets, with a short path: a socket's path must fit in the 108
// bytes of its address, which a folder under a long TMPDIR (or a long build folder) leaves no
// room for. Made under /tmp whatever TMPDIR says, closed to others, removed with all in it.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdlib>

namespace quillmere::test {

class ShortSocketFolder {
public:
    ShortSocketFolder() {
        QByteArray name = "/tmp/qm-XXXXXX";
        if (::mkdtemp(name.data()) != nullptr) {
            path_ = QFile::decodeName(name);
        }
    }
    ~ShortSocketFolder() {
        if (!path_.isEmpty()) {
            QDir(path_).removeRecursively();
        }
    }
    ShortSocketFolder(const ShortSocketFolder&) = delete;
    ShortSocketFolder& operator=(const ShortSocketFolder&) = delete;

    bool isValid() const { return !path_.isEmpty(); }
    QString path() const { return path_; }
    QString filePath(const QString& name) const { return path_ + QLatin1Char('/') + name; }

private:
    QString path_;
};

} // namespace quillmere::test
