/*
 * Drives a ParakeetDownloader against a local HTTP server that serves a tiny speech model, and
 * checks a download from start to end: a fresh fetch, resuming a dropped partial file under its
 * kept validator, several callers sharing one transfer, cancel and removal, the disk-space check,
 * and how each kind of server failure is classified. SetUp registers every file of the tiny model
 * with the server. Each test then makes a downloader on a temporary data folder and waits on an
 * Outcome, whose callback records the error and the progress. The tests set the server's per-file
 * modes and validators before a download, then read its request log and If-Range log after it.
 */
#include "LocalModelServer.h"
#include "NotchCore/Support/MemoryDefaultsStore.h"
#include "NotchCore/Voice/ModelDownload.h"
#include "NotchVoice/HttpParakeetFetcher.h"
#include "NotchVoice/OnnxParakeetBackend.h"
#include "NotchVoice/ParakeetDownloader.h"
#include "NotchVoice/ParakeetEngine.h"
#include "NotchVoice/ParakeetNetworkGate.h"
#include "NotchVoice/SpeechServices.h"
#include "QtPrinters.h"
#include "TinySpeechModel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace quillmere;
using namespace quillmere::test;
using Precision = ParakeetModel::Precision;
using Mode = LocalModelServer::Mode;

namespace {

// Milliseconds that each wait allows a download, removal or transcription to finish before the
// test fails. qWaitFor takes its timeout in milliseconds.
constexpr int patience = 30000;

// Gives an empty array when the file cannot be opened, so a missing file compares unequal to any
// non-empty expected content instead of failing inside the helper.
QByteArray read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Collects what one download or removal reports. The lambdas capture this, so the Outcome must
// outlive the operation it is handed to; each test keeps it on the stack until wait returns.
struct Outcome {
    bool done = false;
    std::optional<ModelDownloadError> error;
    std::vector<double> progress;
    SpeechModelDownloader::Done callback() {
        // Stores the error before raising done, so a wait that sees done also sees the final
        // error.
        return [this](std::optional<ModelDownloadError> got) {
            error = got;
            done = true;
        };
    }
    std::function<void(double)> observer() {
        // Appends each reported value in arrival order, so tests can check the first value, the
        // last value and that the sequence never goes down.
        return [this](double value) { progress.push_back(value); };
    }
    bool wait() {
        // True once the callback has run, false if the patience window ran out first. qWaitFor
        // processes events while it polls, so queued work and network replies are delivered during
        // the wait.
        return QTest::qWaitFor([this] { return done; }, patience);
    }
};

// The partial files and their companions left in `folder`.
QStringList partials(const QString& folder) {
    // The wildcard matches both a partial file and its .partial.validator companion. Hidden also
    // lists dot-named entries, and sorting by name gives the expected lists a fixed order.
    return QDir(folder).entryList({QStringLiteral("*.partial*")}, QDir::Files | QDir::Hidden,
                                  QDir::Name);
}

// The requests the server saw for `path`, with their ranges.
QList<QByteArray> requestsFor(const LocalModelServer& server, const QByteArray& path) {
    // A plain request is logged as its path and a ranged one as the path, a space and its range.
    // The match therefore takes the exact path, or the path followed by a space, and never another
    // file whose name only begins the same way.
    QList<QByteArray> out;
    for (const QByteArray& line : server.requests) {
        if (line == path || line.startsWith(path + " ")) {
            out << line;
        }
    }
    return out;
}

// A fetcher that reports success without bringing anything.
class EmptyFetcher final : public ParakeetFetcher {
public:
    // Returns no failure and writes nothing, so any check that the files are still missing must
    // come from the downloader itself.
    std::optional<FetchFailure> fetch(const QString&, Precision, const std::function<void(double)>&,
                                      const TranscriptionCancel&) override {
        return std::nullopt;
    }
};

// Holds a source folder with the tiny model, a data folder whose model directory the downloader
// fills, and a server that serves each source file under its own name.
class ParakeetDownloaderTest : public testing::Test {
protected:
    void SetUp() override {
        // The model is written before the loop below, so the loop can register every one of its
        // files with the server.
        ASSERT_TRUE(makeTinySpeechModel(source.path(), "spell"));
        for (const QString& name : QDir(source.path()).entryList(QDir::Files)) {
            server.file(name.toUtf8(), read(source.path() + "/" + name));
        }
        // A larger encoder, so that transfers take several reads.
        encoder = read(source.path() + "/encoder-model.int8.onnx");
    }

    // Builds a downloader on the fixture's folder and server. stall goes to the fetcher, free is
    // the disk-space probe (most tests leave it empty), and engine is optional so a test can check
    // that removal unloads it.
    std::unique_ptr<ParakeetDownloader> make(double stall = 30,
                                             ParakeetDownloader::FreeSpace free = {},
                                             std::shared_ptr<ParakeetEngine> engine = nullptr) {
        return std::make_unique<ParakeetDownloader>(
            folder, Precision::int8,
            std::make_shared<HttpParakeetFetcher>(QUrl(server.base()), stall,
                                                  tinyCatalogue(source.path())),
            std::move(engine), std::move(free));
    }
    // Asks the model itself whether the folder holds every required int8 file, without relying on
    // what the downloader reports.
    bool complete() const {
        return ParakeetModel::isComplete(
            folder, ParakeetModel::required(Precision::int8, tinyCatalogue(source.path())));
    }

    // Members are initialised in declaration order, so data is created before folder, and folder
    // can be derived from data's path.
    QTemporaryDir source, data;
    const QString folder = ParakeetModel::directory(data.path());
    LocalModelServer server;
    QByteArray encoder;
};

} // namespace

