#include "NotchVoice/HttpParakeetFetcher.h"

#include "NotchCore/Support/AppFolders.h"
#include "NotchCore/Support/Log.h"
#include "NotchVoice/ParakeetNetworkGate.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>

#include <cerrno>

namespace quillmere {

std::optional<ModelDownloadError> FetchFailure::classify(const FetchFailure& failure) {
    switch (failure.kind) {
    case Kind::cancelled:
        return std::nullopt;
    case Kind::offline:
    case Kind::stalled:
        return ModelDownloadError::offline;
    case Kind::httpStatus:
    case Kind::errorPage:
    case Kind::invalidResponse:
        return ModelDownloadError::serverFailed;
    case Kind::noSpace:
        return ModelDownloadError::noSpace;
    case Kind::tooLarge:
    case Kind::mismatch:
    case Kind::writeFailed:
    case Kind::networkDisabled:
    case Kind::noEngine:
        return ModelDownloadError::failed;
    }
    return ModelDownloadError::failed;
}

namespace {

using Kind = FetchFailure::Kind;

FetchFailure fail(Kind kind, QString detail = {}, int code = 0) {
    return FetchFailure{kind, code, std::move(detail)};
}

bool isLoopback(const QString& host) {
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Network errors that mean the connection, not the server, failed.
bool isConnectionError(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::SslHandshakeFailedError:
        return true;
    default:
        return false;
    }
}

// One file: from `<name>.partial` (resumed) to `<name>`.
class FileTransfer {
public:
    FileTransfer(QNetworkAccessManager& network, const QUrl& url, const QString& target,
                 const ParakeetModel::File& file, double stallSeconds,
                 const TranscriptionCancel& cancel, std::function<void(qint64)> onBytes)
        : network_(network), url_(url), target_(target), file_(file), stallSeconds_(stallSeconds),
          cancel_(cancel), onBytes_(std::move(onBytes)) {}

    std::optional<FetchFailure> run() {
        const QString partialPath = target_ + ParakeetModel::partialSuffix;
        // A link or folder in the partial's place is not ours to append to.
        const QFileInfo existing(partialPath);
        if (existing.isSymLink() || (existing.exists() && !existing.isFile())) {
            AppFolders::removeTree(partialPath);
        }
        QFile partial(partialPath);
        if (!partial.open(QIODevice::ReadWrite | QIODevice::Append)) {
            return writeFailure(partial);
        }
        partial.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        offset_ = partial.size();
        onBytes_(offset_);

        QUrl url = url_;
        for (int hop = 0;; ++hop) {
            if (!HttpParakeetFetcher::allowed(url) || ParakeetNetworkGate::shared().isClosed()) {
                if (partial.size() == 0) {
                    partial.remove();
                }
                return HttpParakeetFetcher::allowed(url)
                           ? fail(Kind::networkDisabled)
                           : fail(Kind::invalidResponse, QStringLiteral("refused address"));
            }
            std::optional<QUrl> redirect;
            if (auto failure = request(url, partial, redirect)) {
                // Nothing kept: no empty leftover beside the model.
                if (partial.size() == 0) {
                    partial.remove();
                }
                return failure;
            }
            if (!redirect) {
                break;
            }
            if (hop + 1 > HttpParakeetFetcher::maxRedirects) {
                return fail(Kind::invalidResponse, QStringLiteral("too many redirects"));
            }
            url = *redirect;
        }

        if (!partial.flush()) {
            return writeFailure(partial);
        }
        const qint64 size = partial.size();
        partial.close();
        if (size != total_) {
            // Not the file that was announced: it never takes the model file's name.
            QFile::remove(partialPath);
            return fail(Kind::mismatch, QStringLiteral("length %1 of %2").arg(size).arg(total_));
        }
        if (!file_.sha256.isEmpty() && !checksumMatches(partialPath)) {
            QFile::remove(partialPath);
            return fail(Kind::mismatch, QStringLiteral("checksum"));
        }
        AppFolders::removeTree(target_);
        if (!QFile::rename(partialPath, target_)) {
            return fail(Kind::writeFailed, QStringLiteral("rename"));
        }
        return std::nullopt;
    }

private:
    std::optional<FetchFailure> writeFailure(const QFile& file) const {
        if (errno == ENOSPC || file.error() == QFileDevice::ResourceError) {
            return fail(Kind::noSpace, file.errorString());
        }
        return fail(Kind::writeFailed, file.errorString());
    }

