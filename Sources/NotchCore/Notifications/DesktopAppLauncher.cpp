/*
 * Looks up the desktop entry for an identifier and hands that entry to `gio launch` as a detached
 * child, so the answer only tells whether the start was handed over.
 */
#include "NotchCore/Notifications/DesktopAppLauncher.h"

#include "NotchCore/Media/ChildProcess.h"
#include "NotchCore/Notifications/DesktopEntryNames.h"

#include <QProcess>

namespace quillmere {

QStringList DesktopAppLauncher::command(const QString& entryPath) {
    return {QStringLiteral("gio"), QStringLiteral("launch"), entryPath};
}

bool DesktopAppLauncher::launch(const QString& appID) {
    const auto entry = DesktopEntryNames::entryPath(appID);
    if (!entry) {
        return false;
    }
    const QStringList line = command(*entry);
    // The detached child gets the environment ChildProcess provides, and its output is discarded.
    QProcess process;
    process.setProgram(line.first());
    process.setArguments(line.mid(1));
    process.setEnvironment(ChildProcess::cleanEnvironment());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return process.startDetached();
}

} // namespace quillmere
