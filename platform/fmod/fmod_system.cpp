// The FMOD-shaped library on the platform mixer: a sound is a clip, a
// channel a voice of it.
#include "platform/fmod/fmod.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/audio/audio.h"
#include "platform/control/audio_control.h"
#include "platform/control/fmod_control.h"
#include "platform/control/platform_control.h"

// Plays 16-bit PCM through the platform mixer behind an FMOD-like set of calls. A system is
// created, optionally tuned, then initialised; sounds are copied into clips, and a play call makes
// a channel that owns one mixer voice. Channels hang in a linked list from their system, whose
// mutex guards the list, the count and the 3-D settings. Moves of a channel are first noted as
// pending and reach the mixer at the next system update, listener change or unpause.
// FmSystemRelease frees the channels that are left; sounds are released by the caller.
struct FmSound {
    FmSystem *system;
    AudioClip *clip;
    uint32_t mode;
    uint32_t frequency;
};

// The channel owns its voice. FmChannelStop and FmSystemRelease delete both, so a handle must not
// be used after either call.
struct FmChannel {
    FmSystem *system;
    FmChannel *next;
    AudioVoice *voice;
    uint32_t mode;
    bool paused;
    bool looping;
    // The 3-D settings the mixer uses, and those set for the next commit.
    AudioVoice3d settings;
    // Written by the two 3-D setters and copied whole into `settings` on a commit, so several
    // changes between two updates reach the mixer together.
    AudioVoice3d pending;
    bool dirty;
};

struct FmSystem {
    std::mutex lock;
    bool initialized = false;
    int channelLimit = 32;
    // Set by FmSystemInit: how many channels may exist at once.
    int channels = 0;
    int playing = 0; // channels allocated
    FmChannel *first = nullptr;
    FmodControlSettings settings = {};
    AudioListener listener = {};
};

namespace {

// What the default drivers are named after.
const char *SinkName() {
    switch (AudioSinkGet()) {
    case AUDIO_SINK_PULSE:
        return "Sound server";
    case AUDIO_SINK_CAPTURE:
        return "Sound capture";
    default:
        return "Sound output";
    }
}

// Gives a single flag, not a sum of the lower ones: level 5 yields FM_CAPS_REVERB_4 alone, and
// level 1 or 0 yields no flag.
uint32_t ClaimedCaps() {
    const uint32_t level = AudioControlEaxLevel();
    return level >= 4 ? FM_CAPS_REVERB_4 : level == 3 ? FM_CAPS_REVERB_3 : level == 2 ? FM_CAPS_REVERB_2 : 0;
}

// The driver list: the test control's, else the primary entry and the
// sink's driver.
uint32_t Drivers(FmodControlDriver *out, uint32_t max) {
    const uint32_t count = FmodControlDrivers(out, max);
    if (count)
        return count;
    const uint32_t caps = ClaimedCaps();
    out[0] = {};
    snprintf(out[0].name, sizeof out[0].name, "%s", "Primary Sound Driver");
    out[0].caps = caps;
    out[0].minFrequency = 100;
    out[0].maxFrequency = 200000;
    out[0].speakerMode = FM_SPEAKER_STEREO;
    // The second driver takes over the caps, frequencies and speaker mode of the first, so only
    // its name is written afterwards.
    out[1] = out[0];
    snprintf(out[1].name, sizeof out[1].name, "%s", SinkName());
    return 2;
}

constexpr uint32_t MAX_DRIVERS = 16;

// Makes the pending 3-D settings of every channel heard; the system's lock
// is held.
void CommitLocked(FmSystem *system) {
    for (FmChannel *c = system->first; c; c = c->next) {
        if (!c->dirty)
            continue;
        c->settings = c->pending;
        c->dirty = false;
        AudioVoiceSet3d(c->voice, &c->settings);
    }
}

// Walks the links rather than the channels, so removing the first channel needs no special case. A
// channel that is not in the list changes nothing. The system's lock must be held.
void Unlink(FmSystem *system, FmChannel *channel) {
    for (FmChannel **at = &system->first; *at; at = &(*at)->next) {
        if (*at == channel) {
            *at = channel->next;
            return;
        }
    }
}

AudioVec Vec(const FmVector &v) {
    return {v.x, v.y, v.z};
}

} // namespace

