#include "Quillmere/SingleInstance.h"

#include "NotchCore/Support/AppFolders.h"
#include "NotchCore/Support/FileProblem.h"
#include "NotchCore/Support/FolderProblem.h"
#include "NotchCore/Support/InotifyHub.h"
#include "NotchCore/Support/LinuxAccounts.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/OwnEntry.h"
#include "NotchCore/Support/PathWalk.h"
#include "NotchCore/Support/SharedPollScheduler.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace quillmere {

namespace {

// Literals rather than QString globals, so that a claim works even before this file's static
// initialisation has run.
constexpr QLatin1String socketName("instance.socket");
constexpr QLatin1String lockName("instance.lock");
constexpr QLatin1String dataLockName("data.lock");
constexpr int lockWaitMs = 5000;
// How late the instance's look at its name may come: the poll's tolerance, and a moment more.
constexpr int namePollLateMs = SingleInstance::namePollMs / 4 + 250;
constexpr int lockRetryMs = 10;
constexpr int knockRetryMs = 50;
constexpr int connectWaitMs = 1000;
constexpr int connectRetryMs = 10;
constexpr int listenBacklog = 50;
constexpr qint64 panelKnockLength = sizeof(SingleInstance::knock) - 1;
constexpr qint64 settingsKnockLength = sizeof(SingleInstance::settingsKnock) - 1;
constexpr qint64 helloLength = sizeof(SingleInstance::hello) - 1;
// No line longer than the longest knock is ever read (the question for the session is shorter).
constexpr qint64 longestKnock = std::max(panelKnockLength, settingsKnockLength);
static_assert(helloLength <= longestKnock);

QByteArray knockLine(SingleInstance::Request request) {
    return request == SingleInstance::Request::showSettings
               ? QByteArray(SingleInstance::settingsKnock, settingsKnockLength)
               : QByteArray(SingleInstance::knock, panelKnockLength);
}

bool isPrivateRuntimeFolder(const QByteArray& path) {
    struct stat info {};
    if (lstat(path.constData(), &info) != 0) {
        return false;
    }
    return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 07777) == 0700;
}

// Who is at the other end of a local connection: for an accepted one the process that
// connected, for one this start made the process that listens. None when the system does not say.
std::optional<ucred> peerOf(int descriptor) {
    struct ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return std::nullopt;
    }
    return credentials;
}

// The folder keeps other users out once it is private; this also refuses a peer of another user
// that got hold of the socket some other way, or listened there while the folder was open.
bool peerIsThisUser(int descriptor) {
    const std::optional<ucred> peer = peerOf(descriptor);
    return peer && peer->uid == geteuid();
}

// The socket's folder, held open from a walk of the way to it, once it is the user's and no one
// else may enter it: what is looked at, removed and renamed there lands in this very folder.
HeldFolder holdPrivateFolder(const QString& path) {
    const PathWalk::Outcome way =
        PathWalk::walk(QFile::encodeName(path), PathWalk::Last::folder, false, LinuxAccounts());
    struct stat info {};
    if (way.finding || !way.folder || ::fstat(way.folder.descriptor(), &info) != 0 ||
        info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
        return {};
    }
    return way.folder;
}

// The path that reaches what the descriptor holds (an O_PATH one too): a socket is connected to
// there, so that it is the very one judged, whatever is done to its name meanwhile.
QByteArray procPath(int descriptor) {
    return "/proc/self/fd/" + QByteArray::number(descriptor);
}

// False when the path does not fit a socket address.
bool socketAddress(const QByteArray& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || static_cast<size_t>(path.size()) >= sizeof(address.sun_path)) {
        return false;
    }
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    return true;
}

