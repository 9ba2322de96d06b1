// The FMOD device. Every call into the library is made under the device's
// one lock and only there, so the client thread's per-sound changes and the
// decode thread's refills never meet inside the library. A device sound
// wraps a channel and the library sound; duplicates share the library
// sound through a reference-counted data record.
#include "engine/sound/fmod/fmoddevice.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/errdump/edreport.h"
#include "base/os/win32/exe/exelock.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/sound/sndint.h"
#include "platform/fmod/fmod.h"

namespace {

constexpr u32 FMOD_NAME_CHARS = 48;
constexpr u32 FMOD_DRIVER_NAME_CHARS = 128;
// Passed to both FmSystemSetChannelLimit and FmSystemInit in Open, so the two limits agree.
constexpr int FMOD_CHANNELS = 128;
constexpr u32 FMOD_MIX_LENGTH = 1024;
constexpr int FMOD_MIX_COUNT_SAFE = 10;
constexpr int FMOD_MIX_COUNT_FAST = 4;
constexpr u32 FMOD_MODE_ONCE = FM_MODE_OPEN_RAW | FM_MODE_OPEN_MEMORY | FM_MODE_SAMPLE | FM_MODE_2D |
                               FM_MODE_LOOP_OFF; // 0x1849
// Subtraction and addition swap one loop bit for the other: 0x1849 - 1 + 2 = 0x184A. This works
// only because the once mode has the first bit set and the second clear.
constexpr u32 FMOD_MODE_LOOP = FMOD_MODE_ONCE - FM_MODE_LOOP_OFF + FM_MODE_LOOP_NORMAL; // 0x184A
// Adding the 2-D bit to a mode that already has it carries into the next bit: 0x1849 + 0x80008 =
// 0x81851, where 0x8 has become 0x10. Add it exactly once, and only to a mode with the 2-D bit
// set.
constexpr u32 FMOD_MODE_3D_ADD = FM_MODE_3D_WORLD + FM_MODE_2D; // turns the 2-D bit into the 3-D bit
static_assert(FMOD_MODE_ONCE == 0x1849 && FMOD_MODE_LOOP == 0x184A && FMOD_MODE_3D_ADD == 0x80008,
              "the library's mode values");
// World units are inches.
constexpr float FMOD_DISTANCE_FACTOR = 0.0254f;
// Eight seconds of 44.1 kHz 16-bit stereo: the data of sounds made without.
constexpr u32 FMOD_SCRATCH_BYTES = 1411200;

// Indexed by eaxSupported, so the table must cover every value EaxLevelOf can return, at present
// 0, 2, 3 and 4.
const char *const s_eaxLevelTexts[] = {"None", "EAX 1", "EAX 2", "EAX 3", "EAX 4", "EAX 5"};

// The library sound that duplicates share.
class CFmodSoundData {
public:
    // Starts at one for the wrapper CreateSound makes; DuplicateSound adds one for each further
    // wrapper.
    std::atomic<i32> m_refCount{1};
    FmSound *m_sound;
};

// A device sound: the shared data and the channel it plays on.
class CFmodSound final : public SndDeviceSound {
public:
    // Takes over a share of the data that the caller has already counted, and does not add one
    // itself. The wrapper's own count starts at one, for whoever receives it.
    explicit CFmodSound(CFmodSoundData *data) : m_data(data) { m_refCount.store(1); }
    ~CFmodSound() override;
    FmSound *GetSound() const { return m_data->m_sound; }
    FmChannel *GetChannel() const { return m_channel; }

