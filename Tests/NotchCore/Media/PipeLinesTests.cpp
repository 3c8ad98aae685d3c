/*
 * Tests PipeLines, which turns bytes from a pipe into lines. Its Splitter breaks chunks at line
 * feeds, and it drops any line longer than a limit, however the chunks split it. The reader side
 * runs the line and end callbacks on a SerialQueue. PipeRun owns a pipe, a queue and a reader, and
 * it reads results back by running code on that same queue. The tests check that the end callback
 * fires exactly once, whether the end comes from end-of-file, repeated or concurrent `finish`
 * calls, or never comes at release. They also check that a slow queue makes the writer block on a
 * full pipe instead of the reader buffering without bound.
 */
#include "NotchCore/Media/PipeLines.h"
#include "NotchCore/Support/SerialQueue.h"
#include "QtPrinters.h"

#include <QElapsedTimer>
#include <QList>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include <climits>
#include <fcntl.h>
#include <unistd.h>

using namespace quillmere;

namespace {

// Feeds the chunks in order through a single Splitter and collects what it delivers. No end of
// input is signalled, so a tail with no line feed is never returned.
QList<QByteArray> split(const QList<QByteArray>& chunks, qsizetype limit = 1024) {
    QList<QByteArray> lines;
    PipeLines::Splitter splitter(limit, [&lines](const QByteArray& line) { lines << line; });
    for (const QByteArray& chunk : chunks) {
        splitter.consume(chunk);
    }
    return lines;
}

// A pipe whose read end a PipeLines reads, and whatever it delivered on its queue.
struct PipeRun {
    // `lines` must be set before it is copied into `delivered`, or the callback would hold a null
    // pointer. `endCount` is already created by its member initializer. Both callbacks capture
    // shared-pointer copies, not `this`.
    PipeRun(qsizetype limit = 1024) {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        writeEnd = fds[1];
        lines = std::make_shared<QList<QByteArray>>();
        auto delivered = lines;
        auto ends = endCount;
        reader = std::make_unique<PipeLines>(
            fds[0], queue, limit, [delivered](const QByteArray& line) { *delivered << line; },
            [ends] { ++*ends; });
    }
    // Closing the write end first lets the reader see end-of-file. The reader is then destroyed
    // while `queue`, a member, still exists.
    ~PipeRun() {
        closeWriter();
        reader.reset();
    }
    void write(const QByteArray& bytes) {
        // A short or failed write fails the test here and returns from this helper.
        ASSERT_EQ(::write(writeEnd, bytes.constData(), bytes.size()), bytes.size());
    }
    void closeWriter() {
        if (writeEnd >= 0) {
            ::close(writeEnd);
            writeEnd = -1;
        }
    }
    // Waits until the queue has run everything queued so far, then reads the results there.
    QList<QByteArray> delivered() {
        QList<QByteArray> copy;
        // Reading the list on the queue orders this read after every delivery already queued, so
        // it never races the line callback.
        queue.sync([&] { copy = *lines; });
        return copy;
    }
    bool waitForEnd(int timeoutMs = 5000) {
        // The loop counts 5 ms sleeps rather than measuring time, so the real wait can run past
        // `timeoutMs`.
        for (int waited = 0; waited < timeoutMs; waited += 5) {
            int ends = 0;
            queue.sync([&] { ends = *endCount; });
            if (ends > 0) {
                return true;
            }
            usleep(5000);
        }
        return false;
    }
    bool waitForLines(int count, int timeoutMs = 5000) {
        for (int waited = 0; waited < timeoutMs; waited += 5) {
            if (delivered().size() >= count) {
                return true;
            }
            usleep(5000);
        }
        return false;
    }

    // Declared before `reader`, so even without the destructor's explicit reset the queue would
    // outlive the reader.
    SerialQueue queue{"test.pipe-lines"};
    int writeEnd = -1;
    std::shared_ptr<QList<QByteArray>> lines;
    std::shared_ptr<int> endCount = std::make_shared<int>(0);
    std::unique_ptr<PipeLines> reader;
};

} // namespace

