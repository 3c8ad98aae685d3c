/*
 * Coordinates one D-Bus reading at a time. request() admits a reading or defers it, begin() opens
 * a new round, and ask() sends the call, passing the reply on only while its round is current.
 * finish() decides between reading again at once and a retry timer with doubling back-off.
 * cancel() bumps the round, so a reply from an abandoned call is dropped.
 */
#include "NotchCore/System/BusReading.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

#include <algorithm>
#include <utility>

namespace quillmere {

BusReading::BusReading(QDBusConnection bus, int timeoutMs, std::function<void()> retry,
                       QObject* parent)
    : QObject(parent), bus_(std::move(bus)), timeoutMs_(timeoutMs) {
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, [retry = std::move(retry)] { retry(); });
}

bool BusReading::request() {
    if (underWay_) {
        again_ = true;
        return false;
    }
    retry_.stop();
    return true;
}

void BusReading::begin() {
    underWay_ = true;
    ++round_;
}

void BusReading::ask(const QDBusMessage& message, std::function<void(const QDBusMessage&)> done) {
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, timeoutMs_), this);
    call_ = watcher;
    const quint64 round = round_;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, round, done = std::move(done)](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                // A reply from an earlier round, or one arriving after finish or cancel, is
                // discarded; its watcher is still deleted.
                if (round != round_ || !underWay_) {
                    return;
                }
                call_ = nullptr;
                done(finished->reply());
            });
}

bool BusReading::finish(bool timedOut) {
    underWay_ = false;
    const bool again = std::exchange(again_, false);
    if (again) {
        // What was asked for during the reading is read at once, not after a back-off.
        retry_.stop();
        retryMs_ = firstRetryMs;
    } else if (timedOut) {
        retry_.start(retryMs_);
        // After each timeout the delay doubles up to lastRetryMs: firstRetryMs, then twice that,
        // then four times. Any finish without a timeout resets it.
        retryMs_ = std::min(retryMs_ * 2, lastRetryMs);
    } else {
        retryMs_ = firstRetryMs;
    }
    return again;
}

void BusReading::cancel() {
    ++round_;
    underWay_ = false;
    again_ = false;
    if (call_) {
        call_->disconnect(this);
        call_->deleteLater();
        call_ = nullptr;
    }
    retry_.stop();
    retryMs_ = firstRetryMs;
}

} // namespace quillmere
