/*
 * Checks how LineWriter turns now-playing dictionaries into JSON lines. Info builds a Core
 * Foundation dictionary under the MR_INFO keys, and Capture or a pipe collects what the writer
 * writes to a FILE. The lines are then compared as exact text or parsed with QJsonDocument.
 * Because the writer remembers the hash of the artwork it last wrote in full, successive
 * write_snapshot calls on one writer depend on each other. The tests check when artwork is
 * repeated and that this stays consistent under concurrent writers.
 */
#include "Platform/MediaRemote/MediaRemote.h"
#include "QtPrinters.h"
#include "Tessaline/ArtworkHash.h"
#include "Tessaline/LineWriter.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quillmere;

namespace {

// A now-playing dictionary built for a test.
class Info {
public:
    // The type callbacks make the dictionary retain the keys and values it stores and release them
    // when it is freed.
    Info()
        : dictionary_(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                &kCFTypeDictionaryValueCallBacks)) {}
    ~Info() { CFRelease(dictionary_); }

    // Each setter returns *this so calls chain. The value it creates starts with one reference,
    // which put hands over to the dictionary.
    Info& string(const char* key, const QByteArray& utf8) {
        return put(key, CFStringCreateWithBytes(nullptr,
                                                reinterpret_cast<const UInt8*>(utf8.constData()),
                                                utf8.size(), kCFStringEncodingUTF8, false));
    }
    Info& number(const char* key, double value) {
        return put(key, CFNumberCreate(nullptr, kCFNumberDoubleType, &value));
    }
    Info& date(const char* key, double absolute) {
        return put(key, CFDateCreate(nullptr, absolute));
    }
    Info& data(const char* key, const QByteArray& bytes) {
        return put(key, CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.constData()),
                                     bytes.size()));
    }
    CFDictionaryRef get() const { return dictionary_; }

private:
    // The dictionary retains value, so releasing the creator's reference leaves the dictionary as
    // its only owner. Keys come from __CFStringMakeConstantString, the function behind CFSTR.
    Info& put(const char* key, CFTypeRef value) {
        CFDictionarySetValue(dictionary_, __CFStringMakeConstantString(key), value);
        CFRelease(value);
        return *this;
    }
    CFMutableDictionaryRef dictionary_;
};

// Collects what a LineWriter writes.
class Capture {
public:
    // open_memstream grows buffer_ as the writer writes. buffer_ and size_ are brought up to date
    // only by fflush or fclose.
    Capture() : file_(open_memstream(&buffer_, &size_)) {}
    ~Capture() {
        fclose(file_);
        free(buffer_);
    }
    FILE* file() { return file_; }
    // Every line must end in a line feed, so splitting leaves an empty last element, which is
    // checked and dropped: "a\nb\n" gives "a", "b", "".
    QList<QByteArray> lines() {
        fflush(file_);
        QList<QByteArray> result = QByteArray(buffer_, static_cast<qsizetype>(size_)).split('\n');
        EXPECT_TRUE(result.last().isEmpty()) << "the last line has no line feed";
        result.removeLast();
        return result;
    }

private:
    char* buffer_ = nullptr;
    size_t size_ = 0;
    FILE* file_;
};

// A parse error is reported as a test failure, and the empty object is still returned.
QJsonObject parse(const QByteArray& line) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
    return document.object();
}

// The writer sends the hash as a decimal string, so expected values are built the same way.
QByteArray hashText(const QByteArray& bytes) {
    return QByteArray::number(static_cast<qulonglong>(artworkHash(
        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<size_t>(bytes.size()))));
}

// Null and an empty dictionary both count as nothing playing and give idle, with no pid or playing
// written.
TEST(LineWriter, FixedLines) {
    Capture capture;
    LineWriter writer(capture.file());
    writer.write_ready();
    writer.write_error("dlopen");
    writer.write_error("symbols");
    writer.write_snapshot(nullptr, 5, true);
    Info empty;
    writer.write_snapshot(empty.get(), 5, true);
    EXPECT_EQ(capture.lines(),
              (QList<QByteArray>{R"({"type":"ready"})", R"({"type":"error","reason":"dlopen"})",
                                 R"({"type":"error","reason":"symbols"})", R"({"type":"idle"})",
                                 R"({"type":"idle"})"}));
}

