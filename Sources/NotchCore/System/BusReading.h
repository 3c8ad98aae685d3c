#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class QDBusMessage;
class QDBusPendingCallWatcher;

namespace quillmere {

// One reading of a daemon at a time, as a chain of asynchronous calls on one connection: each
// call's reply comes back through the event loop, and the replies of a reading that was cancelled
// or replaced are dropped. A reading asked for while one is under way follows it, once however
// often it was asked. A reading the daemon did not answer in time is asked for again, 1 s after
// and twice as long each time up to a minute, until one is answered.
class BusReading final : public QObject {
    Q_OBJECT

public:
    static constexpr int firstRetryMs = 1000;
    static constexpr int lastRetryMs = 60000;

    // `timeoutMs` bounds each call; `retry` is called when a timed-out reading is due again.
    BusReading(QDBusConnection bus, int timeoutMs, std::function<void()> retry,
               QObject* parent = nullptr);

    // Whether a reading may begin now. While one is under way it may not: another is then due
    // after it (finish says so). A retry waiting is dropped, as the reading now replaces it.
    bool request();
    // A new reading is under way; replies to calls of any earlier one are dropped.
    void begin();
    bool isUnderWay() const { return underWay_; }
    // Sends `message`; `done` gets the reply unless this reading was cancelled or replaced first.
    void ask(const QDBusMessage& message, std::function<void(const QDBusMessage&)> done);
    // Ends the reading under way; whether another was asked for during it, which the caller
    // begins. Otherwise a reading that timed out is asked for again after the back-off.
    bool finish(bool timedOut);
    // Drops the reading under way, the one due after it and any retry; the back-off starts over.
    void cancel();

    // The wait before the next retry of a reading that times out.
    int retryMs() const { return retryMs_; }
    bool isRetryWaiting() const { return retry_.isActive(); }

private:
    QDBusConnection bus_;
    int timeoutMs_;
    // Counts the readings begun and cancelled: a reply of an earlier one is dropped.
    quint64 round_ = 0;
    bool underWay_ = false;
    bool again_ = false;
    QPointer<QDBusPendingCallWatcher> call_;
    QTimer retry_;
    int retryMs_ = firstRetryMs;
};

} // namespace quillmere
