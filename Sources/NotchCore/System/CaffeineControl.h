#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QDBusPendingCallWatcher;

namespace quillmere {

class SessionBus;

// Keeps the displays awake by holding one idle inhibition of the desktop session while keep-awake
// is on. The desktop drops the inhibition by itself when the process ends, so nothing here ever
// waits for the session: the inhibition is asked for without blocking and let go without waiting
// for an answer.
class CaffeineControl {
public:
    // The longest the session may take to grant an inhibition before the switch counts as refused.
    static constexpr int callTimeoutMs = 2000;

    // Inhibits on the program's session bus (SessionBus::shared, reached at the first switch)
    // unless given another. That bus's inhibitions go with it: one held when it comes back after
    // it went away is asked for again.
    CaffeineControl();
    // The same on `session`'s connections.
    explicit CaffeineControl(SessionBus& session);
    explicit CaffeineControl(QDBusConnection bus, int timeoutMs = callTimeoutMs);
    ~CaffeineControl();
    CaffeineControl(const CaffeineControl&) = delete;
    CaffeineControl& operator=(const CaffeineControl&) = delete;

    bool isOn() const { return cookie_.has_value(); }
    // Whether an inhibition was asked for and the session has not answered yet.
    bool isAsking() const { return asking_ != nullptr; }
    // Asks for `on`; `done` learns whether it holds once the session answered. Turning off, or
    // asking for the state that already holds, answers at once. A request for off while the
    // session still decides on an inhibition ends the wait with false and lets the inhibition go
    // when it comes.
    void set(bool on, std::function<void(bool)> done = {});

private:
    SessionBus& session() const;
    QDBusConnection connection() const;
    QDBusMessage message(const QString& method, const QList<QVariant>& arguments) const;
    void inhibit();
    void inhibited(const QDBusMessage& reply);
    void release(std::uint32_t cookie) const;
    void answer(bool holds);

    SessionBus* session_ = nullptr;
    std::optional<QDBusConnection> bus_;
    int timeoutMs_ = callTimeoutMs;
    // Parent of the outstanding call's watcher and receiver of the bus's signals: answers that
    // arrive after the control ended reach nothing of it.
    std::unique_ptr<QObject> context_ = std::make_unique<QObject>();
    bool following_ = false;
    // The outstanding Inhibit call, while one is.
    QDBusPendingCallWatcher* asking_ = nullptr;
    // Whether the inhibition asked for is still wanted when it comes.
    bool wanted_ = false;
    std::vector<std::function<void(bool)>> waiting_;
    // The session's token for the inhibition we hold.
    std::optional<std::uint32_t> cookie_;
};

} // namespace quillmere
