#include "NotchCore/Media/PipeLines.h"
#include "NotchCore/Support/SerialQueue.h"
#include "QtPrinters.h"

#include <QList>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include <unistd.h>

using namespace quillmere;

namespace {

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
    ~PipeRun() {
        closeWriter();
        reader.reset();
    }
    void write(const QByteArray& bytes) {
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
        queue.sync([&] { copy = *lines; });
        return copy;
    }
    bool waitForEnd(int timeoutMs = 5000) {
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

    SerialQueue queue{"test.pipe-lines"};
    int writeEnd = -1;
    std::shared_ptr<QList<QByteArray>> lines;
    std::shared_ptr<int> endCount = std::make_shared<int>(0);
    std::unique_ptr<PipeLines> reader;
};

} // namespace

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

TEST(PipeLines, DropsALineThatOutgrowsTheLimit) {
    // Eleven bytes with a limit of ten: thrown away; the rest of that line arrives on its own.
    EXPECT_EQ(split({"0123456789A", "BC\n", "ok\n"}, 10), (QList<QByteArray>{"BC", "ok"}));
    // Exactly at the limit the unfinished line is kept.
    EXPECT_EQ(split({"0123456789", "\n"}, 10), QList<QByteArray>{"0123456789"});
    // Complete lines in the same chunk count for nothing against the limit.
    EXPECT_EQ(split({"0123456789\n0123\n"}, 10), (QList<QByteArray>{"0123456789", "0123"}));
}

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
    run.queue.sync([] {});
    int ends = 0;
    run.queue.sync([&] { ends = *run.endCount; });
    EXPECT_EQ(ends, 1);
}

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
