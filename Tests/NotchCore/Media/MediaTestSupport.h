#pragma once

// Helpers shared by the media tests: waiting on the event loop, and catching what the media
// area logs.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <QThread>

#include <mutex>

namespace quillmere::test {

// The two players the scripting fallback knows, by bundle identifier.
inline const QString music = QStringLiteral("com.apple.Music");
inline const QString spotify = QStringLiteral("com.spotify.client");

// Runs the event loop (deliveries to the main thread) until `done` or the time is up.
template <typename Condition> bool pumpUntil(Condition done, int timeoutMs = 20000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

// Runs the event loop for `ms` milliseconds.
inline void pumpFor(int ms) {
    pumpUntil([] { return false; }, ms);
}

// Collects the messages of the media log category while it exists (from any thread).
class MediaLog {
public:
    MediaLog() {
        std::lock_guard guard(lock());
        active() = this;
        previous_ = qInstallMessageHandler(&MediaLog::handle);
    }
    ~MediaLog() {
        qInstallMessageHandler(previous_);
        std::lock_guard guard(lock());
        active() = nullptr;
    }

    QStringList messages() const {
        std::lock_guard guard(lock());
        return messages_;
    }
    int count(const QString& text) const {
        std::lock_guard guard(lock());
        return static_cast<int>(messages_.count(text));
    }
    int countStartingWith(const QString& prefix) const {
        std::lock_guard guard(lock());
        int n = 0;
        for (const QString& message : messages_) {
            n += message.startsWith(prefix) ? 1 : 0;
        }
        return n;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message) {
        std::lock_guard guard(lock());
        if (active() && context.category &&
            QLatin1String(context.category) == QLatin1String("com.orvak.notch.media")) {
            active()->messages_ << message;
        }
    }
    static std::mutex& lock() {
        static std::mutex mutex;
        return mutex;
    }
    static MediaLog*& active() {
        static MediaLog* current = nullptr;
        return current;
    }

    QtMessageHandler previous_ = nullptr;
    QStringList messages_;
};

} // namespace quillmere::test
