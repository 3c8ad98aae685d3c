#include "NotchVoice/ModelFetchModule.h"
#include "QuillmereModelFetch/HttpDate.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

// One file of the speech model over HTTP: into `<name>.partial`, resumed with a Range request
// only when the server still has the same file (If-Range), renamed only at exactly the published
// size (and checksum, where known) and never from an encoded body. Runs on the caller's thread,
// which must be able to run an event loop.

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
    redirectLoop,
};

struct FetchFailure {
    Kind kind;
    int code;
    QString detail;
};

const QByteArray partialSuffix = ".partial";
// Beside the partial file: the validators of the reply it came from.
const QByteArray validatorSuffix = ".validator";

FetchFailure fail(Kind kind, QString detail = {}, int code = 0) {
    return FetchFailure{kind, code, std::move(detail)};
}

// Opens `name` in `folder` (a link there not followed) as the user's own plain file, made 0600
// with O_CREAT; -1 with errno set (EPERM: something else stands there, another user's file
// included).
int openOwn(int folder, const QByteArray& name, int flags) {
    int descriptor;
    do {
        descriptor = ::openat(folder, name.constData(),
                              flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        return -1;
    }
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(descriptor);
        errno = EPERM;
        return -1;
    }
    return descriptor;
}

// Removes what is at `name` in `folder`: a link itself, never what it points to; a folder, which
// cannot go with what it holds, is set aside under a fresh name beside it.
void removeEntry(int folder, const QByteArray& name) {
    struct stat info {};
    if (::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return;
    }
    if (!S_ISDIR(info.st_mode)) {
        ::unlinkat(folder, name.constData(), 0);
    } else if (::unlinkat(folder, name.constData(), AT_REMOVEDIR) != 0) {
        const QByteArray aside =
            name + "-aside-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1();
        ::renameat2(folder, name.constData(), folder, aside.constData(), RENAME_NOREPLACE);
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

// What a partial file's bytes are known by: the first reply's ETag and Last-Modified date, as the
// server sent them, and that reply's Date, which tells whether the Last-Modified date tells
// versions apart. A range joins the partial only when its reply names the same version.
struct Validator {
    QByteArray etag;         // strong or weak; empty when none came
    QByteArray lastModified; // empty when none came
    QByteArray date;         // the reply's own Date; empty when none came

    // Whether the Last-Modified date names one version: a file can change twice within the
    // second it names, unless the server answered at least a second after it.
    bool hasStrongDate() const {
        const std::optional<QDateTime> modified = quillmere::HttpDate::parse(lastModified);
        const std::optional<QDateTime> answered = quillmere::HttpDate::parse(date);
        return modified && answered && modified->secsTo(*answered) >= 1;
    }
    // What If-Range sends back: the strong tag; else the date, when it is strong and no tag came
    // (a weak tag may not be sent, and beside one a date may not either); else nothing.
    QByteArray ifRange() const {
        if (isStrong(etag)) {
            return etag;
        }
        return etag.isEmpty() && hasStrongDate() ? lastModified : QByteArray();
    }
    // Whether a range can be told to be of this version: only by a strong tag or a strong date.
    bool resumable() const { return isStrong(etag) || hasStrongDate(); }

    // The record kept beside the partial file: one "<header>: <value>" line for each.
    QByteArray record() const {
        QByteArrayList lines;
        if (!etag.isEmpty()) {
            lines << "ETag: " + etag;
        }
        if (!lastModified.isEmpty()) {
            lines << "Last-Modified: " + lastModified;
        }
        if (!date.isEmpty()) {
            lines << "Date: " + date;
        }
        return lines.join('\n');
    }

    static bool isWeak(const QByteArray& tag) {
        return tag.startsWith("W/") || tag.startsWith("w/");
    }
    static bool isStrong(const QByteArray& tag) {
        return !tag.isEmpty() && !isWeak(tag) && !opaque(tag).isEmpty();
    }
    // An entity tag without its weakness mark and quotes: servers that send `v1` mean the same
    // tag as `"v1"`.
    static QByteArray opaque(QByteArray tag) {
        if (isWeak(tag)) {
            tag.remove(0, 2);
        }
        if (tag.size() >= 2 && tag.startsWith('"') && tag.endsWith('"')) {
            return tag.mid(1, tag.size() - 2);
        }
        return tag;
    }
};

// Far beyond any real ETag and date; a longer record is not kept, and its file is not resumed.
constexpr qint64 validatorLimit = 64 * 1024;

// Whether a range reply's tag names the kept one. A strong kept tag is compared strongly (a weak
// tag never vouches for bytes); a weak one is the same version only under the same weak tag.
bool sameTag(const QByteArray& kept, const QByteArray& current) {
    if (current.isEmpty()) {
        return false;
    }
    if (Validator::isWeak(kept)) {
        return Validator::opaque(current) == Validator::opaque(kept);
    }
    return !Validator::isWeak(current) && Validator::opaque(current) == Validator::opaque(kept);
}

// Whether a range reply's date is the kept one: the same moment, whichever form names it.
bool sameDate(const QByteArray& kept, const QByteArray& current) {
    if (current.isEmpty()) {
        return false;
    }
    const std::optional<QDateTime> keptMoment = quillmere::HttpDate::parse(kept);
    const std::optional<QDateTime> currentMoment = quillmere::HttpDate::parse(current);
    if (keptMoment && currentMoment) {
        return *keptMoment == *currentMoment;
    }
    return current == kept;
}

// Whether a range reply names the kept version. Under a strong tag the same strong tag must come
// again (a date, where both replies have one, the same too); a range that leaves the date out is
// still of the tagged version. Without one, the strong date must come again, the same, and a weak
// tag kept with it too. A missing header names no version.
bool sameVersion(const Validator& kept, const QNetworkReply& reply) {
    const QByteArray tag = reply.rawHeader("ETag").trimmed();
    const QByteArray date = reply.rawHeader("Last-Modified").trimmed();
    if (Validator::isStrong(kept.etag)) {
        return sameTag(kept.etag, tag) &&
               (kept.lastModified.isEmpty() || date.isEmpty() || sameDate(kept.lastModified, date));
    }
    if (!kept.hasStrongDate() || !sameDate(kept.lastModified, date)) {
        return false;
    }
    return kept.etag.isEmpty() || sameTag(kept.etag, tag);
}

// What a whole reply's file is known by; none when nothing can guard its resume.
std::optional<Validator> validatorOf(const QNetworkReply& reply) {
    Validator made{reply.rawHeader("ETag").trimmed(), reply.rawHeader("Last-Modified").trimmed(),
                   reply.rawHeader("Date").trimmed()};
    if (Validator::opaque(made.etag).isEmpty()) {
        made.etag.clear();
    }
    return made.resumable() ? std::optional(made) : std::nullopt;
}

// The kept record: a "<header>: <value>" line for each validator. An older record holds a single
// line, or the bare value: a quoted one is an ETag, one that reads as an HTTP date a
// Last-Modified, anything else an ETag. An older record's date alone, without the Date that
// shows it strong, resumes nothing.
std::optional<Validator> parseValidator(const QByteArray& data) {
    const QByteArray text = data.trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const auto usable = [](const Validator& read) {
        return read.resumable() ? std::optional(read) : std::nullopt;
    };
    Validator read;
    const auto field = [&read](const QByteArray& line) -> QByteArray* {
        if (line.startsWith("ETag: ")) {
            return &read.etag;
        }
        if (line.startsWith("Last-Modified: ")) {
            return &read.lastModified;
        }
        if (line.startsWith("Date: ")) {
            return &read.date;
        }
        return nullptr;
    };
    if (!field(text)) {
        if (text.contains('\n') || text.contains('\r')) {
            return std::nullopt;
        }
        if (!text.startsWith('"') && quillmere::HttpDate::parse(text)) {
            read.lastModified = text;
        } else {
            read.etag = text;
        }
        return usable(read);
    }
    for (const QByteArray& line : text.split('\n')) {
        QByteArray* value = field(line);
        // A line of another kind, or a validator twice: not a record this program wrote.
        if (!value || !value->isEmpty()) {
            return std::nullopt;
        }
        *value = line.mid(line.indexOf(':') + 1).trimmed();
        if (value->isEmpty()) {
            return std::nullopt;
        }
    }
    return usable(read);
}

// One file: from `<name>.partial` (resumed) to `<name>`.
class FileTransfer {
public:
    FileTransfer(QNetworkAccessManager& network, const QuillmereFetchRequest& request)
        : network_(network), url_(QUrl::fromEncoded(QByteArray(request.url))),
          folder_(request.folder), target_(request.name), partial_(target_ + partialSuffix),
          validatorName_(partial_ + validatorSuffix),
          sha256_(QString::fromLatin1(request.sha256 ? request.sha256 : "")),
          sizeLimit_(request.sizeLimit), expectedSize_(request.expectedSize),
          maxRedirects_(request.maxRedirects), stallSeconds_(request.stallSeconds),
          stallBytes_(request.stallBytes),
          onBytes_([&request](qint64 bytes) { request.onBytes(request.context, bytes); }),
          cancelled_([&request] { return request.cancelled(request.context) != 0; }),
          closed_([&request] { return request.closed(request.context) != 0; }) {}

    std::optional<FetchFailure> run() {
        // Only the user's own plain file is appended to: a link, a folder or another user's file
        // in the partial's place goes, and a fresh one is made.
        int descriptor = openOwn(folder_, partial_, O_RDWR | O_APPEND | O_CREAT);
        if (descriptor < 0 && (errno == EPERM || errno == ELOOP || errno == EISDIR)) {
            removeEntry(folder_, partial_);
            descriptor = openOwn(folder_, partial_, O_RDWR | O_APPEND | O_CREAT | O_EXCL);
        }
        QFile partial(QFile::decodeName(partial_));
        if (descriptor < 0 || !partial.open(descriptor, QIODevice::ReadWrite | QIODevice::Append,
                                            QFileDevice::AutoCloseHandle)) {
            const int error = errno;
            if (descriptor >= 0) {
                ::close(descriptor);
            }
            errno = error;
            return writeFailure(partial);
        }
        ::fchmod(descriptor, 0600);
        offset_ = partial.size();
        validator_ = readValidator();
        if (offset_ > 0 && !validator_) {
            // Nothing tells whether the server still has the file these bytes came from.
            partial.resize(0);
            offset_ = 0;
        }
        onBytes_(offset_);

        std::optional<FetchFailure> failure = transfer(partial);
        if (failure) {
            if (failure->kind == Kind::mismatch) {
                // Bytes of another file are no start for this one.
                partial.resize(0);
            }
            // Nothing kept: no empty leftover beside the model.
            if (partial.size() == 0) {
                partial.close();
                ::unlinkat(folder_, partial_.constData(), 0);
                ::unlinkat(folder_, validatorName_.constData(), 0);
            }
            return failure;
        }

        if (!partial.flush()) {
            return writeFailure(partial);
        }
        const qint64 size = partial.size();
        partial.close();
        if (size != expectedSize_) {
            // Not the published file: it never takes the model file's name.
            discardPartial();
            return fail(Kind::mismatch,
                        QStringLiteral("length %1 of %2").arg(size).arg(expectedSize_));
        }
        if (!sha256_.isEmpty() && !checksumMatches(partial_)) {
            discardPartial();
            return fail(Kind::mismatch, QStringLiteral("checksum"));
        }
        removeEntry(folder_, target_);
        if (::renameat(folder_, partial_.constData(), folder_, target_.constData()) != 0) {
            return fail(Kind::writeFailed, QStringLiteral("rename"));
        }
        ::unlinkat(folder_, validatorName_.constData(), 0);
        return std::nullopt;
    }

private:
    // The requests of one transfer, following redirects.
    std::optional<FetchFailure> transfer(QFile& partial) {
        QUrl url = url_;
        for (int hop = 0;; ++hop) {
            if (!allowed(url)) {
                return fail(Kind::invalidResponse, QStringLiteral("refused address"));
            }
            if (closed_()) {
                return fail(Kind::networkDisabled);
            }
            std::optional<QUrl> redirect;
            if (auto failure = request(url, partial, redirect)) {
                return failure;
            }
            if (!redirect) {
                return std::nullopt;
            }
            if (hop + 1 > maxRedirects_) {
                return fail(Kind::redirectLoop,
                            QStringLiteral("more than %1 redirects").arg(maxRedirects_));
            }
            url = *redirect;
        }
    }

    std::optional<FetchFailure> writeFailure(const QFile& file) const {
        if (errno == ENOSPC || file.error() == QFileDevice::ResourceError) {
            return fail(Kind::noSpace, file.errorString());
        }
        return fail(Kind::writeFailed, file.errorString());
    }

    void discardPartial() const {
        ::unlinkat(folder_, partial_.constData(), 0);
        ::unlinkat(folder_, validatorName_.constData(), 0);
    }

    // Read whole: a validator cut short would never match, and the file would start over.
    std::optional<Validator> readValidator() const {
        // The user's own file only: another's says nothing of where the partial's bytes came from.
        const int descriptor = openOwn(folder_, validatorName_, O_RDONLY);
        QFile file;
        if (descriptor < 0 ||
            !file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            if (descriptor >= 0) {
                ::close(descriptor);
            }
            return std::nullopt;
        }
        const QByteArray data = file.read(validatorLimit + 1);
        if (data.size() > validatorLimit) {
            return std::nullopt;
        }
        return parseValidator(data);
    }

    // Remembers what a fresh reply's file is known by; without it the file starts over if the
    // transfer breaks.
    void rememberValidator(std::optional<Validator> validator) {
        const QByteArray line = validator ? validator->record() : QByteArray();
        if (line.size() > validatorLimit) {
            validator.reset();
        }
        validator_ = validator;
        removeEntry(folder_, validatorName_);
        if (!validator) {
            return;
        }
        // Made anew in the held folder: whatever stood at the name went just before, and a name
        // made there meanwhile is not written through.
        const int descriptor = openOwn(folder_, validatorName_, O_WRONLY | O_CREAT | O_EXCL);
        QFile file(QFile::decodeName(validatorName_));
        if (descriptor < 0) {
            return;
        }
        if (!file.open(descriptor, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            ::close(descriptor);
            return;
        }
        const bool whole = file.write(line) == line.size() && file.flush();
        file.close();
        // A validator cut short by a full disk would name no version; without one the next
        // start downloads the file from its beginning, which is what a stale one would cause.
        if (!whole) {
            ::unlinkat(folder_, validatorName_.constData(), 0);
        }
    }

    bool checksumMatches(const QByteArray& name) const {
        const int descriptor = openOwn(folder_, name, O_RDONLY);
        QFile file;
        if (descriptor < 0 ||
            !file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            if (descriptor >= 0) {
                ::close(descriptor);
            }
            return false;
        }
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!hash.addData(&file)) {
            return false;
        }
        return QString::fromLatin1(hash.result().toHex()) == sha256_;
    }

    // The partial file starts over; the request is made again from its start.
    void restart(QFile& partial, const QUrl& url, std::optional<QUrl>& redirect) {
        partial.resize(0);
        offset_ = 0;
        onBytes_(0);
        redirect = url;
    }

    // One request; sets `redirect` when the answer points elsewhere (or to the same address,
    // to start over).
    std::optional<FetchFailure> request(const QUrl& url, QFile& partial,
                                        std::optional<QUrl>& redirect) {
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        // The size check sees the bytes as sent: no compression may stand between them.
        request.setRawHeader("Accept-Encoding", "identity");
        if (offset_ > 0) {
            request.setRawHeader("Range", QByteArray("bytes=") + QByteArray::number(offset_) + "-");
            // Without a validator If-Range may carry, the range comes unguarded: its reply is
            // joined only when it names the kept version.
            const QByteArray ifRange = validator_ ? validator_->ifRange() : QByteArray();
            if (!ifRange.isEmpty()) {
                request.setRawHeader("If-Range", ifRange);
            }
        }
        QNetworkReply* reply = network_.get(request);
        QEventLoop loop;
        // Progress is measured in steps of `stallBytes_`: each must come within the window.
        QElapsedTimer sinceStep;
        sinceStep.start();
        qint64 stepStart = offset_;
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
                restart(partial, url, redirect);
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
            const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
            if (!encoding.isEmpty() && encoding != "identity") {
                stop(fail(Kind::mismatch,
                          QStringLiteral("encoded as %1").arg(QString::fromLatin1(encoding))));
                return false;
            }
            const QVariant lengthHeader = reply->header(QNetworkRequest::ContentLengthHeader);
            if (!lengthHeader.isValid()) {
                stop(fail(Kind::invalidResponse, QStringLiteral("no length")));
                return false;
            }
            const qint64 length = lengthHeader.toLongLong();
            if (status == 206) {
                // Only a range that names the partial's version joins it: a server may ignore
                // If-Range, a weak tag or a date within the second of a change may stay while the
                // file changes, and one that names no version may have changed.
                if (!validator_ || !sameVersion(*validator_, *reply)) {
                    // The range may come from another version of the file than the partial did.
                    restart(partial, url, redirect);
                    reply->abort();
                    return false;
                }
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
                // The whole file: a range asked for was refused because the file changed, or
                // was not understood; either way what was kept is dropped.
                if (offset_ > 0) {
                    partial.resize(0);
                    offset_ = 0;
                    onBytes_(0);
                }
                total_ = length;
                rememberValidator(validatorOf(*reply));
            }
            if (total_ < 0 || total_ > sizeLimit_) {
                stop(fail(Kind::tooLarge, QStringLiteral("announced %1").arg(total_)));
                return false;
            }
            if (total_ != expectedSize_) {
                stop(fail(
                    Kind::mismatch,
                    QStringLiteral("announced %1, published %2").arg(total_).arg(expectedSize_)));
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
            const QByteArray chunk = reply->readAll();
            if (partial.size() + chunk.size() > total_) {
                stop(fail(Kind::mismatch, QStringLiteral("more than announced")));
                return;
            }
            if (partial.write(chunk) != chunk.size()) {
                stop(*writeFailure(partial));
                return;
            }
            if (partial.size() - stepStart >= stallBytes_) {
                stepStart = partial.size();
                sinceStep.restart();
            }
            onBytes_(partial.size());
        });
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (cancelled_()) {
                stop(fail(Kind::cancelled));
            } else if (sinceStep.elapsed() >= static_cast<qint64>(stallSeconds_ * 1000)) {
                stop(fail(Kind::stalled, QStringLiteral("%1 bytes in %2 s")
                                             .arg(partial.size() - stepStart)
                                             .arg(stallSeconds_)));
            }
        });
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        poll.start();
        if (!reply->isFinished()) {
            loop.exec();
        }
        poll.stop();

        if (!failure && !redirect && reply->error() == QNetworkReply::NoError) {
            if (!started) {
                begin();
            }
            // The rest of the body, if any arrived with the end.
            const QByteArray rest = reply->readAll();
            if (!failure && !redirect && !rest.isEmpty()) {
                if (partial.size() + rest.size() > total_) {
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
    int folder_;
    QByteArray target_;
    QByteArray partial_;
    QByteArray validatorName_;
    QString sha256_;
    qint64 sizeLimit_;
    qint64 expectedSize_;
    int maxRedirects_;
    double stallSeconds_;
    qint64 stallBytes_;
    std::function<void(qint64)> onBytes_;
    std::function<bool()> cancelled_;
    std::function<bool()> closed_;
    qint64 offset_ = 0;
    qint64 total_ = -1;
    std::optional<Validator> validator_;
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
