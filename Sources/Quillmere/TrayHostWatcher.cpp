/*
 * Tracks whether a tray exists by two routes: an X selection watcher for the system-tray
 * selection, and asynchronous property reads from the status-notifier watcher on the session bus.
 * Questions go out at construction, when the watcher's bus name changes owner and when a host
 * registers. Only the newest pending call counts, and timeouts are retried with a doubling delay.
 * appeared fires when either route turns present, and also on the first bus answer of any kind.
 */
#include "Quillmere/TrayHostWatcher.h"

#include "NotchCore/System/SystemBusCalls.h"
#include "NotchUI/X11/X11SelectionOwnerWatcher.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

#include <algorithm>

namespace quillmere {

namespace {

const QString notifierWatcherName = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString notifierWatcherPath = QStringLiteral("/StatusNotifierWatcher");

} // namespace

TrayHostWatcher::TrayHostWatcher(QDBusConnection bus, QObject* parent, int timeoutMs)
    : QObject(parent), bus_(std::move(bus)), timeoutMs_(timeoutMs),
      xSelection_(new X11SelectionOwnerWatcher("_NET_SYSTEM_TRAY_S", this)),
      xTray_(xSelection_->hasOwner()) {
    // The timer is single-shot because onAnswer re-arms it with the next backoff delay after each
    // timeout; it does not fire on a fixed period.
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &TrayHostWatcher::ask);
    if (bus_.isConnected()) {
        names_ = new QDBusServiceWatcher(notifierWatcherName, bus_,
                                         QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(names_, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString&, const QString& owner) {
                    // An empty new owner means the name left the bus. Clearing asking_ makes
                    // onAnswer drop the pending call's late answer.
                    if (owner.isEmpty()) {
                        // No watcher, no host; nothing to ask until one comes.
                        notifierHost_ = false;
                        retry_.stop();
                        if (asking_) {
                            asking_->deleteLater();
                            asking_ = nullptr;
                        }
                        return;
                    }
                    ask();
                });
        // A watcher may take its name before a host registers with it.
        bus_.connect(QString(), notifierWatcherPath, notifierWatcherName,
                     QStringLiteral("StatusNotifierHostRegistered"), this,
                     SLOT(onHostRegistered()));
        ask();
    } else {
        // Without a session bus there is no answer to wait for, so isAsking is false at once and
        // only the X selection can report a tray.
        answered_ = true;
    }
    connect(xSelection_, &X11SelectionOwnerWatcher::changed, this,
            &TrayHostWatcher::onXTrayChanged);
}

TrayHostWatcher::~TrayHostWatcher() = default;

void TrayHostWatcher::onHostRegistered() {
    ask();
}

bool TrayHostWatcher::isPresent() const {
    return xTray_ || notifierHost_;
}

void TrayHostWatcher::ask() {
    retry_.stop();
    if (asking_) {
        // The newer question stands for both.
        asking_->deleteLater();
    }
    QDBusMessage get = SystemBusCalls::message(
        notifierWatcherName, notifierWatcherPath, QStringLiteral("Get"),
        {notifierWatcherName, QStringLiteral("IsStatusNotifierHostRegistered")});
    // The previous watcher is replaced here, so if its finished signal still arrives, onAnswer
    // finds it is not asking_ and ignores it.
    asking_ = new QDBusPendingCallWatcher(bus_.asyncCall(get, timeoutMs_), this);
    connect(asking_, &QDBusPendingCallWatcher::finished, this, &TrayHostWatcher::onAnswer);
}

void TrayHostWatcher::onAnswer(QDBusPendingCallWatcher* call) {
    // Every answer's watcher is released, stale or not; each one is parented to this object and
    // would otherwise stay until it goes.
    call->deleteLater();
    if (call != asking_) {
        return;
    }
    asking_ = nullptr;
    const QDBusMessage reply = call->reply();
    if (SystemBusCalls::timedOut(reply)) {
        // The first timeout retries after 1 s, then 2, 4, 8, 16 and 32 s, then 60 s each time
        // after, since 64 s is capped to 60. Any reply that is not a timeout resets the delay to 1
        // s.
        retry_.start(retryMs_);
        retryMs_ = std::min(retryMs_ * 2, lastRetryMs);
    } else {
        retryMs_ = firstRetryMs;
    }
    // A timed-out reply still counts as the first answer: the host is taken as absent, appeared
    // fires once, and the retry is already armed.
    const bool first = !answered_;
    const bool before = notifierHost_;
    answered_ = true;
    // A watcher that is not there or does not answer has no host to show an icon.
    notifierHost_ = SystemBusCalls::propertyOf(reply).value_or(QVariant(false)).toBool();
    // appeared fires on the first answer whatever it says, then only when the host goes from
    // absent to present. A host going away emits nothing.
    if (first || (notifierHost_ && !before)) {
        emit appeared();
    }
}

void TrayHostWatcher::onXTrayChanged(bool owned) {
    // Only a selection that was free and got an owner is a tray turning up.
    const bool before = xTray_;
    xTray_ = owned;
    if (xTray_ && !before) {
        emit appeared();
    }
}

} // namespace quillmere