TEST(LineWriter, TrackLineHasItsPiecesInOrder) {
    Capture capture;
    LineWriter writer(capture.file());
    const QByteArray art = "\x89PNG fake artwork bytes";
    Info info;
    info.string(MR_INFO_TITLE, "A")
        .string(MR_INFO_ARTIST, "Ар\"тист")
        .string(MR_INFO_ALBUM, "Al\tbum")
        .string(MR_INFO_CONTENT_ITEM_IDENTIFIER, "/track/7")
        .string(MR_INFO_PLAYER_NAME, "Тихий плеер")
        .string(MR_INFO_PLAYER_DESKTOP_ENTRY, "org.example.Quiet")
        .number(MR_INFO_DURATION, 138)
        .number(MR_INFO_ELAPSED_TIME, 61.23456)
        .number(MR_INFO_PLAYBACK_RATE, 1)
        .date(MR_INFO_TIMESTAMP, 800000000.25)
        .data(MR_INFO_ARTWORK_DATA, art);
    // Keys come in a fixed order. Duration, elapsed and rate get four decimals (61.23456 becomes
    // 61.2346), and the timestamp gets three. The CFDate counts Core Foundation absolute time, and
    // the writer shifts it by 978307200 seconds: 800000000.25 becomes 1778307200.250.
    writer.write_snapshot(info.get(), 812, true);
    const QList<QByteArray> lines = capture.lines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0],
              R"({"type":"track","pid":812,"playing":true,"title":"A","artist":"Ар\"тист",)"
              R"("album":"Al\tbum","contentID":"/track/7","playerName":"Тихий плеер",)"
              R"("desktopEntry":"org.example.Quiet","duration":138.0000,)"
              R"("elapsed":61.2346,"rate":1.0000,"timestamp":1778307200.250,"artworkHash":")" +
                  hashText(art) + R"(","artwork":")" + art.toBase64() + R"("})");
}

// These are all dropped: a numeric title, a string duration, a NaN elapsed, an infinite rate, a
// timestamp stored as a number rather than a date, and artwork stored as a string. Only album
// survives. QJsonObject returns its keys sorted, hence the expected order.
TEST(LineWriter, ValuesOfTheWrongTypeOrNotFiniteAreLeftOut) {
    Capture capture;
    LineWriter writer(capture.file());
    Info info;
    info.number(MR_INFO_TITLE, 5)
        .string(MR_INFO_DURATION, "138")
        .number(MR_INFO_ELAPSED_TIME, NAN)
        .number(MR_INFO_PLAYBACK_RATE, INFINITY)
        .number(MR_INFO_TIMESTAMP, 800000000)
        .string(MR_INFO_ARTWORK_DATA, "not bytes")
        .string(MR_INFO_ALBUM, "kept");
    const double before = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    writer.write_snapshot(info.get(), 0, false);
    const double after = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    const QList<QByteArray> lines = capture.lines();
    ASSERT_EQ(lines.size(), 1);
    const QJsonObject line = parse(lines[0]);
    EXPECT_EQ(line.keys(), (QStringList{"album", "pid", "playing", "timestamp", "type"}));
    EXPECT_EQ(line["playing"], false);
    // Without a date the time at which the line was built.
    EXPECT_GE(line["timestamp"].toDouble(), before - 0.01);
    EXPECT_LE(line["timestamp"].toDouble(), after + 0.01);
}

