#include "Quillmere/InstanceListener.h"

#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/OwnEntry.h"
#include "NotchCore/Support/SharedPollScheduler.h"
#include "Quillmere/InstanceFolder.h"
#include "Quillmere/InstanceSocket.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace quillmere {

InstanceListener::InstanceListener(SingleInstance::Watching watching,
                                   InstancePeer::SessionLine sessionLine, InstancePeer::Asked asked,
                                   QObject* parent)
    : QObject(parent), sessionLine_(std::move(sessionLine)), asked_(std::move(asked)),
      inotify_(watching.inotify), scheduler_(watching.scheduler) {}

InstanceListener::~InstanceListener() {
    release();
}

bool InstanceListener::listen(HeldFolder folder, QString folderPath, QByteArray socketPath) {
    folder_ = std::move(folder);
    folderPath_ = std::move(folderPath);
    socketPath_ = std::move(socketPath);
    const int descriptor = placeSocket();
    if (descriptor < 0) {
        return false;
    }
    takeListener(descriptor);
    qCInfo(Log::app()) << "Единственный экземпляр: ждём повторных запусков";
    watchName();
    return true;
}

void InstanceListener::release() {
    if (listener_ < 0) {
        return;
    }
    // What is done to the name from here on is the instance's own doing.
    nameWatch_.reset();
    namePoll_.cancel();
    namePoll_ = {};
    notifier_->setEnabled(false);
    notifier_->deleteLater();
    notifier_ = nullptr;
    // Only the socket this instance put there, whose number no other file has while it listens:
    // its name may have been taken since.
    const std::optional<OwnEntry> there =
        OwnEntry::look(folder_, InstanceFolder::socketName.data());
    if (there && socketEntry_ && there->info().st_dev == socketEntry_->first &&
        there->info().st_ino == socketEntry_->second) {
        ::unlinkat(folder_.descriptor(), InstanceFolder::socketName.data(), 0);
    }
    socketEntry_.reset();
    ::close(listener_);
    listener_ = -1;
    for (QObject* child : children()) {
        if (auto* peer = dynamic_cast<InstancePeer*>(child)) {
            peer->close();
        }
    }
}

int InstanceListener::placeSocket() {
    constexpr int listenBacklog = 50;
    // The socket is bound in a fresh 0700 folder beside it, narrowed to its owner, and only then
    // moved to its name in the held folder, so that it never shows there with wider rights. Only
    // the user's own socket no one listens on can be at the name now (what else was there has
    // been cleared): it is replaced.
    QByteArray staging = socketPath_.left(socketPath_.lastIndexOf('/')) + "/.instance-XXXXXX";
    if (mkdtemp(staging.data()) == nullptr) {
        return -1;
    }
    const QByteArray stagedPath = staging + "/s";
    sockaddr_un stagedAddress{};
    int descriptor = -1;
    const bool bound = InstanceSocket::address(stagedPath, stagedAddress) &&
                       (descriptor = InstanceSocket::make()) >= 0 &&
                       ::bind(descriptor, reinterpret_cast<const sockaddr*>(&stagedAddress),
                              sizeof(stagedAddress)) == 0 &&
                       ::listen(descriptor, listenBacklog) == 0 &&
                       chmod(stagedPath.constData(), S_IRWXU) == 0 &&
                       renameat(AT_FDCWD, stagedPath.constData(), folder_.descriptor(),
                                InstanceFolder::socketName.data()) == 0;
    unlink(stagedPath.constData());
    rmdir(staging.constData());
    const std::optional<OwnEntry> placed =
        bound ? OwnEntry::look(folder_, InstanceFolder::socketName.data()) : std::nullopt;
    if (!placed) {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
        return -1;
    }
    socketEntry_ = std::make_pair(placed->info().st_dev, placed->info().st_ino);
    return descriptor;
}

void InstanceListener::takeListener(int descriptor) {
    if (notifier_) {
        notifier_->setEnabled(false);
        notifier_->deleteLater();
    }
    if (listener_ >= 0) {
        ::close(listener_);
    }
    listener_ = descriptor;
    notifier_ = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &InstanceListener::accept);
}

void InstanceListener::watchName() {
    nameWatch_.reset();
    if (inotify_ == nullptr) {
        ownInotify_ = std::make_unique<InotifyHub>();
        inotify_ = ownInotify_.get();
    }
    // The folder's own end (removed, moved away) comes as IN_DELETE_SELF or IN_MOVE_SELF, and as
    // the watch's end, which every subscriber sees.
    InotifyHub::Added added = inotify_->add(
        QString::fromLatin1(InstanceSocket::procPath(folder_.descriptor())),
        IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF |
            IN_ONLYDIR,
        {[this](const inotify_event& event) {
            constexpr std::uint32_t folderEvents =
                IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF;
            if ((event.mask & folderEvents) != 0 ||
                (event.len > 0 && qstrcmp(event.name, InstanceFolder::socketName.data()) == 0)) {
                keepName();
            }
        }});
    nameWatch_ = std::move(added.watch);
    if (nameWatch_) {
        namePoll_.cancel();
        namePoll_ = {};
        return;
    }
    if (namePoll_.isActive()) {
        return;
    }
    qCWarning(Log::app()).noquote()
        << QStringLiteral("Изменения имени сокета единственного экземпляра не отслеживаются (%1): "
                          "оно проверяется раз в %2 с")
               .arg(InotifyHub::refusalText(added.error))
               .arg(SingleInstance::namePollMs / 1000);
    pollName();
}