    CFmodSoundData *m_data;
    // Null until StartSound gets a channel. The per-channel methods test it first, so calling them
    // on a sound that has not started does nothing or reports zero.
    FmChannel *m_channel = nullptr;
};

struct FmodState {
    FmSystem *system = nullptr;
    // Atomic because HasFailed and ClearFailure use it without taking the device's lock.
    std::atomic<i32> failed{0};
    i32 eaxLevel = 0;
    i32 eaxSupported = 0;
    // Read only by FindDevice during Open, so SetMaxEaxLevel must be called before Initialize to
    // have an effect. The same order holds for forceStereo.
    i32 maxEaxLevel = 3;
    i32 driverCount = 0;
    i32 hw2dChannels = 0;
    i32 hw3dChannels = 0;
    char deviceName[FMOD_NAME_CHARS] = "Unknown Device";
    char vendorName[FMOD_NAME_CHARS] = "Unknown Vendor";
    i32 speakerMode = SND_SPEAKERS_TWO;
    i32 forceStereo = 0;
    bool infoReported = false;
    float rolloff = 1.0f;
    // The two scales turn a sound's range into its distances: the default range of 600 gives 600 *
    // 0.15 = 90 units as the minimum and 600 * 15 = 9000 as the maximum.
    float minDistanceScale = 0.15f;
    float maxDistanceScale = 15.0f;
    float defaultRange = 600.0f;
};

FmodState s_fmod;
// One buffer serves all creations without data, so it may be touched only while the device's lock
// is held.
alignas(8) u8 s_scratch[FMOD_SCRATCH_BYTES];

// The lock is never deleted, so it can still be entered by code that runs during static
// destruction.
CCritSect &Lock() {
    // Made at first use, before any second thread can call the device.
    static CCritSect *lock = new CCritSect;
    return *lock;
}

// Holds the device's lock for its scope.
class CFmodHold {
public:
    CFmodHold() { Lock().Enter(); }
    ~CFmodHold() { Lock().Leave(); }
    // A copy would leave the critical section a second time without having entered it.
    CFmodHold(const CFmodHold &) = delete;
    CFmodHold &operator=(const CFmodHold &) = delete;
};

// Takes the lock itself, which is why ReleaseSound deletes the wrapper before opening its own
// hold. The channel stops here, before the library sound under it can be released.
CFmodSound::~CFmodSound() {
    CFmodHold hold;
    if (m_channel)
        FmChannelStop(m_channel);
}

// The cast is unchecked, so the sound must come from this device's CreateSound or DuplicateSound.
CFmodSound *Wrapper(SndDeviceSound *sound) {
    if (!sound)
        AssertFail("fmodsound", __FILE__, __LINE__);
    return static_cast<CFmodSound *>(sound);
}

// A lost output raises the failure, so that the sound system turns sound
// off instead of playing on into nothing.
void NoteResult(FmResult result) {
    // Other errors leave the flag alone. Once set, it stays set until ClearFailure.
    if (result == FM_ERR_OUTPUT_LOST)
        s_fmod.failed.store(1);
}

// Tests the highest level first, so a driver with the bits for both 2 and 4 yields 4. No bit at
// all yields 0.
i32 EaxLevelOf(u32 caps) {
    return caps & FM_CAPS_REVERB_4 ? 4 : caps & FM_CAPS_REVERB_3 ? 3 : caps & FM_CAPS_REVERB_2 ? 2 : 0;
}

i32 SpeakerModeOf(int code) {
    switch (code) {
    case FM_SPEAKER_SURROUND:
        return SND_SPEAKERS_SURROUND;
    case FM_SPEAKER_5_1:
        return SND_SPEAKERS_5_1;
    case FM_SPEAKER_7_1:
        return SND_SPEAKERS_7_1;
    default:
        return SND_SPEAKERS_TWO;
    }
}

// The device's name and EAX level: the first driver after the primary entry
// whose capabilities equal the primary entry's.
void FindDevice() {
    struct Caps {
        u32 bits;
        int minFrequency, maxFrequency, speakerMode;
        bool operator==(const Caps &o) const {
            return bits == o.bits && minFrequency == o.minFrequency && maxFrequency == o.maxFrequency &&
                   speakerMode == o.speakerMode;
        }
    };
    // Used until the primary entry is met; the match relies on that entry coming ahead of the real
    // drivers in the list.
    Caps primary = {0, 0, 0, FM_SPEAKER_STEREO};
    for (i32 i = 0; i < s_fmod.driverCount; ++i) {
        char name[FMOD_DRIVER_NAME_CHARS] = "";
        Caps caps = {};
        {
            CFmodHold hold;
            FmSystemGetDriverName(s_fmod.system, i, name, (int)sizeof name, nullptr);
            FmSystemGetDriverCaps(s_fmod.system, i, &caps.bits, &caps.minFrequency, &caps.maxFrequency,
                                  &caps.speakerMode);
        }
        // The primary entry only supplies the capabilities to compare with. If no later driver
        // equals it, the unknown name and the zero EAX levels set by Open remain.
        if (StrCmp(name, "Primary Sound Driver") == 0) {
            primary = caps;
            continue;
        }
        if (caps == primary) {
            StrCopy(s_fmod.deviceName, name, FMOD_NAME_CHARS);
            s_fmod.eaxSupported = EaxLevelOf(caps.bits);
            // The smaller of the two: a driver supporting 4 under a limit of 3 gets level 3, while
            // eaxSupported keeps 4 for the error report.
            s_fmod.eaxLevel = s_fmod.eaxSupported < s_fmod.maxEaxLevel ? s_fmod.eaxSupported : s_fmod.maxEaxLevel;
            return;
        }
    }
}

// The mixing-buffer count for driver 0's capabilities, the switches and the
// quality.
int MixBufferCount(u32 caps) {
    // Emulated hardware comes before the fast switch and always gets the large count. More buffers
    // resist dropouts but add delay: 10 buffers of 1024 samples are 10240 samples, against 4096
    // with the fast switch.
    if (caps & FM_CAPS_HARDWARE_EMULATED)
        return FMOD_MIX_COUNT_SAFE;
    if (SoundGetValue(SND_KEY_FAST_BUFFERS))
        return FMOD_MIX_COUNT_FAST;
    const u32 quality = SoundGetQuality();
    // Quality 0 and 1 give 8 buffers, 2 gives 6, and 3 or more gives 4.
    return quality <= 1 ? 8 : quality == 2 ? 6 : 4;
}

bool Fail() {
    LogMsg(2, "Unable to initialize FMod.");
    return false;
}

bool Open() {
    if (!SoundGetWindow())
        return Fail();
    FmResult result;
    {
        CFmodHold hold;
        result = FmSystemCreate(&s_fmod.system);
    }
    if (result != FM_OK)
        return Fail();
    // Reset on every opening, since FindDevice writes the name and levels only on a match and
    // values from an earlier opening would otherwise survive.
    StrCopy(s_fmod.deviceName, SND_UNKNOWN_DEVICE, FMOD_NAME_CHARS);
    StrCopy(s_fmod.vendorName, SND_UNKNOWN_VENDOR, FMOD_NAME_CHARS);
    s_fmod.eaxLevel = 0;
    s_fmod.eaxSupported = 0;
    int drivers = 0;
    {
        CFmodHold hold;
        FmSystemGetDriverCount(s_fmod.system, &drivers);
    }
    s_fmod.driverCount = drivers;
    FindDevice();
    // Held from here to the return. It starts after FindDevice, which takes the lock itself for
    // each driver.
    CFmodHold hold;
    if (FmSystemSetChannelLimit(s_fmod.system, FMOD_CHANNELS) != FM_OK)
        return Fail();
    u32 caps = 0;
    int speakerCode = 0;
    if (FmSystemGetDriverCaps(s_fmod.system, 0, &caps, nullptr, nullptr, &speakerCode) != FM_OK)
        return Fail();
    // Records the driver's own layout even when stereo is forced; only the library is told of the
    // forced stereo.
    s_fmod.speakerMode = SpeakerModeOf(speakerCode);
    FmSystemSetSpeakerMode(s_fmod.system, s_fmod.forceStereo ? FM_SPEAKER_STEREO : speakerCode);
    FmSystemSetMixBuffers(s_fmod.system, FMOD_MIX_LENGTH, MixBufferCount(caps));
    // This switch wins if both output switches are set, and it replaces the buffer count chosen
    // just above with 10.
    if (SoundGetValue(SND_KEY_OUTPUT_WINMM)) {
        FmSystemSetOutput(s_fmod.system, FM_OUTPUT_WAVE);
        FmSystemSetMixBuffers(s_fmod.system, FMOD_MIX_LENGTH, FMOD_MIX_COUNT_SAFE);
    } else if (SoundGetValue(SND_KEY_OUTPUT_ASIO)) {
        FmSystemSetOutput(s_fmod.system, FM_OUTPUT_LOW_LATENCY);
    }
    // The speaker mode, mixing buffers and output have to be set before this call, because the
    // library fixes them at initialization.
    if (FmSystemInit(s_fmod.system, FMOD_CHANNELS, 0, nullptr) != FM_OK)
        return Fail();
    int hw2d = 0, hw3d = 0, total = 0;
    if (FmSystemGetHardwareChannels(s_fmod.system, &hw2d, &hw3d, &total) != FM_OK)
        return Fail();
    s_fmod.hw2dChannels = hw2d;
    s_fmod.hw3dChannels = hw3d;
    return true;
}

void ReportInfo() {
    if (s_fmod.infoReported)
        return;
    // Keeps a second successful Initialize from adding the same section to the error report again.
    s_fmod.infoReported = true;
    char text[256];
    StrPrintf(text, sizeof text, "3D channels  = %i\r\n2D channels  = %i\r\nEAX support  = %s\r\nDevice count = %i\r\n",
              s_fmod.hw3dChannels, s_fmod.hw2dChannels, s_eaxLevelTexts[s_fmod.eaxSupported], s_fmod.driverCount);
    ErrReportAddSection("DirectSound Device Info", text);
}

FmVector Vector(const MathVec3 &v) {
    return {v.x, v.y, v.z};
}

// Inside this class the name Lock means the method below, not the function returning the critical
// section, so methods take the lock through CFmodHold. Holds are not nested: a method that calls
// another locking method does so outside its own hold.
class CFmodDevice final : public ISndDevice {
public:
    void AddRefSound(SndDeviceSound *sound) override { Wrapper(sound)->m_refCount.fetch_add(1); }

