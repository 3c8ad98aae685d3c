#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

#include <cstdint>
#include <optional>

namespace quillmere {

// Keeps the displays awake by holding one idle inhibition of the desktop session while keep-awake
// is on. The desktop drops the inhibition by itself when the process ends.
class CaffeineControl {
public:
    // Inhibits on the session bus (reached at the first switch) unless given another.
    CaffeineControl() = default;
    explicit CaffeineControl(QDBusConnection bus);
    ~CaffeineControl();
    CaffeineControl(const CaffeineControl&) = delete;
    CaffeineControl& operator=(const CaffeineControl&) = delete;

    bool isOn() const { return cookie_.has_value(); }
    // Whether the requested state holds afterwards.
    bool set(bool on);

private:
    QDBusMessage call(const QString& method, const QList<QVariant>& arguments) const;

    std::optional<QDBusConnection> bus_;
    // The session's token for the inhibition we hold.
    std::optional<std::uint32_t> cookie_;
};

} // namespace quillmere
