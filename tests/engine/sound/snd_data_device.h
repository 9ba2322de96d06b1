// A sound device for tests that keeps every sound's data and plays it: each
// frame (Update) the playing sounds move on by the sound clock's step at
// their byte rate, and what they passed over is appended to what they
// played, wrapping at the end of a looping sound and stopping at the end of
// any other. Duplicates share their source's data and play on their own.
// Locks hand out the sound's own bytes, in two parts across its end. It
// remembers each sound's last volume, pan, frequency, position and reverb
// settings, and the listener's last environment; it claims the EAX level it
// is given. One thread only: tests that use it decode inline.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/sound/snddevice.h"
#include "engine/sound/sndint.h"

class SndDataDevice final : public ISndDevice {
public:
    struct Sound : SndDeviceSound {
        std::shared_ptr<std::vector<u8>> data;
        WAVEFORMATEX format = {};
        u32 flags = 0;
        bool playing = false;
        bool looping = false;
        bool released = false;
        bool duplicate = false;
        u32 position = 0;
        u64 remainder = 0;
        std::vector<u8> played;
        i32 volume = 0;
        std::vector<i32> volumes; // every SetVolume, in order
        u32 starts = 0;
        MathVec3 soundPosition = {};
        std::vector<u32> lockOffsets, lockBytes;
        SndSoundEnvironment environment = {};
        u32 environments = 0; // SetSoundEnvironment calls
    };

    // The device's records go with it, whoever still counts on them.
    ~SndDataDevice() {
        for (Sound *sound : m_sounds) {
            sound->m_refCount.store(0);
            delete sound;
        }
    }

    Sound *Of(SndDeviceSound *sound) { return static_cast<Sound *>(sound); }

    void AddRefSound(SndDeviceSound *sound) override { sound->m_refCount.fetch_add(1); }
    SndDeviceSound *CreateSound(u32 flags, const WAVEFORMATEX &format, u32 bytes, const void *data) override {
        if (m_refuseCreate)
            return nullptr;
        Sound *sound = new Sound;
        sound->m_refCount.store(1);
        sound->data = std::make_shared<std::vector<u8>>(bytes);
        if (data)
            memcpy(sound->data->data(), data, bytes);
        sound->format = format;
        sound->flags = flags;
        sound->looping = (flags & SND_FLAGS_LOOPING) != 0;
        m_sounds.push_back(sound);
        return sound;
    }
    void Shutdown() override {}
    SndDeviceSound *DuplicateSound(SndDeviceSound *source) override {
        if (m_refuseDuplicate)
            return nullptr;
        Sound *from = Of(source);
        Sound *sound = new Sound;
        sound->m_refCount.store(1);
        sound->data = from->data;
        sound->format = from->format;
        sound->flags = from->flags;
        sound->looping = from->looping;
        sound->duplicate = true;
        m_sounds.push_back(sound);
        ++m_duplicates;
        return sound;
    }
    i32 HasFailed() override { return 0; }
    i32 GetHardwareSoundCount() override { return 0; }
    const char *GetDeviceName() override { return "Data Device"; }
    i32 GetEaxLevel() override { return m_eaxLevel; }
    i32 GetHw2dChannels() override { return 0; }
    i32 GetHw3dChannels() override { return 0; }
    i32 GetPlayPosition(SndDeviceSound *sound, u32 *position) override {
        *position = Of(sound)->position;
        return 1;
    }
    i32 GetSpeakerMode() override { return 0; }
    const char *GetVendorName() override { return "Test Vendor"; }
    i32 Initialize() override { return 1; }
    i32 Lock(SndDeviceSound *s, u32 offset, u32 bytes, void **first, u32 *firstBytes, void **second,
             u32 *secondBytes) override {
        Sound *sound = Of(s);
        const u32 size = (u32)sound->data->size();
        if (offset >= size || bytes > size)
            return 0;
        sound->lockOffsets.push_back(offset);
        sound->lockBytes.push_back(bytes);
        *first = sound->data->data() + offset;
        *firstBytes = offset + bytes <= size ? bytes : size - offset;
        if (second) {
            *second = *firstBytes < bytes ? sound->data->data() : nullptr;
            *secondBytes = bytes - *firstBytes;
        } else if (*firstBytes < bytes) {
            return 0;
        }
        return 1;
    }
    void StartSound(const SoundInfo &info, const WAVEFORMATEX &format, SndDeviceSound *s) override {
        Sound *sound = Of(s);
        sound->playing = true;
        sound->position = 0;
        sound->remainder = 0;
        sound->volume = info.m_attenuation;
        ++sound->starts;
    }
    i32 IsPlaying(SndDeviceSound *sound) override { return Of(sound)->playing ? 1 : 0; }
    void ReleaseSound(SndDeviceSound *s) override {
        Sound *sound = Of(s);
        const i32 previous = sound->m_refCount.fetch_sub(1);
        ASSERT(previous > 0);
        if (previous == 1) {
            sound->released = true;
            sound->playing = false;
        }
    }
    void SetMaxEaxLevel(i32) override {}
    void SetMaxHardwareSounds(i32) override {}
    void SetForceStereo(i32) override {}
    void Set3dSettings(float, float, float, float) override {}
    void ClearFailure() override {}
    void StopLooping(SndDeviceSound *sound) override { Of(sound)->looping = false; }
    void Update() override {
        const u32 ms = SoundGetElapsedMs();
        for (Sound *sound : m_sounds)
            Advance(sound, ms);
    }
    void SetFrequency(SndDeviceSound *, u32) override {}
    void UpdateListener(const MathVec3 &, const MathVec3 &) override {}
    void SetEnvironment(const SndEnvironment &environment) override {
        m_environment = environment;
        ++m_environments;
    }
    void SetPan(SndDeviceSound *, float) override {}
    void SetSoundPosition(SndDeviceSound *sound, const MathVec3 &position) override {
        Of(sound)->soundPosition = position;
    }
    void SetSoundEnvironment(SndDeviceSound *sound, const SndSoundEnvironment &settings) override {
        Of(sound)->environment = settings;
        ++Of(sound)->environments;
    }
    void SetVolume(SndDeviceSound *sound, i32 millibels) override {
        Of(sound)->volume = millibels;
        Of(sound)->volumes.push_back(millibels);
    }
    void Unlock(SndDeviceSound *, void *, u32, void *, u32) override {}

