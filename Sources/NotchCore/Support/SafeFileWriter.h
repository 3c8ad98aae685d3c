#pragma once

#include <QByteArray>
#include <QString>

namespace quillmere {

// Writes a file of user content atomically: the new contents replace the old in one step, the
// file is readable by its owner only (0600 before it becomes visible) and its folder is 0700.
class SafeFileWriter {
public:
    struct Result {
        bool ok = false;
        QString error; // why it failed, for the log; empty on success
    };

    static Result write(const QString& path, const QByteArray& contents);
};

} // namespace quillmere