    // Returns a sound with one reference, which the caller gives back through ReleaseSound, or
    // null if the library is closed or refuses.
    SndDeviceSound *CreateSound(u32 flags, const WAVEFORMATEX &format, u32 bytes, const void *data) override {
        // Streaming sounds need the loop mode too, because their buffer is played round and round
        // while it is refilled.
        u32 mode = flags & (SND_FLAG_LOOPING | SND_FLAG_TIMED_LOOP | SND_FLAG_STREAMING) ? FMOD_MODE_LOOP
                                                                                        : FMOD_MODE_ONCE;
        if (flags & SND_FLAG_3D)
            mode += FMOD_MODE_3D_ADD;
        // The data is raw, with no header to read, so length, channels, rate and sample format
        // must all be given here. Only channels and rate come from the caller's format; the
        // samples must be 16-bit.
        FmCreateInfo info = {};
        info.size = (int32_t)sizeof info;
        info.length = bytes;
        info.channels = format.nChannels;
        info.frequency = (int32_t)format.nSamplesPerSec;
        info.format = FM_FORMAT_PCM16;
        FmSound *sound = nullptr;
        {
            CFmodHold hold;
            // Sounds without data start as silence and can be filled later through Lock and
            // Unlock. Clearing the scratch buffer and creating from it share one hold, so two
            // creations cannot use it at once.
            if (!data) {
                if (!(sizeof s_scratch >= bytes))
                    AssertFail("arrsize(buffer) >= bytes", __FILE__, __LINE__);
                memset(s_scratch, 0, bytes);
                data = s_scratch;
            }
            // The system is tested under the lock, so Shutdown cannot release it between the test
            // and the call.
            if (!s_fmod.system || FmSystemCreateSound(s_fmod.system, data, mode, &info, &sound) != FM_OK)
                return nullptr;
        }
        auto *shared = new CFmodSoundData;
        shared->m_sound = sound;
        return new CFmodSound(shared);
    }

