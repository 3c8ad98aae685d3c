#pragma once

#include "Platform/CoreFoundation/CFBase.h"

CF_EXTERN_C_BEGIN

typedef struct __CFRunLoop* CFRunLoopRef;

// The calling thread's run loop, created on first use.
CF_EXPORT CFRunLoopRef CFRunLoopGetCurrent(void);
// Parks the calling thread in its run loop until CFRunLoopStop is called for it (a stop requested
// before the run makes the next run return at once). Our run loops carry no input sources.
CF_EXPORT void CFRunLoopRun(void);
CF_EXPORT void CFRunLoopStop(CFRunLoopRef runLoop);

CF_EXTERN_C_END
