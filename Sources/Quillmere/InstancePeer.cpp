/*
 * Serves one connection the running instance accepted. The notifier calls read whenever data
 * arrives, and a single-shot timer closes the connection if no whole line comes within the peer
 * timeout. read gathers bytes up to the longest knock. A hello line, taken only once, is answered
 * with the session line and restarts the timer. Any other whole line shuts the connection and is
 * handed to act, which turns a known knock into the asked request. close shuts the descriptor at
 * once and deletes the object later; shut is also what the destructor runs.
 */
#include "Quillmere/InstancePeer.h"

#include "NotchCore/Support/Log.h"
#include "Quillmere/InstanceSocket.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace quillmere {

InstancePeer::InstancePeer(int descriptor, QObject* parent, SessionLine sessionLine, Asked asked)
    : QObject(parent), sessionLine_(std::move(sessionLine)), asked_(std::move(asked)),
      descriptor_(descriptor),
      notifier_(new QSocketNotifier(descriptor, QSocketNotifier::Read, this)),
      timeout_(new QTimer(this)) {
    connect(notifier_, &QSocketNotifier::activated, this, &InstancePeer::read);
    timeout_->setSingleShot(true);
    connect(timeout_, &QTimer::timeout, this, [this] {
        if (descriptor_ < 0) {
            return;
        }
        qCWarning(Log::app()) << "Повторный запуск ничего не прислал; соединение закрыто";
        close();
    });
    timeout_->start(SingleInstance::peerTimeoutMs);
}

InstancePeer::~InstancePeer() {
    shut();
}

void InstancePeer::close() {
    if (descriptor_ >= 0) {
        shut();
        deleteLater();
    }
}

void InstancePeer::read() {
    constexpr qint64 longestKnock = InstanceSocket::longestKnock;
    while (descriptor_ >= 0) {
        bool ended = false;
        // Each recv asks only for what is left below longestKnock, so the buffer never grows past
        // it; the loop stops at a newline, a full buffer or an empty queue.
        while (buffer_.size() < longestKnock && !buffer_.contains('\n')) {
            char chunk[longestKnock];
            const ssize_t got = recv(descriptor_, chunk, longestKnock - buffer_.size(), 0);
            if (got > 0) {
                buffer_.append(chunk, got);
            } else if (got < 0 && errno == EINTR) {
                continue;
            } else {
                // EAGAIN only means nothing more for now; a zero read or any other error means the
                // start has gone.
                ended = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
                break;
            }
        }
        if (!buffer_.contains('\n') && buffer_.size() < longestKnock) {
            if (ended) {
                if (answered_ && buffer_.isEmpty()) {
                    qCInfo(Log::app()) << "Повторный запуск узнал сеанс и ушёл, ничего не попросив";
                }
                close(); // gone before the line was complete
            }
            return; // the rest of the line may still come
        }
        const qsizetype end = buffer_.indexOf('\n');
        // A full buffer with no newline is judged as it stands, as one line.
        const QByteArray line = end < 0 ? buffer_ : buffer_.left(end + 1);
        // A second hello after the answer falls through as a knock, and act reports it as not
        // understood.
        if (!answered_ && line == InstanceSocket::helloLine()) {
            buffer_.remove(0, line.size());
            answered_ = true;
            if (!InstanceSocket::sendLine(descriptor_, sessionLine_())) {
                close();
                return;
            }
            timeout_->start(SingleInstance::peerTimeoutMs); // now for the knock
            continue;
        }
        // Whatever follows the knock is not looked at.
        close();
        // act runs after close, so the connection is already shut when the request is carried out;
        // deleteLater keeps this object alive until then.
        act(line);
        return;
    }
}

void InstancePeer::act(const QByteArray& line) {
    if (line == InstanceSocket::knockLine(SingleInstance::Request::showPanel)) {
        qCInfo(Log::app()) << "Повторный запуск: показываем панель";
        asked_(SingleInstance::Request::showPanel);
    } else if (line == InstanceSocket::knockLine(SingleInstance::Request::showSettings)) {
        qCInfo(Log::app()) << "Повторный запуск: открываем настройки";
        asked_(SingleInstance::Request::showSettings);
    } else {
        qCWarning(Log::app()) << "Непонятное сообщение на сокете единственного экземпляра";
    }
}

// Setting descriptor_ to -1 makes a later shut or close do nothing.
void InstancePeer::shut() {
    if (descriptor_ >= 0) {
        notifier_->setEnabled(false);
        timeout_->stop();
        ::close(descriptor_);
        descriptor_ = -1;
    }
}

} // namespace quillmere
