#pragma once

// The recorder program built beside the tests, run on a bus of the test's own, and what the tests
// read back of the database it writes.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTest>

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quillmere::test {

inline constexpr int recordersDeadlineMs = 60000;

// Starts one Notify with gdbus, as any application would; the caller waits for it.
inline std::unique_ptr<QProcess> startNotify(const QString& address, const QString& title) {
    auto gdbus = std::make_unique<QProcess>();
    gdbus->start(QStringLiteral("gdbus"),
                 {QStringLiteral("call"), QStringLiteral("--address"), address,
                  QStringLiteral("--dest"), QStringLiteral("org.freedesktop.Notifications"),
                  QStringLiteral("--object-path"), QStringLiteral("/org/freedesktop/Notifications"),
                  QStringLiteral("--method"),
                  QStringLiteral("org.freedesktop.Notifications.Notify"), QStringLiteral("Tool"),
                  QStringLiteral("0"), QString(), title, QStringLiteral("x"), QStringLiteral("[]"),
                  QStringLiteral("{}"), QStringLiteral("5000")});
    return gdbus;
}

// Sends every title, a few at a time, to each bus at once.
inline bool notifyAll(const QList<std::pair<QString, QStringList>>& perBus) {
    constexpr int inFlight = 4;
    std::vector<std::unique_ptr<QProcess>> running;
    bool sent = true;
    const auto finish = [&] {
        for (auto& gdbus : running) {
            sent = gdbus->waitForFinished(recordersDeadlineMs) && gdbus->exitCode() == 0 && sent;
        }
        running.clear();
    };
    for (qsizetype i = 0;; i += inFlight) {
        bool any = false;
        for (const auto& [address, titles] : perBus) {
            for (qsizetype j = i; j < std::min(i + inFlight, titles.size()); ++j) {
                running.push_back(startNotify(address, titles[j]));
                any = true;
            }
        }
        finish();
        if (!any) {
            return sent;
        }
    }
}

// Sends every title at once on one connection, as a flood from one program comes, and waits for
// the server to accept them all.
inline bool notifyAtOnce(const QString& address, const QStringList& titles) {
    const QString name = QStringLiteral("flood-%1").arg(quintptr(&titles));
    bool sent = true;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address, name);
        QList<QDBusPendingCall> calls;
        for (const QString& title : titles) {
            QDBusMessage notify = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.Notifications"),
                QStringLiteral("/org/freedesktop/Notifications"),
                QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
            notify << QStringLiteral("Tool") << 0u << QString() << title << QStringLiteral("x")
                   << QStringList() << QVariantMap() << 5000;
            calls << bus.asyncCall(notify, recordersDeadlineMs);
        }
        sent = bus.isConnected() &&
               QTest::qWaitFor(
                   [&] {
                       return std::all_of(
                           calls.cbegin(), calls.cend(),
                           [](const QDBusPendingCall& call) { return call.isFinished(); });
                   },
                   recordersDeadlineMs) &&
               std::none_of(calls.cbegin(), calls.cend(),
                            [](const QDBusPendingCall& call) { return call.isError(); });
    }
    QDBusConnection::disconnectFromBus(name);
    return sent;
}

// The recorder built beside the tests, on one bus, writing one database.
class RecorderProcess {
public:
    RecorderProcess(const QString& address, const QString& database, const QStringList& more = {}) {
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/quillmere-notification-recorder"),
                       QStringList{QStringLiteral("--database"), database,
                                   QStringLiteral("--address"), address} +
                           more);
    }
    qint64 pid() const { return process_.processId(); }
    ~RecorderProcess() { stop(); }

    // Whether it prints `line`, before it ends or the deadline passes.
    bool says(const QByteArray& line) {
        return QTest::qWaitFor(
                   [&] {
                       output_ += process_.readAllStandardOutput();
                       return output_.split('\n').contains(line) ||
                              process_.state() == QProcess::NotRunning;
                   },
                   recordersDeadlineMs) &&
               output_.split('\n').contains(line);
    }
    // Whether its log (standard error) holds `text`, before it ends or the deadline passes.
    bool logs(const QByteArray& text) {
        return QTest::qWaitFor(
                   [&] {
                       errors_ += process_.readAllStandardError();
                       return errors_.contains(text) || process_.state() == QProcess::NotRunning;
                   },
                   recordersDeadlineMs) &&
               errors_.contains(text);
    }
    bool isRunning() const { return process_.state() != QProcess::NotRunning; }
    // Whether it ends with `status` before the deadline.
    bool endsWith(int status) {
        return (process_.state() == QProcess::NotRunning ||
                process_.waitForFinished(recordersDeadlineMs)) &&
               process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == status;
    }
    QByteArray output() {
        output_ += process_.readAllStandardOutput();
        errors_ += process_.readAllStandardError();
        return output_ + errors_;
    }
    void kill() {
        process_.kill();
        process_.waitForFinished(recordersDeadlineMs);
    }
    void stop() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            process_.waitForFinished(recordersDeadlineMs);
        }
    }

private:
    QProcess process_;
    QByteArray output_;
    QByteArray errors_;
};

// The payloads in the database; nothing while it cannot be read.
inline std::optional<QList<QByteArray>> payloadsIn(const QString& path) {
    sqlite3* db = nullptr;
    std::optional<QList<QByteArray>> found;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT data FROM record", -1, &statement, nullptr) ==
            SQLITE_OK) {
            found.emplace();
            int step = SQLITE_ROW;
            while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
                found->append(
                    QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, 0)),
                               sqlite3_column_bytes(statement, 0)));
            }
            if (step != SQLITE_DONE) {
                found.reset();
            }
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return found;
}

// The titles of `titles` that no payload holds.
inline QStringList titlesMissing(const QStringList& titles, const QList<QByteArray>& found) {
    QStringList absent;
    for (const QString& title : titles) {
        const QByteArray bytes = title.toUtf8();
        if (std::none_of(found.begin(), found.end(),
                         [&](const QByteArray& payload) { return payload.contains(bytes); })) {
            absent << title;
        }
    }
    return absent;
}

// Waits until every title is in the database; the titles still missing at the deadline.
inline QStringList waitForTitles(const QString& path, const QStringList& titles,
                                 int deadlineMs = recordersDeadlineMs) {
    QStringList absent = titles;
    // The titles still missing say what went wrong: the deadline's answer adds nothing.
    (void)QTest::qWaitFor(
        [&] {
            if (const auto found = payloadsIn(path)) {
                absent = titlesMissing(titles, *found);
            }
            return absent.isEmpty();
        },
        deadlineMs);
    return absent;
}

// "PREFIX-001;" and so on, each title found in no other.
inline QStringList numberedTitles(const char* prefix, int count) {
    QStringList made;
    for (int i = 1; i <= count; ++i) {
        made << QStringLiteral("%1-%2;").arg(QLatin1String(prefix)).arg(i, 3, 10, QLatin1Char('0'));
    }
    return made;
}

} // namespace quillmere::test
