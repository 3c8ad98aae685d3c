#include "NotchCore/Media/PipeLines.h"

#include "NotchCore/Support/SerialQueue.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace quillmere {

namespace {

// How much one wake-up reads before handing the bytes on, so that a peer writing without pause
// cannot make one chunk grow without bound.
constexpr qsizetype chunkLimit = 1 << 20;
constexpr qsizetype readSize = 64 * 1024;

void wake(int fd) {
    const uint64_t one = 1;
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

} // namespace

void PipeLines::Splitter::consume(const QByteArray& data) {
    // Only the new bytes are searched: what the buffer already held has no line feed.
    qsizetype scanFrom = buffer_.size();
    buffer_.append(data);
    const char* bytes = buffer_.constData();
    const qsizetype size = buffer_.size();
    qsizetype lineStart = 0;
    while (scanFrom < size) {
        const void* found =
            std::memchr(bytes + scanFrom, '\n', static_cast<size_t>(size - scanFrom));
        if (!found) {
            break;
        }
        const qsizetype end = static_cast<const char*>(found) - bytes;
        onLine_(QByteArray(bytes + lineStart, end - lineStart));
        lineStart = end + 1;
        scanFrom = lineStart;
    }
    if (lineStart == size) {
        buffer_.clear();
    } else if (lineStart > 0) {
        buffer_.remove(0, lineStart);
    }
    if (buffer_.size() > limit_) {
        buffer_.clear();
    }
}

PipeLines::PipeLines(int fd, SerialQueue& queue, qsizetype limit,
                     std::function<void(const QByteArray&)> onLine, std::function<void()> onEnd)
    : fd_(fd), wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), queue_(queue),
      delivery_(std::make_shared<Delivery>(
          Delivery{Splitter(limit, std::move(onLine)), std::move(onEnd)})) {
    const int flags = fcntl(fd_, F_GETFL);
    if (flags >= 0) {
        fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    }
    reader_ = std::thread([this] { read(); });
}

PipeLines::~PipeLines() {
    if (wakeFd_ >= 0) {
        wake(wakeFd_);
    }
    if (reader_.joinable()) {
        reader_.join();
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
    }
}

void PipeLines::finish() {
    {
        std::lock_guard guard(lock_);
        if (isFinished_) {
            return;
        }
        isFinished_ = true;
        // Queued under the lock, so no chunk read before the finish can land after the end.
        queue_.async([delivery = delivery_] {
            delivery->splitter.reset();
            if (delivery->onEnd) {
                delivery->onEnd();
            }
        });
    }
    if (wakeFd_ >= 0) {
        wake(wakeFd_);
    }
}

void PipeLines::read() {
    if (wakeFd_ < 0) {
        finish();
        return;
    }
    pollfd watched[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(watched, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            finish();
            return;
        }
        if (watched[1].revents != 0) {
            return; // finished or released by the owner
        }
        if (watched[0].revents == 0) {
            continue;
        }
        QByteArray data;
        bool ended = false;
        while (data.size() < chunkLimit) {
            const qsizetype before = data.size();
            data.resize(before + readSize);
            const ssize_t got = ::read(fd_, data.data() + before, static_cast<size_t>(readSize));
            data.resize(before + (got > 0 ? got : 0));
            if (got > 0) {
                continue;
            }
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            }
            ended = true; // end of the stream, or an error that ends it
            break;
        }
        if (!data.isEmpty()) {
            std::lock_guard guard(lock_);
            if (isFinished_) {
                return;
            }
            queue_.async([delivery = delivery_, data = std::move(data)] {
                delivery->splitter.consume(data);
            });
        }
        if (ended) {
            finish();
            return;
        }
    }
}

} // namespace quillmere
