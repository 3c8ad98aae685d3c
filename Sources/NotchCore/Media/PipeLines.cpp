#include "NotchCore/Media/PipeLines.h"

#include "NotchCore/Support/SerialQueue.h"

#include <atomic>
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
    const char* bytes = data.constData();
    const qsizetype size = data.size();
    qsizetype position = 0;
    while (position < size) {
        const void* found =
            std::memchr(bytes + position, '\n', static_cast<size_t>(size - position));
        if (!found) {
            // The unfinished rest waits for its line feed, unless it is already too long.
            if (!isDiscarding_) {
                if (buffer_.size() + (size - position) > limit_) {
                    buffer_.clear();
                    isDiscarding_ = true;
                } else {
                    buffer_.append(bytes + position, size - position);
                }
            }
            return;
        }
        const qsizetype end = static_cast<const char*>(found) - bytes;
        if (isDiscarding_) {
            isDiscarding_ = false; // the overlong line ends here, with nothing delivered
        } else if (buffer_.size() + (end - position) > limit_) {
            buffer_.clear();
        } else if (buffer_.isEmpty()) {
            onLine_(QByteArray(bytes + position, end - position));
        } else {
            buffer_.append(bytes + position, end - position);
            onLine_(buffer_);
            buffer_.clear();
        }
        position = end + 1;
    }
}

// What the queued blocks keep alive: the splitter state, the end callback, and the count of
// chunks that wait for the queue, with the descriptor that tells the reader there is room again.
struct PipeLines::Delivery {
    Delivery(Splitter splitter, std::function<void()> onEnd)
        : splitter(std::move(splitter)), onEnd(std::move(onEnd)),
          resumeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Delivery() {
        if (resumeFd >= 0) {
            ::close(resumeFd);
        }
    }
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;

    void consume(const QByteArray& data) {
        splitter.consume(data);
        if (waiting.fetch_sub(1) >= maxWaitingChunks && resumeFd >= 0) {
            wake(resumeFd);
        }
    }

    Splitter splitter;
    std::function<void()> onEnd;
    std::atomic<int> waiting{0};
    int resumeFd;
};

PipeLines::PipeLines(int fd, SerialQueue& queue, qsizetype limit,
                     std::function<void(const QByteArray&)> onLine, std::function<void()> onEnd)
    : fd_(fd), wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), queue_(queue),
      delivery_(std::make_shared<Delivery>(Splitter(limit, std::move(onLine)), std::move(onEnd))) {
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
        if (!waitForRoom(watched)) {
            return; // finished or released by the owner
        }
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
            delivery_->waiting.fetch_add(1);
            queue_.async(
                [delivery = delivery_, data = std::move(data)] { delivery->consume(data); });
        }
        if (ended) {
            finish();
            return;
        }
    }
}

// Waits while enough chunks wait on the queue. False when the owner finished or released the
// splitter meanwhile.
bool PipeLines::waitForRoom(pollfd* watched) {
    if (delivery_->resumeFd < 0) {
        return true; // no way to be woken: read on without pausing
    }
    while (delivery_->waiting.load() >= maxWaitingChunks) {
        pollfd paused[2] = {{delivery_->resumeFd, POLLIN, 0}, watched[1]};
        const int ready = ::poll(paused, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return true;
        }
        if (paused[1].revents != 0) {
            return false;
        }
        uint64_t count = 0;
        while (::read(delivery_->resumeFd, &count, sizeof count) < 0 && errno == EINTR) {
        }
    }
    return true;
}

} // namespace quillmere
