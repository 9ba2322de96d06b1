// The mixer: clips, voices, the listener, and the mixing of one block.

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/audio/audio.h"

// Shared by its creator and by each voice made on it. The format and size are set once at
// creation; the samples may change while voices play.
struct AudioClip {
    std::atomic<uint32_t> refs;
    uint32_t channels;
    uint32_t bytes;
    uint8_t *data;
};

// A node of the list that starts at s_voices. Once linked, its fields are read and changed under
// s_lock.
struct AudioVoice {
    AudioVoice *prev;
    AudioVoice *next;
    AudioClip *clip;
    uint32_t rate;
    // The high half is the frame and the low half the fraction: 1.5 frames is 0x180000000.
    uint64_t position; // frames, 32.32 fixed point
    bool playing;
    bool looping;
    float gain;
    float left;
    float right;
    bool is3d;
    AudioVoice3d settings;
};

namespace {

// One lock over the voices and the listener; the mixer holds it while it
// mixes a block.
std::mutex s_lock;
// Newest voice first; a null `prev` marks the head.
AudioVoice *s_voices;
// Up x forward is (1, 0, 0) here, so by default +x is to the listener's right.
AudioListener s_listener = {{0, 0, 0}, {0, 1, 0}, {0, 0, -1}, 1.0f};
// What a source straight to one side keeps on the far channel: a head
// shadows it, and nothing is cut off entirely.
constexpr float AUDIO_FAR_SIDE = 0.25f;

// A trailing partial frame is not counted: 10 bytes of stereo make 2 frames.
uint32_t ClipFrames(const AudioClip *clip) {
    return clip->bytes / (2 * clip->channels);
}

float Dot(const AudioVec &a, const AudioVec &b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

AudioVec Cross(const AudioVec &a, const AudioVec &b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// With a minimum of 1 and a rolloff of 1, a distance of 4 gives 1 / (1 + 3) = 0.25. The floor on
// the minimum keeps the division away from 0 / 0, and a maximum below the minimum is treated as
// equal to it.
float DistanceGain(const AudioVoice3d &s, float distance, float rolloff) {
    const float minDistance = s.minDistance > 1e-6f ? s.minDistance : 1e-6f;
    if (distance <= minDistance)
        return 1.0f;
    float d = distance;
    if (d > s.maxDistance) {
        if (s.muteAtMax)
            return 0.0f;
        d = s.maxDistance > minDistance ? s.maxDistance : minDistance;
    }
    return minDistance / (minDistance + rolloff * (d - minDistance));
}

// Left and right gains of a 3-D voice, with s_lock held.
void Gains3d(const AudioVoice *voice, float *left, float *right) {
    const AudioVoice3d &s = voice->settings;
    const AudioVec d = {s.position.x - s_listener.position.x, s.position.y - s_listener.position.y,
                        s.position.z - s_listener.position.z};
    const float distance = std::sqrt(Dot(d, d));
    const float gain = DistanceGain(s, distance, s_listener.rolloff);
    // Points to the listener's right. Its length is divided out below, so the listener's vectors
    // need not be unit vectors.
    AudioVec side = Cross(s_listener.up, s_listener.forward);
    const float sideLength = std::sqrt(Dot(side, side));
    float across = 0.0f;
    // A source at the listener's own position, or parallel up and forward vectors, leave no side
    // to tell; the source then stays centred.
    if (distance > 0.0f && sideLength > 0.0f)
        across = Dot(d, side) / (distance * sideLength);
    // Rounding can push the cosine slightly past 1, which would take the far side below its floor.
    across = across < -1.0f ? -1.0f : across > 1.0f ? 1.0f : across;
    // A source straight to the right has across = 1: left gets 1 - 0.75 = 0.25 of the distance
    // gain and right all of it.
    const float shade = 1.0f - AUDIO_FAR_SIDE;
    *left = gain * (across > 0.0f ? 1.0f - shade * across : 1.0f);
    *right = gain * (across < 0.0f ? 1.0f + shade * across : 1.0f);
}

// Does no bounds check: `frame` must be below ClipFrames and `channel` below the clip's count. The
// cast keeps the offset from overflowing 32 bits.
int16_t SampleAt(const AudioClip *clip, uint32_t frame, uint32_t channel) {
    int16_t value;
    memcpy(&value, clip->data + (static_cast<size_t>(frame) * clip->channels + channel) * 2, 2);
    return value;
}

// Adds the voice's next `frames` output frames to `mix`; a voice that is
// not looping stops at its clip's end, back at the start.
void MixVoice(AudioVoice *voice, float *mix, uint32_t frames) {
    float left = voice->left, right = voice->right;
    if (voice->is3d)
        Gains3d(voice, &left, &right);
    // The voice's own gain applies to plain and 3-D voices alike; the 3-D gains replaced just the
    // channel gains.
    left *= voice->gain;
    right *= voice->gain;
    const AudioClip *clip = voice->clip;
    const uint32_t clipFrames = ClipFrames(clip);
    if (clipFrames == 0) {
        voice->playing = false;
        return;
    }
    // Clip frames per output frame in 32.32 fixed point: a rate of 22050 gives 0x80000000, half a
    // frame.
    const uint64_t step = (static_cast<uint64_t>(voice->rate) << 32) / AUDIO_RATE;
    // Lets a mono clip feed both outputs: for c = 1 the channel is held at 0.
    const uint32_t lastChannel = clip->channels - 1;
    for (uint32_t i = 0; i < frames; ++i) {
        uint32_t frame = static_cast<uint32_t>(voice->position >> 32);
        if (frame >= clipFrames) {
            if (!voice->looping) {
                voice->playing = false;
                voice->position = 0;
                return;
            }
            // Subtracting the length instead of setting 0 keeps the fraction, so the loop point
            // adds no timing error.
            voice->position -= static_cast<uint64_t>(clipFrames) << 32;
            frame -= clipFrames;
        }
        uint32_t next = frame + 1;
        // The last frame blends into the first one when looping and into silence otherwise, which
        // avoids a step at the end.
        const bool hasNext = next < clipFrames || voice->looping;
        if (next >= clipFrames)
            next = 0;
        const float t = static_cast<float>(static_cast<uint32_t>(voice->position)) * (1.0f / 4294967296.0f);
        for (uint32_t c = 0; c < 2; ++c) {
            const uint32_t channel = c < lastChannel ? c : lastChannel;
            const float a = SampleAt(clip, frame, channel);
            const float b = hasNext ? SampleAt(clip, next, channel) : 0.0f;
            // Voices add up in floating point, so a sum beyond 16 bits is kept until AudioMix
            // clamps it.
            mix[2 * i + c] += (a + (b - a) * t) * (c == 0 ? left : right);
        }
        voice->position += step;
    }
}

} // namespace

// -2000 gives 0.1, 0 gives 1, and positive values amplify.
float AudioGainFromMillibels(int32_t millibels) {
    if (millibels <= -10000)
        return 0.0f;
    return std::pow(10.0f, static_cast<float>(millibels) / 2000.0f);
}

AudioClip *AudioClipCreate(uint32_t channels, uint32_t bytes) {
    if (channels < 1 || channels > 2)
        abort();
    // An empty clip still gets one byte, so a null result here can be taken as out of memory.
    uint8_t *data = static_cast<uint8_t *>(calloc(bytes ? bytes : 1, 1));
    if (!data)
        return nullptr;
    AudioClip *clip = new AudioClip;
    clip->refs.store(1);
    clip->channels = channels;
    clip->bytes = bytes;
    clip->data = data;
    return clip;
}

void AudioClipAddRef(AudioClip *clip) {
    clip->refs.fetch_add(1);
}

void AudioClipRelease(AudioClip *clip) {
    // fetch_sub returns the count before the subtraction, so 1 means that this was the last
    // reference.
    if (clip->refs.fetch_sub(1) != 1)
        return;
    free(clip->data);
    delete clip;
}

uint8_t *AudioClipData(AudioClip *clip) {
    return clip->data;
}

uint32_t AudioClipBytes(const AudioClip *clip) {
    return clip->bytes;
}

void AudioClipWritten(AudioClip *) {
    // Taking the lock orders the write before the mixer's next block.
    std::lock_guard<std::mutex> hold(s_lock);
}

AudioVoice *AudioVoiceCreate(AudioClip *clip, uint32_t rate) {
    // Value-initialised: stopped, at position 0 and not 3-D. The rest is filled in before the
    // voice is linked, so the mixer cannot meet a half-made one.
    AudioVoice *voice = new AudioVoice{};
    AudioClipAddRef(clip);
    voice->clip = clip;
    voice->rate = rate;
    voice->gain = 1.0f;
    voice->left = 1.0f;
    voice->right = 1.0f;
    std::lock_guard<std::mutex> hold(s_lock);
    voice->next = s_voices;
    if (s_voices)
        s_voices->prev = voice;
    s_voices = voice;
    return voice;
}

// Taking the lock waits for a block being mixed. Once unlinked, the voice is out of the mixer's
// reach, so its clip can be released outside the lock.
void AudioVoiceDestroy(AudioVoice *voice) {
    {
        std::lock_guard<std::mutex> hold(s_lock);
        if (voice->prev)
            voice->prev->next = voice->next;
        else
            s_voices = voice->next;
        if (voice->next)
            voice->next->prev = voice->prev;
    }
    AudioClipRelease(voice->clip);
    delete voice;
}

// Leaves the position alone: a stopped voice resumes where it was, while one that ran out was
// already put back to the start by MixVoice.
void AudioVoicePlay(AudioVoice *voice, bool looping) {
    std::lock_guard<std::mutex> hold(s_lock);
    voice->playing = true;
    voice->looping = looping;
}

void AudioVoiceStop(AudioVoice *voice) {
    std::lock_guard<std::mutex> hold(s_lock);
    voice->playing = false;
}

bool AudioVoicePlaying(const AudioVoice *voice) {
    std::lock_guard<std::mutex> hold(s_lock);
    return voice->playing;
}

uint32_t AudioVoiceGetPosition(const AudioVoice *voice) {
    std::lock_guard<std::mutex> hold(s_lock);
    const uint32_t frame = static_cast<uint32_t>(voice->position >> 32);
    const uint32_t frames = ClipFrames(voice->clip);
    // The position can rest at or past the end until the mixer next visits the voice; that is
    // reported as 0.
    return (frame < frames ? frame : 0) * 2 * voice->clip->channels;
}

void AudioVoiceSetPosition(AudioVoice *voice, uint32_t bytes) {
    std::lock_guard<std::mutex> hold(s_lock);
    const uint32_t frame = bytes / (2 * voice->clip->channels);
    // Rounds down to a whole frame and clears the fraction; a position at or beyond the end
    // becomes the start. In stereo, byte 7 gives frame 1.
    voice->position = static_cast<uint64_t>(frame < ClipFrames(voice->clip) ? frame : 0) << 32;
}

// Takes effect with the next block, because MixVoice works out its step once per call.
void AudioVoiceSetRate(AudioVoice *voice, uint32_t rate) {
    std::lock_guard<std::mutex> hold(s_lock);
    voice->rate = rate;
}

void AudioVoiceSetGain(AudioVoice *voice, float gain) {
    std::lock_guard<std::mutex> hold(s_lock);
    voice->gain = gain;
}

void AudioVoiceSetChannelGains(AudioVoice *voice, float left, float right) {
    std::lock_guard<std::mutex> hold(s_lock);
    voice->left = left;
    voice->right = right;
}

// Copies the settings, so the caller need not keep them. The channel gains stay stored and apply
// again after a null.
void AudioVoiceSet3d(AudioVoice *voice, const AudioVoice3d *settings) {
    std::lock_guard<std::mutex> hold(s_lock);
    voice->is3d = settings != nullptr;
    if (settings)
        voice->settings = *settings;
}

void AudioListenerSet(const AudioListener &listener) {
    std::lock_guard<std::mutex> hold(s_lock);
    s_listener = listener;
}

void AudioVoiceGains3d(const AudioVoice *voice, float *left, float *right) {
    std::lock_guard<std::mutex> hold(s_lock);
    Gains3d(voice, left, right);
}

// Works in blocks of at most 441 frames, so 1000 frames are mixed as 441, 441 and 118. The lock is
// dropped between blocks, which lets other calls change voices there.
void AudioMix(int16_t *out, uint32_t frames) {
    float mix[2 * AUDIO_BLOCK_FRAMES];
    while (frames > 0) {
        const uint32_t n = frames < AUDIO_BLOCK_FRAMES ? frames : AUDIO_BLOCK_FRAMES;
        memset(mix, 0, sizeof(float) * 2 * n);
        {
            std::lock_guard<std::mutex> hold(s_lock);
            for (AudioVoice *voice = s_voices; voice; voice = voice->next)
                if (voice->playing)
                    MixVoice(voice, mix, n);
        }
        for (uint32_t i = 0; i < 2 * n; ++i) {
            const float v = std::nearbyint(mix[i]);
            // Clamped before the cast, since converting a float outside the 16-bit range is
            // undefined: a sum of 40000 comes out as 32767.
            out[i] = static_cast<int16_t>(v > 32767.0f ? 32767.0f : v < -32768.0f ? -32768.0f : v);
        }
        out += 2 * n;
        frames -= n;
    }
}