    void Shutdown() override {
        CFmodHold hold;
        if (s_fmod.system) {
            FmSystemRelease(s_fmod.system);
            // Makes a second Shutdown harmless and lets CreateSound fail with null afterwards.
            s_fmod.system = nullptr;
        }
    }

    SndDeviceSound *DuplicateSound(SndDeviceSound *sound) override {
        CFmodSoundData *data = Wrapper(sound)->m_data;
        // The share is counted before the new wrapper exists. The caller must hold a reference to
        // the original during the call, or the data could go away first. The duplicate starts
        // without a channel, so it plays independently.
        data->m_refCount.fetch_add(1);
        return new CFmodSound(data);
    }

    i32 HasFailed() override { return s_fmod.failed.load(); }
    i32 GetHardwareSoundCount() override { return 0; }
    const char *GetDeviceName() override { return s_fmod.deviceName; }
    i32 GetEaxLevel() override { return s_fmod.eaxLevel; }
    i32 GetHw2dChannels() override { return s_fmod.hw2dChannels; }
    i32 GetHw3dChannels() override { return s_fmod.hw3dChannels; }

    i32 GetPlayPosition(SndDeviceSound *sound, u32 *position) override {
        CFmodSound *s = Wrapper(sound);
        CFmodHold hold;
        // Position is left unwritten when the sound has no channel, so callers must check the
        // result before using it.
        if (!s->m_channel)
            return 0;
        return FmChannelGetPosition(s->m_channel, position, FM_TIME_PCM_BYTES) == FM_OK ? 1 : 0;
    }

