/*
 * Reads and sets the accessibility layer's enabled flag through D-Bus properties without blocking.
 * `refresh` sends an asynchronous Get, and `request` sends a Set and then refreshes. Each answer
 * goes through `settle`, which keeps only the newest question's answer and emits the signals. The
 * shared instance follows the session bus: it takes the new connection and asks again whenever the
 * bus reconnects.
 */
#include "NotchCore/Voice/AccessibilityAccess.h"

#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/SessionBus.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>

namespace quillmere {

AccessibilityAccess::AccessibilityAccess(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

AccessibilityAccess& AccessibilityAccess::shared() {
    // Created on first use without a parent; the lambda runs once, so every caller gets the same
    // instance.
    static AccessibilityAccess* access = [] {
        SessionBus& session = SessionBus::shared();
        auto* made = new AccessibilityAccess(session.connection());
        // A session bus that came back is a new connection, and the layer may have changed.
        connect(&session, &SessionBus::connected, made, [made, &session] {
            made->bus_ = session.connection();
            made->refresh();
        });
        return made;
    }();
    return *access;
}

void AccessibilityAccess::refresh() {
    // Numbering each question lets settle drop answers to questions that a later refresh has
    // superseded.
    const int question = ++question_;
    if (!bus_.isConnected()) {
        // Without a connection the answer is false at once, under the new number, so isKnown still
        // becomes true.
        settle(question, false);
        return;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message.setArguments({interface, property});
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, question](QDBusPendingCallWatcher* call) {
                // The watcher is parented to this object and is removed once its answer has been
                // handled.
                call->deleteLater();
                const QDBusPendingReply<QDBusVariant> reply = *call;
                const QVariant value = reply.isValid() ? reply.value().variant() : QVariant();
                // Only a boolean true counts; an error reply, a timeout after timeoutMs or a value
                // of any other type reads as false.
                settle(question, value.typeId() == QMetaType::Bool && value.toBool());
            });
}

void AccessibilityAccess::request() {
    if (!bus_.isConnected()) {
        // There is no bus to write to, so this only asks, and that settles false.
        refresh();
        return;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    message.setArguments({interface, property, QVariant::fromValue(QDBusVariant(true))});
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                if (call->isError()) {
                    qCWarning(Log::voice()).noquote()
                        << QStringLiteral("Универсальный доступ не включился: %1")
                               .arg(call->error().message());
                }
                // It asks again whether or not the Set failed, so the flag reflects what the bus
                // reports rather than what was requested.
                refresh();
            });
}

void AccessibilityAccess::settle(int question, bool trusted) {
    // An older question answering late says nothing about now.
    if (question != question_) {
        return;
    }
    known_ = true;
    const bool changed = trusted != trusted_;
    trusted_ = trusted;
    if (changed) {
        emit isTrustedChanged();
    }
    emit answered();
}

} // namespace quillmere