TEST_F(ParakeetDownloaderTest, FreshDownloadThenDictation) {
    // The engine reads from the same folder as the downloader, so its availability follows the
    // download.
    auto engine = std::make_shared<ParakeetEngine>(
        folder, Precision::int8, std::make_shared<OnnxParakeetBackend>(OnnxRuntime::shared()),
        tinyCatalogue(source.path()));
    auto downloader = make(30, {}, engine);
    EXPECT_FALSE(downloader->hasFiles());
    // The int8 tiny model has four files; the test about another user's files below lists them by
    // name.
    EXPECT_EQ(downloader->missingFiles().size(), 4);
    EXPECT_FALSE(engine->isAvailable());

    Outcome outcome;
    downloader->download(outcome.observer(), outcome.callback());
    // isDownloading is already true when download returns, before any event has run, so the
    // transfer carries on asynchronously.
    EXPECT_TRUE(downloader->isDownloading());
    ASSERT_TRUE(outcome.wait());
    EXPECT_EQ(outcome.error, std::nullopt);
    EXPECT_FALSE(downloader->isDownloading());
    EXPECT_TRUE(complete());
    EXPECT_EQ(read(folder + "/encoder-model.int8.onnx"), encoder);
    EXPECT_TRUE(QFileInfo::exists(folder + "/config.json"));
    ASSERT_FALSE(outcome.progress.empty());
    // Progress must start at exactly 0, end at exactly 1.0 and never go down in between.
    EXPECT_EQ(outcome.progress.front(), 0);
    EXPECT_EQ(outcome.progress.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(outcome.progress.begin(), outcome.progress.end()));
    // The folder must give no read permission to group or others: after masking those two bits,
    // nothing may remain.
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());
    // The shared network gate must be closed again once the download ends; the failure table below
    // checks the same thing for every row.
    EXPECT_TRUE(ParakeetNetworkGate::shared().isClosed());

    // The dictation runs on what was downloaded.
    EXPECT_TRUE(engine->isAvailable());
    std::optional<TranscriptionOutcome> text;
    engine->transcribe(speechSamples(16000), {},
                       [&](const TranscriptionOutcome& got) { text = got; });
    // Transcription reports through a callback, so the test polls until the optional is filled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return text.has_value(); }, patience));
    EXPECT_EQ(*text, TranscriptionOutcome::text("hello world"));

    // Already complete: no request, one 1.0.
    server.requests.clear();
    Outcome again;
    downloader->download(again.observer(), again.callback());
    // A model that is already complete is answered at once: done is true without any wait, with a
    // single progress value of 1.0 and no request to the server.
    EXPECT_TRUE(again.done);
    EXPECT_EQ(again.progress, std::vector<double>{1.0});
    EXPECT_TRUE(server.requests.isEmpty());

    // Removal unloads the engine and clears the folder.
    Outcome removed;
    // Removal is asynchronous like download, and the test expects it to leave no folder and an
    // unloaded engine.
    downloader->remove(removed.callback());
    ASSERT_TRUE(removed.wait());
    EXPECT_EQ(removed.error, std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(engine->isLoaded());
}

TEST_F(ParakeetDownloaderTest, ResumesAPartialFile) {
    // The connection drops halfway: the first half stays for later.
    server.at("encoder-model.int8.onnx").mode = Mode::drop;
    auto downloader = make();
    Outcome dropped;
    downloader->download({}, dropped.callback());
    ASSERT_TRUE(dropped.wait());
    EXPECT_EQ(dropped.error, ModelDownloadError::offline);
    // For example, a 10000-byte encoder leaves a 5000-byte partial file, and the resume must ask
    // for the range from 5000.
    const qsizetype kept = encoder.size() / 2;
    ASSERT_EQ(QFileInfo(folder + "/encoder-model.int8.onnx.partial").size(), kept);

    server.at("encoder-model.int8.onnx").mode = Mode::normal;
    server.requests.clear();
    Outcome outcome;
    downloader->download({}, outcome.callback());
    ASSERT_TRUE(outcome.wait());
    EXPECT_EQ(outcome.error, std::nullopt);
    // The server logs a ranged request as the path, then "from", then the offset.
    EXPECT_TRUE(server.requests.contains("/model/encoder-model.int8.onnx from " +
                                         QByteArray::number(kept)));
    // If-Range carries the tag the server derived from the encoder's content, so the resume names
    // the version whose first half is kept.
    EXPECT_EQ(server.ifRanges, QList<QByteArray>{"/model/encoder-model.int8.onnx " +
                                                 LocalModelServer::etag(encoder)});
    EXPECT_EQ(read(folder + "/encoder-model.int8.onnx"), encoder);
    // Once the file is joined, neither the partial file nor its validator is left behind.
    EXPECT_EQ(partials(folder), QStringList());
}

