#pragma once

#include "NotchCore/System/SystemHotKeys.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quillmere {

// Reads the shortcuts GNOME has bound (window manager, shell, media keys and the user's custom
// keys) through gsettings and turns them into key codes and Carbon bits, the way our hot keys are
// stored: Super is command, Alt option, Control control, Shift shift. A desktop without these
// schemas, or without gsettings, reports none.
class GnomeShortcutReader {
public:
    // Runs gsettings with the arguments; its standard output, or nullopt when it did not run or
    // failed.
    using Runner = std::function<std::optional<QString>(const QStringList& arguments)>;

    GnomeShortcutReader();
    explicit GnomeShortcutReader(Runner runner);

    QSet<SystemHotKeys::Assignment> read() const;

    // The shortcuts in the output of `gsettings list-recursively`.
    static QSet<SystemHotKeys::Assignment> parseListing(const QString& listing);
    // The custom shortcut paths named in that output; only well-formed paths, at most 64.
    static QStringList customBindingPaths(const QString& listing);
    // The strings of a printed GVariant value ('a', "b", ['c', 'd']).
    static QStringList strings(const QString& value);
    // One accelerator such as "<Primary><Alt>t"; nullopt for a key or modifier we cannot map.
    static std::optional<SystemHotKeys::Assignment> parseAccelerator(const QString& accelerator);
    // The virtual key code of an X keysym name.
    static std::optional<quint32> keyCode(const QString& keysym);

    // The schemas that hold the desktop's shortcuts.
    static const QStringList& schemas();

private:
    Runner runner_;
};

} // namespace quillmere