int newSocket() {
    return socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

// Whether all of `line` went out.
bool sendLine(int descriptor, const QByteArray& line) {
    QElapsedTimer waited;
    waited.start();
    qint64 sent = 0;
    while (sent < line.size()) {
        const ssize_t wrote =
            send(descriptor, line.constData() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (wrote > 0) {
            sent += wrote;
            continue;
        }
        const int remaining = connectWaitMs - static_cast<int>(waited.elapsed());
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote < 0 && errno == EAGAIN && remaining > 0) {
            pollfd writable{descriptor, POLLOUT, 0};
            poll(&writable, 1, remaining);
            continue;
        }
        break;
    }
    return sent == line.size();
}

enum class Answer { line, closed, none };

// Reads the instance's one-line answer into `line`, waiting `waitMs` at most. `closed`: it
// closed the connection without a word; `none`: no whole line came in time, or more than a line
// may hold.
Answer readAnswer(int descriptor, QByteArray& line, int waitMs) {
    QElapsedTimer waited;
    waited.start();
    line.clear();
    while (!line.endsWith('\n')) {
        if (line.size() >= SessionIdentity::longestLine) {
            return Answer::none;
        }
        char buffer[256];
        const ssize_t got =
            recv(descriptor, buffer,
                 std::min<qint64>(sizeof(buffer), SessionIdentity::longestLine - line.size()), 0);
        if (got > 0) {
            line.append(buffer, got);
            continue;
        }
        const int error = errno;
        if (got < 0 && error == EINTR) {
            continue;
        }
        if (got < 0 && (error == EAGAIN || error == EWOULDBLOCK)) {
            const int remaining = waitMs - static_cast<int>(waited.elapsed());
            if (remaining <= 0) {
                return Answer::none;
            }
            pollfd readable{descriptor, POLLIN, 0};
            poll(&readable, 1, remaining);
            continue;
        }
        // The end of the connection, or it was reset.
        return line.isEmpty() ? Answer::closed : Answer::none;
    }
    return Answer::line;
}

// What another user left at a name, cleared as a leftover, said in the log; `place` names the name.
void sayCleared(const char* place, const QList<OwnEntry::Cleared>& cleared) {
    for (const OwnEntry::Cleared& one : cleared) {
        qCWarning(Log::app()).noquote()
            << (one.aside.isEmpty()
                    ? QStringLiteral("На месте %1 было чужое (%2); убрано")
                          .arg(QString::fromUtf8(place), one.what)
                    : QStringLiteral("На месте %1 было чужое (%2); отложено под именем %3")
                          .arg(QString::fromUtf8(place), one.what, QFile::decodeName(one.aside)));
    }
}

// The socket's folder, narrowed again to its owner where it was opened to others since it was
// held: what another user put in it is cleared, and she must not put it back.
void narrowFolder(const HeldFolder& folder) {
    const int descriptor = folder.reopenForReading();
    struct stat info {};
    if (descriptor < 0) {
        return;
    }
    if (::fstat(descriptor, &info) == 0 && info.st_uid == geteuid() && (info.st_mode & 077) != 0 &&
        ::fchmod(descriptor, (info.st_mode & 07777) & ~mode_t(077)) == 0) {
        qCWarning(Log::app()) << "Папка сокета единственного экземпляра снова открыта другим; "
                                 "закрыта от них";
    }
    ::close(descriptor);
}

// An advisory lock on a file of the private folder, held while the descriptor is open: the
// kernel drops it when its holder exits, so a crashed start leaves nothing to clean up, and
// nothing is written (a lock file with contents is synced to disk before every start).
// The file stays: removing it would let a third start lock a new file while the second still
// holds the old one. Only what is not the user's own file is cleared from its place.
class StartLockFile {
public:
    StartLockFile(const HeldFolder& folder, const QByteArray& name) {
        QList<OwnEntry::Cleared> cleared;
        descriptor_ = OwnEntry::openFile(folder, name, O_RDWR, &cleared);
        sayCleared("блокировки запуска", cleared);
    }
    ~StartLockFile() {
        if (descriptor_ >= 0) {
            ::close(descriptor_); // releases the lock
        }
    }
    StartLockFile(const StartLockFile&) = delete;
    StartLockFile& operator=(const StartLockFile&) = delete;

    bool tryLock() {
        if (descriptor_ < 0) {
            return false;
        }
        int result;
        do {
            result = ::flock(descriptor_, LOCK_EX | LOCK_NB);
        } while (result != 0 && errno == EINTR);
        return result == 0;
    }

private:
    int descriptor_ = -1;
};

} // namespace