// `*out` is null after a failure. A system that was created holds the mixer open until
// FmSystemRelease closes it.
FmResult FmSystemCreate(FmSystem **out) {
    if (!out)
        return FM_ERR_INVALID_PARAM;
    *out = nullptr;
    if (PlatformFaultHit("FmSystemCreate") || !AudioOpen(nullptr))
        return FM_ERR_OUTPUT;
    FmSystem *system = new FmSystem;
    system->settings.output = FM_OUTPUT_DEFAULT;
    system->settings.speakerMode = -1;
    // The listener faces along z with y up until FmSystemSet3dListener says otherwise; the mixer
    // first hears of it in FmSystemInit.
    system->listener.forward = {0, 0, 1};
    system->listener.up = {0, 1, 0};
    system->listener.rolloff = 1.0f;
    *out = system;
    return FM_OK;
}

// Takes no lock, because the mutex dies with the system: no other thread may still be using the
// system or one of its channels.
FmResult FmSystemRelease(FmSystem *system) {
    if (!system)
        return FM_ERR_INVALID_PARAM;
    // The link is read before the channel is deleted, and the voices go before AudioClose shuts
    // the mixer they belong to.
    while (FmChannel *c = system->first) {
        system->first = c->next;
        AudioVoiceDestroy(c->voice);
        delete c;
    }
    delete system;
    AudioClose();
    return FM_OK;
}

FmResult FmSystemGetDriverCount(FmSystem *system, int *count) {
    if (!system || !count)
        return FM_ERR_INVALID_PARAM;
    FmodControlDriver drivers[MAX_DRIVERS];
    *count = (int)Drivers(drivers, MAX_DRIVERS);
    return FM_OK;
}

// A name too long for `chars` is cut and still terminated. The driver list is built anew on each
// call, so an index is checked against the current count.
FmResult FmSystemGetDriverName(FmSystem *system, int driver, char *name, int chars, void *) {
    FmodControlDriver drivers[MAX_DRIVERS];
    if (!system || !name || chars <= 0 || driver < 0 || (uint32_t)driver >= Drivers(drivers, MAX_DRIVERS))
        return FM_ERR_INVALID_PARAM;
    snprintf(name, (size_t)chars, "%s", drivers[driver].name);
    return FM_OK;
}

// Each output may be null when the caller does not want it.
FmResult FmSystemGetDriverCaps(FmSystem *system, int driver, uint32_t *caps, int *minFrequency, int *maxFrequency,
                               int *speakerMode) {
    FmodControlDriver drivers[MAX_DRIVERS];
    if (!system || driver < 0 || (uint32_t)driver >= Drivers(drivers, MAX_DRIVERS))
        return FM_ERR_INVALID_PARAM;
    const FmodControlDriver &d = drivers[driver];
    if (caps)
        *caps = d.caps;
    if (minFrequency)
        *minFrequency = d.minFrequency;
    if (maxFrequency)
        *maxFrequency = d.maxFrequency;
    if (speakerMode)
        *speakerMode = d.speakerMode;
    return FM_OK;
}

FmResult FmSystemSetChannelLimit(FmSystem *system, int channels) {
    if (!system || channels < 0)
        return FM_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> hold(system->lock);
    // Settings of this kind are fixed once FmSystemInit has run, as that is where they are passed
    // on.
    if (system->initialized)
        return FM_ERR_NOT_READY;
    system->settings.channelLimit = channels;
    return FM_OK;
}

FmResult FmSystemSetMixBuffers(FmSystem *system, uint32_t length, int count) {
    if (!system || length == 0 || count < 2)
        return FM_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> hold(system->lock);
    if (system->initialized)
        return FM_ERR_NOT_READY;
    system->settings.mixLength = length;
    system->settings.mixCount = count;
    return FM_OK;
}

FmResult FmSystemSetOutput(FmSystem *system, int output) {
    if (!system || (output != FM_OUTPUT_DEFAULT && output != FM_OUTPUT_WAVE && output != FM_OUTPUT_LOW_LATENCY))
        return FM_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> hold(system->lock);
    if (system->initialized)
        return FM_ERR_NOT_READY;
    system->settings.output = output;
    return FM_OK;
}

// Works after initialisation too, but the value is only stored; FmodControlNoteSettings sees it at
// the next FmSystemInit or FmSystemSet3dSettings.
FmResult FmSystemSetSpeakerMode(FmSystem *system, int mode) {
    if (!system || mode < FM_SPEAKER_RAW || mode > FM_SPEAKER_7_1)
        return FM_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> hold(system->lock);
    system->settings.speakerMode = mode;
    return FM_OK;
}

