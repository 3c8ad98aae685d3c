#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace quillmere {

// Hands a link or a file to the desktop, which opens it with the program the user chose for it.
class WorkspaceOpener {
public:
    // Whether the desktop took the link.
    using Done = std::function<void(bool taken)>;

    virtual ~WorkspaceOpener() = default;

    // `done` (when given) learns whether the desktop took the link: false when nothing on it can
    // open the link. Finding that out may run a tool, so the answer may come later, from the
    // event loop; nothing waits for it.
    virtual void open(const QUrl& url, Done done = {}) = 0;

    void openFile(const QString& path, Done done = {}) {
        open(QUrl::fromLocalFile(path), std::move(done));
    }
};

} // namespace quillmere
