/*
 * Turns the X SYNC extension's IDLETIME counter into idle and active notifications over an X
 * connection owned by this object. `open` connects, initializes the extension and finds the
 * counter, and the constructor then reserves two alarm ids and watches the connection's socket.
 * `watch` arms the idle alarm at the delay. When it fires, `read` arms the active alarm just below
 * the counter's value, and on input it arms the idle alarm again, so the two alarms take turns.
 * Changes are gathered while the event queue drains and handed to the handler only afterwards,
 * because a handler may destroy the object.
 */
#include "NotchCore/Standby/XSyncIdleAlarm.h"

#include "NotchCore/Support/Log.h"

#include <QPointer>
#include <QSocketNotifier>

#include <xcb/sync.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace quillmere {

namespace {

// Replies from xcb are allocated with malloc and must be released with free; this ties that
// release to scope.
template <typename Reply> using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

// SYNC 64-bit values travel as a signed high word and an unsigned low word; for example, hi 1 and
// lo 5 join to 4294967301.
std::int64_t fromSync(const xcb_sync_int64_t& value) {
    return (static_cast<std::int64_t>(value.hi) << 32) | value.lo;
}

// The inverse of fromSync: -1 splits into hi -1 and lo 0xffffffff.
xcb_sync_int64_t toSync(std::int64_t value) {
    return {static_cast<int32_t>(value >> 32), static_cast<uint32_t>(value & 0xffffffffu)};
}

// The IDLETIME system counter, or 0. The entries are walked by hand: libxcb's iterator takes
// the entry's fixed part as 16 bytes (its struct's size) where the wire has 14.
std::uint32_t idleCounter(xcb_connection_t* connection) {
    // Fetches every system counter in one round trip; an error gives no reply and so 0.
    const Owned<xcb_sync_list_system_counters_reply_t> list(
        xcb_sync_list_system_counters_reply(connection, xcb_sync_list_system_counters(connection),
                                            nullptr),
        &std::free);
    if (!list) {
        return 0;
    }
    const auto* at = reinterpret_cast<const std::uint8_t*>(
        xcb_sync_list_system_counters_counters_iterator(list.get()).data);
    // The variable part ends `length` 4-byte words past the reply struct, and every read below is
    // checked against `end`.
    const std::uint8_t* const end = reinterpret_cast<const std::uint8_t*>(list.get() + 1) +
                                    static_cast<std::size_t>(list->length) * 4;
    // On the wire: the counter (4 bytes), its resolution (8), the name's length (2), the name.
    constexpr std::size_t fixed = 14;
    // Stops after the announced count or as soon as another entry's fixed part would not fit.
    for (std::uint32_t i = 0; i < list->counters_len && at + fixed <= end; ++i) {
        std::uint32_t counter = 0;
        std::uint16_t length = 0;
        std::memcpy(&counter, at, sizeof counter);
        // The name length follows the 4-byte counter and 8-byte resolution, at offset 12; memcpy
        // reads it whatever the alignment.
        std::memcpy(&length, at + 12, sizeof length);
        if (at + fixed + length > end) {
            break;
        }
        if (length == 8 && std::memcmp(at + fixed, "IDLETIME", 8) == 0) {
            return counter;
        }
        // Entries are padded to a multiple of 4: a 14-byte fixed part plus an 8-byte name is 22,
        // rounded up to 24.
        at += (fixed + length + 3) & ~std::size_t(3);
    }
    return 0;
}

} // namespace

std::unique_ptr<XSyncIdleAlarm> XSyncIdleAlarm::open() {
    // Opens a separate connection to the display named by DISPLAY. xcb_connect returns a
    // connection object even when connecting fails, so every failure path disconnects it.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const auto fail = [connection] {
        xcb_disconnect(connection);
        return nullptr;
    };
    if (xcb_connection_has_error(connection)) {
        return fail();
    }
    // The first event number is kept, because alarm notifications are numbered from it.
    const xcb_query_extension_reply_t* sync = xcb_get_extension_data(connection, &xcb_sync_id);
    if (!sync || !sync->present) {
        return fail();
    }
    const Owned<xcb_sync_initialize_reply_t> version(
        xcb_sync_initialize_reply(connection, xcb_sync_initialize(connection, 3, 1), nullptr),
        &std::free);
    if (!version) {
        return fail();
    }
    const std::uint32_t counter = idleCounter(connection);
    // 0 is None in X, so it means IDLETIME was not found.
    if (counter == 0) {
        return fail();
    }
    return std::unique_ptr<XSyncIdleAlarm>(
        new XSyncIdleAlarm(connection, counter, sync->first_event));
}

