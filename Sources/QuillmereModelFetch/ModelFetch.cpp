#include "NotchVoice/ModelFetchModule.h"

#include <QCoreApplication>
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
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

// One file of the speech model over HTTP: into `<name>.partial`, resumed with a Range request,
// renamed only at exactly the announced length (and checksum, where known). Runs on the caller's
// thread, which must be able to run an event loop.

namespace {

// The same numbers as FetchFailure::Kind.
enum class Kind {
    cancelled,
    offline,
    stalled,
    httpStatus,
    errorPage,
    invalidResponse,
    tooLarge,
    mismatch,
    noSpace,
    writeFailed,
    networkDisabled,
    noEngine,
};

struct FetchFailure {
    Kind kind;
    int code;
    QString detail;
};

const QString partialSuffix = QStringLiteral(".partial");

FetchFailure fail(Kind kind, QString detail = {}, int code = 0) {
    return FetchFailure{kind, code, std::move(detail)};
}

// Removes a file, link or folder at `path`; a link is removed, never what it points to.
void removeEntry(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink()) {
        QDir(path).removeRecursively();
    } else {
        QFile::remove(path);
    }
}

bool isLoopback(const QString& host) {
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// https anywhere, http only to this machine.
bool allowed(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    return scheme == QStringLiteral("https") ||
           (scheme == QStringLiteral("http") && isLoopback(url.host()));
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
    FileTransfer(QNetworkAccessManager& network, const QuillmereFetchRequest& request)
        : network_(network), url_(QUrl::fromEncoded(QByteArray(request.url))),
          target_(QFile::decodeName(request.target)),
          sha256_(QString::fromLatin1(request.sha256 ? request.sha256 : "")),
          sizeLimit_(request.sizeLimit), maxRedirects_(request.maxRedirects),
          stallSeconds_(request.stallSeconds),
          onBytes_([&request](qint64 bytes) { request.onBytes(request.context, bytes); }),
          cancelled_([&request] { return request.cancelled(request.context) != 0; }),
          closed_([&request] { return request.closed(request.context) != 0; }) {}

    std::optional<FetchFailure> run() {
        const QString partialPath = target_ + partialSuffix;
        // A link or folder in the partial's place is not ours to append to.
        const QFileInfo existing(partialPath);
        if (existing.isSymLink() || (existing.exists() && !existing.isFile())) {
            removeEntry(partialPath);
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
            if (!allowed(url) || closed_()) {
                if (partial.size() == 0) {
                    partial.remove();
                }
                return allowed(url)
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
            if (hop + 1 > maxRedirects_) {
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
        if (!sha256_.isEmpty() && !checksumMatches(partialPath)) {
            QFile::remove(partialPath);
            return fail(Kind::mismatch, QStringLiteral("checksum"));
        }
        removeEntry(target_);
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
        return QString::fromLatin1(hash.result().toHex()) == sha256_;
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
            if (total_ < 0 || total_ > sizeLimit_) {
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
            if (cancelled_()) {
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
    QString sha256_;
    qint64 sizeLimit_;
    int maxRedirects_;
    double stallSeconds_;
    std::function<void(qint64)> onBytes_;
    std::function<bool()> cancelled_;
    std::function<bool()> closed_;
    qint64 offset_ = 0;
    qint64 total_ = -1;
};

} // namespace

extern "C" __attribute__((visibility("default"))) int
quillmere_model_fetch_file(const QuillmereFetchRequest* request, QuillmereFetchResult* result) {
    QNetworkAccessManager network;
    FileTransfer transfer(network, *request);
    const std::optional<FetchFailure> failure = transfer.run();
    if (!failure) {
        return 0;
    }
    result->kind = static_cast<int>(failure->kind);
    result->code = failure->code;
    const QByteArray detail = failure->detail.toUtf8().left(sizeof result->detail - 1);
    std::memcpy(result->detail, detail.constData(), static_cast<std::size_t>(detail.size()));
    result->detail[detail.size()] = '\0';
    return 1;
}
