#pragma once

// Bluetooth controller power: the first BlueZ adapter's Powered property on the system bus.
// Every call waits at most 5 s for the Bluetooth daemon.
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t (*IOBluetoothPreferenceGetControllerPowerStateFunction)(void);
typedef int32_t (*IOBluetoothPreferenceSetControllerPowerStateFunction)(int32_t state);
typedef bool (*IOBluetoothControllerIsPresentFunction)(void);

// Non-zero while the controller is powered; 0 when it is off, absent or does not answer.
int32_t IOBluetoothPreferenceGetControllerPowerState(void);
// Powers the controller on (1) or off (0). 0 when the daemon accepted the change.
int32_t IOBluetoothPreferenceSetControllerPowerState(int32_t state);
// Whether the machine has a Bluetooth controller at all.
bool IOBluetoothControllerIsPresent(void);

#ifdef __cplusplus
}
#endif
