#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QHash>
#include <QMap>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <optional>

namespace quillmere::test {

// A small HTTP/1.1 server on 127.0.0.1 for model downloads: serves files by name with an ETag
// and Range support guarded by If-Range, and per path misbehaves on request (error status, web
// page, stall, drop, trickle, a byte now and then, redirect, a huge announced length, bytes past
// the announced length, a Content-Range other than the one asked for, a gzip encoding, ranges
// whatever If-Range says). Runs on the main thread.
class LocalModelServer : public QObject {
public:
    enum class Mode {
        normal,
        status,
        html,
        stall,
        drop,
        trickle,
        redirect,
        huge,
        overlong,
        wrongRange,
        dribble,
        gzip
    };
    struct Route {
        QByteArray body;
        Mode mode = Mode::normal;
        int status = 200;    // for `status`
        QByteArray location; // for `redirect`
        bool ignoresIfRange = false;
    };
    // What a file's replies name it by: the body's own ETag unless `etag` is set (empty: no
    // ETag at all), and a Last-Modified date when one is given; and the replies' own Date,
    // `answered` unless `date` is set (empty: none).
    struct Validators {
        std::optional<QByteArray> etag;
        QByteArray lastModified;
        std::optional<QByteArray> date = std::nullopt;
    };
    // When the server answers: after every date the tests name as a file's.
    static constexpr const char* answered = "Wed, 16 Dec 2026 10:00:00 GMT";

    // The ETag a body is served with.
    static QByteArray etag(const QByteArray& body) {
        return '"' + QCryptographicHash::hash(body, QCryptographicHash::Sha1).toHex().left(16) +
               '"';
    }

    LocalModelServer() {
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString base() const {
        return QStringLiteral("http://127.0.0.1:%1/model/").arg(server_.serverPort());
    }
    void route(const QByteArray& path, Route route) { routes_[path] = std::move(route); }
    void file(const QByteArray& name, QByteArray body) {
        Route made;
        made.body = std::move(body);
        routes_["/model/" + name] = std::move(made);
    }
    Route& at(const QByteArray& name) { return routes_["/model/" + name]; }
    void setValidators(const QByteArray& name, Validators validators) {
        validators_["/model/" + name] = std::move(validators);
    }
    void close() { server_.close(); }

    // Every request line and its Range header, in order.
    QList<QByteArray> requests;
    // Called with each request's path before it is answered, while the client waits.
    std::function<void(const QByteArray& path)> onRequest;
    // The If-Range header of every request that had one, after its path.
    QList<QByteArray> ifRanges;

private:
    void serve(QTcpSocket* socket) {
        QByteArray& buffer = pending_[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            return;
        }
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        buffer.remove(0, end + 4);
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        const QByteArray path = first.value(1);
        qint64 from = -1;
        QByteArray ifRange;
        for (const QByteArray& raw : lines.mid(1)) {
            const QByteArray line = raw.trimmed();
            if (line.toLower().startsWith("range: bytes=")) {
                from = line.mid(13, line.indexOf('-') - 13).toLongLong();
            } else if (line.toLower().startsWith("if-range:")) {
                ifRange = line.mid(9).trimmed();
                ifRanges << path + " " + ifRange;
            }
        }
        requests << path + (from >= 0 ? " from " + QByteArray::number(from) : QByteArray());
        if (onRequest) {
            onRequest(path);
        }
        if (!routes_.contains(path)) {
            write(socket, 404, "Not Found", "text/plain", "missing", {});
            return;
        }
        const Route& route = routes_[path];
        switch (route.mode) {
        case Mode::status:
            write(socket, route.status, "Error", "text/plain", "error", {});
            return;
        case Mode::html:
            write(socket, 200, "OK", "text/html; charset=utf-8", "<html>sign in</html>", {});
            return;
        case Mode::redirect:
            write(socket, 302, "Found", "text/plain", "", "Location: " + route.location + "\r\n");
            return;
        case Mode::huge:
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                          "Content-Length: 3000000000\r\n\r\n");
            socket->write(QByteArray(1024, 'x'));
            return;
        default:
            break;
        }
        QByteArray body = route.body;
        const Validators validators = validators_.value(path);
        const QByteArray tag = validators.etag.value_or(etag(body));
        QByteArray headers = "Content-Type: application/octet-stream\r\nAccept-Ranges: bytes\r\n";
        if (!tag.isEmpty()) {
            headers += "ETag: " + tag + "\r\n";
        }
        if (!validators.lastModified.isEmpty()) {
            headers += "Last-Modified: " + validators.lastModified + "\r\n";
        }
        if (const QByteArray date = validators.date.value_or(answered); !date.isEmpty()) {
            headers += "Date: " + date + "\r\n";
        }
        if (route.mode == Mode::gzip) {
            headers += "Content-Encoding: gzip\r\n";
        }
        // A range of another version than the one named is no range: the whole file comes.
        if (!ifRange.isEmpty() && ifRange != tag && ifRange != validators.lastModified &&
            !route.ignoresIfRange) {
            from = -1;
        }
        int status = 200;
        if (from > 0 && from < body.size() && route.mode == Mode::wrongRange) {
            // The whole file, announced as partial content from its start.
            headers += "Content-Range: bytes 0-" + QByteArray::number(body.size() - 1) + "/" +
                       QByteArray::number(body.size()) + "\r\n";
            status = 206;
        } else if (from > 0 && from < body.size()) {
            headers += "Content-Range: bytes " + QByteArray::number(from) + "-" +
                       QByteArray::number(body.size() - 1) + "/" + QByteArray::number(body.size()) +
                       "\r\n";
            body = body.mid(from);
            status = 206;
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) +
                          (status == 206 ? " Partial Content" : " OK") + "\r\n" + headers +
                          "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
        switch (route.mode) {
        case Mode::stall:
            socket->write(head + body.left(body.size() / 3));
            return; // then nothing more
        case Mode::drop:
            socket->write(head + body.left(body.size() / 2));
            socket->flush();
            socket->disconnectFromHost();
            return;
        case Mode::overlong:
            socket->write(head + body + QByteArray(4096, 'z'));
            return;
        case Mode::dribble: {
            socket->write(head);
            auto* timer = new QTimer(socket);
            auto offset = std::make_shared<qsizetype>(0);
            connect(timer, &QTimer::timeout, socket, [socket, body, offset] {
                if (*offset < body.size()) {
                    socket->write(body.mid((*offset)++, 1));
                }
            });
            timer->start(250);
            return;
        }
        case Mode::trickle: {
            socket->write(head);
            auto* timer = new QTimer(socket);
            auto offset = std::make_shared<qsizetype>(0);
            connect(timer, &QTimer::timeout, socket, [socket, timer, body, offset] {
                socket->write(body.mid(*offset, 16));
                *offset += 16;
                if (*offset >= body.size()) {
                    timer->stop();
                }
            });
            timer->start(20);
            return;
        }
        default:
            socket->write(head + body);
            return;
        }
    }

    static void write(QTcpSocket* socket, int status, const QByteArray& reason,
                      const QByteArray& type, const QByteArray& body, const QByteArray& extra) {
        socket->write("HTTP/1.1 " + QByteArray::number(status) + " " + reason +
                      "\r\nContent-Type: " + type + "\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n" + extra + "\r\n" + body);
    }

    QTcpServer server_;
    QHash<QByteArray, Route> routes_;
    QHash<QByteArray, Validators> validators_;
    QHash<QTcpSocket*, QByteArray> pending_;
};

} // namespace quillmere::test