XSyncIdleAlarm::XSyncIdleAlarm(xcb_connection_t* connection, std::uint32_t counter,
                               std::uint8_t firstEvent)
    : connection_(connection), counter_(counter), firstEvent_(firstEvent) {
    // Ids are reserved on the client only; each alarm is created on the server the first time it
    // is armed.
    idleAlarm_ = xcb_generate_id(connection_);
    activeAlarm_ = xcb_generate_id(connection_);
    // Fires whenever the X socket has data to read, and `read` then drains the queued events.
    notifier_ =
        new QSocketNotifier(xcb_get_file_descriptor(connection_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &XSyncIdleAlarm::read);
}

XSyncIdleAlarm::~XSyncIdleAlarm() {
    // Deleted before the disconnect so that the notifier never watches a closed descriptor.
    delete notifier_;
    // The server drops the alarms with the connection.
    xcb_disconnect(connection_);
}

void XSyncIdleAlarm::watch(double seconds, std::function<void(Change)> handler) {
    handler_ = std::move(handler);
    // Rounded to whole milliseconds with a floor of 1: 0.5 s becomes 500, and 0 or a negative
    // delay becomes 1.
    delayMs_ = std::max<std::int64_t>(1, std::llround(std::max(0.0, seconds) * 1000));
    idle_ = false;
    // Each watch starts from the active state: a pending active alarm is dropped and the idle
    // alarm is set.
    disarm(activeAlarm_);
    arm(idleAlarm_, delayMs_, true);
    // xcb only buffers requests until they are flushed.
    xcb_flush(connection_);
}

void XSyncIdleAlarm::stop() {
    handler_ = nullptr;
    notifier_->setEnabled(false);
    disarm(idleAlarm_);
    disarm(activeAlarm_);
    xcb_flush(connection_);
}

void XSyncIdleAlarm::arm(std::uint32_t alarm, std::int64_t value, bool rising) {
    xcb_sync_create_alarm_value_list_t values{};
    values.counter = counter_;
    values.valueType = XCB_SYNC_VALUETYPE_ABSOLUTE;
    values.value = toSync(value);
    // A positive comparison fires when the counter rises to the value, meaning idle long enough; a
    // negative one fires when it falls to or below it, meaning input reset the counter.
    values.testType =
        rising ? XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON : XCB_SYNC_TESTTYPE_NEGATIVE_COMPARISON;
    // No step: the alarm goes off once and waits to be armed again.
    values.delta = toSync(0);
    // Asks for an AlarmNotify event when the alarm fires.
    values.events = 1;
    const std::uint32_t mask = XCB_SYNC_CA_COUNTER | XCB_SYNC_CA_VALUE_TYPE | XCB_SYNC_CA_VALUE |
                               XCB_SYNC_CA_TEST_TYPE | XCB_SYNC_CA_DELTA | XCB_SYNC_CA_EVENTS;
    // Each alarm's flag records whether the server holds it, so an existing alarm is changed and a
    // missing one is created.
    bool& made = alarm == idleAlarm_ ? idleAlarmMade_ : activeAlarmMade_;
    if (made) {
        xcb_sync_change_alarm_aux(
            connection_, alarm, mask,
            reinterpret_cast<const xcb_sync_change_alarm_value_list_t*>(&values));
    } else {
        xcb_sync_create_alarm_aux(connection_, alarm, mask, &values);
        made = true;
    }
}

void XSyncIdleAlarm::disarm(std::uint32_t alarm) {
    bool& made = alarm == idleAlarm_ ? idleAlarmMade_ : activeAlarmMade_;
    if (made) {
        // Destroyed rather than deactivated, so the next arm creates it anew.
        xcb_sync_destroy_alarm(connection_, alarm);
        made = false;
    }
}

void XSyncIdleAlarm::read() {
    std::vector<Change> changes;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        const Owned<xcb_generic_event_t> owned(event, &std::free);
        // Masking the top bit lets events sent by other clients match too.
        if ((event->response_type & 0x7f) != firstEvent_ + XCB_SYNC_ALARM_NOTIFY) {
            continue;
        }
        const auto* notify = reinterpret_cast<const xcb_sync_alarm_notify_event_t*>(event);
        // The `idle_` checks drop a notification that does not fit the current state, such as a
        // late one from before a re-arm.
        if (notify->alarm == idleAlarm_ && !idle_) {
            idle_ = true;
            // Any input from here on brings the counter below where it stands now.
            arm(activeAlarm_, std::max<std::int64_t>(0, fromSync(notify->counter_value) - 1),
                false);
            changes.push_back(Change::idle);
        } else if (notify->alarm == activeAlarm_ && idle_) {
            idle_ = false;
            // Armed again at the absolute delay, because the input restarted the counter from
            // zero.
            arm(idleAlarm_, delayMs_, true);
            changes.push_back(Change::active);
        }
    }
    xcb_flush(connection_);
    // Checked after the drain: a broken connection adds `lost` once and stops the notifier, so no
    // further events are read.
    if (xcb_connection_has_error(connection_)) {
        notifier_->setEnabled(false);
        qCWarning(Log::window()) << "Связь с X-сервером для сигналов простоя потеряна";
        changes.push_back(Change::lost);
    }
    // A handler may end this object.
    const QPointer<XSyncIdleAlarm> self(this);
    for (const Change change : changes) {
        if (!self) {
            return;
        }
        if (handler_) {
            // Called through a copy, so a handler that replaces or clears `handler_` through watch
            // or stop does not destroy the function while it runs.
            const auto handler = handler_;
            handler(change);
        }
    }
}

} // namespace quillmere
