#pragma once

#include <QString>
#include <QStringList>

namespace quillmere {

// Starts an installed application by its identifier: its desktop entry is handed to `gio launch`,
// which starts it the way the desktop would (or brings it forward, for applications that keep
// one instance). Identifiers come from other programs' notifications, so only plain identifiers
// with an entry are started.
class DesktopAppLauncher {
public:
    // Whether a start was handed to the launcher.
    static bool launch(const QString& appID);
    // The program and arguments that start the entry at `entryPath`.
    static QStringList command(const QString& entryPath);
};

} // namespace quillmere
