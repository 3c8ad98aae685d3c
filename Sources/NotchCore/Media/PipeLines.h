#pragma once

#include <QByteArray>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

struct pollfd;

namespace quillmere {

class SerialQueue;

// Splits the byte stream of a readable file descriptor (the read end of a child's standard
// output) into lines and hands each line, without its line feed, to `onLine` on `queue`. A line
// longer than `limit` bytes is thrown away whole, up to and including its line feed, so a peer
// that never ends a line cannot take unbounded memory.
// `onEnd` runs once, on `queue`, after reading stopped.
//
// Reading starts in the constructor on a thread of its own. While a few chunks wait on the queue,
// the reader stops reading, so a peer that writes faster than the queue takes its lines blocks on
// a full pipe instead of growing our memory. The descriptor is taken over and closed when the
// splitter goes away; `queue` must outlive the splitter.
class PipeLines {
public:
    PipeLines(int fd, SerialQueue& queue, qsizetype limit,
              std::function<void(const QByteArray&)> onLine, std::function<void()> onEnd = {});
    // Stops reading (without calling `onEnd` when `finish` was never called) and closes the
    // descriptor. Lines already queued are still delivered.
    ~PipeLines();

    PipeLines(const PipeLines&) = delete;
    PipeLines& operator=(const PipeLines&) = delete;

    // Stops reading. Any thread, any number of times; only the first call has an effect: the
    // unfinished last line is dropped and `onEnd` is queued after the lines read so far.
    void finish();

    // The consume step on its own: what the queue runs for every chunk read. For callers that
    // feed bytes themselves (and for measuring the splitter without a pipe).
    class Splitter {
    public:
        Splitter(qsizetype limit, std::function<void(const QByteArray&)> onLine)
            : limit_(limit), onLine_(std::move(onLine)) {}

        void consume(const QByteArray& data);
        void reset() {
            buffer_.clear();
            isDiscarding_ = false;
        }
        qsizetype pending() const { return buffer_.size(); }

    private:
        qsizetype limit_;
        std::function<void(const QByteArray&)> onLine_;
        QByteArray buffer_;         // bytes after the last line feed; never holds one between calls
        bool isDiscarding_ = false; // inside an overlong line, until its line feed
    };

    // How many chunks may wait on the queue before the reader stops reading.
    static constexpr int maxWaitingChunks = 4;

private:
    struct Delivery;

    void read();
    bool waitForRoom(pollfd* watched);

    int fd_;
    int wakeFd_;
    SerialQueue& queue_;
    std::shared_ptr<Delivery> delivery_;
    std::mutex lock_;
    bool isFinished_ = false;
    std::thread reader_;
};

} // namespace quillmere
