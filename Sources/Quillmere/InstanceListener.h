#pragma once

#include "NotchCore/Support/HeldFolder.h"
#include "NotchCore/Support/InotifyHub.h"
#include "NotchCore/Support/Scheduler.h"
#include "Quillmere/InstancePeer.h"
#include "Quillmere/SingleInstance.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

#include <sys/stat.h>

class QSocketNotifier;

namespace quillmere {

// The running instance's side of the socket: puts its socket in place in the held folder, takes
// the knocks of later starts (`InstancePeer`), and keeps its name while it runs. It watches the
// socket's name and takes it back when it no longer names its socket, and makes the folder anew
// when the one it holds no longer stands at its path (removed by a cleaner).
class InstanceListener final : public QObject {
public:
    InstanceListener(SingleInstance::Watching watching, InstancePeer::SessionLine sessionLine,
                     InstancePeer::Asked asked, QObject* parent);
    ~InstanceListener() override;

    // Listens at `socketPath` in `folder`, found at `folderPath`, from now on.
    bool listen(HeldFolder folder, QString folderPath, QByteArray socketPath);
    // Stops listening and removes the socket while its name still names it.
    void release();
    bool isListening() const { return listener_ >= 0; }

private:
    // A listening socket put in place at the socket's name (`socketEntry_`), or -1.
    int placeSocket();
    // Listens on `descriptor` from now on, in place of the socket listened on so far.
    void takeListener(int descriptor);
    // Watches the socket's name and its folder (inotify; a poll where the system gives no watch).
    void watchName();
    // Looks at the name every `namePollMs` from now on, unless it does already.
    void pollName();
    void keepName();
    // Whether the held folder still stands at its path.
    bool folderInPlace() const;
    // Makes the socket's folder anew at its path, as a start does, and listens there.
    void remakeFolder();
    void accept();

    InstancePeer::SessionLine sessionLine_;
    InstancePeer::Asked asked_;
    int listener_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    // The socket's folder, held while this instance listens there, and the socket's path in it.
    HeldFolder folder_;
    QByteArray socketPath_;
    // The socket this instance put in place (device and inode), removed when it is released
    // only while its name still names it.
    std::optional<std::pair<dev_t, ino_t>> socketEntry_;
    QString folderPath_;
    InotifyHub* inotify_;
    std::unique_ptr<InotifyHub> ownInotify_; // where none was given
    Scheduler* scheduler_;
    std::unique_ptr<InotifyHub::Watch> nameWatch_;
    ScheduledTask namePoll_;
};

} // namespace quillmere
