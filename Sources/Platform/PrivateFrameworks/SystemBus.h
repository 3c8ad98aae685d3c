#pragma once

// One method call on the system bus, for the back-end libraries of the system controls. Each
// call opens its own private connection and closes it afterwards: the callers are rare (a click,
// a slider step, a Bluetooth read on its own queue), and a fresh connection always reaches the
// bus named by DBUS_SYSTEM_BUS_ADDRESS now, never one that went away.
#include <dbus/dbus.h>

namespace quillmere::platform {

// No call waits longer for its answer.
constexpr int systemBusTimeoutMs = 5000;

// Sends `call` (consumed) and returns the method's reply, or null on an error reply, a timeout
// or no bus. The caller unrefs the reply.
DBusMessage* callSystemBus(DBusMessage* call);

} // namespace quillmere::platform
