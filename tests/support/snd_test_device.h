// A sound device for tests, put in the place of an absent device
// (SoundTestSetDevice): it reports the channels, EAX level and speakers the
// test gives it, starts or fails as told, and records every call it gets by
// name, in order, with the last values it was handed. Its sounds are
// records without data.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "engine/sound/snddecode.h"
#include "engine/sound/snddevice.h"
#include "engine/sound/soundplay.h"

class SndTestDevice final : public ISndDevice {
public:
    // The calls, each followed by one blank.
    std::string Calls() const {
        std::string text;
        for (const std::string &call : m_calls)
            text += call + " ";
        return text;
    }
    size_t Count(const std::string &call) const {
        size_t n = 0;
        for (const std::string &c : m_calls)
            n += c == call;
        return n;
    }

    void AddRefSound(SndDeviceSound *sound) override { Note("AddRefSound"); }
    SndDeviceSound *CreateSound(u32 flags, const WAVEFORMATEX &format, u32 bytes, const void *data) override {
        Note("CreateSound");
        return nullptr;
    }
    void Shutdown() override { Note("Shutdown"); }
    SndDeviceSound *DuplicateSound(SndDeviceSound *sound) override {
        Note("DuplicateSound");
        return nullptr;
    }
    i32 HasFailed() override {
        Note("HasFailed");
        return m_failed;
    }
    i32 GetHardwareSoundCount() override { return Note("GetHardwareSoundCount"), 0; }
    const char *GetDeviceName() override { return Note("GetDeviceName"), m_name; }
    i32 GetEaxLevel() override { return Note("GetEaxLevel"), m_eaxLevel; }
    i32 GetHw2dChannels() override { return Note("GetHw2dChannels"), m_hw2d; }
    i32 GetHw3dChannels() override { return Note("GetHw3dChannels"), m_hw3d; }
    i32 GetPlayPosition(SndDeviceSound *sound, u32 *position) override { return Note("GetPlayPosition"), 0; }
    i32 GetSpeakerMode() override { return Note("GetSpeakerMode"), m_speakerMode; }
    const char *GetVendorName() override { return Note("GetVendorName"), m_vendor; }
    i32 Initialize() override {
        Note("Initialize");
        if (m_onInitialize)
            m_onInitialize();
        return m_initialize;
    }
    i32 Lock(SndDeviceSound *sound, u32 offset, u32 bytes, void **first, u32 *firstBytes, void **second,
             u32 *secondBytes) override {
        return Note("Lock"), 0;
    }
    void StartSound(const SoundInfo &info, const WAVEFORMATEX &format, SndDeviceSound *sound) override {
        Note("StartSound");
    }
    i32 IsPlaying(SndDeviceSound *sound) override { return Note("IsPlaying"), 0; }
    void ReleaseSound(SndDeviceSound *sound) override { Note("ReleaseSound"); }
    void SetMaxEaxLevel(i32 level) override { Note("SetMaxEaxLevel"); }
    void SetMaxHardwareSounds(i32 count) override { Note("SetMaxHardwareSounds"); }
    void SetForceStereo(i32 flag) override {
        Note("SetForceStereo");
        m_forceStereo = flag;
    }
    void Set3dSettings(float rolloff, float minScale, float maxScale, float defaultRange) override {
        Note("Set3dSettings");
        m_settings[0] = rolloff;
        m_settings[1] = minScale;
        m_settings[2] = maxScale;
        m_settings[3] = defaultRange;
    }
    void ClearFailure() override {
        Note("ClearFailure");
        m_failed = 0;
    }
    void StopLooping(SndDeviceSound *sound) override { Note("StopLooping"); }
    void Update() override { Note("Update"); }
    void SetFrequency(SndDeviceSound *sound, u32 hz) override { Note("SetFrequency"); }
    void UpdateListener(const MathVec3 &position, const MathVec3 &forward) override {
        Note("UpdateListener");
        m_listener = position;
        m_forward = forward;
    }
    void SetEnvironment(const SndEnvironment &environment) override {
        Note("SetEnvironment");
        m_environment = environment;
    }
    void SetPan(SndDeviceSound *sound, float pan) override { Note("SetPan"); }
    void SetSoundPosition(SndDeviceSound *sound, const MathVec3 &position) override { Note("SetSoundPosition"); }
    void SetSoundEnvironment(SndDeviceSound *sound, const SndSoundEnvironment &settings) override {
        Note("SetSoundEnvironment");
    }
    void SetVolume(SndDeviceSound *sound, i32 millibels) override { Note("SetVolume"); }
    void Unlock(SndDeviceSound *sound, void *first, u32 firstBytes, void *second, u32 secondBytes) override {
        Note("Unlock");
    }