    bool checksumMatches(const QString& path) const {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return false;
        }
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!hash.addData(&file)) {
            return false;
        }
        return QString::fromLatin1(hash.result().toHex()) == file_.sha256;
    }

    // One request; sets `redirect` when the answer points elsewhere.
    std::optional<FetchFailure> request(const QUrl& url, QFile& partial,
                                        std::optional<QUrl>& redirect) {
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        request.setRawHeader("Accept-Encoding", "identity");
        if (offset_ > 0) {
            request.setRawHeader("Range", QByteArray("bytes=") + QByteArray::number(offset_) + "-");
        }
        QNetworkReply* reply = network_.get(request);
        QEventLoop loop;
        QTimer stall;
        stall.setSingleShot(true);
        stall.setInterval(static_cast<int>(stallSeconds_ * 1000));
        QTimer poll;
        poll.setInterval(50);
        std::optional<FetchFailure> failure;
        bool started = false;
        const auto stop = [&](FetchFailure why) {
            if (!failure) {
                failure = std::move(why);
            }
            reply->abort();
        };

        const auto begin = [&]() -> bool {
            started = true;
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status >= 300 && status < 400) {
                const QUrl location =
                    reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
                if (location.isEmpty()) {
                    stop(fail(Kind::invalidResponse, QStringLiteral("redirect without target")));
                    return false;
                }
                redirect = url.resolved(location);
                reply->abort();
                return false;
            }
            if (status == 416 && offset_ > 0) {
                // The partial is not a prefix the server knows: start over.
                partial.resize(0);
                offset_ = 0;
                redirect = url;
                reply->abort();
                return false;
            }
            if (status != 200 && status != 206) {
                stop(fail(Kind::httpStatus, QStringLiteral("status %1").arg(status), status));
                return false;
            }
            const QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString();
            if (type.startsWith(QStringLiteral("text/html"), Qt::CaseInsensitive)) {
                stop(fail(Kind::errorPage));
                return false;
            }
            const QVariant lengthHeader = reply->header(QNetworkRequest::ContentLengthHeader);
            if (!lengthHeader.isValid()) {
                stop(fail(Kind::invalidResponse, QStringLiteral("no length")));
                return false;
            }
            const qint64 length = lengthHeader.toLongLong();
            if (status == 206) {
                static const QRegularExpression range(
                    QStringLiteral("^bytes (\\d+)-(\\d+)/(\\d+)$"));
                const auto match =
                    range.match(QString::fromLatin1(reply->rawHeader("Content-Range")).trimmed());
                if (!match.hasMatch() || match.captured(1).toLongLong() != offset_) {
                    stop(fail(Kind::invalidResponse, QStringLiteral("bad range")));
                    return false;
                }
                total_ = match.captured(3).toLongLong();
                if (offset_ + length != total_) {
                    stop(fail(Kind::invalidResponse, QStringLiteral("bad range length")));
                    return false;
                }
            } else {
                // The server sent the whole file: what was kept is dropped.
                if (offset_ > 0) {
                    partial.resize(0);
                    offset_ = 0;
                    onBytes_(0);
                }
                total_ = length;
            }
            if (total_ < 0 || total_ > HttpParakeetFetcher::fileLimit) {
                stop(fail(Kind::tooLarge, QStringLiteral("announced %1").arg(total_)));
                return false;
            }
            return true;
        };

        QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
            if (!started && !failure && !redirect) {
                begin();
            }
        });
        QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
            if (failure || redirect) {
                return;
            }
            if (!started && !begin()) {
                return;
            }
            stall.start();
            const QByteArray chunk = reply->readAll();
            if (partial.size() + chunk.size() > total_) {
                QFile::remove(partial.fileName());
                stop(fail(Kind::mismatch, QStringLiteral("more than announced")));
                return;
            }
            if (partial.write(chunk) != chunk.size()) {
                stop(*writeFailure(partial));
                return;
            }
            onBytes_(partial.size());
        });
        QObject::connect(&stall, &QTimer::timeout, &loop,
                         [&] { stop(fail(Kind::stalled, QStringLiteral("no bytes"))); });
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (cancel_.isCancelled()) {
                stop(fail(Kind::cancelled));
            }
        });
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        stall.start();
        poll.start();
        if (!reply->isFinished()) {
            loop.exec();
        }
        stall.stop();
        poll.stop();

        if (!failure && !redirect && reply->error() == QNetworkReply::NoError) {
            if (!started) {
                begin();
            }
            // The rest of the body, if any arrived with the end.
            const QByteArray rest = reply->readAll();
            if (!failure && !rest.isEmpty()) {
                if (partial.size() + rest.size() > total_) {
                    QFile::remove(partial.fileName());
                    failure = fail(Kind::mismatch, QStringLiteral("more than announced"));
                } else if (partial.write(rest) != rest.size()) {
                    failure = writeFailure(partial);
                }
            }
        } else if (!failure && !redirect) {
            const QNetworkReply::NetworkError error = reply->error();
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status >= 400) {
                failure = fail(Kind::httpStatus, QStringLiteral("status %1").arg(status), status);
            } else if (isConnectionError(error)) {
                failure = fail(Kind::offline, reply->errorString());
            } else {
                failure = fail(Kind::invalidResponse, reply->errorString());
            }
        }
        delete reply;
        return failure;
    }

    QNetworkAccessManager& network_;
    QUrl url_;
    QString target_;
    ParakeetModel::File file_;
    double stallSeconds_;
    TranscriptionCancel cancel_;
    std::function<void(qint64)> onBytes_;
    qint64 offset_ = 0;
    qint64 total_ = -1;
};

} // namespace

HttpParakeetFetcher::HttpParakeetFetcher(QUrl base, double stallSeconds)
    : base_(std::move(base)), stallSeconds_(stallSeconds) {}

bool HttpParakeetFetcher::allowed(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    return scheme == QStringLiteral("https") ||
           (scheme == QStringLiteral("http") && isLoopback(url.host()));
}

std::optional<FetchFailure> HttpParakeetFetcher::fetch(const QString& directory,
                                                       ParakeetModel::Precision precision,
                                                       const std::function<void(double)>& progress,
                                                       const TranscriptionCancel& cancel) {
    if (!ParakeetModel::hasRuntimeForm(precision)) {
        return fail(Kind::noEngine);
    }
    if (!AppFolders::ensurePrivateFolder(ParakeetModel::libraryParent(directory)) ||
        !AppFolders::ensurePrivateFolder(directory)) {
        return fail(errno == ENOSPC ? Kind::noSpace : Kind::writeFailed,
                    QStringLiteral("model folder"));
    }
    std::vector<ParakeetModel::File> files = ParakeetModel::files(precision);
    for (const ParakeetModel::File& extra : ParakeetModel::extraFiles()) {
        files.push_back(extra);
    }
    const double total = static_cast<double>(ParakeetModel::totalBytes(precision));
    std::vector<qint64> done(files.size(), 0);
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

    return ParakeetNetworkGate::shared().online([&]() -> std::optional<FetchFailure> {
        QNetworkAccessManager network;
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (cancel.isCancelled()) {
                return fail(Kind::cancelled);
            }
            const QString target = directory + QLatin1Char('/') + files[i].name;
            const QFileInfo info(target);
            if (info.isFile() && !info.isSymLink() &&
                !QFileInfo::exists(target + ParakeetModel::partialSuffix)) {
                done[i] = info.size();
                report();
                continue;
            }
            FileTransfer transfer(network, base_.resolved(QUrl(files[i].name)), target, files[i],
                                  stallSeconds_, cancel, [&, i](qint64 bytes) {
                                      done[i] = bytes;
                                      report();
                                  });
            if (auto failure = transfer.run()) {
                if (failure->kind != Kind::cancelled) {
                    qCWarning(Log::voice()).noquote()
                        << "Файл модели не скачался:" << files[i].name << failure->detail;
                }
                return failure;
            }
        }
        return std::nullopt;
    });
}

} // namespace quillmere
