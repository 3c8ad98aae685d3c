/*
 * Tests BridgeLineDecoder, which reads one JSON line from a media bridge and sorts it into idle,
 * track, error or ignored. For track lines it builds a NowPlayingInfo. The decoder is built with a
 * pid lookup that maps a process to a running application, and with a clock used when a line has
 * no timestamp. The fixture records every pid looked up. Between lines the decoder keeps an
 * artwork cache keyed by artworkHash. Static helpers build a change signature of what is shown and
 * decode standard base64.
 */
#include "NotchCore/Media/BridgeLineDecoder.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace quillmere;
using Kind = BridgeLineDecoder::Reading::Kind;

namespace {

// The decoder's clock returns this when a line has no timestamp.
constexpr Date fallbackNow = 700000000;

struct DecoderFixture : testing::Test {
    // The lookup records each pid it is asked for. 812 resolves to a named application with a
    // bundle ID, 813 to an interpreter with an empty bundle ID, and any other pid to nothing.
    BridgeLineDecoder decoder{[this](qint64 pid) -> std::optional<RunningApplication> {
                                  lookedUp << pid;
                                  if (pid == 812) {
                                      return RunningApplication{"Плеер", "org.example.Player"};
                                  }
                                  if (pid == 813) { // a player run by an interpreter
                                      return RunningApplication{"Python (v3.11)", ""};
                                  }
                                  return std::nullopt;
                              },
                              [] { return fallbackNow; }};
    QList<qint64> lookedUp;

    // This wraps fields into a track line, so each fields string has to start with a comma. It
    // returns only the record and drops the kind.
    std::optional<NowPlayingInfo> track(const QByteArray& fields) {
        return decoder.read("{\"type\":\"track\"" + fields + "}").record;
    }
};

} // namespace

TEST_F(DecoderFixture, ReadsATrackLine) {
    const auto info = track(",\"pid\":812,\"playing\":false,\"title\":\"Song\",\"artist\":\"Band\","
                            "\"album\":\"Record\",\"contentID\":\"x\",\"duration\":138.0000,"
                            "\"elapsed\":62.5000,\"rate\":1.0000,\"timestamp\":1700000000.250");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->title, "Song");
    EXPECT_EQ(info->artist, "Band");
    EXPECT_EQ(info->album, "Record");
    EXPECT_EQ(info->appName, "Плеер");
    EXPECT_EQ(info->appBundleID, "org.example.Player");
    EXPECT_DOUBLE_EQ(info->duration, 138);
    EXPECT_DOUBLE_EQ(info->elapsed, 62.5);
    EXPECT_TRUE(info->isPlaying) << "a positive rate plays even when the flag says not";
    // capturedAt is the line's own timestamp shifted by a fixed offset, not the clock's time.
    EXPECT_DOUBLE_EQ(info->capturedAt, 1700000000.25 - 978307200);
    EXPECT_FALSE(info->artworkData);
    EXPECT_FALSE(info->isShuffle);
    EXPECT_FALSE(info->isLiked);
}

// A player run by an interpreter would be named after the interpreter: the player's own name
// comes first, then the name of the desktop entry it gives, then the process's.
TEST_F(DecoderFixture, NamesThePlayerAsItNamesItself) {
    // The entry is written under XDG_DATA_HOME, so the test setup has to point that variable at a
    // writable folder. If it were unset, the path would start at /applications.
    const QString folder = qEnvironmentVariable("XDG_DATA_HOME") + "/applications";
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile entry(folder + "/org.example.Quiet.desktop");
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Quiet Player\nName[ru]=Тихий плеер\n"
                "Exec=quiet-player\n");
    entry.close();

    // The cases show the order of names. First comes a nonempty playerName, trimmed with inner
    // spaces folded to one. Next is the Name[ru] of the named desktop entry, then the process
    // name. A given desktopEntry becomes the bundle ID even when its file is missing, and it
    // replaces the one found through the pid. One containing ../ is dropped entirely.
    const struct {
        QByteArray fields;
        QString name;
        QString bundleID;
    } cases[] = {
        {R"(,"pid":813,"playerName":" Radio  Tray ","desktopEntry":"org.example.Quiet")",
         "Radio Tray", "org.example.Quiet"},
        {R"(,"pid":813,"desktopEntry":"org.example.Quiet")", "Тихий плеер", "org.example.Quiet"},
        {R"(,"pid":813,"playerName":"","desktopEntry":"org.example.Missing")", "Python (v3.11)",
         "org.example.Missing"},
        {R"(,"pid":813,"desktopEntry":"../org.example.Quiet")", "Python (v3.11)", ""},
        {R"(,"pid":812,"playerName":"Плеер 2")", "Плеер 2", "org.example.Player"},
        {R"(,"pid":812,"desktopEntry":"org.example.Quiet")", "Тихий плеер", "org.example.Quiet"},
        {R"(,"playerName":"Radio")", "Radio", ""},
    };
    for (const auto& c : cases) {
        // Each line has a title, since a track line without one is ignored.
        const auto info = track(",\"title\":\"Song\"" + c.fields);
        ASSERT_TRUE(info) << c.fields.constData();
        EXPECT_EQ(info->appName, c.name) << c.fields.constData();
        EXPECT_EQ(info->appBundleID, c.bundleID) << c.fields.constData();
    }
}