    i32 GetSpeakerMode() override { return s_fmod.speakerMode; }
    const char *GetVendorName() override { return s_fmod.vendorName; }

    i32 Initialize() override {
        if (!Open())
            return 0;
        // Runs after Open has returned and dropped the lock, when the channel counts are known.
        ReportInfo();
        return 1;
    }

    i32 Lock(SndDeviceSound *sound, u32 offset, u32 bytes, void **first, u32 *firstBytes, void **second,
             u32 *secondBytes) override {
        CFmodSound *s = Wrapper(sound);
        if (!s->GetSound())
            AssertFail("fmodsound && fmodsound->GetSound()", __FILE__, __LINE__);
        CFmodHold hold;
        // The library takes both pointers and then both lengths, unlike this method's order. A
        // region running past the buffer's end comes back in two parts. The device's lock is not
        // kept until Unlock, so the caller fills the memory without blocking other sounds.
        return FmSoundLock(s->GetSound(), offset, bytes, first, second, firstBytes, secondBytes) == FM_OK ? 1 : 0;
    }

    void StartSound(const SoundInfo &info, const WAVEFORMATEX &format, SndDeviceSound *sound) override {
        CFmodSound *s = Wrapper(sound);
        if (!s->GetSound())
            AssertFail("fmodsound && fmodsound->GetSound()", __FILE__, __LINE__);
        FmChannel *channel = nullptr;
        {
            CFmodHold hold;
            // Starts paused on any free channel (-1), so nothing is heard before volume, pan,
            // pitch and position are set. The pause ends in the last line of this method.
            const FmResult result = FmSystemPlaySound(s_fmod.system, -1, s->GetSound(), true, &channel);
            NoteResult(result);
            if (result != FM_OK)
                return;
            // Must be stored before SetVolume, which finds the channel through the wrapper.
            s->m_channel = channel;
        }
        // Called between the two holds because SetVolume takes the lock itself.
        SetVolume(sound, info.m_attenuation);
        CFmodHold hold;
        const u32 flags = info.m_flags;
        // A count of -1 repeats without end, until StopLooping sets it to 0.
        if (flags & (SND_FLAG_LOOPING | SND_FLAG_STREAMING))
            FmChannelSetLoopCount(channel, -1);
        if (flags & SND_FLAG_HAS_PAN)
            FmChannelSetPan(channel, info.m_pan);
        // Pitch is a factor on the format's rate: 44100 Hz at 0.5 plays at 22050 Hz.
        if (flags & SND_FLAG_HAS_PITCH)
            FmChannelSetFrequency(channel, (float)format.nSamplesPerSec * info.m_pitch);
        if (!s_fmod.failed.load() && (flags & SND_FLAG_3D)) {
            const float range = flags & SND_FLAG_HAS_RANGE ? info.m_range : s_fmod.defaultRange;
            FmChannelSet3dMinMaxDistance(channel, range * s_fmod.minDistanceScale, range * s_fmod.maxDistanceScale);
            // Zero velocity here and for the listener means the library applies no Doppler shift.
            const FmVector position = Vector(info.m_position), still = {0, 0, 0};
            FmChannelSet3dAttributes(channel, &position, &still);
        }
        FmChannelSetPaused(channel, false);
    }