// Succeeds once per system; a second call gets FM_ERR_NOT_READY. Playing, updating and placing the
// listener are refused until it has run.
FmResult FmSystemInit(FmSystem *system, int channels, uint32_t, void *) {
    if (!system || channels <= 0)
        return FM_ERR_INVALID_PARAM;
    if (AudioSinkLost())
        return FM_ERR_OUTPUT_LOST;
    std::lock_guard<std::mutex> hold(system->lock);
    if (system->initialized)
        return FM_ERR_NOT_READY;
    system->initialized = true;
    system->channels = channels;
    system->settings.initChannels = channels;
    FmodControlNoteSettings(system->settings);
    AudioListenerSet(system->listener);
    return FM_OK;
}

// One figure answers all three questions, so the total is not the sum of the 2-D and 3-D counts.
FmResult FmSystemGetHardwareChannels(FmSystem *system, int *channels2d, int *channels3d, int *total) {
    if (!system)
        return FM_ERR_INVALID_PARAM;
    const int hardware = (int)AudioControlHardwareChannels();
    if (channels2d)
        *channels2d = hardware;
    if (channels3d)
        *channels3d = hardware;
    if (total)
        *total = hardware;
    return FM_OK;
}

FmResult FmSystemUpdate(FmSystem *system) {
    if (!system)
        return FM_ERR_INVALID_PARAM;
    if (AudioSinkLost())
        return FM_ERR_OUTPUT_LOST;
    std::lock_guard<std::mutex> hold(system->lock);
    if (!system->initialized)
        return FM_ERR_NOT_READY;
    CommitLocked(system);
    return FM_OK;
}

FmResult FmSystemSet3dSettings(FmSystem *system, float doppler, float distanceFactor, float rolloff) {
    // The comparisons are negated so that a NaN, which fails every comparison, is refused as well.
    if (!system || !(rolloff >= 0.0f) || !(distanceFactor > 0.0f))
        return FM_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> hold(system->lock);
    system->settings.doppler = doppler;
    system->settings.distanceFactor = distanceFactor;
    system->settings.rolloff = rolloff;
    system->listener.rolloff = rolloff;
    FmodControlNoteSettings(system->settings);
    // Before initialisation the rolloff only waits in the listener; FmSystemInit sends it then.
    if (system->initialized)
        AudioListenerSet(system->listener);
    return FM_OK;
}

// Only listener 0 exists. A null vector keeps the value set before, and the velocity is ignored.
FmResult FmSystemSet3dListener(FmSystem *system, int listener, const FmVector *position, const FmVector *,
                               const FmVector *forward, const FmVector *up) {
    if (!system || listener != 0)
        return FM_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> hold(system->lock);
    if (!system->initialized)
        return FM_ERR_NOT_READY;
    if (position)
        system->listener.position = Vec(*position);
    if (forward)
        system->listener.forward = Vec(*forward);
    if (up)
        system->listener.up = Vec(*up);
    AudioListenerSet(system->listener);
    // The channels' pending places are committed with the listener's move, without waiting for
    // FmSystemUpdate.
    CommitLocked(system);
    return FM_OK;
}

// The samples are copied into the clip, so the caller may free `data` as soon as this returns.
FmResult FmSystemCreateSound(FmSystem *system, const void *data, uint32_t mode, const FmCreateInfo *info,
                             FmSound **out) {
    if (!out)
        return FM_ERR_INVALID_PARAM;
    *out = nullptr;
    if (!system || !data || !info || info->size != (int32_t)sizeof(FmCreateInfo) ||
        !(mode & FM_MODE_OPEN_MEMORY) || !(mode & FM_MODE_OPEN_RAW))
        return FM_ERR_INVALID_PARAM;
    // The length must be whole sample frames: stereo takes 2 * 2 = 4 bytes a frame, so 8 bytes
    // pass and 6 are refused.
    if (info->format != FM_FORMAT_PCM16 || (info->channels != 1 && info->channels != 2) || info->frequency < 100 ||
        info->frequency > 200000 || info->length == 0 || info->length % (uint32_t)(2 * info->channels) != 0)
        return FM_ERR_FORMAT;
    if (AudioSinkLost())
        return FM_ERR_OUTPUT_LOST;
    AudioClip *clip = AudioClipCreate((uint32_t)info->channels, info->length);
    if (!clip)
        return FM_ERR_MEMORY;
    memcpy(AudioClipData(clip), data, info->length);
    // Tells the mixer the clip's bytes have changed, as FmSoundUnlock does after a direct write.
    AudioClipWritten(clip);
    *out = new FmSound{system, clip, mode, (uint32_t)info->frequency};
    return FM_OK;
}

