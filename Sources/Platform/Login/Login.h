#pragma once

// Screen lock: asks the login manager to lock the caller's session; the desktop's locker acts
// on its request. 0 when the login manager took the request.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t (*SACLockScreenImmediateFunction)(void);

int32_t SACLockScreenImmediate(void);

#ifdef __cplusplus
}
#endif