// The server's file changes between a dropped transfer and its resume: the resume starts again
// rather than joining the old first half to the new second half, whether the server answers
// If-Range with the whole file or ranges regardless and names the new version.
TEST_F(ParakeetDownloaderTest, AResumeOfAFileThatChangedStartsAgain) {
    // Inverting every byte makes the changed file differ at every position, including the first
    // half, so a wrong join shows up wherever it happens.
    QByteArray changed = encoder;
    for (char& byte : changed) {
        byte = static_cast<char>(~byte);
    }
    // One pass for a server that honours If-Range and one for a server that sends the range
    // regardless.
    for (const bool ignoresIfRange : {false, true}) {
        QDir(folder).removeRecursively();
        // The fields are body, mode, status, redirect target and whether If-Range is ignored,
        // matching the redirect rows in the failure table.
        server.at("encoder-model.int8.onnx") = {encoder, Mode::drop, 200, {}, ignoresIfRange};
        auto downloader = make();
        Outcome dropped;
        downloader->download({}, dropped.callback());
        ASSERT_TRUE(dropped.wait());
        ASSERT_EQ(dropped.error, ModelDownloadError::offline);

        server.at("encoder-model.int8.onnx") = {changed, Mode::normal, 200, {}, ignoresIfRange};
        // Only ifRanges is cleared, so the expected list holds just the resume's If-Range.
        server.ifRanges.clear();
        Outcome outcome;
        downloader->download({}, outcome.callback());
        ASSERT_TRUE(outcome.wait()) << ignoresIfRange;
        EXPECT_EQ(outcome.error, std::nullopt) << ignoresIfRange;
        // The resume still sends the old version's tag; in both passes the changed file must
        // arrive whole and no partial may remain.
        EXPECT_EQ(server.ifRanges, QList<QByteArray>{"/model/encoder-model.int8.onnx " +
                                                     LocalModelServer::etag(encoder)})
            << ignoresIfRange;
        EXPECT_TRUE(read(folder + "/encoder-model.int8.onnx") == changed) << ignoresIfRange;
        EXPECT_EQ(partials(folder), QStringList()) << ignoresIfRange;
    }
}

// A server that sends a range whatever If-Range says: the range is joined to the partial file only
// when its reply names the kept version. A strong tag names it alone, the date left out or not;
// without one, only a date the first reply showed strong (its Date at least a second later) does,
// with the weak tag kept beside it. A missing header is a changed file and quoting does not make
// two tags differ. A file known only by a weak tag or a date that is not strong is not resumed:
// it starts again rather than joining a range of another version. If-Range carries a strong tag,
// else a strong date where no tag came, else nothing.
TEST_F(ParakeetDownloaderTest, AResumeJoinsOnlyARangeOfTheKeptVersion) {
    QByteArray changed = encoder;
    for (char& byte : changed) {
        byte = static_cast<char>(~byte);
    }
    // A tag over a kilobyte long checks that a long validator is kept and sent back whole.
    const QByteArray longTag = '"' + QByteArray(1500, 'a') + "b\"";
    const char* monday = "Mon, 07 Dec 2026 10:00:00 GMT";
    // Exactly one second after monday, the smallest gap that the comment above the test calls
    // strong.
    const char* aSecondLater = "Mon, 07 Dec 2026 10:00:01 GMT";
    const char* tuesday = "Tue, 08 Dec 2026 10:00:00 GMT";
    // joined: the range of the same version joins the partial; refused: a range of another
    // version is asked for and refused, and the file comes again; fresh: no range is asked for,
    // the file comes whole (another version, the same validators).
    enum class Then { joined, refused, fresh };
    // A validator not given is not sent; "" for the ETag is none either. The first reply's Date
    // is the server's answering time unless given ("" for none).
    const struct {
        const char* name;
        const char* firstTag;
        const char* firstDate;
        const char* secondTag;
        const char* secondDate;
        Then then;
        const char* ifRange; // sent with the resume; none when null
        // When this equals firstDate, the date was not yet strong at the first reply, and the
        // "reply's own" rows expect no resume at all.
        const char* firstAnswered = nullptr;
    } cases[] = {
        {"same tag", "\"v1\"", nullptr, "\"v1\"", nullptr, Then::joined, "\"v1\""},
        {"tag without quotes, then quoted", "v1", nullptr, "\"v1\"", nullptr, Then::joined, "v1"},
        {"quoted tag, then without quotes", "\"v1\"", nullptr, "v1", nullptr, Then::joined,
         "\"v1\""},
        {"a tag longer than a kilobyte", longTag.constData(), nullptr, longTag.constData(), nullptr,
         Then::joined, longTag.constData()},
        {"same date", "", monday, "", monday, Then::joined, monday},
        {"a date a second before the reply, then the same", "", monday, "", monday, Then::joined,
         monday, aSecondLater},
        {"a tag, then none", "\"v1\"", nullptr, "", nullptr, Then::refused, "\"v1\""},
        {"a tag, then none but a date", "\"v1\"", monday, "", monday, Then::refused, "\"v1\""},
        {"tag without quotes, then another", "v1", nullptr, "v2", nullptr, Then::refused, "v1"},
        {"a tag, then the weak form of it", "\"v1\"", nullptr, "W/\"v1\"", nullptr, Then::refused,
         "\"v1\""},
        {"a date, then a tag", "", monday, "\"v1\"", nullptr, Then::refused, monday},
        {"a date, then another", "", monday, "", tuesday, Then::refused, monday},
        {"a weak tag and a date, then the same", "W/\"v1\"", monday, "W/\"v1\"", monday,
         Then::joined, nullptr},
        {"a weak tag and a date, then another weak tag and the same date", "W/\"v1\"", monday,
         "W/\"v2\"", monday, Then::refused, nullptr},
        {"a weak tag and a date, then another strong tag and the same date", "W/\"v1\"", monday,
         "\"v2\"", monday, Then::refused, nullptr},
        {"a weak tag and a date, then the same date alone", "W/\"v1\"", monday, "", monday,
         Then::refused, nullptr},
        {"a weak tag and a date, then the same tag and another date", "W/\"v1\"", monday,
         "W/\"v1\"", tuesday, Then::refused, nullptr},
        {"a tag and a date, then the same tag and another date", "\"v1\"", monday, "\"v1\"",
         tuesday, Then::refused, "\"v1\""},
        {"a tag and a date, then the same tag alone", "\"v1\"", monday, "\"v1\"", nullptr,
         Then::joined, "\"v1\""},
        {"a tag and a date, then the same", "\"v1\"", monday, "\"v1\"", monday, Then::joined,
         "\"v1\""},
        {"a tag and a date the reply's own, then the same tag alone", "\"v1\"", monday, "\"v1\"",
         nullptr, Then::joined, "\"v1\"", monday},
        {"a date, then the same moment in the older form", "", monday, "",
         "Monday, 07-Dec-26 10:00:00 GMT", Then::joined, monday},
        {"a date the reply's own", "", monday, "", monday, Then::fresh, nullptr, monday},
        {"a date and a reply without a Date", "", monday, "", monday, Then::fresh, nullptr, ""},
        {"a date of 0", "", "0", "", "0", Then::fresh, nullptr},
        {"a weak tag and a date the reply's own", "W/\"v1\"", monday, "W/\"v1\"", monday,
         Then::fresh, nullptr, monday},
        {"a weak tag alone", "W/\"v1\"", nullptr, "W/\"v1\"", nullptr, Then::fresh, nullptr},
    };
    const QByteArray name = "encoder-model.int8.onnx";
    const QByteArray path = "/model/" + name;
    // Half of the encoder, which drop mode leaves on disk as the partial file.
    const qsizetype kept = encoder.size() / 2;
    for (const auto& c : cases) {
        QDir(folder).removeRecursively();
        // Each case starts from an empty folder. The first transfer drops halfway on a server that
        // ranges regardless of If-Range, so only the downloader's own check can refuse a
        // mismatched range.
        server.at(name) = {encoder, Mode::drop, 200, {}, true};
        // The validators are the tag, the Last-Modified date and an optional Date for the reply; a
        // null pointer becomes an empty array.
        server.setValidators(
            name, {QByteArray(c.firstTag), QByteArray(c.firstDate),
                   c.firstAnswered ? std::optional(QByteArray(c.firstAnswered)) : std::nullopt});
        auto downloader = make();
        Outcome dropped;
        downloader->download({}, dropped.callback());
        ASSERT_TRUE(dropped.wait()) << c.name;
        ASSERT_EQ(dropped.error, ModelDownloadError::offline) << c.name;
        // Every case must keep exactly half before the resume, so the ranged request's offset is
        // known.
        ASSERT_EQ(QFileInfo(folder + "/" + name + ".partial").size(), kept) << c.name;

        // A server that ranges whatever If-Range says.
        const QByteArray served = c.then == Then::joined ? encoder : changed;
        server.at(name) = {served, Mode::normal, 200, {}, true};
        server.setValidators(name, {QByteArray(c.secondTag), QByteArray(c.secondDate)});
        server.requests.clear();
        server.ifRanges.clear();
        Outcome outcome;
        downloader->download({}, outcome.callback());
        ASSERT_TRUE(outcome.wait()) << c.name;
        EXPECT_EQ(outcome.error, std::nullopt) << c.name;
        // If-Range is checked separately from the join: the weak-tag rows join without sending any
        // If-Range.
        EXPECT_EQ(server.ifRanges,
                  c.ifRange ? QList<QByteArray>{path + " " + c.ifRange} : QList<QByteArray>())
            << c.name;
        const QByteArray resumed = path + " from " + QByteArray::number(kept);
        // A join is one ranged request; a refusal is that ranged request followed by a whole
        // request; fresh is a single whole request.
        switch (c.then) {
        case Then::joined:
            EXPECT_EQ(requestsFor(server, path), QList<QByteArray>{resumed}) << c.name;
            break;
        case Then::refused:
            EXPECT_EQ(requestsFor(server, path), (QList<QByteArray>{resumed, path})) << c.name;
            break;
        case Then::fresh:
            EXPECT_EQ(requestsFor(server, path), QList<QByteArray>{path}) << c.name;
            break;
        }
        EXPECT_TRUE(read(folder + "/" + name) == served) << c.name;
        EXPECT_EQ(partials(folder), QStringList()) << c.name;
    }
}

