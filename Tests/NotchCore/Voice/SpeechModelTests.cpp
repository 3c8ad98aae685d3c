/*
 * Checks the speech model's catalogue and folders, the file checks that decide whether a model on
 * disk is complete and the user's own, the download error table and its disk-room rule, the
 * progress meter and the relay that fans its progress out to observers, and the model card that
 * turns state into a status, actions and text. Helpers create model files at their published sizes
 * as sparse files, so the completeness checks run without real model data. Language and format are
 * global: the one test that switches them to English restores them when it ends.
 */
#include "CategoryLog.h"
#include "NotchCore/Support/Format.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/OwnFile.h"
#include "NotchCore/Voice/DownloadMeter.h"
#include "NotchCore/Voice/DownloadProgressRelay.h"
#include "NotchCore/Voice/ModelCard.h"
#include "NotchCore/Voice/ModelDownload.h"
#include "NotchCore/Voice/ParakeetModel.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace quillmere;
using Precision = ParakeetModel::Precision;
using Status = ModelCard::Status;
using Action = ModelCard::Action;
using Tone = NotificationStatus::Tone;

namespace {

// Writes small contents, one byte by default, so the file's size differs from the published size.
void touch(const QString& path, const QByteArray& data = "x") {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// Each file of its published size (sparse: nothing is written).
void sizedModelFile(const QString& path, std::uint64_t bytes) {
    // Parent folders are made first so rows can target nested paths.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Resizing an empty file sets its length without writing data.
    ASSERT_TRUE(file.resize(qint64(bytes)));
}

// Creates every required file of the given precision; the extra files such as config.json are not
// made.
void fillModel(const QString& folder, Precision precision = Precision::int8) {
    for (const auto& file : ParakeetModel::files(precision)) {
        sizedModelFile(folder + "/" + file.name, file.bytes);
    }
}

// Changes the owner without following a link; the assertion fails when the process may not hand
// files to another owner.
void giveModelFileHer(const QString& path) {
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), 65534, 65534), 0);
}

} // namespace

// ---- Catalogue

TEST(ParakeetModel, FilesSizesAndPrecisions) {
    // The int8 catalogue has four required files in a fixed order, with the encoder second, and
    // one extra file.
    const auto files = ParakeetModel::files(Precision::int8);
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[0].name, "nemo128.onnx");
    EXPECT_EQ(files[1].name, "encoder-model.int8.onnx");
    EXPECT_EQ(files[2].name, "decoder_joint-model.int8.onnx");
    EXPECT_EQ(files[3].name, "vocab.txt");
    ASSERT_EQ(ParakeetModel::extraFiles().size(), 1u);
    EXPECT_EQ(ParakeetModel::extraFiles()[0].name, "config.json");

    // For each precision the total is the sum of the required files plus the extra file, the
    // encoder name matches the second file, and the raw name round-trips.
    for (Precision precision : ParakeetModel::allPrecisions()) {
        std::uint64_t sum = 0;
        for (const auto& file : ParakeetModel::files(precision)) {
            EXPECT_GT(file.bytes, 0u) << file.name.toStdString();
            sum += file.bytes;
        }
        sum += ParakeetModel::extraFiles()[0].bytes;
        EXPECT_EQ(ParakeetModel::totalBytes(precision), sum);
        EXPECT_EQ(ParakeetModel::files(precision)[1].name,
                  ParakeetModel::encoderFileName(precision));
        EXPECT_EQ(ParakeetModel::precisionFromRaw(ParakeetModel::rawValue(precision)), precision);
    }
    // Only int8 has a runtime form among these three precisions.
    EXPECT_TRUE(ParakeetModel::hasRuntimeForm(Precision::int8));
    EXPECT_FALSE(ParakeetModel::hasRuntimeForm(Precision::int8V2));
    EXPECT_FALSE(ParakeetModel::hasRuntimeForm(Precision::int4));

    const struct {
        const char* raw;
        std::optional<Precision> precision;
    } raws[] = {{"int8", Precision::int8}, {"int8-v2", Precision::int8V2},
                {"int4", Precision::int4}, {"INT8", std::nullopt},
                {"int8v2", std::nullopt},  {"", std::nullopt}};
    for (const auto& row : raws) {
        EXPECT_EQ(ParakeetModel::precisionFromRaw(row.raw), row.precision) << row.raw;
    }
}

