#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

class QSocketNotifier;
struct xcb_connection_t;

namespace quillmere {

// The user's idle time as events rather than questions: the X SYNC extension's IDLETIME counter
// with two alarms, one raised when the idle time reaches a chosen delay and one raised by the
// input that ends that idleness (the counter falling back). Over an X connection of its own,
// followed on the main thread; it wakes only when an alarm goes off. Main thread only.
class XSyncIdleAlarm final : public QObject {
    Q_OBJECT

public:
    enum class Change { idle, active, lost };

    // On the X display the environment names; none without one, without the SYNC extension or
    // without its IDLETIME counter.
    static std::unique_ptr<XSyncIdleAlarm> open();
    ~XSyncIdleAlarm() override;
    XSyncIdleAlarm(const XSyncIdleAlarm&) = delete;
    XSyncIdleAlarm& operator=(const XSyncIdleAlarm&) = delete;

    // Calls `handler` with `idle` once the user has been idle for `seconds` (at once when that is
    // already so), then with `active` on the next input, and so on; with `lost` when the
    // connection breaks, after which nothing more comes. A new call replaces the delay and the
    // handler.
    void watch(double seconds, std::function<void(Change)> handler);
    // Calls the handler no more.
    void stop();
    // Whether the idle alarm went off and no input came since.
    bool isIdle() const { return idle_; }

private:
    XSyncIdleAlarm(xcb_connection_t* connection, std::uint32_t counter, std::uint8_t firstEvent);
    void read();
    // The alarm at `value` milliseconds of idleness, for a rise to it or a fall below it.
    void arm(std::uint32_t alarm, std::int64_t value, bool rising);
    void disarm(std::uint32_t alarm);

    xcb_connection_t* connection_;
    std::uint32_t counter_;
    std::uint8_t firstEvent_;
    std::uint32_t idleAlarm_ = 0;
    std::uint32_t activeAlarm_ = 0;
    bool idleAlarmMade_ = false;
    bool activeAlarmMade_ = false;
    std::int64_t delayMs_ = 0;
    bool idle_ = false;
    std::function<void(Change)> handler_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace quillmere