// A partial file kept by an earlier run resumes under the record beside it, whichever form that
// record has: a bare value (a quoted tag, or a date in any of the HTTP forms), a single line, or
// a line for each validator. A record that names nothing usable starts the file again, and so
// does one that holds a date without the first reply's Date that showed it strong (as records
// kept before the Date was kept do): the server's file may have changed within that second.
TEST_F(ParakeetDownloaderTest, AKeptRecordOfEveryFormGuardsTheResume) {
    // Inverted copy, as in the previous tests, so that only a correct join reproduces the encoder.
    QByteArray changed = encoder;
    for (char& byte : changed) {
        byte = static_cast<char>(~byte);
    }
    const QByteArray monday = "Mon, 07 Dec 2026 10:00:00 GMT";
    const QByteArray tuesday = "Tue, 08 Dec 2026 10:00:00 GMT";
    // As in the test above; what is served is the kept version only where it is joined.
    enum class Then { joined, refused, fresh };
    // Each row pairs a record, as an earlier run might have left it, with the validators the
    // server now sends.
    const struct {
        const char* name;
        QByteArray record;
        QByteArray tag; // the server's; empty for none
        QByteArray date;
        QByteArray ifRange; // sent with the resume
        Then then;
    } cases[] = {
        {"a bare date", monday, "", monday, "", Then::fresh},
        {"a bare date in the C form", "Mon Dec  7 10:00:00 2026", "", monday, "", Then::fresh},
        {"a bare quoted tag", "\"v1\"", "\"v1\"", monday, "\"v1\"", Then::joined},
        {"a bare tag without quotes", "v1", "\"v1\"", "", "v1", Then::joined},
        {"a tag line", "ETag: \"v1\"", "\"v1\"", monday, "\"v1\"", Then::joined},
        {"a tag line, then another tag", "ETag: \"v1\"", "\"v2\"", monday, "\"v1\"", Then::refused},
        {"a tag and a date, then the tag alone", "ETag: \"v1\"\nLast-Modified: " + monday, "\"v1\"",
         "", "\"v1\"", Then::joined},
        {"a date line", "Last-Modified: " + monday, "", monday, "", Then::fresh},
        {"a date line and a later Date", "Last-Modified: " + monday + "\nDate: " + tuesday, "",
         monday, monday, Then::joined},
        {"a date line and a later Date, then another date",
         "Last-Modified: " + monday + "\nDate: " + tuesday, "", tuesday, monday, Then::refused},
        {"a date line and the same Date", "Last-Modified: " + monday + "\nDate: " + monday, "",
         monday, "", Then::fresh},
        {"a date of 0 and a Date", "Last-Modified: 0\nDate: " + tuesday, "", "0", "", Then::fresh},
        {"a weak tag and a date", "ETag: W/\"v1\"\nLast-Modified: " + monday, "W/\"v1\"", monday,
         "", Then::fresh},
        {"a weak tag, a date and a later Date",
         "ETag: W/\"v1\"\nLast-Modified: " + monday + "\nDate: " + tuesday, "W/\"v1\"", monday, "",
         Then::joined},
        {"a weak tag, a date and a later Date, then another weak tag",
         "ETag: W/\"v1\"\nLast-Modified: " + monday + "\nDate: " + tuesday, "W/\"v2\"", monday, "",
         Then::refused},
        {"a weak tag alone", "ETag: W/\"v1\"", "W/\"v1\"", "", "", Then::fresh},
        {"a line of another kind", "ETag: \"v1\"\nContent-Length: 5", "\"v1\"", "", "",
         Then::fresh},
        {"a tag twice", "ETag: \"v1\"\nETag: \"v1\"", "\"v1\"", "", "", Then::fresh},
    };
    const QByteArray name = "encoder-model.int8.onnx";
    const QByteArray path = "/model/" + name;
    const qsizetype kept = encoder.size() / 2;
    // The partial file and its record are planted by hand before any downloader exists, so the
    // downloader must find them on disk instead of in memory.
    for (const auto& c : cases) {
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile partial(folder + "/" + name + ".partial");
        ASSERT_TRUE(partial.open(QIODevice::WriteOnly));
        // The first half of the real encoder, so a join with the same version rebuilds it exactly.
        partial.write(encoder.left(kept));
        partial.close();
        // The record sits beside the partial file under its name plus .validator, the same form
        // that the symlink test below reads back.
        QFile record(folder + "/" + name + ".partial.validator");
        ASSERT_TRUE(record.open(QIODevice::WriteOnly));
        record.write(c.record);
        record.close();

        const QByteArray served = c.then == Then::joined ? encoder : changed;
        server.at(name) = {served, Mode::normal, 200, {}, true};
        // The server's validators for the resume. In "a date line and a later Date" the Date is
        // later than the Last-Modified date, so the date is strong and goes out as If-Range; with
        // the same Date the gap is zero and the row expects a fresh start.
        server.setValidators(name, LocalModelServer::Validators{c.tag, c.date});
        server.requests.clear();
        server.ifRanges.clear();
        // The downloader is made after the planting, so it sees the record at the start.
        auto downloader = make();
        Outcome outcome;
        downloader->download({}, outcome.callback());
        ASSERT_TRUE(outcome.wait()) << c.name;
        EXPECT_EQ(outcome.error, std::nullopt) << c.name;
        const QByteArray resumed = path + " from " + QByteArray::number(kept);
        switch (c.then) {
        case Then::joined:
            EXPECT_EQ(requestsFor(server, path), QList<QByteArray>{resumed}) << c.name;
            break;
        case Then::refused:
            EXPECT_EQ(requestsFor(server, path), (QList<QByteArray>{resumed, path})) << c.name;
            break;
        case Then::fresh:
            EXPECT_EQ(requestsFor(server, path), QList<QByteArray>{path}) << c.name;
            break;
        }
        // An empty expected value means no If-Range header at all.
        EXPECT_EQ(server.ifRanges, c.ifRange.isEmpty() ? QList<QByteArray>()
                                                       : QList<QByteArray>{path + " " + c.ifRange})
            << c.name;
        EXPECT_TRUE(read(folder + "/" + name) == served) << c.name;
        EXPECT_EQ(partials(folder), QStringList()) << c.name;
    }
}