// One accepted connection: it may ask which session the instance runs in, then send one knock
// line, nothing else, each within the peer timeout.
class SingleInstance::Peer final : public QObject {
public:
    Peer(int descriptor, SingleInstance* owner)
        : QObject(owner), owner_(owner), descriptor_(descriptor),
          notifier_(new QSocketNotifier(descriptor, QSocketNotifier::Read, this)),
          timeout_(new QTimer(this)) {
        connect(notifier_, &QSocketNotifier::activated, this, &Peer::read);
        timeout_->setSingleShot(true);
        connect(timeout_, &QTimer::timeout, this, [this] {
            if (descriptor_ < 0) {
                return;
            }
            qCWarning(Log::app()) << "Повторный запуск ничего не прислал; соединение закрыто";
            close();
        });
        timeout_->start(peerTimeoutMs);
    }
    ~Peer() override { shut(); }

    // Closes the connection at once; the object goes later, as this may run inside its own
    // notifier's signal.
    void close() {
        if (descriptor_ >= 0) {
            shut();
            deleteLater();
        }
    }

    // A line is decided as a whole, so no more than the longest knock is ever read at a time;
    // after a knock nothing more is read.
    void read() {
        while (descriptor_ >= 0) {
            bool ended = false;
            while (buffer_.size() < longestKnock && !buffer_.contains('\n')) {
                char chunk[longestKnock];
                const ssize_t got = recv(descriptor_, chunk, longestKnock - buffer_.size(), 0);
                if (got > 0) {
                    buffer_.append(chunk, got);
                } else if (got < 0 && errno == EINTR) {
                    continue;
                } else {
                    ended = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
                    break;
                }
            }
            if (!buffer_.contains('\n') && buffer_.size() < longestKnock) {
                if (ended) {
                    if (answered_ && buffer_.isEmpty()) {
                        qCInfo(Log::app())
                            << "Повторный запуск узнал сеанс и ушёл, ничего не попросив";
                    }
                    close(); // gone before the line was complete
                }
                return; // the rest of the line may still come
            }
            const qsizetype end = buffer_.indexOf('\n');
            const QByteArray line = end < 0 ? buffer_ : buffer_.left(end + 1);
            if (!answered_ && line == QByteArray(hello, helloLength)) {
                buffer_.remove(0, line.size());
                answered_ = true;
                if (!sendLine(descriptor_, owner_->sessionLine())) {
                    close();
                    return;
                }
                timeout_->start(peerTimeoutMs); // now for the knock
                continue;
            }
            // Whatever follows the knock is not looked at.
            close();
            act(line);
            return;
        }
    }

private:
    void act(const QByteArray& line) {
        if (line == knockLine(Request::showPanel)) {
            qCInfo(Log::app()) << "Повторный запуск: показываем панель";
            emit owner_->showRequested();
        } else if (line == knockLine(Request::showSettings)) {
            qCInfo(Log::app()) << "Повторный запуск: открываем настройки";
            emit owner_->settingsRequested();
        } else {
            qCWarning(Log::app()) << "Непонятное сообщение на сокете единственного экземпляра";
        }
    }

    void shut() {
        if (descriptor_ >= 0) {
            notifier_->setEnabled(false);
            timeout_->stop();
            ::close(descriptor_);
            descriptor_ = -1;
        }
    }

    SingleInstance* owner_;
    int descriptor_;
    QSocketNotifier* notifier_;
    QTimer* timeout_;
    QByteArray buffer_;
    // The start has been told the session.
    bool answered_ = false;
};

SingleInstance::LockCalls SingleInstance::LockCalls::system() {
    return {
        [](int folder, const char* name, int flags) { return ::openat(folder, name, flags, 0600); },
        ::flock};
}

SingleInstance::SingleInstance(QObject* parent, LockCalls calls, SessionProbe session,
                               int answerWait, Watching watching)
    : QObject(parent), answerWait_(answerWait), calls_(std::move(calls)),
      session_(std::move(session)), inotify_(watching.inotify), scheduler_(watching.scheduler) {}

SingleInstance::~SingleInstance() {
    release();
}

