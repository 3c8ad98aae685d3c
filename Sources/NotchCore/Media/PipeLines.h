#pragma once

#include <QByteArray>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace quillmere {

class SerialQueue;

// Splits the byte stream of a readable file descriptor (the read end of a child's standard
// output) into lines and hands each line, without its line feed, to `onLine` on `queue`. A line
// that grows past `limit` bytes before its line feed is thrown away, so a peer that never ends a
// line cannot take unbounded memory. `onEnd` runs once, on `queue`, after reading stopped.
//
// Reading starts in the constructor on a thread of its own. The descriptor is taken over and
// closed when the splitter goes away; `queue` must outlive the splitter.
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
        void reset() { buffer_.clear(); }
        qsizetype pending() const { return buffer_.size(); }

    private:
        qsizetype limit_;
        std::function<void(const QByteArray&)> onLine_;
        QByteArray buffer_; // bytes after the last line feed; never holds one between calls
    };

private:
    // What the queued blocks keep alive: the splitter state and the end callback.
    struct Delivery {
        Splitter splitter;
        std::function<void()> onEnd;
    };

    void read();

    int fd_;
    int wakeFd_;
    SerialQueue& queue_;
    std::shared_ptr<Delivery> delivery_;
    std::mutex lock_;
    bool isFinished_ = false;
    std::thread reader_;
};

} // namespace quillmere