TEST_F(ParakeetDownloaderTest, CallersShareOneDownload) {
    // Trickle mode keeps the encoder transfer slow, so the second call arrives while the first is
    // still running.
    server.at("encoder-model.int8.onnx").mode = Mode::trickle;
    auto downloader = make();
    Outcome first, second;
    downloader->download(first.observer(), first.callback());
    downloader->download(second.observer(), second.callback());
    ASSERT_TRUE(first.wait());
    ASSERT_TRUE(second.wait());
    EXPECT_EQ(first.error, std::nullopt);
    EXPECT_EQ(second.error, std::nullopt);
    // Both callers are served by a single request for the encoder.
    EXPECT_EQ(server.requests.count("/model/encoder-model.int8.onnx"), 1);
    // Each caller's progress ends at 1.0, including the one that joined after the transfer had
    // begun.
    EXPECT_EQ(second.progress.back(), 1.0);
    EXPECT_EQ(first.progress.back(), 1.0);
}

TEST_F(ParakeetDownloaderTest, CancelKeepsThePartialForLater) {
    server.at("encoder-model.int8.onnx").mode = Mode::trickle;
    auto downloader = make();
    Outcome first, second;
    downloader->download({}, first.callback());
    downloader->download({}, second.callback());
    // Waits until some encoder bytes are on disk, so cancel interrupts a transfer that is actually
    // moving.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QFileInfo(folder + "/encoder-model.int8.onnx.partial").size() > 0; },
        patience));
    downloader->cancel();
    ASSERT_TRUE(first.wait());
    ASSERT_TRUE(second.wait());
    // Cancel finishes both waiting callers with no error rather than with a failure.
    EXPECT_EQ(first.error, std::nullopt);
    EXPECT_EQ(second.error, std::nullopt);
    EXPECT_FALSE(downloader->isDownloading());
    EXPECT_TRUE(QFileInfo::exists(folder + "/encoder-model.int8.onnx.partial"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/encoder-model.int8.onnx"));
    // The test expects hasFiles to stay true after the cancel, with the partial encoder present
    // and the final encoder absent.
    EXPECT_TRUE(downloader->hasFiles());
}

// Another user's files at the model's names, of the very sizes the download checks, are not the
// model: the card is told they are not the user's (it asks for the model again), and a download
// puts the user's own files in their place.
TEST_F(ParakeetDownloaderTest, AnotherUsersFilesAtTheModelsNamesAreFetchedAgain) {
    // The uid that the planted files are handed to. chown to another user normally needs
    // privileges, so the assertion below fails the test if it is refused.
    constexpr uid_t her = 65534;
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString& name : QDir(source.path()).entryList(QDir::Files)) {
        const QString planted = folder + "/" + name;
        // Her dummy files: nothing of the model, only its sizes.
        QFile out(planted);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // resize creates a zero-filled file of exactly the source size, so a check on size alone
        // would accept it.
        ASSERT_TRUE(out.resize(QFileInfo(source.path() + "/" + name).size()));
        out.close();
        ASSERT_EQ(::chown(QFile::encodeName(planted).constData(), her, her), 0);
    }
    auto downloader = make();
    // In name order, as the downloader's lists must be for these comparisons to hold.
    const QStringList all{"decoder_joint-model.int8.onnx", "encoder-model.int8.onnx",
                          "nemo128.onnx", "vocab.txt"};
    EXPECT_EQ(downloader->missingFiles(), all);
    // Every planted file is refused because of its owner, and each one also counts as missing.
    EXPECT_EQ(downloader->refusedFiles(), all);
    EXPECT_FALSE(complete());

    Outcome outcome;
    downloader->download({}, outcome.callback());
    ASSERT_TRUE(outcome.wait());
    EXPECT_EQ(outcome.error, std::nullopt);
    EXPECT_TRUE(downloader->missingFiles().isEmpty());
    EXPECT_TRUE(downloader->refusedFiles().isEmpty());
    EXPECT_EQ(read(folder + "/encoder-model.int8.onnx"), encoder);
    // After the download the vocabulary file must belong to the effective user running the test.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(folder + "/vocab.txt").constData(), &info), 0);
    EXPECT_EQ(info.st_uid, ::geteuid());
}