std::optional<QString> SingleInstance::folder() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && runtime.startsWith('/')) {
        if (isPrivateRuntimeFolder(runtime)) {
            const QString folder = QString::fromLocal8Bit(runtime) + QStringLiteral("/quillmere");
            if (AppFolders::ensurePrivateFolder(folder)) {
                return folder;
            }
        } else {
            qCWarning(Log::app())
                << "Папка XDG_RUNTIME_DIR не личная (не наша или не 0700); сокет будет в "
                   "личной временной папке";
        }
    }
    return AppFolders::privateTemporaryFolder();
}

bool SingleInstance::isListening() const {
    return listener_ >= 0;
}

QString SingleInstance::dataLockPath() {
    return AppFolders::applicationFolder() + '/' + dataLockName;
}

bool SingleInstance::claim(Request request) {
    if (isListening() || holdsData()) {
        return true;
    }
    dataHeldElsewhere_ = false;
    otherSession_.reset();
    notAnswering_ = false;
    silentProcess_ = 0;
    const std::optional<QString> dir = folder();
    folder_ = dir ? holdPrivateFolder(*dir) : HeldFolder();
    if (!folder_) {
        qCWarning(Log::app()) << "Нет личной папки для сокета: второй запуск не будет замечен";
        return holdData();
    }
    folderPath_ = *dir;
    socketPath_ = QFile::encodeName(*dir + '/' + socketName);
    // Before the lock, which holds other starts up: asking the session bus takes a moment.
    // Asked only where an instance may run.
    const bool instanceThere = [&] {
        const std::optional<OwnEntry> there = OwnEntry::look(folder_, socketName.data());
        return there && there->isOwn(OwnEntry::Kind::socket);
    }();
    const SessionIdentity own = session_ && instanceThere ? session_() : SessionIdentity{};
    // One bound for every wait of this start, whatever other starts do meanwhile.
    const QDeadlineTimer deadline(answerWait_);
    QElapsedTimer started;
    started.start();

    // A running instance is knocked at without the start lock, so that a start waiting at one
    // that does not answer holds no other start up. What is not the user's is left for the look
    // under the lock.
    Knock knocked = knockAt(request, own, deadline, Leftovers::keep);
    if (knocked != Knock::nobody) {
        return told(knocked, request);
    }

    // Two starts at the same moment would both find no one listening; the lock lets one of them
    // look and listen before the other looks.
    StartLockFile lock(folder_, lockName.data());
    // Another start holds it while it looks, knocks and takes the data, or waits for an instance
    // to take its name back: retry often rather than block without a bound.
    bool locked = lock.tryLock();
    const QDeadlineTimer lockWait(std::min<qint64>(lockWaitMs, deadline.remainingTime()));
    while (!locked && !lockWait.hasExpired()) {
        QThread::msleep(lockRetryMs);
        locked = lock.tryLock();
    }
    if (!locked) {
        qCWarning(Log::app()) << "Блокировка запуска не получена; проверка идёт без неё";
    }
    // Another start may have begun to listen meanwhile.
    knocked = knockAt(request, own, deadline, Leftovers::clear);
    if (knocked != Knock::nobody) {
        return told(knocked, request);
    }
    // Before listening: a start that may not run never answers a knock.
    if (!holdData()) {
        // An instance whose socket's name was taken or removed takes it back once it sees so:
        // at once with inotify, at its next look without (or once it sees this start clear
        // what another user put there). It is knocked at until then, within the start's bound.
        if (dataHeldElsewhere_) {
            const QDeadlineTimer lookedAgain(std::min<qint64>(
                namePollMs + namePollLateMs - started.elapsed(), deadline.remainingTime()));
            knocked = knockAt(request, own, deadline, Leftovers::keep);
            if (knocked == Knock::nobody && !lookedAgain.hasExpired()) {
                qCInfo(Log::app()).noquote()
                    << QStringLiteral("Данные Quillmere заняты, а на сокете никого: ждём до %1 мс, "
                                      "не вернёт ли экземпляр себе имя сокета")
                           .arg(lookedAgain.remainingTime());
            }
            while (knocked == Knock::nobody && !lookedAgain.hasExpired()) {
                QThread::msleep(knockRetryMs);
                knocked = knockAt(request, own, deadline, Leftovers::keep);
            }
            if (knocked != Knock::nobody) {
                dataHeldElsewhere_ = false;
                return told(knocked, request);
            }
            qCCritical(Log::app())
                << "Данные Quillmere заняты другим его экземпляром, которого этот запуск не "
                   "достигает (другой сеанс); запуск отменён";
        }
        return false;
    }
    if (!listenAt()) {
        qCWarning(Log::app()) << "Сокет единственного экземпляра не открыт; второй запуск не "
                                 "будет замечен";
    }
    return true;
}

