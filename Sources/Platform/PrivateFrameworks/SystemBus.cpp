#include "Platform/PrivateFrameworks/SystemBus.h"

namespace quillmere::platform {

DBusMessage* callSystemBus(DBusMessage* call) {
    if (call == nullptr) {
        return nullptr;
    }
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
    if (connection == nullptr) {
        dbus_error_free(&error);
        dbus_message_unref(call);
        return nullptr;
    }
    // A bus that goes away must not end the host program.
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    DBusMessage* reply =
        dbus_connection_send_with_reply_and_block(connection, call, systemBusTimeoutMs, &error);
    dbus_error_free(&error);
    dbus_message_unref(call);
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
    return reply;
}

} // namespace quillmere::platform