void InstanceListener::pollName() {
    if (namePoll_.isActive()) {
        return;
    }
    // With the tolerance of the program's other polls, whose turns it shares.
    constexpr double seconds = SingleInstance::namePollMs / 1000.0;
    // The shared one is taken only here, on the thread the instance listens on: a start may
    // claim on another.
    Scheduler& scheduler = scheduler_ != nullptr ? *scheduler_ : SharedPollScheduler::shared();
    namePoll_ = scheduler.every(seconds, seconds / 4, [this] { keepName(); });
}

// Where the path leads, through the user's own links as the start's walk followed them.
bool InstanceListener::folderInPlace() const {
    struct stat held {};
    struct stat named {};
    return ::fstat(folder_.descriptor(), &held) == 0 && held.st_nlink > 0 &&
           ::stat(QFile::encodeName(folderPath_).constData(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// The folder may have been opened to others while the instance runs: another user's socket
// renamed over its own, or its own removed, would leave it unreachable, and every later start
// would find the data held by an instance it cannot reach. The instance takes its name back.
// The user's own socket there is left alone: another instance of the user's listens on it (a
// home without locks lets two run). A folder removed or moved away (a cleaner of the runtime
// folder) is made anew.
void InstanceListener::keepName() {
    if (listener_ < 0) {
        return;
    }
    if (!folderInPlace()) {
        remakeFolder();
        return;
    }
    const std::optional<OwnEntry> there =
        OwnEntry::look(folder_, InstanceFolder::socketName.data());
    if (there && ((socketEntry_ && there->info().st_dev == socketEntry_->first &&
                   there->info().st_ino == socketEntry_->second) ||
                  there->isOwn(OwnEntry::Kind::socket))) {
        return;
    }
    InstanceFolder::narrow(folder_);
    if (there) {
        InstanceFolder::clearLeftover(folder_, *there, "не сокет этого пользователя");
    }
    // Knocks that came by the old name are taken before it goes.
    accept();
    const int descriptor = placeSocket();
    if (descriptor < 0) {
        // The folder may have gone meanwhile.
        if (!folderInPlace()) {
            remakeFolder();
            return;
        }
        qCWarning(Log::app()) << "Имя сокета единственного экземпляра занято, и вернуть его не "
                                 "удалось; второй запуск не будет замечен";
        return;
    }
    takeListener(descriptor);
    qCWarning(Log::app()) << "Имя сокета единственного экземпляра больше не вело к нему; сокет "
                             "открыт под ним заново";
}

void InstanceListener::remakeFolder() {
    // Knocks that came by the old name are taken before it goes.
    accept();
    const std::optional<QString> dir = InstanceFolder::path();
    HeldFolder made = dir ? InstanceFolder::hold(*dir) : HeldFolder();
    if (!made) {
        qCWarning(Log::app()) << "Папки сокета единственного экземпляра больше нет, и создать её "
                                 "заново не удалось; попытка будет повторена";
        // The next look tries again: the watch went with the folder.
        nameWatch_.reset();
        pollName();
        return;
    }
    folder_ = std::move(made);
    folderPath_ = *dir;
    socketPath_ = QFile::encodeName(*dir + '/' + InstanceFolder::socketName);
    socketEntry_.reset();
    const int descriptor = placeSocket();
    if (descriptor < 0) {
        qCWarning(Log::app()) << "Папка сокета единственного экземпляра удалена и создана заново, "
                                 "но сокет в ней не открыт; второй запуск не будет замечен";
    } else {
        takeListener(descriptor);
        qCWarning(Log::app()).noquote()
            << QStringLiteral("Папки сокета единственного экземпляра больше нет на её месте "
                              "(удалена или перенесена); создана заново (%1), сокет открыт в ней")
                   .arg(folderPath_);
    }
    // What becomes of the new folder is watched; a socket not put in place is tried again there.
    watchName();
}

void InstanceListener::accept() {
    while (listener_ >= 0) {
        const int descriptor = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return; // EAGAIN: every waiting peer is taken
        }
        if (!InstanceSocket::peerIsThisUser(descriptor)) {
            qCWarning(Log::app()) << "К сокету подключился чужой процесс; соединение закрыто";
            ::close(descriptor);
            continue;
        }
        // The line may already be there.
        (new InstancePeer(descriptor, this, sessionLine_, asked_))->read();
    }
}

} // namespace quillmere
