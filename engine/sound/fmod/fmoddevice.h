// The FMOD device: sounds as sounds of the FMOD library made from memory,
// played on its channels; 3-D sounds at world positions around the
// library's listener. No reverb: the environment slots do nothing.
#pragma once

#include "engine/sound/snddevice.h"

// The one FMOD device object.
ISndDevice *FmodDeviceGet();
