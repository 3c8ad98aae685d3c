#pragma once

#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/OwnFile.h"

#include "NotchCore/System/LaunchAtLogin.h"

#include <QString>

namespace quillmere {

// The login item as an XDG autostart entry: <autostart folder>/quillmere.desktop starting the
// program. Desktops that follow the XDG autostart rules start it at login with no approval.
class AutostartLoginItem final : public LaunchAtLogin::Service {
public:
    AutostartLoginItem(QString autostartFolder, QString executablePath);

    // $XDG_CONFIG_HOME/autostart (default ~/.config/autostart) and the running program's file.
    static AutostartLoginItem forRunningProgram();
    static QString defaultFolder();

    LaunchAtLogin::Status status() const override;
    std::optional<QString> registerItem() override;
    std::optional<QString> unregisterItem() override;
    bool openSettings() override { return false; }

    QString entryPath() const;
    const QString& executablePath() const { return executablePath_; }

    // The text of the entry for a program; nullopt for a path an entry cannot express.
    static std::optional<QByteArray> entryText(const QString& executablePath);

private:
    QString folder_;
    QString executablePath_;
    // The entry counts only as the user's own file: a link or another user's file there is not
    // his registration.
    mutable OwnFileReader reader_{Log::app()};
};

} // namespace quillmere
