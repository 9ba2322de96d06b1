// What the output shares with the test controls (platform/control/
// audio_control.h): the sink chosen in place of VX_AUDIO, and the capture.
#pragma once

#include <cstdint>

// The sink description to use in place of VX_AUDIO (null: the variable).
const char *AudioSinkOverride();
// Mixes the capture up to the clock: the manual clock when it is on, else
// the real one, both counted from the opening.
void AudioCaptureCatchUp();
// Takes up to `frames` of the oldest captured frames; the count taken.
uint32_t AudioCaptureTake(int16_t *out, uint32_t frames);
// The sink fails as a write to a server that went away would.
void AudioSinkFail();
