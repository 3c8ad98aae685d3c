#include "MonitorReading.h"

#include <dbus/dbus.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <poll.h>

namespace quillmere::recorder {

bool MonitorReading::readNow() {
    const bool reading = dbus_connection_read_write(monitor_, 0);
    while (dbus_connection_dispatch(monitor_) == DBUS_DISPATCH_DATA_REMAINS) {
    }
    return reading && dbus_connection_get_is_connected(monitor_);
}

bool MonitorReading::readable() const {
    int socket = -1;
    if (!dbus_connection_get_socket(monitor_, &socket)) {
        return false;
    }
    pollfd watched{socket, POLLIN, 0};
    int ready = 0;
    while ((ready = ::poll(&watched, 1, 0)) < 0 && errno == EINTR) {
    }
    return ready > 0;
}

bool MonitorReading::askBus(int ms) const {
    if (!questions_ || !dbus_connection_get_is_connected(questions_)) {
        return false;
    }
    DBusMessage* call = dbus_message_new_method_call(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId");
    if (!call) {
        return false;
    }
    DBusMessage* answer = dbus_connection_send_with_reply_and_block(questions_, call, ms, nullptr);
    dbus_message_unref(call);
    if (!answer) {
        return false;
    }
    dbus_message_unref(answer);
    return true;
}

bool MonitorReading::drain(int mostMs, const std::function<void()>& taken) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(mostMs);
    const auto msLeft = [&] {
        return int(std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                   .count()));
    };
    for (;;) {
        // Parsed already, not yet handed over.
        while (dbus_connection_dispatch(monitor_) == DBUS_DISPATCH_DATA_REMAINS) {
        }
        taken();
        while (readable()) {
            const bool connected = readNow();
            taken();
            if (!connected) {
                return true; // the bus is gone: what it wrote before it went is taken
            }
            if (msLeft() == 0) {
                return false;
            }
        }
        // The socket is empty, but the bus may hold more for the monitor that the socket had no
        // room for: once the bus answered a question it has written what it could, and a socket
        // still empty then means it holds nothing more. Without a connection to ask on (or where
        // the bus does not answer) a short pause stands for the answer.
        if (!askBus(std::max(1, msLeft())) && msLeft() > 0) {
            int socket = -1;
            if (dbus_connection_get_socket(monitor_, &socket)) {
                pollfd watched{socket, POLLIN, 0};
                (void)::poll(&watched, 1, std::min(100, msLeft()));
            }
        }
        if (!readable()) {
            return true;
        }
        if (msLeft() == 0) {
            return false;
        }
    }
}

} // namespace quillmere::recorder