bool SingleInstance::told(Knock knocked, Request request) {
    switch (knocked) {
    case Knock::answered:
        if (request == Request::showSettings) {
            qCInfo(Log::app()) << "Quillmere уже запущен: первому экземпляру отправлена просьба "
                                  "открыть настройки";
        } else {
            qCInfo(Log::app()) << "Quillmere уже запущен: первому экземпляру отправлена просьба "
                                  "показать панель";
        }
        break;
    case Knock::unreachable:
        notAnswering_ = true;
        qCWarning(Log::app()).noquote()
            << (silentProcess_ > 0
                    ? QStringLiteral("Первый экземпляр Quillmere (процесс %1) не отвечает; "
                                     "второй не запускается")
                          .arg(silentProcess_)
                    : QStringLiteral("Первый экземпляр Quillmere не отвечает; второй не "
                                     "запускается"));
        break;
    case Knock::otherSession:
        qCWarning(Log::app()).noquote()
            << QStringLiteral("Quillmere уже запущен в другом сеансе (дисплей «%1»); ему ничего "
                              "не передано, этот запуск не продолжается")
                   .arg(otherSession_->display);
        break;
    case Knock::nobody:
        break;
    }
    return false;
}

void SingleInstance::release() {
    if (dataLock_ >= 0) {
        ::close(dataLock_); // releases the lock
        dataLock_ = -1;
    }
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
    const std::optional<OwnEntry> there = OwnEntry::look(folder_, socketName.data());
    if (there && socketEntry_ && there->info().st_dev == socketEntry_->first &&
        there->info().st_ino == socketEntry_->second) {
        ::unlinkat(folder_.descriptor(), socketName.data(), 0);
    }
    socketEntry_.reset();
    ::close(listener_);
    listener_ = -1;
    for (QObject* child : children()) {
        if (auto* peer = dynamic_cast<Peer*>(child)) {
            peer->close();
        }
    }
}

// Opened for writing: a network file system places an exclusive lock only on a file open for
// writing. Opened for reading only where writing is refused (a file the user made read-only, a
// read-only mount), as a local file system locks it all the same; any other failure is no lock.
// Only the user's own plain file in the held folder is the lock: another user's (she could lock it
// through a descriptor she kept from a time the folder was open to her), a link, anything else
// there is cleared and a fresh file made.
int SingleInstance::openDataLock(const HeldFolder& folder, int& writeError) const {
    const auto open = [&](int access) {
        QList<OwnEntry::Cleared> cleared;
        const int descriptor =
            OwnEntry::openFile(folder, dataLockName.data(), access, &cleared, calls_.open);
        const int error = errno;
        sayCleared("блокировки данных", cleared);
        errno = error;
        return descriptor;
    };
    writeError = 0;
    const int descriptor = open(O_RDWR);
    if (descriptor >= 0) {
        return descriptor;
    }
    writeError = errno;
    if (writeError != EACCES && writeError != EPERM && writeError != EROFS) {
        errno = writeError;
        return -1;
    }
    return open(O_RDONLY);
}

