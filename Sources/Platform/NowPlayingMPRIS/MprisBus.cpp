/*
 * Talks MPRIS over a private session-bus connection. The helpers at the top turn D-Bus variants
 * into integers, strings and string lists and walk a{sv} dictionaries, and readPlayerProperties
 * uses them to fill an MprisPlayerState. Every request from MprisBus goes through call, which
 * reconnects when needed, blocks for at most callTimeoutMs and unrefs the request it was given. A
 * caller therefore hands its request over and must unref any non-null reply itself. The player
 * reads, the name and pid lookups, the commands and the property writes all follow this path.
 */
#include "Platform/NowPlayingMPRIS/MprisBus.h"

#include <cstring>

namespace quillmere {

namespace {

// Accepts each of the five numeric D-Bus types, since players differ in which one they send for
// length and position; any other type gives nullopt.
std::optional<int64_t> readInteger(DBusMessageIter* value) {
    switch (dbus_message_iter_get_arg_type(value)) {
    case DBUS_TYPE_INT64: {
        dbus_int64_t v;
        dbus_message_iter_get_basic(value, &v);
        return v;
    }
    case DBUS_TYPE_UINT64: {
        dbus_uint64_t v;
        dbus_message_iter_get_basic(value, &v);
        // Saturates instead of wrapping: 2^64-1 becomes INT64_MAX rather than a negative number.
        return v > static_cast<dbus_uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(v);
    }
    case DBUS_TYPE_INT32: {
        dbus_int32_t v;
        dbus_message_iter_get_basic(value, &v);
        return v;
    }
    case DBUS_TYPE_UINT32: {
        dbus_uint32_t v;
        dbus_message_iter_get_basic(value, &v);
        return v;
    }
    case DBUS_TYPE_DOUBLE: {
        double v;
        dbus_message_iter_get_basic(value, &v);
        // v != v catches NaN, and ±9.2e18 stays just inside the int64 range (about 9.22e18), so
        // the cast below is defined; fractions truncate toward zero, so 1.9 becomes 1.
        if (v != v || v > 9.2e18 || v < -9.2e18) {
            return std::nullopt;
        }
        return static_cast<int64_t>(v);
    }
    default:
        return std::nullopt;
    }
}

// Object paths count as strings because mpris:trackid is sent as one; a null text pointer yields
// an empty string.
std::optional<std::string> readString(DBusMessageIter* value) {
    const int type = dbus_message_iter_get_arg_type(value);
    if (type != DBUS_TYPE_STRING && type != DBUS_TYPE_OBJECT_PATH) {
        return std::nullopt;
    }
    const char* text = nullptr;
    dbus_message_iter_get_basic(value, &text);
    return std::string(text != nullptr ? text : "");
}

// Takes an array of strings, or a bare string as a one-item list; non-string items are skipped and
// any other type gives an empty vector.
std::vector<std::string> readStrings(DBusMessageIter* value) {
    std::vector<std::string> result;
    if (dbus_message_iter_get_arg_type(value) == DBUS_TYPE_ARRAY) {
        DBusMessageIter items;
        dbus_message_iter_recurse(value, &items);
        while (dbus_message_iter_get_arg_type(&items) != DBUS_TYPE_INVALID) {
            if (auto text = readString(&items)) {
                result.push_back(*text);
            }
            dbus_message_iter_next(&items);
        }
    } else if (auto text = readString(value)) {
        result.push_back(*text);
    }
    return result;
}

// Calls `visit(key, value)` for each entry of an a{sv}; the value iterator is inside the variant.
template <typename Visit> void forEachEntry(DBusMessageIter* dictionary, Visit visit) {
    // Anything other than an array is ignored, so a malformed reply leaves the caller's state as
    // it was.
    if (dbus_message_iter_get_arg_type(dictionary) != DBUS_TYPE_ARRAY) {
        return;
    }
    DBusMessageIter entries;
    dbus_message_iter_recurse(dictionary, &entries);
    // An entry whose key is not a string, or whose value is not a variant, is skipped and the walk
    // goes on.
    while (dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY) {
        DBusMessageIter entry;
        dbus_message_iter_recurse(&entries, &entry);
        const char* key = nullptr;
        if (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_STRING) {
            dbus_message_iter_get_basic(&entry, &key);
            dbus_message_iter_next(&entry);
            if (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_VARIANT) {
                DBusMessageIter value;
                dbus_message_iter_recurse(&entry, &value);
                visit(std::string(key), &value);
            }
        }
        dbus_message_iter_next(&entries);
    }
}

// hasMetadata ends true only if the dictionary had at least one usable entry, so an empty Metadata
// leaves it false; describe treats that as nothing to show. Keys that are absent leave their
// fields untouched.
void readMetadata(DBusMessageIter* metadata, MprisPlayerState& state) {
    state.hasMetadata = false;
    forEachEntry(metadata, [&state](const std::string& key, DBusMessageIter* value) {
        state.hasMetadata = true;
        if (key == "xesam:title") {
            state.title = readString(value).value_or("");
        } else if (key == "xesam:artist") {
            state.artists = readStrings(value);
        } else if (key == "xesam:album") {
            state.album = readString(value).value_or("");
        } else if (key == "mpris:trackid") {
            state.trackId = readString(value).value_or("");
        } else if (key == "mpris:artUrl") {
            state.artUrl = readString(value).value_or("");
        } else if (key == "mpris:length") {
            // MPRIS gives the length in microseconds.
            state.lengthUs = readInteger(value);
        }
    });
}

} // namespace

// Serves both GetAll replies and the changed-properties dictionary of PropertiesChanged, and
// writes only the keys present. Rate and Shuffle are taken only with their exact types (double and
// boolean); otherwise they stay unset.
void readPlayerProperties(DBusMessageIter* dictionary, MprisPlayerState& state) {
    forEachEntry(dictionary, [&state](const std::string& key, DBusMessageIter* value) {
        const int type = dbus_message_iter_get_arg_type(value);
        if (key == "PlaybackStatus") {
            state.playbackStatus = readString(value).value_or("");
        } else if (key == "Metadata") {
            readMetadata(value, state);
        } else if (key == "Position") {
            state.positionUs = readInteger(value);
        } else if (key == "Rate" && type == DBUS_TYPE_DOUBLE) {
            double rate;
            dbus_message_iter_get_basic(value, &rate);
            state.rate = rate;
        } else if (key == "Shuffle" && type == DBUS_TYPE_BOOLEAN) {
            dbus_bool_t shuffle;
            dbus_message_iter_get_basic(value, &shuffle);
            state.shuffle = shuffle != 0;
        } else if (key == "LoopStatus") {
            state.loopStatus = readString(value).value_or("");
        }
    });
}

// A private connection is closed before its last reference is dropped.
MprisBus::~MprisBus() {
    if (connection_ != nullptr) {
        dbus_connection_close(connection_);
        dbus_connection_unref(connection_);
    }
}

// Keeps a connection that is still connected; otherwise it opens a new private one, which is not
// shared with other users of libdbus in the process.
bool MprisBus::connect() {
    if (connection_ != nullptr && dbus_connection_get_is_connected(connection_)) {
        return true;
    }
    // A connection that has lost the bus is released before the new one is opened.
    if (connection_ != nullptr) {
        dbus_connection_unref(connection_);
        connection_ = nullptr;
    }
    DBusError error;
    dbus_error_init(&error);
    connection_ = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    // The error details are dropped; a failure shows only as a null connection.
    dbus_error_free(&error);
    if (connection_ != nullptr) {
        // A lost bus must not end the host process.
        dbus_connection_set_exit_on_disconnect(connection_, FALSE);
    }
    return connection_ != nullptr;
}

// On a failed connect, a timeout or an error reply, the result is null.
DBusMessage* MprisBus::call(DBusMessage* message) {
    if (message == nullptr) {
        return nullptr;
    }
    DBusMessage* reply = nullptr;
    if (connect()) {
        DBusError error;
        dbus_error_init(&error);
        reply =
            dbus_connection_send_with_reply_and_block(connection_, message, callTimeoutMs, &error);
        dbus_error_free(&error);
    }
    // The request is released whether or not it was sent, so callers pass ownership of it.
    dbus_message_unref(message);
    return reply;
}

// ListNames returns every name on the bus; only those starting with namePrefix, such as
// "org.mpris.MediaPlayer2.vlc", are kept, so unique names like ":1.42" fall out. Any failure gives
// an empty list.
std::vector<std::string> MprisBus::playerNames() {
    std::vector<std::string> names;
    DBusMessage* reply = call(dbus_message_new_method_call(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames"));
    if (reply == nullptr) {
        return names;
    }
    DBusMessageIter arguments;
    if (dbus_message_iter_init(reply, &arguments)) {
        for (const std::string& name : readStrings(&arguments)) {
            if (name.compare(0, strlen(namePrefix), namePrefix) == 0) {
                names.push_back(name);
            }
        }
    }
    dbus_message_unref(reply);
    return names;
}

// Makes two calls. GetAll on the player interface fills the state, and GetNameOwner records the
// unique name so it can be compared with signal senders, which are unique names. Only a failed
// GetAll gives nullopt; a failed owner lookup leaves owner empty.
std::optional<MprisPlayerState> MprisBus::readPlayer(const std::string& busName) {
    DBusMessage* request = dbus_message_new_method_call(
        busName.c_str(), objectPath, "org.freedesktop.DBus.Properties", "GetAll");
    if (request == nullptr) {
        return std::nullopt;
    }
    // dbus_message_append_args takes the address of a const char* for each string argument.
    const char* interface = playerInterface;
    dbus_message_append_args(request, DBUS_TYPE_STRING, &interface, DBUS_TYPE_INVALID);
    DBusMessage* reply = call(request);
    if (reply == nullptr) {
        return std::nullopt;
    }
    MprisPlayerState state;
    state.busName = busName;
    DBusMessageIter arguments;
    if (dbus_message_iter_init(reply, &arguments)) {
        readPlayerProperties(&arguments, state);
    }
    dbus_message_unref(reply);

    DBusMessage* ownerRequest = dbus_message_new_method_call(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner");
    const char* name = busName.c_str();
    if (ownerRequest != nullptr) {
        dbus_message_append_args(ownerRequest, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
        if (DBusMessage* owner = call(ownerRequest)) {
            DBusMessageIter ownerArguments;
            if (dbus_message_iter_init(owner, &ownerArguments)) {
                state.owner = readString(&ownerArguments).value_or("");
            }
            dbus_message_unref(owner);
        }
    }
    return state;
}

// The same GetAll as readPlayer, but on the root interface; any failure returns both fields empty.
MprisPlayerName MprisBus::readName(const std::string& busName) {
    MprisPlayerName name;
    DBusMessage* request = dbus_message_new_method_call(
        busName.c_str(), objectPath, "org.freedesktop.DBus.Properties", "GetAll");
    if (request == nullptr) {
        return name;
    }
    const char* interface = rootInterface;
    dbus_message_append_args(request, DBUS_TYPE_STRING, &interface, DBUS_TYPE_INVALID);
    DBusMessage* reply = call(request);
    if (reply == nullptr) {
        return name;
    }
    DBusMessageIter arguments;
    if (dbus_message_iter_init(reply, &arguments)) {
        forEachEntry(&arguments, [&name](const std::string& key, DBusMessageIter* value) {
            if (key == "Identity") {
                name.identity = readString(value).value_or("");
            } else if (key == "DesktopEntry") {
                name.desktopEntry = readString(value).value_or("");
            }
        });
    }
    dbus_message_unref(reply);
    return name;
}

// Asks the bus daemon for the process behind the name; it returns 0 when the call fails or the
// reply is not a uint32.
uint32_t MprisBus::processIdOf(const std::string& busName) {
    DBusMessage* request =
        dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", "GetConnectionUnixProcessID");
    if (request == nullptr) {
        return 0;
    }
    const char* name = busName.c_str();
    dbus_message_append_args(request, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    DBusMessage* reply = call(request);
    if (reply == nullptr) {
        return 0;
    }
    dbus_uint32_t pid = 0;
    DBusMessageIter arguments;
    if (dbus_message_iter_init(reply, &arguments) &&
        dbus_message_iter_get_arg_type(&arguments) == DBUS_TYPE_UINT32) {
        dbus_message_iter_get_basic(&arguments, &pid);
    }
    dbus_message_unref(reply);
    return pid;
}

// Returns true only if a method reply came back; error replies and timeouts give false. `append`
// may be null for methods without arguments.
bool MprisBus::callPlayer(const std::string& busName, const char* method,
                          void (*append)(DBusMessageIter*, const void*), const void* argument) {
    DBusMessage* request =
        dbus_message_new_method_call(busName.c_str(), objectPath, playerInterface, method);
    if (request == nullptr) {
        return false;
    }
    if (append != nullptr) {
        DBusMessageIter arguments;
        dbus_message_iter_init_append(request, &arguments);
        append(&arguments, argument);
    }
    DBusMessage* reply = call(request);
    if (reply != nullptr) {
        dbus_message_unref(reply);
    }
    return reply != nullptr;
}

// Builds Properties.Set(interface, property, variant). The variant signature is the single type
// code, so DBUS_TYPE_BOOLEAN gives "b". `value` points at a basic value of that type: a
// dbus_bool_t for booleans, a const char* for strings.
bool MprisBus::setPlayerProperty(const std::string& busName, const char* property, int type,
                                 const void* value) {
    DBusMessage* request = dbus_message_new_method_call(busName.c_str(), objectPath,
                                                        "org.freedesktop.DBus.Properties", "Set");
    if (request == nullptr) {
        return false;
    }
    DBusMessageIter arguments;
    dbus_message_iter_init_append(request, &arguments);
    const char* interface = playerInterface;
    dbus_message_iter_append_basic(&arguments, DBUS_TYPE_STRING, &interface);
    dbus_message_iter_append_basic(&arguments, DBUS_TYPE_STRING, &property);
    const char signature[2] = {static_cast<char>(type), '\0'};
    DBusMessageIter variant;
    dbus_message_iter_open_container(&arguments, DBUS_TYPE_VARIANT, signature, &variant);
    dbus_message_iter_append_basic(&variant, type, value);
    dbus_message_iter_close_container(&arguments, &variant);
    DBusMessage* reply = call(request);
    if (reply != nullptr) {
        dbus_message_unref(reply);
    }
    return reply != nullptr;
}

} // namespace quillmere