// Only a line feed ends a line: a carriage return stays in the line, and an unterminated tail is
// kept back.
TEST(PipeLines, SplitsChunksIntoLines) {
    const struct {
        QList<QByteArray> chunks;
        QList<QByteArray> lines;
        const char* why;
    } cases[] = {
        {{"ab\ncd", "e\n"}, {"ab", "cde"}, "a line may span chunks"},
        {{"\n\n"}, {"", ""}, "empty lines are delivered as empty"},
        {{"x\r\n"}, {"x\r"}, "a carriage return stays in the line"},
        {{"one\ntwo\nthree\nrest"}, {"one", "two", "three"}, "several lines in one chunk"},
        {{"a", "b", "c", "\n"}, {"abc"}, "byte by byte"},
        {{"tail"}, {}, "nothing without a line feed"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split(c.chunks), c.lines) << c.why;
    }
}

// With a limit of 10, a 10-byte line is kept and an 11-byte one is discarded. After that the
// Splitter must skip everything up to and including the next line feed, even when it arrives
// chunks later.
TEST(PipeLines, ThrowsAnOverlongLineAwayWholeHoweverTheChunksFall) {
    // A limit of ten: an eleven-byte line goes, up to and including its line feed.
    const struct {
        QList<QByteArray> chunks;
        QList<QByteArray> lines;
        const char* why;
    } cases[] = {
        {{"0123456789A", "BC\n", "ok\n"}, {"ok"}, "its tail in the next chunk"},
        {{"0123456789ABC\nok\n"}, {"ok"}, "all of it inside one chunk"},
        {{"01234", "56789", "A\nok\n"}, {"ok"}, "passing the limit with its line feed"},
        {{"0123456789A", "BCDEFGHIJKLMNOP", "QR", "\nok\n"}, {"ok"}, "over many chunks"},
        {{"0123456789A", "\n", "ok\n"}, {"ok"}, "its line feed alone"},
        {{"ok\n0123456789AB", "C\nyes\n"}, {"ok", "yes"}, "between two good lines"},
        {{"0123456789A\n0123456789B\n"}, {}, "two in a row"},
        {{"0123456789", "\n"}, {"0123456789"}, "exactly at the limit it is kept"},
        {{"01234", "56789\n"}, {"0123456789"}, "at the limit across chunks"},
        {{"0123456789\n0123\n"}, {"0123456789", "0123"}, "lines count one by one"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split(c.chunks, 10), c.lines) << c.why;
    }
}

// End-of-file drops "unfinished" and fires the end callback once. Later `finish` calls must not
// fire it again.
TEST(PipeLines, ReadsAPipeAndEndsOnceAtItsEnd) {
    PipeRun run;
    run.write("first\nsec");
    run.write("ond\nunfinished");
    ASSERT_TRUE(run.waitForLines(2));
    run.closeWriter();
    ASSERT_TRUE(run.waitForEnd());
    EXPECT_EQ(run.delivered(), (QList<QByteArray>{"first", "second"}))
        << "bytes after the last line feed are dropped at the end";
    run.reader->finish(); // after the end: no second end
    run.reader->finish();
    // The empty sync lets any end callback queued by the two `finish` calls run before the count
    // is read.
    run.queue.sync([] {});
    int ends = 0;
    run.queue.sync([&] { ends = *run.endCount; });
    EXPECT_EQ(ends, 1);
}

// After `finish`, bytes written to the still-open pipe must not be delivered. The 50 ms sleep
// gives a reader that wrongly kept going time to deliver "after".
TEST(PipeLines, FinishStopsReadingAndEndsOnce) {
    PipeRun run;
    run.write("before\n");
    ASSERT_TRUE(run.waitForLines(1));
    run.reader->finish();
    run.reader->finish();
    ASSERT_TRUE(run.waitForEnd());
    run.write("after\n");
    usleep(50000);
    EXPECT_EQ(run.delivered(), QList<QByteArray>{"before"});
    int ends = 0;
    run.queue.sync([&] { ends = *run.endCount; });
    EXPECT_EQ(ends, 1);
}

// Eight `finish` calls race from separate threads, and still exactly one end is reported.
TEST(PipeLines, FinishFromManyThreadsEndsOnce) {
    PipeRun run;
    std::vector<std::future<void>> callers;
    for (int i = 0; i < 8; ++i) {
        callers.push_back(std::async(std::launch::async, [&run] { run.reader->finish(); }));
    }
    for (auto& caller : callers) {
        caller.get();
    }
    ASSERT_TRUE(run.waitForEnd());
    int ends = 0;
    run.queue.sync([&] { ends = *run.endCount; });
    EXPECT_EQ(ends, 1);
}