bool SingleInstance::holdData() {
    const QString folder = AppFolders::applicationFolder();
    QString cause;
    int descriptor = -1;
    int writeError = 0;
    // The folder as the walk judged it, where a link of the user's leads.
    const bool ensured = AppFolders::ensurePrivateFolder(folder);
    const int ensureError = errno;
    const HeldFolder held = ensured ? holdPrivateFolder(folder) : HeldFolder();
    if (!held) {
        // Named as the user would look for it: another user's folder or link on the way.
        const int error = ensured ? EPERM : ensureError;
        cause = QStringLiteral("папка не готова: %1").arg(FolderProblem::reason(folder, error));
    } else {
        descriptor = openDataLock(held, writeError);
        const int error = errno;
        if (descriptor < 0) {
            cause = QStringLiteral("файл блокировки не открылся: %1")
                        .arg(FileProblem::systemText(error));
        }
    }
    // An instance on its way out lets go within moments; one that runs keeps it.
    QElapsedTimer waited;
    waited.start();
    while (descriptor >= 0) {
        if (calls_.lock(descriptor, LOCK_EX | LOCK_NB) == 0) {
            dataLock_ = descriptor;
            dataUnlocked_ = false;
            unlockedCause_.clear();
            return true;
        }
        const int error = errno;
        if (error == EINTR) {
            continue;
        }
        if (error == EWOULDBLOCK) {
            if (waited.elapsed() >= dataWaitMs) {
                ::close(descriptor);
                dataHeldElsewhere_ = true;
                return false;
            }
            QThread::msleep(lockRetryMs);
            continue;
        }
        ::close(descriptor);
        descriptor = -1;
        if (error == EBADF && writeError != 0) {
            // The file system locks only files open for writing, and this one could not be.
            cause = QStringLiteral("файл блокировки открыт только для чтения (для записи: %1), "
                                   "а эта файловая система блокирует только открытые для записи")
                        .arg(FileProblem::systemText(writeError));
        } else if (error == ENOLCK) {
            cause = QStringLiteral("файловая система не даёт блокировок: %1")
                        .arg(FileProblem::systemText(error));
        } else {
            cause = FileProblem::systemText(error);
        }
    }
    // No lock can be had here (a file system without locks, a folder that cannot be written):
    // refusing would help no one, as no start could have it. The program runs; the note store
    // takes in what is on disk before each write, so another instance's notes are not lost.
    dataUnlocked_ = true;
    unlockedCause_ = cause;
    // Said once: a start again in this process (a relaunch) says it only for another cause.
    static QString said;
    if (cause != said) {
        said = cause;
        qCWarning(Log::app()).noquote()
            << QStringLiteral("Папку данных не удалось заблокировать (%1): второй экземпляр "
                              "другого сеанса не будет замечен; перед записью заметки "
                              "сверяются с файлом")
                   .arg(cause);
    }
    return true;
}

void SingleInstance::clearLeftover(const OwnEntry& seen, const char* why) {
    QByteArray aside;
    const bool cleared = seen.clear(folder_, socketName.data(), &aside);
    const int error = errno;
    const QString what = seen.describe();
    if (!cleared) {
        qCWarning(Log::app()).noquote()
            << QStringLiteral("На месте сокета единственного экземпляра %1 (%2), и убрать не "
                              "удалось: %3")
                   .arg(QString::fromUtf8(why), what, FileProblem::systemText(error));
    } else if (!aside.isEmpty()) {
        qCWarning(Log::app()).noquote()
            << QStringLiteral("На месте сокета единственного экземпляра %1 (%2); отложено под "
                              "именем %3")
                   .arg(QString::fromUtf8(why), what, QFile::decodeName(aside));
    } else {
        qCWarning(Log::app()).noquote()
            << QStringLiteral("На месте сокета единственного экземпляра %1 (%2); убрано")
                   .arg(QString::fromUtf8(why), what);
    }
}

