#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere::shortcuts {

// Where the tool keeps shortcuts and writes the focus database.
struct Folders {
    QString shortcuts; // <application folder>/Shortcuts
    QString database;  // <application folder>/DoNotDisturb/DB

    // Under $XDG_DATA_HOME/Quillmere (~/.local/share/Quillmere without it).
    static Folders current();
};

// A shortcut file: {"name": TEXT, "action": "setFocus", "focus": BOOL}.
struct FocusShortcut {
    QString name;
    bool focus = false;

    static constexpr qint64 fileLimit = 64 * 1024;

    // None for anything that is not such a file: too large, not JSON, a name that is empty or
    // not usable, or another action.
    static std::optional<FocusShortcut> parse(const QByteArray& data);
    // Whether `name` can name a shortcut's file: no slash and no control character (NUL and line
    // breaks included).
    static bool usableName(const QString& name);
    QByteArray serialized() const;
};

// The identifier of the mode the shortcuts switch.
inline constexpr const char* modeIdentifier = "org.quillmere.focus.mode.default";

std::optional<QStringList> installedNames(const Folders& folders, QString* error);
bool runShortcut(const Folders& folders, const QString& name, QString* error);
bool importShortcut(const Folders& folders, const QString& file, QString* error);

// The two database files for a focus mode that is on or off.
QByteArray assertions(bool on);
QByteArray modeConfigurations();

} // namespace quillmere::shortcuts
