/*
 * Keeps the displays awake by holding an org.freedesktop.ScreenSaver inhibition on the given bus,
 * or otherwise on the session bus. `set` records the wanted state, queues its callback in
 * `waiting_` and starts an asynchronous Inhibit call, at most one at a time. `inhibited` keeps the
 * cookie, or lets it go when no longer wanted, and `answer` then tells every queued callback. The
 * call's watcher is a child of `context_`, so destroying the control drops pending replies. On the
 * shared session, a cookie held when the bus reconnects is asked for again.
 */
#include "NotchCore/System/CaffeineControl.h"

#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/SessionBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace quillmere {

namespace {

const QString saverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString saverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString saverInterface = QStringLiteral("org.freedesktop.ScreenSaver");

} // namespace

CaffeineControl::CaffeineControl() = default;

CaffeineControl::CaffeineControl(SessionBus& session) : session_(&session) {}

CaffeineControl::CaffeineControl(QDBusConnection bus, int timeoutMs)
    : bus_(std::move(bus)), timeoutMs_(timeoutMs) {}

CaffeineControl::~CaffeineControl() {
    if (asking_ != nullptr) {
        // The inhibition may still be granted: whoever answers last lets it go.
        asking_->setParent(nullptr);
        // Cuts the reply's route into `inhibited`, which uses `this` and would run on a destroyed
        // control.
        QObject::disconnect(asking_, nullptr, context_.get(), nullptr);
        QDBusPendingCallWatcher* watcher = asking_;
        QObject::connect(
            watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, bus = connection()] {
                const QDBusMessage reply = watcher->reply();
                if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                    QDBusMessage release = QDBusMessage::createMethodCall(
                        saverService, saverPath, saverInterface, QStringLiteral("UnInhibit"));
                    release.setArguments({reply.arguments().constFirst()});
                    QDBusConnection(bus).send(release);
                }
                watcher->deleteLater();
            });
    }
    // The cookie is released without waiting, as the object is going away.
    if (cookie_) {
        release(*cookie_);
    }
}

QDBusMessage CaffeineControl::message(const QString& method,
                                      const QList<QVariant>& arguments) const {
    QDBusMessage message =
        QDBusMessage::createMethodCall(saverService, saverPath, saverInterface, method);
    message.setArguments(arguments);
    return message;
}

SessionBus& CaffeineControl::session() const {
    // The shared session is reached only when this is first called, not at construction.
    return session_ ? *session_ : SessionBus::shared();
}

QDBusConnection CaffeineControl::connection() const {
    // An explicit bus wins; otherwise the session's current connection is fetched each time, so a
    // reconnected bus is used.
    return bus_ ? *bus_ : session().connection();
}

// Sent without waiting for the answer: the inhibition is no longer ours either way.
void CaffeineControl::release(std::uint32_t cookie) const {
    connection().send(message(QStringLiteral("UnInhibit"), {QVariant::fromValue(cookie)}));
}

void CaffeineControl::inhibit() {
    const QDBusPendingCall call = connection().asyncCall(
        message(QStringLiteral("Inhibit"),
                {QStringLiteral("Quillmere"), QStringLiteral("Quillmere: не давать уснуть")}),
        timeoutMs_);
    auto* watcher = new QDBusPendingCallWatcher(call, context_.get());
    // `isAsking` is true until the reply arrives; `set` and the reconnect handler check it so a
    // second Inhibit is never sent.
    asking_ = watcher;
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context_.get(), [this, watcher] {
        watcher->deleteLater();
        if (asking_ == watcher) {
            // Cleared before `inhibited` runs, so callbacks it calls see no call outstanding and
            // may call `set` again.
            asking_ = nullptr;
            inhibited(watcher->reply());
        }
    });
}

void CaffeineControl::inhibited(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCCritical(Log::system()).noquote() << "Запрет сна экрана не получен:" << reply.errorName();
        // A held cookie means this failed call was a renewal; the old inhibition no longer counts
        // as held.
        if (cookie_) {
            // Renewal on a bus that came back: the old inhibition went with the old bus.
            cookie_.reset();
        }
        answer(false);
        return;
    }
    const auto cookie = reply.arguments().constFirst().toUInt();
    // `set(false)` came while the call was out: its waiters were already told false, so the
    // granted cookie is just given back.
    if (!wanted_) {
        release(cookie);
        return;
    }
    // With a cookie already held this was a renewal after a reconnect, so "on" is logged only the
    // first time.
    const bool renewed = cookie_.has_value();
    cookie_ = cookie;
    if (!renewed) {
        qCInfo(Log::system()).noquote() << "Кофеин: включён";
    }
    answer(true);
}

void CaffeineControl::answer(bool holds) {
    std::vector<std::function<void(bool)>> waiting;
    // Swapped out first, so a callback that calls `set` queues into a fresh list instead of the
    // one being walked.
    waiting.swap(waiting_);
    for (const auto& done : waiting) {
        if (done) {
            done(holds);
        }
    }
}

void CaffeineControl::set(bool on, std::function<void(bool)> done) {
    wanted_ = on;
    if (!on) {
        // Ends any wait on an outstanding Inhibit with false; the Inhibit itself keeps running and
        // its cookie is released by `inhibited`, since `wanted_` is now false.
        answer(false);
        if (cookie_) {
            release(*cookie_);
            cookie_.reset();
            qCInfo(Log::system()).noquote() << "Кофеин: выключен";
        }
        if (done) {
            done(true);
        }
        return;
    }
    // With an Inhibit still out (a renewal), the caller waits for it instead.
    if (isOn() && !isAsking()) {
        if (done) {
            done(true);
        }
        return;
    }
    waiting_.push_back(std::move(done));
    // Joins the outstanding call; its answer reaches every queued callback.
    if (isAsking()) {
        return;
    }
    // Connected once, and only on the session: `following_` prevents a second handler. The handler
    // renews only when a cookie is held and no call is out.
    if (!bus_ && !following_) {
        following_ = true;
        QObject::connect(&session(), &SessionBus::connected, context_.get(), [this] {
            if (cookie_ && !isAsking()) {
                inhibit();
            }
        });
    }
    inhibit();
}

} // namespace quillmere
