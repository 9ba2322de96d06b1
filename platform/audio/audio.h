// The software mixer and sound output of the stand-in platform layer, shared
// by the platform's sound interfaces.
//
// One mixer per process mixes every playing voice into 44100 Hz stereo
// 16-bit output, 10 ms at a time, and hands each block to the sink chosen
// when the output is opened, from the environment variable VX_AUDIO:
//   pulse            the desktop's sound server (PulseAudio, or PipeWire's
//                    PulseAudio service) through libpulse's simple API,
//                    loaded at run time; the default when a server answers
//   capture[:FILE]   no sound: a ring that tests read, and the WAV file FILE
//                    when named; the default when no server answers
//   none             no output: opening fails
// Each fall-back (no server answered, a sink that cannot open, a value not
// known) is said on standard error with its reason and the output chosen
// instead, as is a sink lost while playing.
// A capture mixes on the manual clock of platform/control while it is on
// (only when a test syncs it, AudioControlSync) and on the real clock
// otherwise. A sink that fails while playing (the server went away) is lost:
// AudioSinkLost tells, the mixer stops, and the interfaces report their
// driver gone.
//
// Voices play clips: 16-bit PCM data of one or two channels that several
// voices may share. A voice resamples its clip linearly to the output rate;
// its loudness is its gain times its channel gains times, for a 3-D voice,
// the distance gain min / (min + rolloff x (d - min)) (1 within the minimum
// distance, held or muted beyond the maximum) and the listener's direction.
// Every call may come from any thread.
#pragma once

#include <cstdint>

constexpr uint32_t AUDIO_RATE = 44100;
constexpr uint32_t AUDIO_CHANNELS = 2;
// Frames of one mixing block: 10 ms.
constexpr uint32_t AUDIO_BLOCK_FRAMES = AUDIO_RATE / 100;

// The amplitude factor of an attenuation in millibels: 10^(mB / 2000), and
// exactly 0 at -10000 and below.
float AudioGainFromMillibels(int32_t millibels);

// --- Output ------------------------------------------------------------------

enum AudioSinkKind : uint32_t {
    AUDIO_SINK_NONE,
    AUDIO_SINK_PULSE,
    AUDIO_SINK_CAPTURE,
};

// Opens the output for one more user, choosing the sink at the first; the
// name (null: the program's file name) names the playback stream. False when no sink opens (VX_AUDIO=none,
// a malformed VX_AUDIO, a capture file that cannot be written).
bool AudioOpen(const char *programName);
// One user less; the last stops the mixer and closes the sink (a capture
// file is complete then, and readable after every block before).
void AudioClose();
AudioSinkKind AudioSinkGet();
// True once the sink has failed while open; cleared by the next first open.
bool AudioSinkLost();

// --- Clips and voices --------------------------------------------------------

struct AudioClip;
struct AudioVoice;

// A clip of `bytes` bytes of 16-bit samples of `channels` (1 or 2)
// channels, zeroed, with one reference. Null when out of memory.
AudioClip *AudioClipCreate(uint32_t channels, uint32_t bytes);
void AudioClipAddRef(AudioClip *clip);
void AudioClipRelease(AudioClip *clip);
// The clip's samples, written by the owner while voices may play other
// parts of it; AudioClipWritten after a write orders it before the mixer's
// next read.
uint8_t *AudioClipData(AudioClip *clip);
uint32_t AudioClipBytes(const AudioClip *clip);
void AudioClipWritten(AudioClip *clip);

// A stopped voice at the clip's start with gain 1, centred, not 3-D, at
// `rate` samples per second; it holds a reference to the clip.
AudioVoice *AudioVoiceCreate(AudioClip *clip, uint32_t rate);
void AudioVoiceDestroy(AudioVoice *voice);
// Plays from the current position; a looping voice wraps at the clip's end,
// another stops there. Playing again changes only the looping.
void AudioVoicePlay(AudioVoice *voice, bool looping);
// Stops where it is.
void AudioVoiceStop(AudioVoice *voice);
bool AudioVoicePlaying(const AudioVoice *voice);
// The read position in bytes (a whole frame), and setting it.
uint32_t AudioVoiceGetPosition(const AudioVoice *voice);
void AudioVoiceSetPosition(AudioVoice *voice, uint32_t bytes);
void AudioVoiceSetRate(AudioVoice *voice, uint32_t rate);
void AudioVoiceSetGain(AudioVoice *voice, float gain);
// Factors of the left and right output channels (1, 1 centred).
void AudioVoiceSetChannelGains(AudioVoice *voice, float left, float right);

struct AudioVec {
    float x, y, z;
};

// Where a 3-D voice is and how its distance counts.
struct AudioVoice3d {
    AudioVec position;
    float minDistance;
    float maxDistance;
    bool muteAtMax; // silent beyond the maximum, else held at its gain
};
// Makes the voice 3-D with these settings (its channel gains then stay
// unused), or plain again with null.
void AudioVoiceSet3d(AudioVoice *voice, const AudioVoice3d *settings);

// The listener of every 3-D voice: where it stands, its forward and up
// directions, and the rolloff of the distance gain. A source at the right
// (up x forward) plays louder on the right.
struct AudioListener {
    AudioVec position;
    AudioVec forward;
    AudioVec up;
    float rolloff;
};
void AudioListenerSet(const AudioListener &listener);

// The channel gains of a 3-D voice for the current listener, distance
// included (what the mixer applies beside the voice's own gain).
void AudioVoiceGains3d(const AudioVoice *voice, float *left, float *right);

// --- For the sinks and the test controls (audio_control.h) -------------------

// Mixes `frames` frames of every playing voice into `out` (interleaved
// stereo), moving their positions; the caller holds no lock.
void AudioMix(int16_t *out, uint32_t frames);
