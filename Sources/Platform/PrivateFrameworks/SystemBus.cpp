#include "Platform/PrivateFrameworks/SystemBus.h"

#include <cstdlib>

namespace quillmere::platform {

namespace {

// The address is read at every call: libdbus's own system bus lookup keeps the first one it saw
// for the life of the process.
const char* systemBusAddress() {
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    return address != nullptr && *address != '\0' ? address
                                                  : "unix:path=/var/run/dbus/system_bus_socket";
}

} // namespace

DBusMessage* callSystemBus(DBusMessage* call) {
    if (call == nullptr) {
        return nullptr;
    }
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = dbus_connection_open_private(systemBusAddress(), &error);
    if (connection == nullptr) {
        dbus_error_free(&error);
        dbus_message_unref(call);
        return nullptr;
    }
    if (!dbus_bus_register(connection, &error)) {
        dbus_error_free(&error);
        dbus_message_unref(call);
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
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