// A socket that is there but busy (its queue full) belongs to a live instance; a socket no one
// listens on (a crashed instance's) means no one runs, and is replaced when this start listens.
// Nothing is sent to, or believed of, whatever is not the user's: another user's socket, a link,
// anything but a socket, or a socket another user listens on is no one, and cleared with `clear`.
SingleInstance::Reach SingleInstance::reach(int& descriptor, Leftovers leftovers) {
    descriptor = -1;
    // What is judged is held, and the connection is made to that very socket.
    const std::optional<OwnEntry> seen = OwnEntry::look(folder_, socketName.data());
    if (!seen) {
        return Reach::nobody;
    }
    if (!seen->isOwn(OwnEntry::Kind::socket)) {
        if (leftovers == Leftovers::clear) {
            clearLeftover(*seen, "не сокет этого пользователя");
        }
        return Reach::nobody;
    }
    sockaddr_un address{};
    const int made = newSocket();
    if (!socketAddress(procPath(seen->handle()), address) || made < 0) {
        if (made >= 0) {
            ::close(made);
        }
        return Reach::nobody;
    }
    QElapsedTimer waited;
    waited.start();
    int error = 0;
    bool byName = false;
    for (;;) {
        if (::connect(made, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
            error = 0;
            break;
        }
        error = errno;
        if (error == EINTR) {
            continue;
        }
        if (error == EAGAIN && waited.elapsed() < connectWaitMs) {
            QThread::msleep(connectRetryMs);
            continue;
        }
        // Without /proc the socket is reached by its name, in the folder that only this user
        // makes names in; its listener is asked who it is all the same.
        if (error == ENOENT && !byName && ::access("/proc/self/fd", F_OK) != 0 &&
            socketAddress(socketPath_, address)) {
            byName = true;
            continue;
        }
        break;
    }
    if (error != 0) {
        ::close(made);
        return error == EAGAIN ? Reach::busy : Reach::nobody;
    }
    const std::optional<ucred> peer = peerOf(made);
    if (!peer || peer->uid != geteuid()) {
        ::close(made);
        if (leftovers == Leftovers::clear) {
            clearLeftover(*seen, "слушает другой пользователь");
        }
        return Reach::nobody;
    }
    silentProcess_ = peer->pid;
    descriptor = made;
    return Reach::connected;
}

SingleInstance::Knock SingleInstance::knockAt(Request request, const SessionIdentity& own,
                                              const QDeadlineTimer& deadline, Leftovers leftovers) {
    int descriptor = -1;
    switch (reach(descriptor, leftovers)) {
    case Reach::nobody:
        return Knock::nobody;
    case Reach::busy:
        return Knock::unreachable;
    case Reach::connected:
        break;
    }
    QByteArray answer;
    const Answer answered = sendLine(descriptor, QByteArray(hello, helloLength))
                                ? readAnswer(descriptor, answer, int(deadline.remainingTime()))
                                : Answer::none;
    std::optional<SessionIdentity> theirs;
    if (answered == Answer::line) {
        theirs = SessionIdentity::fromLine(answer);
    }
    if (answered == Answer::closed) {
        ::close(descriptor);
        qCInfo(Log::app()) << "Запущенный Quillmere не говорит, в каком он сеансе (он старше "
                              "этого запуска): просьба передаётся ему, как прежде";
        return knockAsBefore(request, leftovers);
    }
    if (!theirs) {
        ::close(descriptor);
        qCWarning(Log::app()) << "Первый экземпляр Quillmere не сказал, в каком он сеансе";
        return Knock::unreachable;
    }
    if (!SessionIdentity::sameSession(*theirs, own)) {
        ::close(descriptor);
        otherSession_ = theirs;
        return Knock::otherSession;
    }
    const bool sent = sendLine(descriptor, knockLine(request));
    ::close(descriptor);
    return sent ? Knock::answered : Knock::unreachable;
}

SingleInstance::Knock SingleInstance::knockAsBefore(Request request, Leftovers leftovers) {
    int descriptor = -1;
    switch (reach(descriptor, leftovers)) {
    case Reach::nobody:
        return Knock::nobody; // it has ended since
    case Reach::busy:
        return Knock::unreachable;
    case Reach::connected:
        break;
    }
    const bool sent = sendLine(descriptor, knockLine(request));
    ::close(descriptor);
    return sent ? Knock::answered : Knock::unreachable;
}

QByteArray SingleInstance::sessionLine() const {
    return (session_ ? session_() : SessionIdentity{}).line();
}

int SingleInstance::placeSocket() {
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
    const bool bound =
        socketAddress(stagedPath, stagedAddress) && (descriptor = newSocket()) >= 0 &&
        bind(descriptor, reinterpret_cast<const sockaddr*>(&stagedAddress),
             sizeof(stagedAddress)) == 0 &&
        listen(descriptor, listenBacklog) == 0 && chmod(stagedPath.constData(), S_IRWXU) == 0 &&
        renameat(AT_FDCWD, stagedPath.constData(), folder_.descriptor(), socketName.data()) == 0;
    unlink(stagedPath.constData());
    rmdir(staging.constData());
    const std::optional<OwnEntry> placed =
        bound ? OwnEntry::look(folder_, socketName.data()) : std::nullopt;
    if (!placed) {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
        return -1;
    }
    socketEntry_ = std::make_pair(placed->info().st_dev, placed->info().st_ino);
    return descriptor;
}

void SingleInstance::takeListener(int descriptor) {
    if (notifier_) {
        notifier_->setEnabled(false);
        notifier_->deleteLater();
    }
    if (listener_ >= 0) {
        ::close(listener_);
    }
    listener_ = descriptor;
    notifier_ = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SingleInstance::accept);
}