// The writer stays open, so the reader is still waiting for input when it is destroyed. The reset
// must return, and the end callback must not fire.
TEST(PipeLines, ReleasingTheSplitterStopsItsReader) {
    // A reader blocked on a pipe that never ends must not keep the owner waiting.
    PipeRun run;
    run.write("line\n");
    ASSERT_TRUE(run.waitForLines(1));
    run.reader.reset();
    int ends = 0;
    run.queue.sync([&] { ends = *run.endCount; });
    EXPECT_EQ(ends, 0) << "release is not the end of the stream";
}

// The 3 MiB line is under the 8 MiB limit. It is written from its own thread because a write
// larger than the pipe's capacity blocks until the reader drains it.
TEST(PipeLines, CarriesALargeLineAcrossManyReads) {
    PipeRun run(8 * 1024 * 1024);
    const QByteArray big(3 * 1024 * 1024, 'z');
    std::thread writer([&] { run.write(big + "\nnext\n"); });
    ASSERT_TRUE(run.waitForLines(2, 10000));
    writer.join();
    const QList<QByteArray> lines = run.delivered();
    EXPECT_EQ(lines[0].size(), big.size());
    EXPECT_EQ(lines[1], QByteArray("next"));
}

// The first delivered line blocks the queue until `release` is set. The non-blocking writer then
// records how much the reader takes before the pipe stays full.
TEST(PipeLines, AWriterFasterThanTheQueueIsHeldBackByThePipe) {
    // The queue is stuck in the first line; the writer must soon find the pipe full instead of
    // the reader taking everything it writes into memory.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<qint64> lineCount{0};
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ASSERT_EQ(fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
    SerialQueue queue("test.pipe-lines.flood");
    auto reader = std::make_unique<PipeLines>(fds[0], queue, 1024, [&](const QByteArray&) {
        if (lineCount.fetch_add(1) == 0) {
            released.wait();
        }
    });
    // The queue must be let go even when an assertion ends the test early.
    struct Release {
        std::promise<void>& promise;
        bool done = false;
        void operator()() {
            if (!std::exchange(done, true)) {
                promise.set_value();
            }
        }
        ~Release() { (*this)(); }
    } letGo{release};

    // Writes of at most PIPE_BUF bytes are whole or not at all.
    const QByteArray line = "{\"type\":\"track\",\"title\":\"flood\"}\n";
    // The block is whole lines up to PIPE_BUF bytes. With the 33-byte line and a PIPE_BUF of 4096,
    // that is 124 lines, or 4092 bytes, so each write either fits entirely or fails.
    const QByteArray block = line.repeated(PIPE_BUF / line.size());
    const qint64 linesPerBlock = block.count('\n');
    // If the reader kept reading into memory, the writes would reach 64 MiB before the pipe
    // filled.
    constexpr qint64 bound = 64LL * 1024 * 1024;
    qint64 written = 0;
    QElapsedTimer stalled;
    // A full write clears the stall timer. EAGAIN starts the timer or lets it keep running, and
    // two seconds of continuous EAGAIN ends the loop.
    while (written < bound) {
        const ssize_t put = ::write(fds[1], block.constData(), block.size());
        if (put == block.size()) {
            written += put;
            stalled.invalidate();
            continue;
        }
        ASSERT_TRUE(put < 0 && errno == EAGAIN) << "whole blocks fit or none do";
        if (!stalled.isValid()) {
            stalled.start();
        } else if (stalled.elapsed() > 2000) {
            break; // the reader has stopped taking bytes
        }
        usleep(10000);
    }
    EXPECT_LT(written, bound) << "the reader kept reading while nothing was delivered";

    // Once the queue moves again, every line written arrives.
    letGo();
    ::close(fds[1]);
    // Only whole blocks were ever written: for example, 10 blocks give 10 × 124 = 1240 expected
    // lines.
    const qint64 expected = written / block.size() * linesPerBlock;
    // Polls every 10 ms for up to about 30 s until the queued lines have drained.
    for (int waited = 0; waited < 30000 && lineCount.load() < expected; waited += 10) {
        usleep(10000);
    }
    EXPECT_EQ(lineCount.load(), expected);
    reader.reset();
}