    i32 IsPlaying(SndDeviceSound *sound) override {
        CFmodSound *s = Wrapper(sound);
        CFmodHold hold;
        if (!s->m_channel)
            return 0;
        // Stays false if the call fails without writing it, so such a channel counts as not
        // playing.
        bool playing = false;
        NoteResult(FmChannelIsPlaying(s->m_channel, &playing));
        return playing ? 1 : 0;
    }

    // The wrapper's last reference gives up its share of the data; the last
    // share releases the library sound. (AddRefSound adds to the wrapper
    // only, so the data's count is the number of wrappers sharing it.)
    void ReleaseSound(SndDeviceSound *sound) override {
        CFmodSound *s = Wrapper(sound);
        // fetch_sub returns the count before the subtraction, so 1 means this was the last
        // reference.
        const i32 left = s->m_refCount.fetch_sub(1);
        if (!left)
            AssertFail("prevCount", __FILE__, __LINE__);
        if (left != 1)
            return;
        // Copied out first, because the wrapper is gone after the delete.
        CFmodSoundData *data = s->m_data;
        delete s; // stops its channel
        // With an original and one duplicate the count is 2: the first wrapper to go sees 2 and
        // returns, the second sees 1 and releases the library sound.
        const i32 shares = data->m_refCount.fetch_sub(1);
        if (!shares)
            AssertFail("prevCount", __FILE__, __LINE__);
        if (shares != 1)
            return;
        {
            CFmodHold hold;
            if (data->m_sound)
                FmSoundRelease(data->m_sound);
        }
        delete data;
    }

    void SetMaxEaxLevel(i32 level) override { s_fmod.maxEaxLevel = level; }
    void SetMaxHardwareSounds(i32) override {}
    void SetForceStereo(i32 flag) override { s_fmod.forceStereo = flag; }

    void Set3dSettings(float rolloff, float minScale, float maxScale, float defaultRange) override {
        if (!s_fmod.system)
            AssertFail("s_system", __FILE__, __LINE__);
        s_fmod.rolloff = rolloff;
        s_fmod.minDistanceScale = minScale;
        s_fmod.maxDistanceScale = maxScale;
        s_fmod.defaultRange = defaultRange;
        // The rolloff acts on the whole system at once, but the scales and default range are read
        // only in StartSound, so sounds already playing keep their distances.
        CFmodHold hold;
        FmSystemSet3dSettings(s_fmod.system, 1.0f, FMOD_DISTANCE_FACTOR, rolloff);
    }