bool SingleInstance::listenAt() {
    const int descriptor = placeSocket();
    if (descriptor < 0) {
        return false;
    }
    takeListener(descriptor);
    qCInfo(Log::app()) << "Единственный экземпляр: ждём повторных запусков";
    watchName();
    return true;
}

void SingleInstance::watchName() {
    nameWatch_.reset();
    if (inotify_ == nullptr) {
        ownInotify_ = std::make_unique<InotifyHub>();
        inotify_ = ownInotify_.get();
    }
    // The folder's own end (removed, moved away) comes as IN_DELETE_SELF or IN_MOVE_SELF, and as
    // the watch's end, which every subscriber sees.
    InotifyHub::Added added =
        inotify_->add(QString::fromLatin1(procPath(folder_.descriptor())),
                      IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF |
                          IN_MOVE_SELF | IN_ONLYDIR,
                      {[this](const inotify_event& event) {
                          constexpr std::uint32_t folderEvents =
                              IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF;
                          if ((event.mask & folderEvents) != 0 ||
                              (event.len > 0 && qstrcmp(event.name, socketName.data()) == 0)) {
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
               .arg(namePollMs / 1000);
    pollName();
}

void SingleInstance::pollName() {
    if (namePoll_.isActive()) {
        return;
    }
    // With the tolerance of the program's other polls, whose turns it shares.
    constexpr double seconds = namePollMs / 1000.0;
    // The shared one is taken only here, on the thread the instance listens on: a start may
    // claim on another.
    Scheduler& scheduler = scheduler_ != nullptr ? *scheduler_ : SharedPollScheduler::shared();
    namePoll_ = scheduler.every(seconds, seconds / 4, [this] { keepName(); });
}

// Where the path leads, through the user's own links as the start's walk followed them.
bool SingleInstance::folderInPlace() const {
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
void SingleInstance::keepName() {
    if (listener_ < 0) {
        return;
    }
    if (!folderInPlace()) {
        remakeFolder();
        return;
    }
    const std::optional<OwnEntry> there = OwnEntry::look(folder_, socketName.data());
    if (there && ((socketEntry_ && there->info().st_dev == socketEntry_->first &&
                   there->info().st_ino == socketEntry_->second) ||
                  there->isOwn(OwnEntry::Kind::socket))) {
        return;
    }
    narrowFolder(folder_);
    if (there) {
        clearLeftover(*there, "не сокет этого пользователя");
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

void SingleInstance::remakeFolder() {
    // Knocks that came by the old name are taken before it goes.
    accept();
    const std::optional<QString> dir = folder();
    HeldFolder made = dir ? holdPrivateFolder(*dir) : HeldFolder();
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
    socketPath_ = QFile::encodeName(*dir + '/' + socketName);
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

void SingleInstance::accept() {
    while (listener_ >= 0) {
        const int descriptor = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return; // EAGAIN: every waiting peer is taken
        }
        if (!peerIsThisUser(descriptor)) {
            qCWarning(Log::app()) << "К сокету подключился чужой процесс; соединение закрыто";
            ::close(descriptor);
            continue;
        }
        // The line may already be there.
        (new Peer(descriptor, this))->read();
    }
}

} // namespace quillmere
