// The DirectSound device: sounds as DirectSound buffers, 3-D sounds through
// the 3-D listener and buffers, reverb through the EAX property sets, and
// copies into hardware buffers while hardware channels last.
#pragma once

#include "engine/sound/snddevice.h"

// The one DirectSound device object.
ISndDevice *DsDeviceGet();
