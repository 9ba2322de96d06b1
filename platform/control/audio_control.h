// Test controls of the sound output and the DirectSound stand-in: the sink
// chosen in place of VX_AUDIO, stepping and reading the capture, losing the
// sink, and what the DirectSound device claims (EAX level, hardware
// channels, speaker configuration, a primary buffer without 3-D), with a
// record of every property-set write.
//
// Settings apply to devices created afterwards unless said otherwise;
// AudioControlReset restores every default and clears the record.
#pragma once

#include <cstdint>

#include "platform/win32/ole.h"

void AudioControlReset();

// --- Output ------------------------------------------------------------------

// The sink description ("capture", "capture:FILE", "pulse", "none") used by
// the next opening in place of VX_AUDIO; null goes back to the variable.
void AudioControlSetSink(const char *choice);
// Mixes the capture up to the manual clock (platform_control.h): call it
// after each PlatformClockAdvance, before changing what plays.
void AudioControlSync();
// Takes up to `frames` of the oldest captured stereo frames into `out`;
// the number taken.
uint32_t AudioControlCaptureRead(int16_t *out, uint32_t frames);
// The sink fails now, as when the sound server goes away.
void AudioControlLoseSink();

// --- DirectSound -------------------------------------------------------------

// The EAX level the device's property sets answer for: 0 none (default),
// 2..5 support that level's property sets and every lower one's.
void AudioControlSetEaxLevel(uint32_t level);
// Hardware mixing channels, as many for 2-D as for 3-D buffers (default 0:
// every hardware buffer is refused).
void AudioControlSetHardwareChannels(uint32_t channels);
// The speaker configuration GetSpeakerConfig reports at first (default
// DSSPEAKER_STEREO).
void AudioControlSetSpeakerConfig(uint32_t config);
// The primary buffer refuses 3-D control while set.
void AudioControlSetNoPrimary3d(bool refuse);
// The level SetCooperativeLevel grants at most (default DSSCL_PRIORITY).
void AudioControlSetMaxCooperativeLevel(uint32_t level);

// One IKsPropertySet::Set call: the set, the id and the data's bytes.
struct AudioPropertyWrite {
    GUID set;
    uint32_t id;
    uint32_t bytes;
    uint8_t data[128]; // the first 128 bytes
};
uint32_t AudioControlPropertyWriteCount();
AudioPropertyWrite AudioControlPropertyWriteGet(uint32_t index);

// For the stand-in.
uint32_t AudioControlEaxLevel();
uint32_t AudioControlHardwareChannels();
uint32_t AudioControlSpeakerConfig();
bool AudioControlNoPrimary3d();
uint32_t AudioControlMaxCooperativeLevel();
void AudioControlPropertyWriteNote(const GUID &set, uint32_t id, const void *data, uint32_t bytes);
