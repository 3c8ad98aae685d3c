#pragma once

#include "NotchCore/Support/InotifyHub.h"
#include "NotchCore/Support/OwnFile.h"
#include "NotchCore/Support/PathStamp.h"
#include "NotchCore/Support/Scheduler.h"
#include "NotchCore/System/FocusInfo.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace quillmere {

// Whether a focus mode (do not disturb and the others) is on, and which, read from the focus
// database's two files and followed through the program's inotify hub. The folder is watched for
// files that appear, go or are renamed over; the assertions file itself is watched again after
// every event, so a file replaced under the same name stays watched. Where a watch cannot be had
// (the system refused it, said once in the log, or the folder went) the files are looked at every
// `pollInterval` and the watches tried again: at every turn while the folder is missing, every
// `watchRetryInterval` after the system refused. A turn looks only at the two files (where their
// path leads); they are read, and the way to them judged, only when one of them moved. Main
// thread only.
class FocusService {
public:
    // Larger files, or JSON nested deeper, count as holding nothing.
    static constexpr qint64 fileLimit = 1024 * 1024;
    static constexpr int depthLimit = 64;
    static constexpr int pollInterval = 5;
    static constexpr int watchRetryInterval = 60;

    // Touches no file. The hub and the scheduler must outlive the service.
    FocusService(QString root, InotifyHub& inotify, Scheduler& scheduler);
    ~FocusService();
    FocusService(const FocusService&) = delete;
    FocusService& operator=(const FocusService&) = delete;

    // The database folder of this account: created (0700) when missing, so a fresh account
    // starts with no focus mode rather than with no access.
    static QString defaultRoot();

    // Tests access and, when there is access, starts watching and publishes the current state.
    void start();
    // Tests access again and applies the result; whether the database can be read.
    bool recheck();
    // Stops both watches; the availability and the last state stay.
    void stop();

    bool isAvailable() const { return isAvailable_; }
    const FocusInfo& last() const { return last_; }
    const QString& root() const { return root_; }
    const QString& assertionsPath() const { return assertionsPath_; }
    const QString& configurationsPath() const { return configurationsPath_; }
    bool isWatchingFolder() const;
    bool isWatchingFile() const;
    bool isPolling() const { return poll_.isActive(); }

    // The current state from the two files.
    FocusInfo read() const;
    static FocusInfo inactive();
    // The first active mode's identifier in an assertions file.
    static std::optional<QString> activeModeIdentifier(const QByteArray& data);
    // The configured name and symbol of a mode.
    static std::optional<std::pair<QString, QString>> mode(const QString& identifier,
                                                           const QByteArray& data);
    // The name of a mode that has no configured one.
    static QString fallbackName(const QString& identifier);

    std::function<void(const FocusInfo&)> onChange;

private:
    std::unique_ptr<InotifyHub::Watch> watch(const QString& path, uint32_t mask, int& refusal);
    void updatePoll();
    // Whether the system refused the last try of either watch.
    bool refused() const;
    bool testAccess();
    bool apply(bool available);
    void watchFolder();
    void watchFile();
    void publish();
    void event();

    // What a poll's turn compares.
    using FileStamps = std::array<PathStamp, 2>; // assertions, configurations
    FileStamps stampsNow() const;

    QString root_;
    QString assertionsPath_;
    QString configurationsPath_;
    bool isAvailable_ = false;
    QString refusal_; // why the folder was last refused, said once in the log
    FocusInfo last_ = inactive();
    InotifyHub& inotify_;
    Scheduler& scheduler_;
    // The files are read as the user's own only: another user's, or a link, is no focus of his.
    mutable OwnFileReader reader_;
    std::unique_ptr<InotifyHub::Watch> folderWatch_;
    std::unique_ptr<InotifyHub::Watch> fileWatch_;
    int folderRefusal_ = 0; // why the folder's watch was not had, as errno
    int fileRefusal_ = 0;   // the system's refusal of the file's watch
    bool toldUnwatched_ = false;
    ScheduledTask poll_;
    // Turns of the poll left before the watches are tried again.
    int turnsToWatch_ = 0;
    // The files at the poll's last read; none before its first turn, which reads whatever came.
    std::optional<FileStamps> polled_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quillmere