    void ClearFailure() override { s_fmod.failed.store(0); }

    void StopLooping(SndDeviceSound *sound) override {
        CFmodSound *s = Wrapper(sound);
        CFmodHold hold;
        // Zero further repeats lets the current pass play to its end instead of cutting it off.
        if (s->m_channel)
            FmChannelSetLoopCount(s->m_channel, 0);
    }

    void Update() override {
        if (!s_fmod.system)
            AssertFail("s_system", __FILE__, __LINE__);
        CFmodHold hold;
        // Needs calling regularly, since the library applies 3-D changes and frees ended channels
        // here. A lost output is also noticed here, even when no sound is started or queried.
        NoteResult(FmSystemUpdate(s_fmod.system));
    }

    // Takes an absolute rate, replacing the one StartSound derived from the pitch rather than
    // multiplying it.
    void SetFrequency(SndDeviceSound *sound, u32 hz) override {
        CFmodSound *s = Wrapper(sound);
        CFmodHold hold;
        if (s->m_channel)
            FmChannelSetFrequency(s->m_channel, (float)hz);
    }

    void UpdateListener(const MathVec3 &position, const MathVec3 &forward) override {
        if (!s_fmod.system)
            AssertFail("s_system", __FILE__, __LINE__);
        // FMOD's default axes are left-handed, with right along up x forward. For forward (1, 0,
        // 0) this up vector gives (0, -1, 0); an up of (0, 0, 1) would swap left and right.
        const FmVector at = Vector(position), still = {0, 0, 0}, ahead = Vector(forward), up = {0, 0, -1};
        CFmodHold hold;
        FmSystemSet3dListener(s_fmod.system, 0, &at, &still, &ahead, &up);
    }

    void SetEnvironment(const SndEnvironment &) override {}

    void SetPan(SndDeviceSound *sound, float pan) override {
        CFmodSound *s = Wrapper(sound);
        CFmodHold hold;
        if (s->m_channel)
            FmChannelSetPan(s->m_channel, pan);
    }

    void SetSoundPosition(SndDeviceSound *sound, const MathVec3 &position) override {
        if (!s_fmod.system)
            AssertFail("s_system", __FILE__, __LINE__);
        CFmodSound *s = Wrapper(sound);
        const FmVector at = Vector(position), still = {0, 0, 0};
        CFmodHold hold;
        if (s->m_channel)
            FmChannelSet3dAttributes(s->m_channel, &at, &still);
    }

    void SetSoundEnvironment(SndDeviceSound *, const SndSoundEnvironment &) override {}

    void SetVolume(SndDeviceSound *sound, i32 millibels) override {
        CFmodSound *s = Wrapper(sound);
        // Clamped to -10000..0, so positive values never amplify.
        const i32 mb = millibels < -10000 ? -10000 : millibels > 0 ? 0 : millibels;
        // Hundredths of a decibel to linear amplitude: 0 gives 1.0, -600 about 0.5, -2000 gives
        // 0.1 and -10000 gives 0.00001.
        const float volume = (float)std::pow(10.0, mb / 2000.0);
        CFmodHold hold;
        if (s->m_channel)
            FmChannelSetVolume(s->m_channel, volume);
    }

    void Unlock(SndDeviceSound *sound, void *first, u32 firstBytes, void *second, u32 secondBytes) override {
        CFmodSound *s = Wrapper(sound);
        if (!s->GetSound())
            AssertFail("fmodsound && fmodsound->GetSound()", __FILE__, __LINE__);
        CFmodHold hold;
        // Needs the pointers and lengths that Lock returned for the same sound, reordered as in
        // Lock.
        FmSoundUnlock(s->GetSound(), first, second, firstBytes, secondBytes);
    }
};

// Has no fields of its own; the device's state is in s_fmod.
CFmodDevice s_device;

} // namespace

ISndDevice *FmodDeviceGet() {
    return &s_device;
}
