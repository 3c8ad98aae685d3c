#include "Quillmere/SingleInstance.h"

#include "NotchCore/Support/AppFolders.h"
#include "NotchCore/Support/Log.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <QTimer>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere {

namespace {

// Literals rather than QString globals, so that a claim works even before this file's static
// initialisation has run.
constexpr QLatin1String socketName("instance.socket");
constexpr QLatin1String lockName("instance.lock");
constexpr int lockWaitMs = 5000;
constexpr int lockRetryMs = 10;
constexpr int connectWaitMs = 1000;
constexpr qint64 knockLength = sizeof(SingleInstance::knock) - 1;

bool isPrivateRuntimeFolder(const QByteArray& path) {
    struct stat info {};
    if (lstat(path.constData(), &info) != 0) {
        return false;
    }
    return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 07777) == 0700;
}

// The folder already keeps other users out; this also refuses a peer of another user that
// got hold of the socket some other way.
bool peerIsThisUser(const QLocalSocket* peer) {
    struct ucred credentials {};
    socklen_t length = sizeof(credentials);
    const int descriptor = static_cast<int>(peer->socketDescriptor());
    if (descriptor < 0 ||
        getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return false;
    }
    return credentials.uid == geteuid();
}

} // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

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
    return server_ != nullptr && server_->isListening();
}

bool SingleInstance::claim() {
    if (isListening()) {
        return true;
    }
    const std::optional<QString> dir = folder();
    if (!dir) {
        qCWarning(Log::app()) << "Нет личной папки для сокета: второй запуск не будет замечен";
        return true;
    }
    const QString socketPath = *dir + '/' + socketName;

    // Two starts at the same moment would both find no one listening; the lock lets one of them
    // look and listen before the other looks.
    QLockFile lock(*dir + '/' + lockName);
    // The lock is held for milliseconds; QLockFile's own wait backs off to whole seconds.
    QElapsedTimer waited;
    waited.start();
    bool locked = lock.tryLock(0);
    while (!locked && waited.elapsed() < lockWaitMs) {
        QThread::msleep(lockRetryMs);
        locked = lock.tryLock(0);
    }
    if (!locked) {
        qCWarning(Log::app()) << "Блокировка запуска не получена; проверка идёт без неё";
    }

    switch (knockAt(socketPath)) {
    case Knock::answered:
        qCInfo(Log::app()) << "Quillmere уже запущен: первому экземпляру отправлена просьба "
                              "показать панель";
        return false;
    case Knock::unreachable:
        qCWarning(Log::app()) << "Первый экземпляр Quillmere не отвечает; второй не запускается";
        return false;
    case Knock::nobody:
        break;
    }
    if (!listenAt(socketPath)) {
        qCWarning(Log::app()) << "Сокет единственного экземпляра не открыт; второй запуск не "
                                 "будет замечен";
    }
    return true;
}

void SingleInstance::release() {
    if (server_ == nullptr) {
        return;
    }
    server_->close();
    delete server_;
    server_ = nullptr;
}

SingleInstance::Knock SingleInstance::knockAt(const QString& socketPath) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(connectWaitMs)) {
        // A socket that is there but busy belongs to a live instance; anything else (no file,
        // refused, a crashed instance's leftover) means no one is listening.
        return socket.error() == QLocalSocket::SocketTimeoutError ? Knock::unreachable
                                                                  : Knock::nobody;
    }
    socket.write(knock, knockLength);
    const bool sent = socket.waitForBytesWritten(connectWaitMs) || socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    return sent ? Knock::answered : Knock::unreachable;
}

bool SingleInstance::listenAt(const QString& socketPath) {
    // Only a leftover can be at the path now: whoever made it did not answer.
    QLocalServer::removeServer(socketPath);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    server->setMaxPendingConnections(8);
    if (!server->listen(socketPath)) {
        delete server;
        return false;
    }
    connect(server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    server_ = server;
    qCInfo(Log::app()) << "Единственный экземпляр: ждём повторных запусков";
    return true;
}

void SingleInstance::accept() {
    while (server_ != nullptr && server_->hasPendingConnections()) {
        QLocalSocket* peer = server_->nextPendingConnection();
        if (peer == nullptr) {
            continue;
        }
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        if (!peerIsThisUser(peer)) {
            qCWarning(Log::app()) << "К сокету подключился чужой процесс; соединение закрыто";
            peer->abort();
            peer->deleteLater();
            continue;
        }
        QTimer::singleShot(peerTimeoutMs, peer, [peer] {
            qCWarning(Log::app()) << "Повторный запуск ничего не прислал; соединение закрыто";
            peer->abort();
            peer->deleteLater();
        });
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] { readFrom(peer); });
        if (peer->bytesAvailable() > 0) {
            readFrom(peer);
        }
    }
}

void SingleInstance::readFrom(QLocalSocket* peer) {
    if (peer->state() != QLocalSocket::ConnectedState && peer->bytesAvailable() == 0) {
        return;
    }
    if (!peer->canReadLine()) {
        if (peer->bytesAvailable() < knockLength) {
            return; // the rest of the line may still come
        }
        qCWarning(Log::app()) << "Непонятное сообщение на сокете единственного экземпляра";
        peer->abort();
        peer->deleteLater();
        return;
    }
    const QByteArray line = peer->readLine(knockLength + 1);
    const bool isKnock = line == QByteArray(knock, knockLength);
    peer->abort();
    peer->deleteLater();
    if (!isKnock) {
        qCWarning(Log::app()) << "Непонятное сообщение на сокете единственного экземпляра";
        return;
    }
    qCInfo(Log::app()) << "Повторный запуск: показываем панель";
    emit showRequested();
}

} // namespace quillmere
