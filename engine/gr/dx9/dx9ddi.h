// The back end's single entry: the renderer hands it a device id and a
// buffer of command records; the entry checks the calling thread, finds the
// device context, walks the records and hands each to its handler.
#pragma once

#include "base/rtl/types.h"

// Interface 1's execute entry (registered with the renderer at start-up).
// Device id 0 serves adapter queries made before any device exists.
u32 Dx9DdiExecute(u32 deviceId, u32 bytes, const void *records);

// Thread allowed into the back end, 0 while none holds it.
u32 Dx9DdiGetThreadId();
// Device contexts in the table now.
u32 Dx9DdiGetContextCount();
// The context of a device id, null when none (tests and diagnostics).
struct Dx9Context;
Dx9Context *Dx9DdiGetContext(u32 deviceId);