// The download's names are made in the folder judged at its start: the model's folder swapped
// for a link while a request is under way (the user's own link, to a folder of his) gets no
// validator or partial file through the link.
TEST_F(ParakeetDownloaderTest, TheDownloadWritesInTheFolderItJudgedNotThroughALinkPutThereLater) {
    // Drop mode makes the transfer leave a partial file and a validator, which are what the test
    // looks for on each side of the link.
    server.at("encoder-model.int8.onnx").mode = Mode::drop;
    const QString held = folder + "-held";
    const QString elsewhere = data.path() + "/elsewhere";
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    bool swapped = false;
    // Called when the server sees a request. It swaps the folder only once, on the first encoder
    // request, while the download is under way.
    server.onRequest = [&](const QByteArray& path) {
        if (path != "/model/encoder-model.int8.onnx" || swapped) {
            return;
        }
        // The folder is renamed to held, and a symlink to elsewhere takes its old name; swapped is
        // true only if both steps succeed.
        swapped =
            QDir().rename(folder, held) && ::symlink(QFile::encodeName(elsewhere).constData(),
                                                     QFile::encodeName(folder).constData()) == 0;
    };
    auto downloader = make();
    Outcome dropped;
    downloader->download({}, dropped.callback());
    ASSERT_TRUE(dropped.wait());
    ASSERT_TRUE(swapped);
    EXPECT_EQ(dropped.error, ModelDownloadError::offline);
    // Nothing at all may appear through the link, hidden entries included.
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
    // The partial file ends up in held, which is the folder judged at the start under its new
    // name.
    EXPECT_TRUE(QFileInfo(held + "/encoder-model.int8.onnx.partial").isFile());
    const QFileInfo validator(held + "/encoder-model.int8.onnx.partial.validator");
    EXPECT_TRUE(validator.isFile() && !validator.isSymLink());
    // The record holds one line for the tag and one for the Date the server answered with, the
    // line form the kept-record test reads back.
    EXPECT_EQ(read(validator.filePath()),
              "ETag: " + LocalModelServer::etag(encoder) + "\nDate: " + LocalModelServer::answered);
}

