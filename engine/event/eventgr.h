// What the event system needs of the renderer: the device handle it holds
// and the check that applies the device's pending changes.
#pragma once

#include "base/rtl/handle.h"

HANDLE_DECLARE(HGrDevice);

// Applies the device's pending changes at once; true on success.
bool GrDeviceValidate(HGrDevice device);
