#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>

namespace quillmere {

class SessionBus;

// Keeps the displays awake by holding one idle inhibition of the desktop session while keep-awake
// is on. The desktop drops the inhibition by itself when the process ends.
class CaffeineControl {
public:
    // Inhibits on the program's session bus (SessionBus::shared, reached at the first switch)
    // unless given another. That bus's inhibitions go with it: one held when it comes back after
    // it went away is asked for again.
    CaffeineControl() = default;
    // The same on `session`'s connections.
    explicit CaffeineControl(SessionBus& session) : session_(&session) {}
    explicit CaffeineControl(QDBusConnection bus);
    ~CaffeineControl();
    CaffeineControl(const CaffeineControl&) = delete;
    CaffeineControl& operator=(const CaffeineControl&) = delete;

    bool isOn() const { return cookie_.has_value(); }
    // Whether the requested state holds afterwards.
    bool set(bool on);

private:
    SessionBus& session() const;
    QDBusMessage call(const QString& method, const QList<QVariant>& arguments) const;
    bool inhibit();

    SessionBus* session_ = nullptr;
    std::optional<QDBusConnection> bus_;
    // Follows the session bus's new connections while an inhibition may need renewing.
    std::unique_ptr<QObject> follower_;
    // The session's token for the inhibition we hold.
    std::optional<std::uint32_t> cookie_;
};

} // namespace quillmere
