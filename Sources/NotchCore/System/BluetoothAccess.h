#pragma once

namespace quillmere {

// Whether the Bluetooth power switch may be offered.
enum class BluetoothAccess {
    ready,           // it can be switched
    needsPermission, // the system has not been asked yet
    denied,          // use is restricted or denied
    unavailable,     // no controller or functions to switch it, or the controller stalled
};

} // namespace quillmere