// Folders once open to others let them swap the model's files: the start narrows them to the
// user, and makes none that is not there.
TEST(ParakeetModel, TheStartNarrowsTheModelsFoldersItFinds) {
    // narrowFolders sets the models folders it finds to mode 0700 and does not create a missing
    // one.
    QTemporaryDir data;
    const QString models = data.path() + "/Quillmere/Models";
    const QString folder = ParakeetModel::directory(data.path());
    // Returns the permission bits, or -1 when the path does not exist.
    const auto mode = [](const QString& path) {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777)
                                                                       : -1;
    };
    ASSERT_TRUE(QDir().mkpath(models));
    ASSERT_EQ(::chmod(QFile::encodeName(data.path() + "/Quillmere").constData(), 0700), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(models).constData(), 0777), 0);
    // The models folder is opened to everyone, narrowed to 0700; the model folder does not exist
    // yet and stays absent.
    ParakeetModel::narrowFolders(folder);
    EXPECT_EQ(mode(models), 0700);
    EXPECT_EQ(mode(folder), -1) << "not made";

    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0775), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(models).constData(), 0755), 0);
    // A second call on existing folders with group or other bits narrows both to 0700.
    ParakeetModel::narrowFolders(folder);
    EXPECT_EQ(mode(models), 0700);
    EXPECT_EQ(mode(folder), 0700);
}

TEST(ParakeetModel, Folders) {
    // The model folder is built as <data>/Quillmere/Models/parakeet-tdt-0.6b-v3, and libraryParent
    // goes back to the Models folder even with a trailing slash.
    EXPECT_EQ(ParakeetModel::directory("/data"), "/data/Quillmere/Models/parakeet-tdt-0.6b-v3");
    EXPECT_EQ(ParakeetModel::libraryParent("/data/Quillmere/Models/parakeet-tdt-0.6b-v3/"),
              "/data/Quillmere/Models");
    EXPECT_TRUE(
        ParakeetModel::defaultDirectory().endsWith("/Quillmere/Models/parakeet-tdt-0.6b-v3"));
    EXPECT_FALSE(QFileInfo::exists(ParakeetModel::defaultDirectory()));
}

