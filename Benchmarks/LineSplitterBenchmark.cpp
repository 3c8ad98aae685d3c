// Splitting and decoding one 1 MiB track line of the bridge (JSON with base64 artwork), as the
// client's queue does it: the bytes arrive in pipe-sized chunks. Goal: under 5 ms a line.
#include "NotchCore/Media/BridgeLineDecoder.h"
#include "NotchCore/Media/PipeLines.h"

#include <benchmark/benchmark.h>

#include <QList>

using namespace quillmere;

namespace {

constexpr qsizetype lineSize = 1024 * 1024;
constexpr qsizetype pipeChunk = 64 * 1024;

QByteArray trackLine() {
    const QByteArray head = "{\"type\":\"track\",\"pid\":812,\"playing\":true,\"title\":\"Song\","
                            "\"artist\":\"Band\",\"album\":\"Record\",\"duration\":138.0000,"
                            "\"elapsed\":62.0000,\"rate\":1.0000,\"timestamp\":1700000000.000,"
                            "\"artworkHash\":\"1234567890\",\"artwork\":\"";
    const QByteArray tail = "\"}\n";
    // Artwork bytes whose base64 text fills the line to 1 MiB.
    const qsizetype base64Size = (lineSize - head.size() - tail.size()) / 4 * 4;
    QByteArray artwork(base64Size / 4 * 3, Qt::Uninitialized);
    for (qsizetype i = 0; i < artwork.size(); ++i) {
        artwork[i] = static_cast<char>((i * 131 + 7) & 0xff);
    }
    return head + artwork.toBase64() + tail;
}

QList<QByteArray> chunks(const QByteArray& bytes) {
    QList<QByteArray> out;
    for (qsizetype at = 0; at < bytes.size(); at += pipeChunk) {
        out << bytes.mid(at, pipeChunk);
    }
    return out;
}

void SplitAndDecodeTrackLine(benchmark::State& state) {
    const QList<QByteArray> pieces = chunks(trackLine());
    BridgeLineDecoder decoder([](qint64) { return std::nullopt; }, [] { return Date(0); });
    qsizetype artworkBytes = 0;
    PipeLines::Splitter splitter(8 * 1024 * 1024, [&](const QByteArray& line) {
        const auto reading = decoder.read(line);
        artworkBytes = reading.record && reading.record->artworkData
                           ? reading.record->artworkData->size()
                           : -1;
    });
    for (auto _ : state) {
        for (const QByteArray& piece : pieces) {
            splitter.consume(piece);
        }
        benchmark::DoNotOptimize(artworkBytes);
    }
    if (artworkBytes <= 0) {
        state.SkipWithError("the line did not decode");
    }
    state.SetBytesProcessed(state.iterations() * lineSize);
}
BENCHMARK(SplitAndDecodeTrackLine)->Unit(benchmark::kMillisecond);

// The splitter alone: every byte is looked at once, so a long line costs no more per byte than
// many short ones.
void SplitOnly(benchmark::State& state) {
    const QList<QByteArray> pieces = chunks(trackLine());
    qsizetype lines = 0;
    PipeLines::Splitter splitter(8 * 1024 * 1024, [&](const QByteArray&) { ++lines; });
    for (auto _ : state) {
        for (const QByteArray& piece : pieces) {
            splitter.consume(piece);
        }
    }
    benchmark::DoNotOptimize(lines);
    state.SetBytesProcessed(state.iterations() * lineSize);
}
BENCHMARK(SplitOnly)->Unit(benchmark::kMillisecond);

} // namespace
