#pragma once

#include <QString>
#include <QUrl>

namespace quillmere {

// Hands a link or a file to the desktop, which opens it with the program the user chose for it.
class WorkspaceOpener {
public:
    virtual ~WorkspaceOpener() = default;

    // Whether the desktop took the link; false when nothing on it can open the link.
    virtual bool open(const QUrl& url) = 0;

    bool openFile(const QString& path) { return open(QUrl::fromLocalFile(path)); }
};

} // namespace quillmere