// Each row lists the required files that incomplete() reports for int8; the list comes back sorted
// by name, not in catalogue order.
TEST(ParakeetModel, Completeness) {
    const QStringList all{"decoder_joint-model.int8.onnx", "encoder-model.int8.onnx",
                          "nemo128.onnx", "vocab.txt"};
    // A file counts only when it is a regular file, not a link or a folder, at its published size,
    // owned by the user, not writable by group or others, with no .partial beside it, in a folder
    // the user owns.
    const struct {
        const char* name;
        std::function<void(const QString&)> arrange;
        QStringList missing;
    } cases[] = {
        {"absent folder", [](const QString& dir) { QDir(dir).removeRecursively(); }, all},
        {"empty folder", [](const QString&) {}, all},
        {"complete", [](const QString& dir) { fillModel(dir); }, {}},
        {"extras are not required", [](const QString& dir) { fillModel(dir); }, {}},
        {"one missing",
         [](const QString& dir) {
             fillModel(dir);
             QFile::remove(dir + "/vocab.txt");
         },
         {"vocab.txt"}},
        {"a partial beside a file",
         [](const QString& dir) {
             fillModel(dir);
             touch(dir + "/encoder-model.int8.onnx.partial");
         },
         {"encoder-model.int8.onnx"}},
        {"a partial alone", [](const QString& dir) { touch(dir + "/nemo128.onnx.partial"); }, all},
        {"a folder in a file's place",
         [](const QString& dir) {
             fillModel(dir);
             QFile::remove(dir + "/nemo128.onnx");
             QDir(dir).mkpath("nemo128.onnx");
         },
         {"nemo128.onnx"}},
        {"a link in a file's place",
         [](const QString& dir) {
             fillModel(dir);
             QFile::remove(dir + "/vocab.txt");
             touch(dir + "/elsewhere.txt");
             QFile::link(dir + "/elsewhere.txt", dir + "/vocab.txt");
         },
         {"vocab.txt"}},
        {"a file of another size than published",
         [](const QString& dir) {
             fillModel(dir);
             touch(dir + "/vocab.txt", "x");
         },
         {"vocab.txt"}},
        {"another user's file at a name",
         [](const QString& dir) {
             fillModel(dir);
             giveModelFileHer(dir + "/decoder_joint-model.int8.onnx");
         },
         {"decoder_joint-model.int8.onnx"}},
        {"the user's files in a folder of another user's",
         [](const QString& dir) {
             // When the folder belongs to someone else, every file counts as missing even though
             // the files themselves are the user's.
             fillModel(dir);
             giveModelFileHer(dir);
         },
         all},
        // Others could have opened it for writing then, and write it still.
        {"the user's file that the group may write",
         [](const QString& dir) {
             fillModel(dir);
             ::chmod(QFile::encodeName(dir + "/nemo128.onnx").constData(), 0620);
         },
         {"nemo128.onnx"}},
        {"the user's file that anyone may write",
         [](const QString& dir) {
             fillModel(dir);
             ::chmod(QFile::encodeName(dir + "/vocab.txt").constData(), 0606);
         },
         {"vocab.txt"}},
        {"an unrelated partial does not matter",
         [](const QString& dir) {
             fillModel(dir);
             touch(dir + "/config.json.partial");
             touch(dir + "/vocab.txt.partial.old");
         },
         {}},
    };
    for (const auto& row : cases) {
        QTemporaryDir root;
        const QString dir = root.path() + "/model";
        QDir().mkpath(dir);
        row.arrange(dir);
        EXPECT_EQ(ParakeetModel::incomplete(dir, Precision::int8), row.missing) << row.name;
        EXPECT_EQ(ParakeetModel::isComplete(dir, Precision::int8), row.missing.isEmpty())
            << row.name;
    }

    QTemporaryDir root;
    fillModel(root.path(), Precision::int8);
    // int4 shares every file with int8 except its encoder, so only that one is missing.
    EXPECT_EQ(ParakeetModel::incomplete(root.path(), Precision::int4),
              QStringList{"encoder-model.int4.onnx"});

    // A file others may write is refused as not the user's, and named once however often the
    // model is looked at.
    ::chmod(QFile::encodeName(root.filePath("vocab.txt")).constData(), 0666);
    // With a reader and a refused list, the refusal is reported on each look but logged once for
    // the same file.
    test::CategoryLog log("com.orvak.notch.voice");
    OwnFileReader reader(Log::voice());
    for (int look = 0; look < 3; ++look) {
        QStringList refused;
        EXPECT_EQ(ParakeetModel::incomplete(root.path(), ParakeetModel::files(Precision::int8),
                                            &refused, &reader),
                  QStringList{"vocab.txt"});
        EXPECT_EQ(refused, QStringList{"vocab.txt"});
    }
    EXPECT_EQ(log.count(QStringLiteral("Файл не принят как свой: ") + root.filePath("vocab.txt") +
                        QStringLiteral(" — файл (менять могли и другие)")),
              1)
        << log.messages().join('\n').toStdString();
}

// ---- Download errors and room

TEST(ModelDownload, ErrorsAndRoom) {
    // Rows are in the order of allModelDownloadErrors; only noSpace and incomplete are not
    // retryable.
    const struct {
        ModelDownloadError error;
        const char* key;
        bool retryable;
    } rows[] = {
        {ModelDownloadError::offline, "voice.download.error.offline", true},
        {ModelDownloadError::noSpace, "voice.download.error.space", false},
        {ModelDownloadError::serverFailed, "voice.download.error.server", true},
        {ModelDownloadError::incomplete, "voice.download.error.incomplete", false},
        {ModelDownloadError::failed, "voice.download.error.failed", true},
        {ModelDownloadError::removeFailed, "voice.download.error.remove", true},
        {ModelDownloadError::stalled, "voice.download.error.stalled", true},
        {ModelDownloadError::wrongFile, "voice.download.error.wrongFile", true},
        {ModelDownloadError::redirectLoop, "voice.download.error.redirects", true},
    };
    ASSERT_EQ(std::size(rows), allModelDownloadErrors.size());
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(allModelDownloadErrors[i], rows[i].error);
        EXPECT_EQ(isRetryable(rows[i].error), rows[i].retryable) << rows[i].key;
        EXPECT_FALSE(message(rows[i].error).isEmpty());
        // Each error has a message and an English text under its key.
        EXPECT_TRUE(L10n::englishText(rows[i].key).has_value()) << rows[i].key;
    }
    EXPECT_TRUE(message(ModelDownloadError::noSpace).startsWith("На диске не хватает места"));

    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    const struct {
        std::uint64_t free, need;
        bool room;
    } room[] = {
        {751'692'698, 483'257'242, true},
        {751'692'697, 483'257'242, false},
        {ModelDownload::diskReserve, 0, true},
        {ModelDownload::diskReserve - 1, 0, false},
        {0, 0, false},
        {max, max, false},
        {max, max - ModelDownload::diskReserve, true},
        {100, max, false},
    };
    for (const auto& row : room) {
        EXPECT_EQ(ModelDownload::hasRoom(row.free, row.need), row.room)
            << row.free << " " << row.need;
    }
}