TEST_F(ParakeetDownloaderTest, RoomCountsOnlyWhatIsMissing) {
    // The whole int8 model's size, which a fresh folder must report as missing.
    const std::uint64_t total = ParakeetModel::totalBytes(Precision::int8);
    {
        auto downloader = make();
        EXPECT_EQ(downloader->missingBytes(), total);
    }
    // slack is added to the exact need, so 0 is just enough room and -1 is one byte short.
    const struct {
        const char* name;
        bool prefill;
        std::int64_t slack;
        std::optional<ModelDownloadError> error;
    } cases[] = {
        {"exactly enough", false, 0, std::nullopt},
        {"one byte short", false, -1, ModelDownloadError::noSpace},
        {"a resume that fits", true, 0, std::nullopt},
        {"a resume one byte short", true, -1, ModelDownloadError::noSpace},
    };
    for (const auto& row : cases) {
        QDir(folder).removeRecursively();
        // Starts from the whole model and subtracts each file that is written below.
        std::uint64_t missing = total;
        if (row.prefill) {
            // Most of the model is on disk already: only the vocabulary is left.
            QDir().mkpath(folder);
            // Writes every file except vocab.txt and subtracts its catalogue size, so only the
            // vocabulary is left to fetch.
            for (const auto& file : ParakeetModel::files(Precision::int8)) {
                if (file.name != "vocab.txt") {
                    QFile out(folder + "/" + file.name);
                    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
                    out.write(read(source.path() + "/" + file.name));
                    missing -= file.bytes;
                }
            }
        }
        // For example, with 1000 bytes missing and a reserve of 100, the probe reports 1100 for
        // "exactly enough" and 1099 for "one byte short".
        const std::uint64_t free = missing + ModelDownload::diskReserve + row.slack;
        QString asked;
        // The probe records the path it is asked about, so the test can check where the room is
        // measured.
        auto downloader = make(30, [&](const QString& at) -> std::optional<std::uint64_t> {
            asked = at;
            return free;
        });
        EXPECT_EQ(downloader->missingBytes(), missing) << row.name;
        server.requests.clear();
        Outcome outcome;
        downloader->download({}, outcome.callback());
        ASSERT_TRUE(outcome.wait()) << row.name;
        EXPECT_EQ(outcome.error, row.error) << row.name;
        // Room is measured at libraryParent(folder), not at the model folder, which the download
        // may not have created yet.
        EXPECT_EQ(asked, ParakeetModel::libraryParent(folder)) << row.name;
        // A download refused for lack of room makes no request to the server, and one that
        // proceeds makes at least one.
        EXPECT_EQ(server.requests.isEmpty(), row.error.has_value()) << row.name;
    }
    // A probe that cannot tell: no check.
    QDir(folder).removeRecursively();
    // A probe that returns nullopt means no room check: the download goes ahead and succeeds.
    auto blind = make(30, [](const QString&) { return std::nullopt; });
    Outcome outcome;
    blind->download({}, outcome.callback());
    ASSERT_TRUE(outcome.wait());
    EXPECT_EQ(outcome.error, std::nullopt);
    // The real probe still answers for a path whose folders do not exist yet.
    EXPECT_TRUE(ParakeetDownloader::volumeFreeSpace(data.path() + "/not/yet/there").has_value());
}

