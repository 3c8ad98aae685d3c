#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace quillmere {

// The application behind a running process, as the desktop presents it.
struct RunningApplication {
    QString localizedName;    // the desktop entry's name in the interface language
    QString bundleIdentifier; // the desktop entry's id without ".desktop"; empty without an entry

    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

// Finds the application of a process id from /proc and the desktop entries. The desktop entry
// is the one whose id the process's systemd application scope names (how desktops and flatpak
// start applications), else the one whose Exec or TryExec program is the process's executable,
// else the one whose id or StartupWMClass is the executable's name. A process without an entry
// is named after its executable, with no identifier. Not thread-safe: one owner, one thread.
class ProcessInfo {
public:
    // `procRoot` is /proc; `applicationFolders` are searched in order (the first entry of an id
    // wins), by default $XDG_DATA_HOME/applications and then those of $XDG_DATA_DIRS.
    explicit ProcessInfo(QString procRoot = QStringLiteral("/proc"),
                         std::optional<QStringList> applicationFolders = std::nullopt);

    // Nothing for a process id that is not running (or not a valid id).
    std::optional<RunningApplication> application(qint64 pid);

    static QStringList defaultApplicationFolders();

    // What a desktop entry says about the program it starts; for tests of the parser.
    struct DesktopEntry {
        QString id; // without ".desktop"
        QString name;
        QString program;        // base name of TryExec, else of Exec's program
        QString startupWMClass; // lower case
    };
    static std::optional<DesktopEntry> parseDesktopEntry(const QString& id, const QByteArray& text,
                                                         const QString& language);
    // The application id in a systemd scope of the process's cgroup line, unescaped: the id in
    // "app-<launcher>-<id>-<n>.scope" or "app-<id>@<n>.service"; empty when none.
    static QString scopeApplicationId(const QByteArray& cgroup);

    // Entries and /proc files larger than this are not read.
    static constexpr qint64 maxFileBytes = 1024 * 1024;

private:
    struct Remembered {
        QByteArray startTime;
        RunningApplication application;
    };

    void loadIndex();
    std::optional<DesktopEntry> match(const QString& scopeId, const QString& executable,
                                      const QString& command) const;

    QString procRoot_;
    QStringList folders_;
    QHash<QString, DesktopEntry> entries_; // by id
    QStringList order_;                    // ids in search order
    std::optional<std::chrono::steady_clock::time_point> indexedAt_;
    QHash<qint64, Remembered> remembered_;
};

} // namespace quillmere