    // What it reports.
    i32 m_hw2d = 0;
    i32 m_hw3d = 0;
    i32 m_eaxLevel = 0;
    i32 m_speakerMode = 0;
    i32 m_initialize = 1;
    i32 m_failed = 0;
    const char *m_name = "Test Device";
    const char *m_vendor = "Test Vendor";
    // Called inside Initialize, as a device reads its settings there.
    std::function<void()> m_onInitialize;

    // What it was handed last.
    std::vector<std::string> m_calls;
    i32 m_forceStereo = -1;
    float m_settings[4] = {};
    MathVec3 m_listener = {};
    MathVec3 m_forward = {};
    SndEnvironment m_environment = {};

private:
    void Note(const char *call) { m_calls.push_back(call); }
};

// Messages logged while the object lives, narrowed to 8 bits.
class SndLogCapture {
public:
    SndLogCapture() : m_queue(LogQueueCreate(0)) {}
    ~SndLogCapture() { LogQueueDestroy(m_queue); }
    SndLogCapture(const SndLogCapture &) = delete;
    SndLogCapture &operator=(const SndLogCapture &) = delete;

    // Every line logged since the last call, each ended by a line break.
    std::string Take() {
        std::string text;
        int severity;
        while (const char16_t *line = LogQueueNext(m_queue, &severity)) {
            if (severity == LOG_QUEUE_END)
                break;
            for (const char16_t *c = line; *c; ++c)
                text += (char)*c;
            text += '\n';
        }
        return text;
    }

private:
    LogQueue *m_queue;
};

// The sound system started on a test device in the place of a preference's
// device (DirectSound unless told otherwise), from the program's start
// state, decoding inline (each update runs the decode work first); the
// system is brought back to that state when the object goes, so no device
// outlives its test.
class SndTestSession {
public:
    explicit SndTestSession(ISndDevice *device, u32 preference = SND_DEVICE_DSOUND) {
        SoundTestReset();
        SoundDecodeTestSetInline(true);
        SoundTestSetDevice(preference, device);
        SoundSetDevicePref(preference);
        SoundInitialize(1);
    }
    ~SndTestSession() { SoundTestReset(); }
    SndTestSession(const SndTestSession &) = delete;
    SndTestSession &operator=(const SndTestSession &) = delete;
};

// The sound system on the mute device, decoding inline, with the categories
// of a missing category file (every category plays up to 8 sounds) unless
// `categories` names one; the sounds that modules play are made, decoded and
// started as in the client, silently. Back to the program's start when the
// object goes.
class SndMuteSession {
public:
    explicit SndMuteSession(const char16_t *categories = u"") {
        SoundTestReset();
        SoundDecodeTestSetInline(true);
        SoundLoadCategories(categories);
        SoundSetDevicePref(SND_DEVICE_MUTE);
        SoundInitialize(1);
    }
    ~SndMuteSession() { SoundTestReset(); }
    SndMuteSession(const SndMuteSession &) = delete;
    SndMuteSession &operator=(const SndMuteSession &) = delete;
};

// Every live sound of the sound system, in the order they were made.
inline std::vector<SoundTestSound> SndLiveSounds() {
    std::vector<SoundTestSound> sounds(SND_MAX_ACTIVE_SOUNDS * 4);
    sounds.resize(SoundTestGetSounds(sounds.data(), (u32)sounds.size()));
    return sounds;
}

// The durations of the fade tasks not yet freed, oldest first.
inline std::vector<u32> SndFades() {
    std::vector<u32> fades(SND_MAX_ACTIVE_SOUNDS);
    fades.resize(SoundDecodeTestGetFades(fades.data(), (u32)fades.size()));
    return fades;
}
