#include "NotchCore/System/CaffeineControl.h"

#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/SessionBus.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace quillmere {

namespace {

const QString service = QStringLiteral("org.freedesktop.ScreenSaver");
const QString path = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString interface = QStringLiteral("org.freedesktop.ScreenSaver");
// Long enough for a busy session, short enough not to freeze the panel.
constexpr int callTimeout = 2000;

} // namespace

CaffeineControl::CaffeineControl(QDBusConnection bus) : bus_(std::move(bus)) {}

QDBusMessage CaffeineControl::call(const QString& method, const QList<QVariant>& arguments) const {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return (bus_ ? *bus_ : session().connection()).call(message, QDBus::Block, callTimeout);
}

SessionBus& CaffeineControl::session() const {
    return session_ ? *session_ : SessionBus::shared();
}

CaffeineControl::~CaffeineControl() {
    if (cookie_) {
        call(QStringLiteral("UnInhibit"), {QVariant::fromValue(*cookie_)});
    }
}

bool CaffeineControl::inhibit() {
    const QDBusMessage reply =
        call(QStringLiteral("Inhibit"),
             {QStringLiteral("Quillmere"), QStringLiteral("Quillmere: не давать уснуть")});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCCritical(Log::system()).noquote() << "Запрет сна экрана не получен:" << reply.errorName();
        return false;
    }
    cookie_ = reply.arguments().constFirst().toUInt();
    return true;
}

bool CaffeineControl::set(bool on) {
    if (on == isOn()) {
        return true;
    }
    if (on) {
        if (!inhibit()) {
            return false;
        }
        if (!bus_ && !follower_) {
            follower_ = std::make_unique<QObject>();
            QObject::connect(&session(), &SessionBus::connected, follower_.get(), [this] {
                if (cookie_ && !inhibit()) {
                    cookie_.reset();
                }
            });
        }
    } else {
        call(QStringLiteral("UnInhibit"), {QVariant::fromValue(*cookie_)});
        cookie_.reset();
    }
    qCInfo(Log::system()).noquote() << "Кофеин:" << (on ? "включён" : "выключен");
    return true;
}

} // namespace quillmere
