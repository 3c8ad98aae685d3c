/*
 * Exposes the Bluetooth controller power state through BlueZ on the system D-Bus. Each exported
 * call first finds the adapter with the smallest object path among the objects BlueZ reports. It
 * then reads or writes that adapter's Powered property through the standard Properties interface.
 * Nothing is cached, so every call makes its own bus round trips. If BlueZ cannot be reached, that
 * reads as no adapter.
 */
#include "Platform/IOBluetooth/IOBluetooth.h"

#include "Platform/PrivateFrameworks/SystemBus.h"

#include <cstring>
#include <optional>
#include <string>

using quillmere::platform::callSystemBus;

#define IOBLUETOOTH_EXPORT __attribute__((visibility("default")))

namespace {

constexpr const char* bluez = "org.bluez";
constexpr const char* adapterInterface = "org.bluez.Adapter1";
constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";

// Whether one entry of GetManagedObjects' interface dictionary (a{sa{sv}}) names the adapter
// interface.
bool hasAdapterInterface(DBusMessageIter* interfaces) {
    // Expects the a{sa{sv}} value of one managed object; any other type means no adapter
    // interface.
    if (dbus_message_iter_get_arg_type(interfaces) != DBUS_TYPE_ARRAY) {
        return false;
    }
    DBusMessageIter entry;
    dbus_message_iter_recurse(interfaces, &entry);
    while (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_DICT_ENTRY) {
        DBusMessageIter pair;
        dbus_message_iter_recurse(&entry, &pair);
        if (dbus_message_iter_get_arg_type(&pair) == DBUS_TYPE_STRING) {
            const char* name = nullptr;
            dbus_message_iter_get_basic(&pair, &name);
            // Only the dictionary keys, which are interface names, are compared; their property
            // maps are skipped.
            if (std::strcmp(name, adapterInterface) == 0) {
                return true;
            }
        }
        dbus_message_iter_next(&entry);
    }
    return false;
}

// The object path of the first adapter, by path (hci0 before hci1).
std::optional<std::string> firstAdapter() {
    // One call returns every object BlueZ exports, each with its interfaces, so the adapter is
    // found without walking the object tree.
    DBusMessage* reply = callSystemBus(dbus_message_new_method_call(
        bluez, "/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects"));
    if (reply == nullptr) {
        return std::nullopt;
    }
    std::optional<std::string> first;
    DBusMessageIter top;
    if (dbus_message_iter_init(reply, &top) &&
        dbus_message_iter_get_arg_type(&top) == DBUS_TYPE_ARRAY) {
        DBusMessageIter entry;
        dbus_message_iter_recurse(&top, &entry);
        while (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_DICT_ENTRY) {
            DBusMessageIter pair;
            dbus_message_iter_recurse(&entry, &pair);
            if (dbus_message_iter_get_arg_type(&pair) == DBUS_TYPE_OBJECT_PATH) {
                const char* path = nullptr;
                dbus_message_iter_get_basic(&pair, &path);
                // Moves the pair iterator from the object path to that object's interface
                // dictionary.
                dbus_message_iter_next(&pair);
                // Keeps the lexicographically smallest adapter path, so seeing hci1 and then hci0
                // leaves hci0. Because the comparison is by string, hci10 sorts before hci2.
                if (hasAdapterInterface(&pair) && (!first || *first > path)) {
                    first = path;
                }
            }
            dbus_message_iter_next(&entry);
        }
    }
    // The path strings point into the reply, and the assignment above copied the chosen one into
    // the std::string before the reply is freed here.
    dbus_message_unref(reply);
    return first;
}

std::optional<bool> readPowered(const std::string& adapter) {
    DBusMessage* call =
        dbus_message_new_method_call(bluez, adapter.c_str(), propertiesInterface, "Get");
    if (call == nullptr) {
        return std::nullopt;
    }
    const char* interface = adapterInterface;
    const char* property = "Powered";
    // Properties.Get takes the interface name and the property name as two string arguments.
    dbus_message_append_args(call, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                             DBUS_TYPE_INVALID);
    DBusMessage* reply = callSystemBus(call);
    if (reply == nullptr) {
        return std::nullopt;
    }
    std::optional<bool> powered;
    DBusMessageIter top;
    if (dbus_message_iter_init(reply, &top) &&
        dbus_message_iter_get_arg_type(&top) == DBUS_TYPE_VARIANT) {
        DBusMessageIter value;
        dbus_message_iter_recurse(&top, &value);
        if (dbus_message_iter_get_arg_type(&value) == DBUS_TYPE_BOOLEAN) {
            dbus_bool_t flag = FALSE;
            dbus_message_iter_get_basic(&value, &flag);
            powered = flag != FALSE;
        }
    }
    dbus_message_unref(reply);
    return powered;
}

bool writePowered(const std::string& adapter, bool on) {
    DBusMessage* call =
        dbus_message_new_method_call(bluez, adapter.c_str(), propertiesInterface, "Set");
    if (call == nullptr) {
        return false;
    }
    DBusMessageIter arguments;
    dbus_message_iter_init_append(call, &arguments);
    const char* interface = adapterInterface;
    const char* property = "Powered";
    const dbus_bool_t flag = on ? TRUE : FALSE;
    DBusMessageIter variant;
    // Set's third argument must be a variant, so the boolean is wrapped in a container with
    // signature b. The chain stops at the first append that fails.
    const bool built =
        dbus_message_iter_append_basic(&arguments, DBUS_TYPE_STRING, &interface) &&
        dbus_message_iter_append_basic(&arguments, DBUS_TYPE_STRING, &property) &&
        dbus_message_iter_open_container(&arguments, DBUS_TYPE_VARIANT, "b", &variant) &&
        dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &flag) &&
        dbus_message_iter_close_container(&arguments, &variant);
    if (!built) {
        dbus_message_unref(call);
        return false;
    }
    // Any non-null reply counts as success; its contents are not inspected.
    DBusMessage* reply = callSystemBus(call);
    if (reply == nullptr) {
        return false;
    }
    dbus_message_unref(reply);
    return true;
}

} // namespace

extern "C" {

IOBLUETOOTH_EXPORT int32_t IOBluetoothPreferenceGetControllerPowerState(void) {
    const auto adapter = firstAdapter();
    // A missing adapter or an unreadable property both report 0, the same as powered off.
    return adapter && readPowered(*adapter).value_or(false) ? 1 : 0;
}

IOBLUETOOTH_EXPORT int32_t IOBluetoothPreferenceSetControllerPowerState(int32_t state) {
    const auto adapter = firstAdapter();
    if (!adapter) {
        // Returns 1 when there is no adapter, 2 when the write could not be built or sent, and 0
        // on success. Any nonzero state means on.
        return 1;
    }
    return writePowered(*adapter, state != 0) ? 0 : 2;
}

IOBLUETOOTH_EXPORT bool IOBluetoothControllerIsPresent(void) {
    // Presence means only that BlueZ lists an adapter; its power state is not consulted.
    return firstAdapter().has_value();
}

} // extern "C"
