// How the bridge cuts its command input into lines, however the reads of it fall.
#include "QtPrinters.h"
#include "Tessaline/CommandReader.h"

#include <QByteArray>
#include <QList>

#include <gtest/gtest.h>

#include <algorithm>
#include <errno.h>
#include <string.h>

using namespace quillmere;

namespace {

// Stands for a line refused as too long.
const QByteArray refused = "(refused)";

// Hands out the input piece by piece: each read returns at most the rest of the current piece,
// and a null piece is a read interrupted by a signal.
struct Pieces {
    // pieces holds the input in order. index picks the piece being read, and offset counts how
    // many of its bytes were already handed out.
    QList<QByteArray> pieces;
    qsizetype index = 0;
    qsizetype offset = 0;

    // Returns 0 once every piece is used, as a read does at end of file. A request smaller than
    // the rest of a piece leaves offset partway: a 7-byte piece read with size 4 gives 4 bytes,
    // then 3.
    static ssize_t read(void* source, char* into, size_t size) {
        auto* self = static_cast<Pieces*>(source);
        if (self->index == self->pieces.size()) {
            return 0;
        }
        const QByteArray& piece = self->pieces[self->index];
        // The null piece is used up here, so the reader's retry after EINTR moves on to the next
        // piece.
        if (piece.isNull()) {
            ++self->index;
            errno = EINTR;
            return -1;
        }
        const size_t count = std::min(size, static_cast<size_t>(piece.size() - self->offset));
        memcpy(into, piece.constData() + self->offset, count);
        self->offset += static_cast<qsizetype>(count);
        if (self->offset == piece.size()) {
            ++self->index;
            self->offset = 0;
        }
        return static_cast<ssize_t>(count);
    }
};

// Collects each line, with refused in place of every too-long one. After end it asks once more, to
// check that end stays end.
QList<QByteArray> linesOf(const QList<QByteArray>& pieces) {
    Pieces source{pieces};
    CommandLines lines(Pieces::read, &source);
    QList<QByteArray> result;
    for (;;) {
        switch (lines.next()) {
        case CommandLines::Next::line:
            result << QByteArray(lines.text());
            break;
        case CommandLines::Next::tooLong:
            result << refused;
            break;
        case CommandLines::Next::end:
            EXPECT_EQ(lines.next(), CommandLines::Next::end);
            return result;
        }
    }
}

// The ways the reads may split `input`: all of it at once, in two at every place, and in
// pieces of a fixed size around the buffer's.
QList<QPair<QString, QList<QByteArray>>> readings(const QByteArray& input) {
    // For an n-byte input this gives one whole reading, n−1 two-piece splits and six fixed-size
    // chunkings; 10 bytes give 1 + 9 + 6 = 16 readings.
    QList<QPair<QString, QList<QByteArray>>> result{{"at once", {input}}};
    for (qsizetype at = 1; at < input.size(); ++at) {
        result.append({QStringLiteral("split at %1").arg(at), {input.left(at), input.mid(at)}});
    }
    for (const qsizetype size : {1, 7, 510, 511, 512, 513}) {
        QList<QByteArray> pieces;
        for (qsizetype at = 0; at < input.size(); at += size) {
            pieces << input.mid(at, size);
        }
        result.append({QStringLiteral("in pieces of %1").arg(size), pieces});
    }
    return result;
}

TEST(CommandLines, RefusesLinesLongerThanTheBufferWholeHoweverTheReadsFall) {
    // longest is the largest line accepted, and tooLong is one byte past it.
    const QByteArray longest(CommandLines::longestLine, 'A');
    const QByteArray tooLong(CommandLines::longestLine + 1, 'A');
    struct Case {
        const char* name;
        QByteArray input;
        QList<QByteArray> lines;
    };
    // In "a command after a buffer's worth", longest followed by "next" with no line feed forms
    // one line longestLine + 4 bytes long. That line is refused whole, so "next" never comes out
    // as a line of its own.
    const Case cases[] = {
        {"short lines", "play\nnext\n", {"play", "next"}},
        {"empty lines", "\n\nplay\n", {"", "", "play"}},
        {"a last line without a line feed", "play\nquit", {"play", "quit"}},
        {"the longest line", longest + "\nplay\n", {longest, "play"}},
        {"the longest line last without a line feed", "play\n" + longest, {"play", longest}},
        {"the longest lines in a row", longest + '\n' + longest + '\n', {longest, longest}},
        {"one byte too long", tooLong + "\nplay\n", {refused, "play"}},
        {"one byte too long at the end", "play\n" + tooLong, {"play", refused}},
        {"a command after a buffer's worth", longest + "next\nplay\n", {refused, "play"}},
        {"a command after many buffers' worth",
         QByteArray(5000, 'A') + "next\nplay\n",
         {refused, "play"}},
        {"long lines in a row",
         QByteArray(600, 'A') + "\n" + QByteArray(1100, 'A') + "\nplay\n",
         {refused, refused, "play"}},
        {"a long line between short ones",
         "play\n" + QByteArray(700, 'A') + "next\npause\n",
         {"play", refused, "pause"}},
        {"the input ends inside a long line", "play\n" + QByteArray(700, 'A'), {"play", refused}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [how, pieces] : readings(c.input)) {
            SCOPED_TRACE(how.toStdString());
            ASSERT_EQ(linesOf(pieces), c.lines);
        }
    }
}

// Interrupted reads before, between and after the pieces of "play\n" neither lose bytes nor split
// the line.
TEST(CommandLines, ReadsOnAfterAnInterruptedRead) {
    EXPECT_EQ(linesOf({QByteArray(), "pl", QByteArray(), "ay\n", QByteArray()}),
              QList<QByteArray>{"play"});
}

} // namespace
