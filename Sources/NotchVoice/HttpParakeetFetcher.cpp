/*
 * Downloads a Parakeet model's files into a folder through a network module loaded at run time.
 * fetch checks that the precision has a runtime form, makes the data and model folders, walks to
 * the model folder and holds it as a descriptor, and works out which files must be fetched again.
 * Inside the network gate it then hands each such file to the module's one function, with
 * callbacks for progress, cancellation and the gate closing. Failures come back as FetchFailure
 * values; classify maps them to download errors, and a cancellation to none.
 */
#include "NotchVoice/HttpParakeetFetcher.h"

#include "NotchCore/Support/BundleResources.h"
#include "NotchCore/Support/FolderTrust.h"
#include "NotchCore/Support/LinuxAccounts.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/OwnFolders.h"
#include "NotchCore/Support/PathWalk.h"
#include "NotchVoice/ModelFetchModule.h"
#include "NotchVoice/ParakeetNetworkGate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

#include <cerrno>
#include <mutex>

namespace quillmere {

// Several kinds share one error: any server answer that is not the file is serverFailed, and size
// limits, local writes, a closed network and a missing engine all give failed.
std::optional<ModelDownloadError> FetchFailure::classify(const FetchFailure& failure) {
    switch (failure.kind) {
    case Kind::cancelled:
        return std::nullopt;
    case Kind::offline:
        return ModelDownloadError::offline;
    case Kind::stalled:
        return ModelDownloadError::stalled;
    case Kind::httpStatus:
    case Kind::errorPage:
    case Kind::invalidResponse:
        return ModelDownloadError::serverFailed;
    case Kind::noSpace:
        return ModelDownloadError::noSpace;
    case Kind::mismatch:
        return ModelDownloadError::wrongFile;
    case Kind::redirectLoop:
        return ModelDownloadError::redirectLoop;
    case Kind::tooLarge:
    case Kind::writeFailed:
    case Kind::networkDisabled:
    case Kind::noEngine:
        return ModelDownloadError::failed;
    }
    // Reached by a value outside the enum, such as one cast from the module's result.
    return ModelDownloadError::failed;
}

namespace {

using Kind = FetchFailure::Kind;

FetchFailure fail(Kind kind, QString detail = {}, int code = 0) {
    return FetchFailure{kind, code, std::move(detail)};
}

// The network module's one function, looked up once; null when it cannot be opened.
QuillmereFetchFile fetchFile() {
    // call_once runs the lookup once even with callers on several threads; a failure is kept too,
    // so a missing module is not looked for again in this process.
    static std::once_flag once;
    static QuillmereFetchFile function = nullptr;
    std::call_once(once, [] {
        const std::optional<QString> path =
            BundleResources::library(QStringLiteral("libQuillmereModelFetch.so"));
        if (!path) {
            qCWarning(Log::voice()) << "Модуль загрузки модели не найден";
            return;
        }
        // Kept loaded for the life of the process.
        void* handle = dlopen(QFile::encodeName(*path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            qCWarning(Log::voice()).noquote()
                << "Модуль загрузки модели не открылся:" << QString::fromLocal8Bit(dlerror());
            return;
        }
        // A missing symbol gives null, and the function stays null for the process.
        function =
            reinterpret_cast<QuillmereFetchFile>(dlsym(handle, "quillmere_model_fetch_file"));
    });
    return function;
}

// What the module calls back into while one file arrives.
struct Transfer {
    const TranscriptionCancel* cancel;
    std::function<void(qint64)> onBytes;
};

} // namespace

// An empty Catalogue falls back to modelFiles.
HttpParakeetFetcher::HttpParakeetFetcher(QUrl base, double stallSeconds, Catalogue files)
    : base_(std::move(base)), stallSeconds_(stallSeconds),
      files_(files ? std::move(files) : Catalogue(&HttpParakeetFetcher::modelFiles)) {}

std::vector<ParakeetModel::File>
HttpParakeetFetcher::modelFiles(ParakeetModel::Precision precision) {
    std::vector<ParakeetModel::File> files = ParakeetModel::files(precision);
    for (const ParakeetModel::File& extra : ParakeetModel::extraFiles()) {
        files.push_back(extra);
    }
    return files;
}

bool HttpParakeetFetcher::allowed(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    // Loopback by name or number, without resolving anything.
    const auto isLoopback = [](const QString& host) {
        return host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0 ||
               host.startsWith(QStringLiteral("127.")) || host == QStringLiteral("::1");
    };
    const QString scheme = url.scheme().toLower();
    return scheme == QStringLiteral("https") ||
           (scheme == QStringLiteral("http") && isLoopback(url.host()));
}

std::vector<ParakeetModel::File>
HttpParakeetFetcher::files(ParakeetModel::Precision precision) const {
    return files_(precision);
}

std::optional<FetchFailure> HttpParakeetFetcher::fetch(const QString& directory,
                                                       ParakeetModel::Precision precision,
                                                       const std::function<void(double)>& progress,
                                                       const TranscriptionCancel& cancel) {
    // Checked before any folder is made.
    if (!ParakeetModel::hasRuntimeForm(precision)) {
        return fail(Kind::noEngine);
    }
    // From the data folder down: nothing is downloaded into a folder that is not the user's.
    if (!OwnFolders::ensure(ParakeetModel::libraryParent(directory)) ||
        !OwnFolders::ensure(directory)) {
        // errno left by the failed ensure picks the kind: a full disk is noSpace, anything else
        // writeFailed.
        return fail(errno == ENOSPC ? Kind::noSpace : Kind::writeFailed,
                    QStringLiteral("model folder"));
    }
    // Every file of the download is made, renamed and removed in the folder judged here.
    const LinuxAccounts accounts;
    const PathWalk::Outcome way = PathWalk::walk(FolderTrust::clean(QFile::encodeName(directory)),
                                                 PathWalk::Last::folder, false, accounts);
    // A finding or a missing folder stops before any network use.
    if (way.finding || !way.folder) {
        return fail(Kind::writeFailed,
                    QStringLiteral("model folder: %1").arg(FolderTrust::describe(way.finding)));
    }
    const std::vector<ParakeetModel::File> files = files_(precision);
    // What is already there counts only as the user's own file of the published size, judged as
    // the engine judges it; anything else is fetched and renamed over it.
    const QStringList fetchAgain = ParakeetModel::incomplete(directory, files);
    // For files of 600 and 400 bytes, total is 1000.
    double total = 0;
    for (const ParakeetModel::File& file : files) {
        total += static_cast<double>(file.bytes);
    }
    std::vector<qint64> done(files.size(), 0);
    // With 600 done and 100 of 400 so far: 700 / 1000 = 0.7, reported as 0.35. The min keeps a
    // file larger than published from passing half.
    const auto report = [&] {
        qint64 sum = 0;
        for (qint64 bytes : done) {
            sum += bytes;
        }
        // The files alone fill half of the raw scale; the meter doubles it.
        if (progress && total > 0) {
            progress(std::min(sum / total, 1.0) * 0.5);
        }
    };

    // Looked up only after the local checks; a missing module counts as writeFailed.
    const QuillmereFetchFile fetch = fetchFile();
    if (!fetch) {
        return fail(Kind::writeFailed, QStringLiteral("no network module"));
    }
    // The whole loop runs inside online(), and its result is fetch's.
    return ParakeetNetworkGate::shared().online([&]() -> std::optional<FetchFailure> {
        for (std::size_t i = 0; i < files.size(); ++i) {
            // Checked between files; within one, the module polls the cancel callback.
            if (cancel.isCancelled()) {
                return fail(Kind::cancelled);
            }
            // Files already complete count in full toward progress.
            if (!fetchAgain.contains(files[i].name)) {
                done[i] = static_cast<qint64>(files[i].bytes);
                report();
                continue;
            }
            // context lives until fetch returns for this file.
            Transfer context{&cancel, [&, i](qint64 bytes) {
                                 done[i] = bytes;
                                 report();
                             }};
            const QByteArray url = base_.resolved(QUrl(files[i].name)).toEncoded();
            const QByteArray name = QFile::encodeName(files[i].name);
            const QByteArray sha256 = files[i].sha256.toLatin1();
            // The byte arrays hold the C strings for the call; the module gets the folder as a
            // descriptor and the file's name within it.
            const QuillmereFetchRequest request{
                url.constData(),
                way.folder.descriptor(),
                name.constData(),
                sha256.constData(),
                fileLimit,
                static_cast<long long>(files[i].bytes),
                maxRedirects,
                stallSeconds_,
                stallBytes,
                &context,
                [](void* c, long long bytes) { static_cast<Transfer*>(c)->onBytes(bytes); },
                [](void* c) { return static_cast<Transfer*>(c)->cancel->isCancelled() ? 1 : 0; },
                [](void*) { return ParakeetNetworkGate::shared().isClosed() ? 1 : 0; },
            };
            QuillmereFetchResult result{};
            std::optional<FetchFailure> failure;
            // Only a nonzero return is a failure; result then says which kind.
            if (fetch(&request, &result) != 0) {
                failure = fail(static_cast<Kind>(result.kind), QString::fromUtf8(result.detail),
                               result.code);
            }
            if (failure) {
                if (failure->kind != Kind::cancelled) {
                    qCWarning(Log::voice()).noquote()
                        << "Файл модели не скачался:" << files[i].name << failure->detail;
                }
                // The first failure ends the download; later files are not tried.
                return failure;
            }
        }
        return std::nullopt;
    });
}

} // namespace quillmere
