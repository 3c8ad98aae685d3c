#pragma once

#include "NotchCore/System/FocusInfo.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QSocketNotifier;

namespace quillmere {

// Whether a focus mode (do not disturb and the others) is on, and which, read from the focus
// database's two files and followed through inotify. The folder is watched for files that
// appear, go or are renamed over; the assertions file itself is watched again after every
// event, so a file replaced under the same name stays watched. Main thread only.
class FocusService {
public:
    // Larger files, or JSON nested deeper, count as holding nothing.
    static constexpr qint64 fileLimit = 1024 * 1024;
    static constexpr int depthLimit = 64;

    // Touches no file.
    explicit FocusService(QString root);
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
    bool isWatchingFolder() const { return folderWatch_ != nullptr; }
    bool isWatchingFile() const { return fileWatch_ != nullptr; }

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
    struct Watch;

    bool testAccess();
    bool apply(bool available);
    void watchFolder();
    void watchFile();
    void publish();
    void event();

    QString root_;
    QString assertionsPath_;
    QString configurationsPath_;
    bool isAvailable_ = false;
    QString refusal_; // why the folder was last refused, said once in the log
    FocusInfo last_ = inactive();
    std::unique_ptr<Watch> folderWatch_;
    std::unique_ptr<Watch> fileWatch_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quillmere