// Full artwork goes out the first time a hash appears. The same hash on the next line gives
// artworkHash alone, and withSecond changes the hash, so it is full again. A line without artwork,
// or an idle line, clears the remembered hash, so the withSecond after it is full even though it
// matches two lines back. After the last step the remembered hash is first's.
TEST(LineWriter, ArtworkTravelsOncePerChangeAndAgainAfterALineWithout) {
    Capture capture;
    LineWriter writer(capture.file());
    const QByteArray first(3000, 'x');
    const QByteArray second(3000, 'y');
    Info withFirst;
    withFirst.string(MR_INFO_TITLE, "A").data(MR_INFO_ARTWORK_DATA, first);
    Info withSecond;
    withSecond.string(MR_INFO_TITLE, "A").data(MR_INFO_ARTWORK_DATA, second);
    Info without;
    without.string(MR_INFO_TITLE, "A");

    struct Step {
        const Info* info;                  // null: nothing plays
        const QByteArray* expectedArtwork; // written in full, or null for the key alone or none
    };
    const Step steps[] = {
        {&withFirst, &first},   {&withFirst, nullptr},  {&withSecond, &second},
        {&withSecond, nullptr}, {&without, nullptr},    {&withSecond, &second},
        {nullptr, nullptr},     {&withSecond, &second}, {&withFirst, &first},
    };
    for (const Step& step : steps) {
        writer.write_snapshot(step.info != nullptr ? step.info->get() : nullptr, 1, true);
    }
    const QList<QByteArray> lines = capture.lines();
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(std::size(steps)));
    for (size_t i = 0; i < std::size(steps); ++i) {
        const QJsonObject line = parse(lines[static_cast<qsizetype>(i)]);
        const Step& step = steps[i];
        if (step.info == nullptr) {
            EXPECT_EQ(line["type"], "idle");
            continue;
        }
        const bool hasArtwork = step.info != &without;
        EXPECT_EQ(line.contains("artworkHash"), hasArtwork) << "line " << i;
        if (step.expectedArtwork != nullptr) {
            EXPECT_EQ(line["artworkHash"].toString().toUtf8(), hashText(*step.expectedArtwork));
            EXPECT_EQ(line["artwork"].toString().toUtf8(), step.expectedArtwork->toBase64())
                << "line " << i;
        } else {
            EXPECT_FALSE(line.contains("artwork")) << "line " << i;
        }
    }
    EXPECT_EQ(QByteArray::number(static_cast<qulonglong>(writer.last_artwork_hash())),
              hashText(first));
}

TEST(LineWriter, ConcurrentWritersKeepEveryLineWhole) {
    // Late framework answers write from several threads at once; each line must arrive whole and
    // carry the artwork in full whenever its key differs from the line before it.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    FILE* output = fdopen(fds[1], "w");
    // Full buffering at 64 KiB. Artworks of 20000 to 80000 bytes grow by a third in Base64, so one
    // line spans several buffer flushes and could be torn if writers interleaved.
    setvbuf(output, nullptr, _IOFBF, 65536);
    QByteArray received;
    // The reader thread drains the pipe, so the writers never block on a full pipe.
    std::thread reader([&] {
        char chunk[65536];
        ssize_t got;
        while ((got = read(fds[0], chunk, sizeof chunk)) > 0) {
            received.append(chunk, got);
        }
    });
    {
        // Scoped so the writer is destroyed before output is closed.
        LineWriter writer(output);
        std::vector<std::unique_ptr<Info>> infos;
        for (int i = 0; i < 4; ++i) {
            // Sizes around and beyond the stdio buffer.
            infos.push_back(std::make_unique<Info>());
            infos.back()
                ->string(MR_INFO_TITLE, "Track " + QByteArray::number(i))
                .data(MR_INFO_ARTWORK_DATA,
                      QByteArray(20000 * (i + 1), static_cast<char>('a' + i)));
        }
        std::vector<std::thread> writers;
        // Six threads write 25 lines each, giving the 150 lines checked below.
        for (int t = 0; t < 6; ++t) {
            writers.emplace_back([&, t] {
                for (int n = 0; n < 25; ++n) {
                    writer.write_snapshot(infos[static_cast<size_t>((t + n) % 4)]->get(), t, true);
                }
            });
        }
        for (auto& w : writers) {
            w.join();
        }
    }
    fclose(output);
    reader.join();
    close(fds[0]);

    QList<QByteArray> lines = received.split('\n');
    ASSERT_TRUE(lines.last().isEmpty());
    lines.removeLast();
    ASSERT_EQ(lines.size(), 150);
    QString previousHash;
    for (const QByteArray& text : lines) {
        const QJsonObject line = parse(text);
        ASSERT_EQ(line["type"], "track");
        const QString hash = line["artworkHash"].toString();
        // "Track " is six characters, so mid(6) leaves the index that picks the expected artwork.
        const int index = line["title"].toString().mid(6).toInt();
        const QByteArray expected(20000 * (index + 1), static_cast<char>('a' + index));
        EXPECT_EQ(hash.toUtf8(), hashText(expected));
        // Artwork must appear exactly when the hash differs from the previous line in output
        // order. That holds only if choosing whether to include it and writing the line happen as
        // one step.
        EXPECT_EQ(line.contains("artwork"), hash != previousHash);
        if (line.contains("artwork")) {
            EXPECT_EQ(line["artwork"].toString().toUtf8(), expected.toBase64());
        }
        previousHash = hash;
    }
}

} // namespace