// The caller cannot pick a channel: `index` must be -1, and a new channel is made for each call.
FmResult FmSystemPlaySound(FmSystem *system, int index, FmSound *sound, bool paused, FmChannel **out) {
    if (!out)
        return FM_ERR_INVALID_PARAM;
    *out = nullptr;
    if (!system || !sound || index != -1)
        return FM_ERR_INVALID_PARAM;
    if (AudioSinkLost())
        return FM_ERR_OUTPUT_LOST;
    std::lock_guard<std::mutex> hold(system->lock);
    if (!system->initialized)
        return FM_ERR_NOT_READY;
    // The count falls only in FmChannelStop, so a channel whose sound has run out still holds its
    // place. With a limit of 2, a third play fails until one of the two is stopped.
    if (system->playing >= system->channels)
        return FM_ERR_NO_CHANNEL;
    AudioVoice *voice = AudioVoiceCreate(sound->clip, sound->frequency);
    if (!voice)
        return FM_ERR_MEMORY;
    FmChannel *channel = new FmChannel{};
    channel->system = system;
    channel->voice = voice;
    channel->mode = sound->mode;
    channel->paused = paused;
    channel->looping = (sound->mode & FM_MODE_LOOP_NORMAL) != 0;
    // A 3-D sound starts at the origin with distances 1 to 10000. `pending` gets the same values,
    // since a later setter changes only some fields and the commit copies them all.
    if (sound->mode & FM_MODE_3D) {
        channel->settings = {{0, 0, 0}, 1.0f, 10000.0f, true};
        channel->pending = channel->settings;
        AudioVoiceSet3d(voice, &channel->settings);
    }
    channel->next = system->first;
    system->first = channel;
    ++system->playing;
    // A channel made paused has a voice that was never started; FmChannelSetPaused starts it.
    if (!paused)
        AudioVoicePlay(voice, channel->looping);
    *out = channel;
    return FM_OK;
}

FmResult FmSoundRelease(FmSound *sound) {
    if (!sound)
        return FM_ERR_INVALID_PARAM;
    AudioClipRelease(sound->clip);
    delete sound;
    return FM_OK;
}

// Treats the clip as a ring: a range running past the end continues at the start. With 1000 bytes,
// offset 900 and 300 asked for, `first` gets 100 bytes at 900 and `second` 200 bytes at 0.
FmResult FmSoundLock(FmSound *sound, uint32_t offset, uint32_t bytes, void **first, void **second,
                     uint32_t *firstBytes, uint32_t *secondBytes) {
    if (!sound || !first || !firstBytes)
        return FM_ERR_INVALID_PARAM;
    const uint32_t size = AudioClipBytes(sound->clip);
    if (offset >= size || bytes == 0 || bytes > size)
        return FM_ERR_INVALID_PARAM;
    uint8_t *data = AudioClipData(sound->clip);
    const uint32_t head = size - offset < bytes ? size - offset : bytes;
    // A range that wraps cannot be given in one piece, so it is refused when the caller has no
    // place for the second.
    if (head < bytes && (!second || !secondBytes))
        return FM_ERR_INVALID_PARAM;
    *first = data + offset;
    *firstBytes = head;
    if (second && secondBytes) {
        *second = head < bytes ? data : nullptr;
        *secondBytes = bytes - head;
    }
    return FM_OK;
}

// The pointers and sizes are ignored: the whole clip is reported as written.
FmResult FmSoundUnlock(FmSound *sound, void *, void *, uint32_t, uint32_t) {
    if (!sound)
        return FM_ERR_INVALID_PARAM;
    AudioClipWritten(sound->clip);
    return FM_OK;
}

FmResult FmChannelStop(FmChannel *channel) {
    if (!channel)
        return FM_ERR_INVALID_PARAM;
    FmSystem *system = channel->system;
    {
        std::lock_guard<std::mutex> hold(system->lock);
        // Once unlinked under the lock, the channel can no longer be reached by CommitLocked, so
        // its voice can be destroyed after the lock is let go.
        Unlink(system, channel);
        --system->playing;
    }
    AudioVoiceDestroy(channel->voice);
    delete channel;
    return FM_OK;
}