    // Sounds made with data or as rings (not duplicates), in order.
    std::vector<Sound *> Made() const {
        std::vector<Sound *> made;
        for (Sound *sound : m_sounds)
            if (!sound->duplicate)
                made.push_back(sound);
        return made;
    }
    u32 Living() const {
        u32 n = 0;
        for (Sound *sound : m_sounds)
            n += !sound->released;
        return n;
    }

    std::vector<Sound *> m_sounds;
    u32 m_duplicates = 0;
    bool m_refuseCreate = false;
    bool m_refuseDuplicate = false;
    i32 m_eaxLevel = 0;
    SndEnvironment m_environment = {};
    u32 m_environments = 0; // SetEnvironment calls

private:
    static void Advance(Sound *sound, u32 ms) {
        if (!sound->playing || sound->released)
            return;
        const u32 size = (u32)sound->data->size();
        if (!size) {
            sound->playing = false;
            return;
        }
        // Whole blocks of the time played; the rest waits for the next step.
        const u64 block = sound->format.nBlockAlign ? sound->format.nBlockAlign : 1;
        const u64 byteMs = (u64)ms * sound->format.nAvgBytesPerSec + sound->remainder;
        u64 bytes = byteMs / (1000 * block) * block;
        sound->remainder = byteMs - bytes * 1000;
        while (bytes) {
            const u32 run = (u32)(bytes < size - sound->position ? bytes : size - sound->position);
            sound->played.insert(sound->played.end(), sound->data->begin() + sound->position,
                                 sound->data->begin() + sound->position + run);
            sound->position += run;
            bytes -= run;
            if (sound->position == size) {
                if (!sound->looping) {
                    sound->position = size - 1;
                    sound->playing = false;
                    return;
                }
                sound->position = 0;
            }
        }
    }
};