TEST_F(DecoderFixture, FillsWhatTheLineLeavesOut) {
    // An artist given as a number and a duration given as text are both treated as absent.
    const auto info = track(",\"title\":\"Only\",\"artist\":5,\"duration\":\"long\"");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->artist, "") << "a value of the wrong type counts as missing";
    EXPECT_EQ(info->album, "");
    EXPECT_EQ(info->duration, 0);
    EXPECT_EQ(info->elapsed, 0);
    EXPECT_FALSE(info->isPlaying);
    EXPECT_EQ(info->capturedAt, fallbackNow) << "no timestamp: the time of reading";
    EXPECT_EQ(info->appName, "");
    EXPECT_EQ(info->appBundleID, "");
}

TEST_F(DecoderFixture, TellsPlayingFromRateOrFlag) {
    // A positive rate means playing. Otherwise only a JSON true for playing does; the number 1
    // does not.
    const struct {
        QByteArray fields;
        bool playing;
    } cases[] = {
        {",\"rate\":0.5", true},   {",\"rate\":0", false},
        {",\"rate\":-1", false},   {",\"playing\":true", true},
        {",\"playing\":1", false}, {",\"playing\":false,\"rate\":0", false},
    };
    for (const auto& c : cases) {
        const auto info = track(",\"title\":\"T\"" + c.fields);
        ASSERT_TRUE(info) << c.fields.constData();
        EXPECT_EQ(info->isPlaying, c.playing) << c.fields.constData();
    }
}

TEST_F(DecoderFixture, LooksUpOnlyPlausibleProcessIds) {
    // Zero, negative, fractional, 2^32 and quoted pids are never passed to the lookup; only the
    // plain 812 is.
    for (const QByteArray pid : {"0", "-4", "12.5", "4294967296", "\"812\"", "812"}) {
        track(",\"title\":\"T\",\"pid\":" + pid);
    }
    EXPECT_EQ(lookedUp, QList<qint64>{812});
}

TEST_F(DecoderFixture, SortsLinesByType) {
    // Only an object whose type is idle, error, or track with a nonempty title is recognized.
    // Broken JSON, a non-object, empty input and bytes that are not JSON are ignored.
    const struct {
        QByteArray line;
        Kind kind;
    } cases[] = {
        {"{\"type\":\"idle\"}", Kind::idle},
        {"{\"type\":\"ready\"}", Kind::ignored},
        {"{\"type\":5}", Kind::ignored},
        {"{\"kind\":\"idle\"}", Kind::ignored},
        {"[\"idle\"]", Kind::ignored},
        {"{\"type\":\"idle\"", Kind::ignored},
        {"", Kind::ignored},
        {"\xff\xfe", Kind::ignored},
        {"{\"type\":\"track\"}", Kind::ignored},
        {"{\"type\":\"track\",\"title\":\"\"}", Kind::ignored},
        {"{\"type\":\"track\",\"title\":\"T\"}", Kind::track},
        {"{\"type\":\"error\",\"reason\":\"dlopen\"}", Kind::error},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decoder.read(c.line).kind, c.kind) << c.line.constData();
    }
    EXPECT_EQ(decoder.read("{\"type\":\"error\",\"reason\":\"symbols\"}").reason, "symbols");
    // An error line without a reason reports "?".
    EXPECT_EQ(decoder.read("{\"type\":\"error\"}").reason, "?");
}

