#include "BusMonitor.h"

#include "NotchCore/Notifications/NotificationText.h"

#include <dbus/dbus.h>

#include <gtest/gtest.h>

#include <memory>

using namespace quillmere;
using quillmere::recorder::BusMonitor;

namespace {

struct Unref {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, Unref>;

// A Notify call as `sender` sends it with `serial`, as the monitor sees it.
Message notifyCall(const char* sender, dbus_uint32_t serial, const QByteArray& body) {
    Message call(dbus_message_new_method_call("org.freedesktop.Notifications",
                                              "/org/freedesktop/Notifications",
                                              "org.freedesktop.Notifications", "Notify"));
    const char* app = "Tool";
    const char* icon = "";
    const char* title = "Заголовок";
    const char* text = body.constData();
    const dbus_uint32_t replaces = 0;
    const dbus_int32_t timeout = 5000;
    DBusMessageIter args;
    dbus_message_iter_init_append(call.get(), &args);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &app);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &replaces);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &icon);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &title);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &text);
    DBusMessageIter actions;
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "s", &actions);
    dbus_message_iter_close_container(&args, &actions);
    DBusMessageIter hints;
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &hints);
    dbus_message_iter_close_container(&args, &hints);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &timeout);
    dbus_message_set_sender(call.get(), sender);
    dbus_message_set_serial(call.get(), serial);
    return call;
}

// The server's answer to `call`: the notification's id.
Message reply(DBusMessage* call, dbus_uint32_t id) {
    Message answer(dbus_message_new_method_return(call));
    dbus_message_append_args(answer.get(), DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);
    dbus_message_set_sender(answer.get(), ":1.1");
    return answer;
}

} // namespace

// A call the server never answers is given up on and counted when its time is up, with no other
// message coming; the recorder's loop is told how long until then, and nothing while no call
// waits (it does not wake for nothing).
TEST(BusMonitor, ACallNeverAnsweredIsCountedWhenItsTimeIsUp) {
    BusMonitor monitor(nullptr, nullptr);
    constexpr qint64 start = 1'000'000;
    EXPECT_EQ(monitor.msUntilExpiry(start), -1) << "nothing waits";

    const Message unanswered = notifyCall(":1.7", 3, "x");
    monitor.take(unanswered.get(), 700'000'000, start);
    EXPECT_EQ(monitor.msUntilExpiry(start), BusMonitor::pendingLifetimeMs);
    EXPECT_EQ(monitor.msUntilExpiry(start + 20'000), BusMonitor::pendingLifetimeMs - 20'000);
    monitor.expire(start + BusMonitor::pendingLifetimeMs - 1);
    EXPECT_EQ(monitor.missed(), 0u);
    EXPECT_EQ(monitor.msUntilExpiry(start + BusMonitor::pendingLifetimeMs - 1), 1);
    monitor.expire(start + BusMonitor::pendingLifetimeMs);
    EXPECT_EQ(monitor.missed(), 1u);
    EXPECT_EQ(monitor.msUntilExpiry(start + BusMonitor::pendingLifetimeMs), -1);

    // An answered call leaves nothing to wake for.
    const Message answered = notifyCall(":1.7", 4, "x");
    monitor.take(answered.get(), 700'000'100, start + 40'000);
    EXPECT_GE(monitor.msUntilExpiry(start + 40'000), 0);
    const Message answer = reply(answered.get(), 9);
    monitor.take(answer.get(), 700'000'101, start + 40'001);
    EXPECT_EQ(monitor.finished.size(), 1);
    EXPECT_EQ(monitor.msUntilExpiry(start + 40'001), -1);
    EXPECT_EQ(monitor.missed(), 1u);
}

// A sender that repeats the serial of a call still waiting, again and again: each earlier call
// is given up on and counted, and the texts it held leave the bound, so a later call is still
// taken and recorded once answered.
TEST(BusMonitor, ACallRepeatingAWaitingSerialFreesWhatTheEarlierOneHeld) {
    BusMonitor monitor(nullptr, nullptr);
    const QByteArray longest(NotificationText::maxBody, 'b');
    // More of the longest calls than the bound holds at once.
    const int repeats = int(BusMonitor::maxPendingBytes / (2 * NotificationText::maxBody)) + 10;
    qint64 nowMs = 1'000;
    for (int i = 0; i < repeats; ++i) {
        const Message call = notifyCall(":1.7", 5, longest);
        monitor.take(call.get(), 700'000'000, ++nowMs);
    }
    EXPECT_EQ(monitor.missed(), quint64(repeats - 1));

    const Message later = notifyCall(":1.7", 6, longest);
    monitor.take(later.get(), 700'000'001, ++nowMs);
    const Message answer = reply(later.get(), 12);
    monitor.take(answer.get(), 700'000'002, ++nowMs);
    ASSERT_EQ(monitor.finished.size(), 1) << "taken, not refused for want of room";
    EXPECT_EQ(monitor.finished.first().body, QString::fromLatin1(longest));
    EXPECT_EQ(monitor.missed(), quint64(repeats - 1));
}