// ---- Progress

TEST(DownloadMeter, Advances) {
    // The meter doubles the raw fraction, caps it at 0.99 and publishes only real forward steps:
    // e.g. 0.25 → 0.5, then 0.251 → 0.502 is held, but 0.2525 → 0.505 is far enough from the last
    // published 0.5.
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        std::vector<double> raws;
        std::vector<std::optional<double>> published;
        double value;
    } cases[] = {
        {"rescaled", {0.25}, {0.5}, 0.5},
        {"small step held, measured from the last published",
         {0.25, 0.251, 0.2525},
         {0.5, std::nullopt, 0.505},
         0.505},
        {"capped", {0.6, 0.7}, {0.99, std::nullopt}, 0.99},
        {"ceiling always published", {0.4948, 0.4999}, {0.9896, 0.99}, 0.99},
        {"zero and below", {0, -1}, {std::nullopt, std::nullopt}, 0},
        {"backwards ignored", {0.3, 0.1}, {0.6, std::nullopt}, 0.6},
        {"not finite", {nan, inf, -inf}, {std::nullopt, std::nullopt, std::nullopt}, 0},
        {"first advance above zero always published", {0.001}, {0.002}, 0.002},
    };
    for (const auto& row : cases) {
        DownloadMeter meter;
        for (std::size_t i = 0; i < row.raws.size(); ++i) {
            const auto got = meter.advance(row.raws[i]);
            ASSERT_EQ(got.has_value(), row.published[i].has_value()) << row.name << " #" << i;
            if (got) {
                EXPECT_DOUBLE_EQ(*got, *row.published[i]) << row.name << " #" << i;
            }
        }
        EXPECT_DOUBLE_EQ(meter.value, row.value) << row.name;
    }

    DownloadMeter meter;
    // finish() publishes 1.0 only once, and later advances are ignored.
    EXPECT_EQ(meter.finish(), 1.0);
    EXPECT_EQ(meter.finish(), std::nullopt);
    EXPECT_EQ(meter.advance(0.3), std::nullopt);
    EXPECT_EQ(meter.value, 1.0);
}

TEST(DownloadProgressRelay, FansOutAndResets) {
    // The relay shares one meter among observers: a new observer is called at once with the
    // current value, and each published step goes to all.
    DownloadProgressRelay relay;
    std::vector<double> first, second, late;
    relay.add([&](double v) { first.push_back(v); });
    relay.advance(0.1);
    relay.add([&](double v) { second.push_back(v); });
    relay.advance(0.101); // below the step: nobody hears it
    relay.advance(0.2);
    relay.finish();
    relay.finish();
    relay.add([&](double v) { late.push_back(v); });
    // first hears 0 when added, 0.2 and 0.4 as rescaled steps, and 1.0 at finish; the 0.202 step
    // and the second finish publish nothing.
    EXPECT_EQ(first, (std::vector<double>{0, 0.2, 0.4, 1.0}));
    EXPECT_EQ(second, (std::vector<double>{0.2, 0.4, 1.0}));
    // An observer added after finish still hears 1.0 at once.
    EXPECT_EQ(late, (std::vector<double>{1.0}));
    EXPECT_EQ(relay.observerCount(), 3);

    // reset() drops the observers and zeroes the value, so advancing afterwards reaches nobody.
    relay.reset();
    EXPECT_EQ(relay.observerCount(), 0);
    EXPECT_EQ(relay.value(), 0);
    relay.advance(0.3);
    EXPECT_EQ(first.size(), 4u);
}