FmResult FmChannelSetPaused(FmChannel *channel, bool paused) {
    if (!channel)
        return FM_ERR_INVALID_PARAM;
    if (AudioSinkLost())
        return FM_ERR_OUTPUT_LOST;
    std::lock_guard<std::mutex> hold(channel->system->lock);
    // Setting the present state again does nothing; in particular it does not start the voice a
    // second time.
    if (channel->paused == paused)
        return FM_OK;
    channel->paused = paused;
    if (paused) {
        AudioVoiceStop(channel->voice);
    } else {
        // A channel starts with the 3-D place it was given while paused.
        if (channel->dirty) {
            channel->settings = channel->pending;
            channel->dirty = false;
            AudioVoiceSet3d(channel->voice, &channel->settings);
        }
        AudioVoicePlay(channel->voice, channel->looping);
    }
    return FM_OK;
}

FmResult FmChannelSetVolume(FmChannel *channel, float volume) {
    if (!channel)
        return FM_ERR_INVALID_PARAM;
    AudioVoiceSetGain(channel->voice, volume < 0.0f ? 0.0f : volume > 1.0f ? 1.0f : volume);
    return FM_OK;
}

// Positive pan lowers the left side, negative the right. A pan of 0.5 makes 5000 millibels, so
// left falls by 50 dB while right stays at 1. NaN is refused by the negated range check.
FmResult FmChannelSetPan(FmChannel *channel, float pan) {
    if (!channel || !(pan >= -1.0f && pan <= 1.0f))
        return FM_ERR_INVALID_PARAM;
    // The side the sound leans to keeps its level; the other falls by
    // 100 dB over the whole way.
    const int32_t millibels = (int32_t)std::lround(pan * 10000.0f);
    const float left = millibels > 0 ? AudioGainFromMillibels(-millibels) : 1.0f;
    const float right = millibels < 0 ? AudioGainFromMillibels(millibels) : 1.0f;
    AudioVoiceSetChannelGains(channel->voice, left, right);
    return FM_OK;
}

FmResult FmChannelSetFrequency(FmChannel *channel, float hz) {
    if (!channel || !(hz >= 100.0f && hz <= 200000.0f))
        return FM_ERR_INVALID_PARAM;
    AudioVoiceSetRate(channel->voice, (uint32_t)std::lround(hz));
    return FM_OK;
}

// The count is reduced to a flag: 0 clears looping, -1 and any positive number set it. A paused
// channel only stores the flag, which FmChannelSetPaused passes on when it resumes.
FmResult FmChannelSetLoopCount(FmChannel *channel, int count) {
    if (!channel || count < -1)
        return FM_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> hold(channel->system->lock);
    channel->looping = count != 0;
    if (!channel->paused && AudioVoicePlaying(channel->voice))
        AudioVoicePlay(channel->voice, channel->looping);
    return FM_OK;
}

// Nothing is heard until the next commit. The velocity is ignored, and a sound made without
// FM_MODE_3D is refused.
FmResult FmChannelSet3dAttributes(FmChannel *channel, const FmVector *position, const FmVector *) {
    if (!channel || !(channel->mode & FM_MODE_3D))
        return FM_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> hold(channel->system->lock);
    if (position)
        channel->pending.position = Vec(*position);
    channel->dirty = true;
    return FM_OK;
}

// The smaller distance must be above zero and the larger not below it; NaN fails either check.
FmResult FmChannelSet3dMinMaxDistance(FmChannel *channel, float minDistance, float maxDistance) {
    if (!channel || !(channel->mode & FM_MODE_3D) || !(minDistance > 0.0f) || !(maxDistance >= minDistance))
        return FM_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> hold(channel->system->lock);
    channel->pending.minDistance = minDistance;
    channel->pending.maxDistance = maxDistance;
    channel->dirty = true;
    return FM_OK;
}

FmResult FmChannelGetPosition(FmChannel *channel, uint32_t *position, uint32_t unit) {
    if (!channel || !position || unit != FM_TIME_PCM_BYTES)
        return FM_ERR_INVALID_PARAM;
    *position = AudioVoiceGetPosition(channel->voice);
    return FM_OK;
}

// A paused channel counts as playing although its voice is stopped, so a caller waiting for the
// end does not take a pause for it.
FmResult FmChannelIsPlaying(FmChannel *channel, bool *playing) {
    if (!channel || !playing)
        return FM_ERR_INVALID_PARAM;
    *playing = false;
    if (AudioSinkLost())
        return FM_ERR_OUTPUT_LOST;
    std::lock_guard<std::mutex> hold(channel->system->lock);
    *playing = channel->paused || AudioVoicePlaying(channel->voice);
    return FM_OK;
}