TEST_F(ParakeetDownloaderTest, ServerFailuresAreClassified) {
    using E = ModelDownloadError;
    // Each row arranges one fault, gives the fetcher's stall value, and states the expected error
    // and whether the partial encoder and its validator should survive.
    const struct {
        const char* name;
        std::function<void(LocalModelServer&)> arrange;
        double stall;
        std::optional<E> error;
        bool partialKept;
    } cases[] = {
        {"missing file",
         [](LocalModelServer& s) {
             s.at("vocab.txt").mode = Mode::status;
             s.at("vocab.txt").status = 404;
         },
         30, E::serverFailed, false},
        {"server error",
         [](LocalModelServer& s) {
             s.at("vocab.txt").mode = Mode::status;
             s.at("vocab.txt").status = 503;
         },
         30, E::serverFailed, false},
        {"a web page instead", [](LocalModelServer& s) { s.at("nemo128.onnx").mode = Mode::html; },
         30, E::serverFailed, false},
        {"stalled", [](LocalModelServer& s) { s.at("encoder-model.int8.onnx").mode = Mode::stall; },
         2, E::stalled, true},
        {"a byte now and then",
         [](LocalModelServer& s) { s.at("encoder-model.int8.onnx").mode = Mode::dribble; }, 2,
         E::stalled, true},
        {"connection dropped",
         [](LocalModelServer& s) { s.at("encoder-model.int8.onnx").mode = Mode::drop; }, 30,
         E::offline, true},
        {"larger than the cap",
         [](LocalModelServer& s) { s.at("encoder-model.int8.onnx").mode = Mode::huge; }, 30,
         E::failed, false},
        {"too many redirects",
         [](LocalModelServer& s) {
             // nemo128 leads to hop0, and each hop leads to the next up to the unrouted hop7:
             // eight redirects in all, which the test expects to end as a redirect loop.
             for (int i = 0; i < 7; ++i) {
                 s.route("/model/hop" + QByteArray::number(i),
                         {{}, Mode::redirect, 302, "/model/hop" + QByteArray::number(i + 1)});
             }
             s.at("nemo128.onnx") = {{}, Mode::redirect, 302, "/model/hop0"};
         },
         30, E::redirectLoop, false},
        {"a redirect to plain http elsewhere",
         [](LocalModelServer& s) {
             // A redirect off the local server to a plain http address is classified as a server
             // failure.
             s.at("nemo128.onnx") = {{}, Mode::redirect, 302, "http://example.invalid/x"};
         },
         30, E::serverFailed, false},
        {"a redirect to a local file",
         [](LocalModelServer& s) {
             // A redirect to a file URL is also classified as a server failure.
             s.at("nemo128.onnx") = {{}, Mode::redirect, 302, "file:///etc/passwd"};
         },
         30, E::serverFailed, false},
        // The bytes past the announced length are never written: the file arrives whole.
        {"more bytes than announced",
         [](LocalModelServer& s) { s.at("encoder-model.int8.onnx").mode = Mode::overlong; }, 30,
         std::nullopt, false},
        {"a range other than the one asked for",
         [this](LocalModelServer& s) {
             // The planted half and a validator carrying the encoder's tag make the downloader
             // attempt a resume; the server then answers with a different range, and the partial
             // must be kept.
             s.at("encoder-model.int8.onnx").mode = Mode::wrongRange;
             QDir().mkpath(folder);
             QFile partial(folder + "/encoder-model.int8.onnx.partial");
             ASSERT_TRUE(partial.open(QIODevice::WriteOnly));
             partial.write(encoder.left(encoder.size() / 2));
             QFile validator(folder + "/encoder-model.int8.onnx.partial.validator");
             ASSERT_TRUE(validator.open(QIODevice::WriteOnly));
             validator.write(LocalModelServer::etag(encoder));
         },
         30, E::serverFailed, true},
        // Answers with status 200 that are not the file: each differs from the published size
        // or hides it behind an encoding.
        {"a JSON error",
         [](LocalModelServer& s) {
             // A 200 status with a short JSON body is rejected as the wrong file, because its size
             // differs from the published one.
             s.at("vocab.txt").body = R"({"error":"Repository not found"})";
         },
         30, E::wrongFile, false},
        {"an empty body", [](LocalModelServer& s) { s.at("nemo128.onnx").body.clear(); }, 30,
         E::wrongFile, false},
        {"a gzip body",
         [](LocalModelServer& s) { s.at("encoder-model.int8.onnx").mode = Mode::gzip; }, 30,
         E::wrongFile, false},
        {"a trickle below the stall window",
         [](LocalModelServer& s) { s.at("encoder-model.int8.onnx").mode = Mode::trickle; }, 30,
         std::nullopt, false},
        {"redirects within the limit",
         [](LocalModelServer& s) {
             // One redirect to a routed copy of the vocabulary; the download is expected to
             // succeed.
             s.route("/files/vocab", {s.at("vocab.txt").body, Mode::normal, 200, {}});
             s.at("vocab.txt") = {{}, Mode::redirect, 301, "/files/vocab"};
         },
         30, std::nullopt, false},
    };
    for (const auto& row : cases) {
        QDir(folder).removeRecursively();
        // A fresh server for each row, shadowing the fixture's server, so one row's modes and
        // routes cannot leak into the next.
        LocalModelServer server;
        for (const QString& name : QDir(source.path()).entryList(QDir::Files)) {
            server.file(name.toUtf8(), read(source.path() + "/" + name));
        }
        row.arrange(server);
        // Built by hand instead of with make, so that it uses this row's server and stall value.
        auto downloader = std::make_unique<ParakeetDownloader>(
            folder, Precision::int8,
            std::make_shared<HttpParakeetFetcher>(QUrl(server.base()), row.stall,
                                                  tinyCatalogue(source.path())),
            nullptr, ParakeetDownloader::FreeSpace());
        Outcome outcome;
        downloader->download({}, outcome.callback());
        ASSERT_TRUE(outcome.wait()) << row.name;
        EXPECT_EQ(outcome.error, row.error) << row.name;
        // The folder is complete exactly when the row expects no error.
        EXPECT_EQ(complete(), !row.error) << row.name;
        // A file that did not arrive whole never takes its name.
        if (row.error) {
            // On failure the encoder's final name either does not exist or holds the true encoder,
            // never partial or foreign bytes.
            EXPECT_FALSE(QFileInfo::exists(folder + "/encoder-model.int8.onnx") &&
                         read(folder + "/encoder-model.int8.onnx") != encoder)
                << row.name;
        }
        // Only a partial file worth resuming stays, with what guards its resume.
        const QStringList kept{"encoder-model.int8.onnx.partial",
                               "encoder-model.int8.onnx.partial.validator"};
        // Only the stall and drop rows and the wrong-range row keep the partial file with its
        // validator; every other outcome cleans both away.
        EXPECT_EQ(partials(folder), row.partialKept ? kept : QStringList()) << row.name;
        EXPECT_TRUE(ParakeetNetworkGate::shared().isClosed()) << row.name;
    }

    // Nobody listening.
    QDir(folder).removeRecursively();
    // Closes the fixture's server, so the connection is refused and the download is expected to
    // report offline.
    server.close();
    auto downloader = make();
    Outcome outcome;
    downloader->download({}, outcome.callback());
    ASSERT_TRUE(outcome.wait());
    EXPECT_EQ(outcome.error, E::offline);
}

TEST_F(ParakeetDownloaderTest, ASuccessWithoutTheFilesIsIncomplete) {
    // The fetcher claims success without writing anything, so the downloader has to find the files
    // missing on its own.
    ParakeetDownloader downloader(folder, Precision::int8, std::make_shared<EmptyFetcher>(),
                                  nullptr, {});
    Outcome outcome;
    downloader.download({}, outcome.callback());
    ASSERT_TRUE(outcome.wait());
    EXPECT_EQ(outcome.error, ModelDownloadError::incomplete);
}

TEST_F(ParakeetDownloaderTest, RemoveStopsARunningDownload) {
    server.at("encoder-model.int8.onnx").mode = Mode::trickle;
    auto downloader = make();
    Outcome download, removal;
    downloader->download({}, download.callback());
    // The folder appearing shows that the download has started writing, so removal interrupts it
    // in flight.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(folder); }, patience));
    downloader->remove(removal.callback());
    ASSERT_TRUE(removal.wait());
    // The download's callback has already run, with no error, by the time removal finishes.
    EXPECT_TRUE(download.done);
    EXPECT_EQ(download.error, std::nullopt);
    EXPECT_EQ(removal.error, std::nullopt);
    EXPECT_FALSE(downloader->isDownloading());
    // Removal leaves neither the folder nor any file that hasFiles would count.
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(downloader->hasFiles());
}