TEST_F(DecoderFixture, KeepsArtworkUnderItsChangeKey) {
    const QByteArray cover("\x89PNG cover bytes", 16);
    const QByteArray withArt =
        ",\"title\":\"T\",\"artworkHash\":\"42\",\"artwork\":\"" + cover.toBase64() + "\"";
    // Bytes that come with a key are decoded and cached under that key.
    EXPECT_EQ(track(withArt)->artworkData, cover);
    EXPECT_EQ(track(",\"title\":\"T\",\"artworkHash\":\"42\"")->artworkData, cover)
        << "only the key: the cached bytes";
    EXPECT_FALSE(track(",\"title\":\"T\",\"artworkHash\":\"43\"")->artworkData)
        << "another key without bytes: no artwork";
    EXPECT_EQ(track(",\"title\":\"T\",\"artworkHash\":\"42\"")->artworkData, cover)
        << "a miss does not clear the cache";
    EXPECT_EQ(track(",\"title\":\"T\",\"artworkHash\":\"42\",\"artwork\":\"@@not base64@@\"")
                  ->artworkData,
              cover)
        << "unusable bytes: the cached ones";
    // A titled line without a key clears the cached artwork.
    EXPECT_FALSE(track(",\"title\":\"T\"")->artworkData);
    EXPECT_FALSE(track(",\"title\":\"T\",\"artworkHash\":\"42\"")->artworkData)
        << "a line without a key emptied the cache";
}

TEST_F(DecoderFixture, KeepsArtworkThatArrivedOnAnUntitledLine) {
    // The bridge sends the bytes once per change; if that line has no title yet, the cover must
    // still be there when the titled lines follow with only the key.
    const QByteArray cover("cover", 5);
    // The untitled line is ignored as a track, but its artwork still goes into the cache.
    EXPECT_EQ(decoder
                  .read("{\"type\":\"track\",\"artworkHash\":\"7\",\"artwork\":\"" +
                        cover.toBase64() + "\"}")
                  .kind,
              Kind::ignored);
    EXPECT_EQ(track(",\"title\":\"Now titled\",\"artworkHash\":\"7\"")->artworkData, cover);
}

TEST(BridgeLineDecoderSignature, TellsApartWhatTheScreenShows) {
    NowPlayingInfo base;
    base.title = "T";
    base.artist = "A";
    base.album = "B";
    base.duration = 138;
    base.elapsed = 10.1;
    base.isPlaying = true;
    // The signature joins title, artist, album, duration with one decimal, playing flag, elapsed
    // in whole seconds and artwork byte count with |. No info gives no signature.
    EXPECT_EQ(BridgeLineDecoder::signature(base), QString("T|A|B|138.0|true|10|0"));
    EXPECT_FALSE(BridgeLineDecoder::signature(std::nullopt));

    NowPlayingInfo sameSecond = base;
    sameSecond.elapsed = 10.3;
    sameSecond.capturedAt = 99;
    sameSecond.appName = "Other";
    EXPECT_EQ(BridgeLineDecoder::signature(sameSecond), BridgeLineDecoder::signature(base))
        << "fractions of a second, capture time and application do not count";

    // This copies base, applies one change and reports whether the signature moved.
    auto changed = [&base](auto change) {
        NowPlayingInfo copy = base;
        change(copy);
        return BridgeLineDecoder::signature(copy) != BridgeLineDecoder::signature(base);
    };
    EXPECT_TRUE(changed([](NowPlayingInfo& i) { i.album = "C"; }));
    // Half a second of duration counts, because duration keeps a decimal.
    EXPECT_TRUE(changed([](NowPlayingInfo& i) { i.duration = 138.5; }));
    EXPECT_TRUE(changed([](NowPlayingInfo& i) { i.isPlaying = false; }));
    // 11.2 falls in a different whole second from 10.1.
    EXPECT_TRUE(changed([](NowPlayingInfo& i) { i.elapsed = 11.2; }));
    EXPECT_TRUE(changed([](NowPlayingInfo& i) { i.artworkData = QByteArray("x"); }));
    EXPECT_FALSE(changed([](NowPlayingInfo& i) { i.artworkData = QByteArray(); }))
        << "empty artwork and none both count 0 bytes";
}

TEST(BridgeLineDecoderBase64, AcceptsOnlyStandardBase64) {
    // Padding may be left out, but when present it must be complete and only at the end. A lone
    // character, spaces, padding alone and the - and _ characters are rejected. Empty text gives
    // empty bytes.
    const struct {
        std::string_view text;
        std::optional<QByteArray> bytes;
    } cases[] = {
        {"", QByteArray()},        {"QUJD", QByteArray("ABC")},
        {"QQ==", QByteArray("A")}, {"QUI=", QByteArray("AB")},
        {"QQ", QByteArray("A")},   {"+/8=", QByteArray("\xfb\xff", 2)},
        {"QQ=", std::nullopt},     {"Q", std::nullopt},
        {"QU JD", std::nullopt},   {"QQ==QQ==", std::nullopt},
        {"====", std::nullopt},    {"-_8=", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BridgeLineDecoder::decodeBase64(c.text), c.bytes) << c.text;
    }
}