TEST(DownloadProgressRelay, ObserverMayCallBackAndThreadsDoNotRace) {
    DownloadProgressRelay relay;
    int nested = 0;
    // An observer may call back into the relay while it is being notified.
    relay.add([&](double) { nested = relay.observerCount(); });
    relay.advance(0.4);
    EXPECT_EQ(nested, 1);

    std::atomic<int> calls{0};
    relay.add([&](double) { calls.fetch_add(1); });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Four threads advance at once with slightly different values; the final finish must still
        // give 1.0.
        threads.emplace_back([&relay, t] {
            for (int i = 0; i < 500; ++i) {
                relay.advance(0.2 + 0.0003 * i + 0.00001 * t);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    relay.finish();
    EXPECT_DOUBLE_EQ(relay.value(), 1.0);
    EXPECT_GE(calls.load(), 2);
}

// ---- Card

TEST(ModelCard, StatusTable) {
    // Status precedence: unsupported, then off, then downloading, then an error, then complete,
    // then files on disk, else absent.
    const auto err = ModelDownloadError::offline;
    const struct {
        const char* name;
        bool supported, enabled, complete, files, downloading;
        std::optional<ModelDownloadError> error;
        Status status;
    } cases[] = {
        {"unsupported wins", false, true, true, true, true, err, Status::unsupported()},
        {"off even while downloading", true, false, true, true, true, err, Status::off()},
        {"downloading beats an error", true, true, false, true, true, err,
         Status::downloading(0.3)},
        {"failed on disk", true, true, true, true, false, err, Status::failed(err, true)},
        {"failed with no folder", true, true, false, false, false, err, Status::failed(err, false)},
        {"ready asked before files", true, true, true, false, false, std::nullopt, Status::ready()},
        {"partial", true, true, false, true, false, std::nullopt, Status::partial()},
        {"absent", true, true, false, false, false, std::nullopt, Status::absent()},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(ModelCard::status(row.supported, row.enabled, row.complete, row.files,
                                    row.downloading, 0.3, row.error),
                  row.status)
            << row.name;
    }
}

// The README gives the download's size as the English card shows it: one unit, one figure.
TEST(ModelCard, TheReadmeGivesTheSizeTheCardShows) {
    // Switches language and format to English for the duration of the test and back to Russian
    // when it ends, so later tests see the usual settings.
    struct English {
        English() {
            L10n::setLanguage(L10n::Language::english);
            Format::configure(QStringLiteral("en_US"), QStringLiteral("Europe/Moscow"));
        }
        ~English() {
            L10n::setLanguage(L10n::Language::russian);
            Format::configure(QStringLiteral("ru_RU"), QStringLiteral("Europe/Moscow"));
        }
    } english;
    // The README is found through the QUILLMERE_SOURCE_DIR environment variable.
    QFile readme(qEnvironmentVariable("QUILLMERE_SOURCE_DIR") + QStringLiteral("/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll()).simplified();
    // Captures the two tokens after "about", figure and unit, from the whitespace-simplified
    // README text.
    const auto match =
        QRegularExpression(
            QStringLiteral(R"(the speech model, about ([^ ]+ [^ ]+) downloaded once)"))
            .match(text);
    ASSERT_TRUE(match.hasMatch()) << "the README's sentence on the model's size";
    const QString card =
        ModelCard::presentation(Status::absent(), ParakeetModel::totalBytes(Precision::int8))
            .detail;
    // The card's detail for an absent model must contain the same size text.
    EXPECT_TRUE(card.contains(match.captured(1)))
        << match.captured(1).toStdString() << " | " << card.toStdString();
}

TEST(ModelCard, ActionsAndPresentation) {
    using E = ModelDownloadError;
    const std::uint64_t bytes = ParakeetModel::totalBytes(Precision::int8);
    const QString size = Format::fileBytes(bytes);
    const struct {
        Status status;
        QList<Action> actions;
        const char* symbol;
        Tone tone;
        // For failures, files on disk give resume and remove; removeFailed gives only remove,
        // incomplete gives redownload and remove, and no files gives retry.
        const char* title;
    } rows[] = {
        {Status::downloading(0.4),
         {Action::cancel},
         "arrow.down.circle",
         Tone::quiet,
         "Скачиваем модель"},
        {Status::failed(E::removeFailed, true),
         {Action::remove},
         "exclamationmark.triangle.fill",
         Tone::warning,
         "Модель не удалилась"},
        {Status::failed(E::incomplete, false),
         {Action::redownload, Action::remove},
         "exclamationmark.triangle.fill",
         Tone::warning,
         "Модель не скачалась"},
        {Status::failed(E::offline, true),
         {Action::resume, Action::remove},
         "exclamationmark.triangle.fill",
         Tone::warning,
         "Модель не скачалась"},
        {Status::failed(E::noSpace, true),
         {Action::resume, Action::remove},
         "exclamationmark.triangle.fill",
         Tone::warning,
         "Модель не скачалась"},
        {Status::failed(E::offline, false),
         {Action::retry},
         "exclamationmark.triangle.fill",
         Tone::warning,
         "Модель не скачалась"},
        {Status::unsupported(),
         {},
         "xmark.circle.fill",
         Tone::bad,
         "Распознавание на этом компьютере недоступно"},
        {Status::off(), {}, "circle.dashed", Tone::quiet, "Диктовка выключена"},
        {Status::absent(),
         {Action::download},
         "arrow.down.circle",
         Tone::quiet,
         "Модель не скачана"},
        {Status::partial(),
         {Action::resume, Action::remove},
         "exclamationmark.triangle.fill",
         Tone::warning,
         "Модель скачана не до конца"},
        {Status::ready(), {Action::remove}, "checkmark.circle.fill", Tone::good, "Модель на месте"},
    };
    for (const auto& row : rows) {
        const auto shown = ModelCard::presentation(row.status, bytes);
        // actions() and the presentation's actions must agree, and only a downloading status
        // carries progress.
        EXPECT_EQ(ModelCard::actions(row.status), row.actions) << row.title;
        EXPECT_EQ(shown.actions, row.actions) << row.title;
        EXPECT_EQ(shown.symbol, row.symbol) << row.title;
        EXPECT_EQ(shown.tone, row.tone) << row.title;
        EXPECT_EQ(shown.title, QString::fromUtf8(row.title));
        EXPECT_FALSE(shown.detail.isEmpty()) << row.title;
        EXPECT_EQ(shown.progress.has_value(), row.status.kind() == Status::Kind::downloading)
            << row.title;
    }
    // A failed detail is the error's own message.
    EXPECT_EQ(ModelCard::presentation(Status::failed(E::noSpace, false), bytes).detail,
              message(E::noSpace));
    EXPECT_TRUE(ModelCard::presentation(Status::absent(), bytes).detail.contains(size));
    EXPECT_TRUE(ModelCard::presentation(Status::ready(), bytes).detail.contains(size));
    EXPECT_TRUE(ModelCard::presentation(Status::partial(), bytes).detail.contains(size));
    // While downloading, the detail begins with the total size.
    EXPECT_TRUE(ModelCard::presentation(Status::downloading(0), bytes).detail.startsWith(size));
    // A size past the signed range is shown clamped, not wrapped.
    EXPECT_FALSE(ModelCard::presentation(Status::ready(), ~0ull).detail.contains("-"));

    // Progress is clamped to 0…1, and NaN or infinity shows as 0.
    const struct {
        double fraction, progress;
    } fractions[] = {{0.4, 0.4},
                     {1.7, 1},
                     {-0.2, 0},
                     {std::nan(""), 0},
                     {std::numeric_limits<double>::infinity(), 0}};
    for (const auto& row : fractions) {
        EXPECT_EQ(ModelCard::presentation(Status::downloading(row.fraction), bytes).progress,
                  row.progress)
            << row.fraction;
    }
}

// Rows follow the order of allActions; only remove is destructive, and only the starting actions
// are prominent.
TEST(ModelCard, ActionTraits) {
    const struct {
        Action action;
        const char* raw;
        const char* title;
        bool destructive, prominent;
    } rows[] = {
        {Action::download, "download", "Скачать", false, true},
        {Action::resume, "resume", "Продолжить загрузку", false, true},
        {Action::retry, "retry", "Повторить", false, true},
        {Action::redownload, "redownload", "Скачать заново", false, true},
        {Action::cancel, "cancel", "Отменить", false, false},
        {Action::remove, "remove", "Удалить", true, false},
    };
    ASSERT_EQ(std::size(rows), ModelCard::allActions.size());
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        EXPECT_EQ(ModelCard::allActions[i], row.action);
        EXPECT_EQ(ModelCard::rawValue(row.action), row.raw);
        EXPECT_EQ(ModelCard::actionFromRaw(row.raw), row.action);
        EXPECT_EQ(ModelCard::title(row.action), QString::fromUtf8(row.title));
        EXPECT_EQ(ModelCard::isDestructive(row.action), row.destructive) << row.raw;
        EXPECT_EQ(ModelCard::isProminent(row.action), row.prominent) << row.raw;
    }
    // Raw names are case-sensitive, and an empty one maps to no action.
    EXPECT_EQ(ModelCard::actionFromRaw("Download"), std::nullopt);
    EXPECT_EQ(ModelCard::actionFromRaw(""), std::nullopt);
}
