#include "NotchCore/Support/SafeFileWriter.h"

#include "NotchCore/Support/AppFolders.h"

#include <QFileInfo>
#include <QSaveFile>

namespace quillmere {

SafeFileWriter::Result SafeFileWriter::write(const QString& path, const QByteArray& contents) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!AppFolders::ensurePrivateFolder(folder)) {
        return {false, QStringLiteral("cannot prepare folder %1").arg(folder)};
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return {false, file.errorString()};
    }
    // Restrict the temporary file before any content can be seen under the final name.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        return {false, QStringLiteral("cannot set permissions")};
    }
    if (file.write(contents) != contents.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return {false, error};
    }
    if (!file.commit()) {
        return {false, file.errorString()};
    }
    return {true, {}};
}

} // namespace quillmere
