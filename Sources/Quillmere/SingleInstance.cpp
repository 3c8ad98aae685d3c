#include "Quillmere/SingleInstance.h"

#include "NotchCore/Support/AppFolders.h"
#include "NotchCore/Support/FileProblem.h"
#include "NotchCore/Support/FolderProblem.h"
#include "NotchCore/Support/Log.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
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
constexpr int lockRetryMs = 10;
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

// The folder already keeps other users out; this also refuses a peer of another user that
// got hold of the socket some other way.
bool peerIsThisUser(int descriptor) {
    struct ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return false;
    }
    return credentials.uid == geteuid();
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

enum class Reach { connected, nobody, busy };

// Connects to the socket at `path` into `descriptor`. A socket that is there but busy (its queue
// full) belongs to a live instance; anything else (no file, refused, a crashed instance's
// leftover) means no one is listening.
Reach reach(const QByteArray& path, int& descriptor) {
    descriptor = -1;
    sockaddr_un address{};
    if (!socketAddress(path, address)) {
        return Reach::nobody;
    }
    const int made = newSocket();
    if (made < 0) {
        return Reach::nobody;
    }
    QElapsedTimer waited;
    waited.start();
    while (::connect(made, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        const int error = errno;
        if (error == EINTR) {
            continue;
        }
        if (error == EAGAIN && waited.elapsed() < connectWaitMs) {
            QThread::msleep(connectRetryMs);
            continue;
        }
        ::close(made);
        return error == EAGAIN ? Reach::busy : Reach::nobody;
    }
    descriptor = made;
    return Reach::connected;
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

// Reads the instance's one-line answer into `line`. `closed`: it closed the connection without a
// word; `none`: no whole line came in time, or more than a line may hold.
Answer readAnswer(int descriptor, QByteArray& line) {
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
            const int remaining = SingleInstance::answerWaitMs - static_cast<int>(waited.elapsed());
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

// An advisory lock on a file of the private folder, held while the descriptor is open: the
// kernel drops it when its holder exits, so a crashed start leaves nothing to clean up, and
// nothing is written (a lock file with contents is synced to disk before every start).
// The file stays: removing it would let a third start lock a new file while the second still
// holds the old one.
class StartLockFile {
public:
    explicit StartLockFile(const QString& path)
        : descriptor_(::open(QFile::encodeName(path).constData(),
                             O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {}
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
    int descriptor_;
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
    return {[](const char* path, int flags) { return ::open(path, flags, 0600); }, ::flock};
}

SingleInstance::SingleInstance(QObject* parent, LockCalls calls, SessionProbe session)
    : QObject(parent), calls_(std::move(calls)), session_(std::move(session)) {}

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
    const std::optional<QString> dir = folder();
    if (!dir) {
        qCWarning(Log::app()) << "Нет личной папки для сокета: второй запуск не будет замечен";
        return holdData();
    }
    const QString socketPath = *dir + '/' + socketName;
    // Before the lock, which holds other starts up: asking the session bus takes a moment.
    // Asked only where an instance may run.
    const SessionIdentity own =
        session_ && QFileInfo::exists(socketPath) ? session_() : SessionIdentity{};

    // Two starts at the same moment would both find no one listening; the lock lets one of them
    // look and listen before the other looks.
    StartLockFile lock(*dir + '/' + lockName);
    // The lock is held for milliseconds: retry often rather than block without a bound.
    QElapsedTimer waited;
    waited.start();
    bool locked = lock.tryLock();
    while (!locked && waited.elapsed() < lockWaitMs) {
        QThread::msleep(lockRetryMs);
        locked = lock.tryLock();
    }
    if (!locked) {
        qCWarning(Log::app()) << "Блокировка запуска не получена; проверка идёт без неё";
    }

    switch (knockAt(socketPath, request, own)) {
    case Knock::answered:
        if (request == Request::showSettings) {
            qCInfo(Log::app()) << "Quillmere уже запущен: первому экземпляру отправлена просьба "
                                  "открыть настройки";
        } else {
            qCInfo(Log::app()) << "Quillmere уже запущен: первому экземпляру отправлена просьба "
                                  "показать панель";
        }
        return false;
    case Knock::unreachable:
        qCWarning(Log::app()) << "Первый экземпляр Quillmere не отвечает; второй не запускается";
        return false;
    case Knock::otherSession:
        qCWarning(Log::app()).noquote()
            << QStringLiteral("Quillmere уже запущен в другом сеансе (дисплей «%1»); ему ничего "
                              "не передано, этот запуск не продолжается")
                   .arg(otherSession_->display);
        return false;
    case Knock::nobody:
        break;
    }
    // Before listening: a start that may not run never answers a knock.
    if (!holdData()) {
        return false;
    }
    if (!listenAt(socketPath)) {
        qCWarning(Log::app()) << "Сокет единственного экземпляра не открыт; второй запуск не "
                                 "будет замечен";
    }
    return true;
}

void SingleInstance::release() {
    if (dataLock_ >= 0) {
        ::close(dataLock_); // releases the lock
        dataLock_ = -1;
    }
    if (listener_ < 0) {
        return;
    }
    notifier_->setEnabled(false);
    notifier_->deleteLater();
    notifier_ = nullptr;
    ::close(listener_);
    listener_ = -1;
    unlink(QFile::encodeName(socketPath_).constData());
    socketPath_.clear();
    for (QObject* child : children()) {
        if (auto* peer = dynamic_cast<Peer*>(child)) {
            peer->close();
        }
    }
}

// Opened for writing: a network file system places an exclusive lock only on a file open for
// writing. Opened for reading only where writing is refused (a file the user made read-only, a
// read-only mount), as a local file system locks it all the same; any other failure is no lock.
int SingleInstance::openDataLock(int& writeError) const {
    const QByteArray path = QFile::encodeName(dataLockPath());
    const auto open = [&](int access) {
        int descriptor;
        do {
            descriptor = calls_.open(path.constData(), access | O_CREAT | O_CLOEXEC | O_NOFOLLOW);
        } while (descriptor < 0 && errno == EINTR);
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
    if (!AppFolders::ensurePrivateFolder(folder)) {
        // Named as the user would look for it: another user's folder or link on the way.
        const int error = errno;
        cause = QStringLiteral("папка не готова: %1").arg(FolderProblem::reason(folder, error));
    } else {
        descriptor = openDataLock(writeError);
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
                qCCritical(Log::app())
                    << "Данные Quillmere заняты другим его экземпляром, которого этот запуск не "
                       "достигает (другой сеанс); запуск отменён";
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

SingleInstance::Knock SingleInstance::knockAt(const QString& socketPath, Request request,
                                              const SessionIdentity& own) {
    int descriptor = -1;
    switch (reach(QFile::encodeName(socketPath), descriptor)) {
    case Reach::nobody:
        return Knock::nobody;
    case Reach::busy:
        return Knock::unreachable;
    case Reach::connected:
        break;
    }
    QByteArray answer;
    const Answer answered = sendLine(descriptor, QByteArray(hello, helloLength))
                                ? readAnswer(descriptor, answer)
                                : Answer::none;
    std::optional<SessionIdentity> theirs;
    if (answered == Answer::line) {
        theirs = SessionIdentity::fromLine(answer);
    }
    if (answered == Answer::closed) {
        ::close(descriptor);
        qCInfo(Log::app()) << "Запущенный Quillmere не говорит, в каком он сеансе (он старше "
                              "этого запуска): просьба передаётся ему, как прежде";
        return knockAsBefore(socketPath, request);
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

SingleInstance::Knock SingleInstance::knockAsBefore(const QString& socketPath, Request request) {
    int descriptor = -1;
    switch (reach(QFile::encodeName(socketPath), descriptor)) {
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

bool SingleInstance::listenAt(const QString& socketPath) {
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address{};
    if (!socketAddress(path, address)) {
        return false;
    }
    // Only a leftover can be at the path now: whoever made it did not answer.
    unlink(path.constData());

    // The socket is bound in a fresh 0700 folder beside it, narrowed to its owner, and only then
    // moved to its path, so that it never shows there with wider rights.
    QByteArray staging = path.left(path.lastIndexOf('/')) + "/.instance-XXXXXX";
    if (mkdtemp(staging.data()) == nullptr) {
        return false;
    }
    const QByteArray stagedPath = staging + "/s";
    sockaddr_un stagedAddress{};
    int descriptor = -1;
    const bool bound =
        socketAddress(stagedPath, stagedAddress) && (descriptor = newSocket()) >= 0 &&
        bind(descriptor, reinterpret_cast<const sockaddr*>(&stagedAddress),
             sizeof(stagedAddress)) == 0 &&
        listen(descriptor, listenBacklog) == 0 && chmod(stagedPath.constData(), S_IRWXU) == 0 &&
        rename(stagedPath.constData(), path.constData()) == 0;
    unlink(stagedPath.constData());
    rmdir(staging.constData());
    if (!bound) {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
        return false;
    }
    listener_ = descriptor;
    socketPath_ = socketPath;
    notifier_ = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SingleInstance::accept);
    qCInfo(Log::app()) << "Единственный экземпляр: ждём повторных запусков";
    return true;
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
