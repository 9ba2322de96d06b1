// The sound main module: device choice, start, restart and shut-down, the
// per-frame update, the listener and the 3-D settings, the player's options
// with the quality presets, and the load factor.
#include "engine/sound/sound.h"

#include <atomic>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exetime.h"
#include "base/os/win32/ossysteminfo.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/log.h"
#include "base/rtl/random.h"
#include "engine/sound/artistry/artistry.h"
#include "engine/sound/ds/dsdevice.h"
#include "engine/sound/fmod/fmoddevice.h"
#include "engine/sound/sndcategory.h"
#include "engine/sound/snddecode.h"
#include "engine/sound/snddevice.h"
#include "engine/sound/sndint.h"

namespace {

// Tuning values of a quality level.
struct SoundQualityPreset {
    u32 m_maxPendingDecodes; // whole-file decodes beyond which low-priority files wait
    u32 m_fadeStepMs;        // interval of type fades and sound envelopes
    u32 m_softwareCommitMs;  // 3-D commit interval in mode 2
    u32 m_hardwareCommitMs;  // 3-D commit interval in modes 0 and 1
    u32 m_decodeStepsPerRun; // decode blocks per run of a whole-file decode
    float m_moveThresholdSq; // squared distance the listener must move
    float m_turnThreshold;   // |cos| of the angle the listener must turn beyond
};

// Rows run from quality 0 to 4. The move thresholds are the squares of 36, 30, 24, 18 and 12
// units, the turn thresholds the cosines of 14 down to 10 degrees. A commit interval of 0 makes
// the 3-D state dirty at every update.
const SoundQualityPreset s_presets[SND_NUM_QUALITIES] = {
    {6, 80, 200, 100, 4, 1296.0f, 0.9702957f},
    {8, 60, 150, 50, 6, 900.0f, 0.9743701f},
    {10, 40, 100, 0, 8, 576.0f, 0.9781476f},
    {12, 30, 50, 0, 10, 324.0f, 0.9816272f},
    {14, 20, 25, 0, 12, 144.0f, 0.9848077f},
};

// Sounds that make a full load, by quality.
const u32 s_voiceLimits[SND_NUM_QUALITIES] = {28, 36, 44, 60, 92};

constexpr u32 SND_DEFAULT_QUALITY = 2;
// Caps the elapsed time an update reports, so a long stall counts as 200 ms and cannot make the
// load factor jump.
constexpr u32 SND_MAX_ELAPSED_MS = 200;
// A device with at least this many hardware 2-D channels takes the full
// hardware mode.
constexpr i32 SND_HARDWARE_2D_CHANNELS = 28;
constexpr i32 SND_HARDWARE_3D_CHANNELS = 15;
constexpr float SND_DEFAULT_ROLLOFF = 1.0f;
constexpr float SND_DEFAULT_MIN_SCALE = 0.3f;
constexpr float SND_DEFAULT_MAX_SCALE = 100.0f;
constexpr float SND_DEFAULT_RANGE = 1080.0f;
// The load factor rises by at most this much a second and falls by at most
// SND_LOAD_FALL; it stays put within SND_LOAD_BAND of its target.
constexpr float SND_LOAD_RISE = 0.03f;
constexpr float SND_LOAD_FALL = 0.5f;
constexpr float SND_LOAD_BAND = 0.1f;
// Set to 0 at every start.
constexpr u32 SND_KEY_STARTED = 0x30001F5E;
constexpr MathVec3 SND_LISTENER_POSITION = {0.0f, 0.0f, 0.0f};
constexpr MathVec3 SND_LISTENER_FORWARD = {0.0f, 1.0f, 0.0f};

struct SoundState {
    // Never null: without a real device it is the null device, so callers use it without a test.
    ISndDevice *device = SndNullDevice();
    u32 devicePref = SND_DEVICE_AUTO;
    HWND window = nullptr;
    i32 globalFocus = 0;
    i32 hardware3d = 0;
    i32 eax = 0;
    i32 optimizeStereo = 0;
    u32 quality = SND_DEFAULT_QUALITY;
    SoundQualityPreset preset = s_presets[SND_DEFAULT_QUALITY];
    u32 mode3d = SND_3D_SOFTWARE;
    u32 voiceLimit = 32;
    i32 appActive = 1;
    float loadFactor = 1.0f;
    u32 clock = 0;
    u32 elapsed = 0;
    // The previous update and fade step take the clock the first time an
    // update reads them.
    bool timesSet = false;
    u32 lastUpdate = 0;
    u32 lastCommit = 0;
    u32 lastFadeStep = 0;
    i32 dirty3d = 0;
    i32 listenerGiven = 0;
    MathVec3 listenerPos = SND_LISTENER_POSITION;
    MathVec3 listenerForward = SND_LISTENER_FORWARD;
    float audibleRangeSq = 0.0f;
    SndMusicState musicState = {{1, 0, 0, 0, 0, 0}};
};

SoundState s_state;
// The decode thread reads the preset's decode steps while the client thread
// may change the quality.
std::atomic<u32> s_decodeSteps{s_presets[SND_DEFAULT_QUALITY].m_decodeStepsPerRun};

// The device of each preference; an absent device is the null device.
ISndDevice *s_devices[SND_NUM_DEVICES] = {nullptr, FmodDeviceGet(), DsDeviceGet(), SndMuteDevice(), SndNullDevice()};

const char *const s_deviceNames[SND_NUM_DEVICES] = {"automatic", "FMOD", "DirectSound", "mute", "null"};

// The preference must be below SND_NUM_DEVICES, as it indexes the table unchecked.
ISndDevice *Device(u32 preference) {
    ISndDevice *device = s_devices[preference];
    return device ? device : SndNullDevice();
}

// The device of the preference at start, or null to keep the current one.
ISndDevice *ChooseDevice(u32 preference) {
    switch (preference) {
    case SND_DEVICE_AUTO:
        // The mode is still that of the options set before the start: hardware 3-D asks for
        // DirectSound, software mixing for FMOD.
        return Device(s_state.mode3d != SND_3D_SOFTWARE ? SND_DEVICE_DSOUND : SND_DEVICE_FMOD);
    case SND_DEVICE_FMOD:
    case SND_DEVICE_DSOUND:
    case SND_DEVICE_MUTE:
    case SND_DEVICE_NULL:
        return Device(preference);
    default:
        return nullptr;
    }
}

const char *DeviceName(const ISndDevice *device) {
    for (u32 i = SND_DEVICE_FMOD; i < SND_NUM_DEVICES; ++i)
        if (Device(i) == device)
            return s_deviceNames[i];
    return s_deviceNames[SND_DEVICE_AUTO];
}

void UpdateVoiceLimit() {
    const u32 limit = s_voiceLimits[s_state.quality];
    switch (s_state.mode3d) {
    case SND_3D_SOFTWARE:
        s_state.voiceLimit = limit;
        break;
    case SND_3D_HARDWARE_FEW:
        // With few hardware channels the limit is that of the lowest quality, 28, whatever quality
        // is set.
        s_state.voiceLimit = s_voiceLimits[0];
        break;
    case SND_3D_HARDWARE: {
        const i32 channels = s_state.device->GetHw3dChannels();
        // The device's channels cap the quality's limit: at quality 2, 20 channels give 20 and 64
        // give 44. A negative count becomes 0.
        s_state.voiceLimit = channels < 0 ? 0 : (u32)channels < limit ? (u32)channels : limit;
        break;
    }
    default:
        ASSERT_NO_VALID_CASE(s_state.mode3d);
    }
}

// Derives the mode from the option and the current device's 2-D channels. Whoever needs the voice
// limit or picks a device by mode must call this first, since both read mode3d.
void Update3dMode() {
    if (!s_state.hardware3d) {
        s_state.mode3d = SND_3D_SOFTWARE;
        s_state.eax = 0;
        SoundResetEax();
    } else {
        s_state.mode3d =
            s_state.device->GetHw2dChannels() >= SND_HARDWARE_2D_CHANNELS ? SND_3D_HARDWARE : SND_3D_HARDWARE_FEW;
    }
}

// What every successful start of a device is followed by.
void SetUpDevice() {
    UpdateVoiceLimit();
    SoundSet3dSettings(SND_DEFAULT_ROLLOFF, SND_DEFAULT_MIN_SCALE, SND_DEFAULT_MAX_SCALE, SND_DEFAULT_RANGE);
    // Besides the position this sets listenerGiven, which together with dirty3d lets the next
    // update commit on any device.
    SoundSetListener(SND_LISTENER_POSITION, SND_LISTENER_FORWARD);
    s_state.dirty3d = 1;
}

// The order matters: sounds point into cache entries and give back their category counts, so they
// go before the cache and the categories, and the decode thread stops before the entries are
// destroyed. Ending on the null device lets later calls, including a second shut-down, go on
// without a real one.
void ShutdownSystem() {
    SoundFreeValues();
    SoundDestroyAll();
    MusicDestroyAll();
    s_state.device->ClearFailure();
    SoundDecodeThreadStop();
    SndCacheDestroyAll();
    s_state.device->Shutdown();
    SoundFreeEnvironments();
    SoundDestroyCategories();
    s_state.device = SndNullDevice();
}

// A new device for changed options: every sound and the music go, the
// scripts start again from their beginning.
void Reinitialize() {
    // Unlike ShutdownSystem this keeps the script values, environments and categories, and of the
    // cache it drops just the decoded data. The caller must have updated mode3d already, because
    // the device choice below reads it.
    SoundRestartScripts();
    SoundDestroyActive();
    MusicDestroyAll();
    s_state.device->ClearFailure();
    SoundDecodeThreadStop();
    SndCacheDropDecoded();
    s_state.device->Shutdown();
    const bool dsound = s_state.devicePref == SND_DEVICE_DSOUND || s_state.mode3d != SND_3D_SOFTWARE;
    s_state.device = Device(dsound ? SND_DEVICE_DSOUND : SND_DEVICE_FMOD);
    s_state.device->SetForceStereo(s_state.optimizeStereo);
    if (!s_state.device->Initialize()) {
        LogMsg(2, "Sound failed to re-initialize");
        // Leaves the null device in place, so later option changes are stored without trying to
        // initialize again.
        ShutdownSystem();
        return;
    }
    if (!SoundDecodeThreadStart()) {
        LogMsg(2, "Sound decode thread failed to re-initialize");
        ShutdownSystem();
        return;
    }
    SetUpDevice();
}

// The smoothed share of the voice limit that is free: it falls fast while
// many sounds play and recovers slowly.
void UpdateLoadFactor() {
    // With a limit of 44 and 11 sounds the target is 0.75. From a factor of 1 the gap of 0.25 lies
    // below the fall cap, so the factor drops at 0.25 a second at first; from 0.5 the rise is
    // capped at 0.03 a second and takes about 5 seconds to come within the band. A limit of 0 is
    // divided as 1.
    float used = (float)SoundGetStat(0) / (float)(s_state.voiceLimit ? s_state.voiceLimit : 1);
    used = used < 0.0f ? 0.0f : used > 1.0f ? 1.0f : used;
    const float target = 1.0f - used;
    const float seconds = (float)s_state.elapsed / 1000.0f;
    float factor = s_state.loadFactor;
    if (target > factor + SND_LOAD_BAND) {
        const float gap = target - factor;
        factor += seconds * (gap < SND_LOAD_RISE ? gap : SND_LOAD_RISE);
    } else if (target < factor - SND_LOAD_BAND) {
        const float gap = factor - target;
        factor -= seconds * (gap < SND_LOAD_FALL ? gap : SND_LOAD_FALL);
    }
    s_state.loadFactor = factor < 0.0f ? 0.0f : factor > 1.0f ? 1.0f : factor;
}

void Update3dCommit() {
    // Unsigned subtraction gives the right interval even when the millisecond clock has wrapped
    // between the two times.
    const u32 sinceCommit = s_state.clock - s_state.lastCommit;
    if (s_state.mode3d == SND_3D_SOFTWARE) {
        // In software mode at qualities 0 and 1, a request made before the interval is over is
        // dropped, which bounds the cost. From quality 2 on a request is served at the next
        // update.
        if (sinceCommit >= s_state.preset.m_softwareCommitMs)
            s_state.dirty3d = 1;
        else if (s_state.quality < SND_DEFAULT_QUALITY)
            s_state.dirty3d = 0;
    } else if (sinceCommit >= s_state.preset.m_hardwareCommitMs) {
        s_state.dirty3d = 1;
    }
    // FMOD gets the commit at every update. Other devices wait until the state is dirty and a
    // listener was given since the last commit; until then a pending dirty flag is kept.
    const bool fmod = s_devices[SND_DEVICE_FMOD] && s_state.device == s_devices[SND_DEVICE_FMOD];
    if (!fmod && !(s_state.dirty3d && s_state.listenerGiven))
        return;
    s_state.device->UpdateListener(s_state.listenerPos, s_state.listenerForward);
    SoundMixEnvironment();
    SoundAllocateVoices();
    s_state.dirty3d = 0;
    s_state.listenerGiven = 0;
    s_state.lastCommit = s_state.clock;
}

} // namespace

void SoundSetDevicePref(u32 preference) {
    s_state.devicePref = preference;
}

void SoundSetWindow(HWND window) {
    CallTraceNote(window ? "SoundSetWindow" : "SoundClearWindow");
    s_state.window = window;
}

HWND SoundGetWindow() {
    return s_state.window;
}

// Device preference, hardware 3-D and stereo must be set before this to count for the start. A
// failure of the device or the decode thread undoes everything through ShutdownSystem and leaves
// the game running on the null device.
void SoundInitialize(u32 seed) {
    CallTraceNote("SoundInitialize");
    // Must come before the fades below: SoundFaderStart takes its times from this clock.
    s_state.clock = ExeTimeGetMs();
    SoundSetValue(SND_KEY_STARTED, 0);
    // A seed other than 0 is used as given, for a repeatable sequence; 0 draws one.
    SoundSeedRandom(seed ? seed : RandomGet());
    SndCacheSetBudget();
    // A fade of 0 ms: the faders reach full level at the first fade step, not here.
    for (u32 type = 0; type < SND_NUM_TYPES; ++type)
        SoundFadeTypeVolume(type, 1.0f, 0);

    // Null for an unknown preference, and then the current device stays.
    ISndDevice *device = ChooseDevice(s_state.devicePref);
    if (device)
        s_state.device = device;
    // With the null device chosen there is nothing to initialize, and the decode thread is not
    // started.
    if (s_state.devicePref == SND_DEVICE_NULL)
        return;
    s_state.device->SetForceStereo(s_state.optimizeStereo);
    if (!s_state.device->Initialize()) {
        LogMsg(2, "Sound failed to init");
        ShutdownSystem();
        return;
    }
    if (!SoundDecodeThreadStart()) {
        LogMsg(2, "Sound decode thread failed to init");
        ShutdownSystem();
        return;
    }
    // Needs the initialized device, whose channel count decides the mode, and must precede
    // SetUpDevice, whose voice limit depends on that mode.
    Update3dMode();
    SetUpDevice();
    // The device is asked in a fixed order, whatever order the compiler
    // gives a call's arguments.
    ISndDevice *d = s_state.device;
    const char *deviceName = d->GetDeviceName();
    const char *vendorName = d->GetVendorName();
    const u32 hw2d = (u32)d->GetHw2dChannels();
    const u32 hw3d = (u32)d->GetHw3dChannels();
    const u32 eax = (u32)d->GetEaxLevel();
    OsSysInfoSetSound(deviceName, vendorName, hw2d, hw3d, eax);
    for (u32 key : {SND_KEY_CONTEXT_A, SND_KEY_CONTEXT_B, SND_KEY_CONTEXT_C})
        SoundSetValue(key, 0);
    LogMsg(0, "Sound: Started on the %s device", DeviceName(d));
}

void SoundShutdown() {
    CallTraceNote("SoundShutdown");
    ShutdownSystem();
}

// To be called once a frame. The clock is read a single time and stored, so all modules stepped
// below see the same SoundGetTimeMs during one update.
u32 SoundUpdate() {
    const u32 clock = ExeTimeGetMs();
    // Makes the first update see 0 ms elapsed instead of the whole time since the clock began.
    if (!s_state.timesSet) {
        s_state.timesSet = true;
        s_state.lastUpdate = clock;
        s_state.lastFadeStep = clock;
    }
    s_state.clock = clock;
    const u32 elapsed = clock - s_state.lastUpdate;
    s_state.elapsed = elapsed < SND_MAX_ELAPSED_MS ? elapsed : SND_MAX_ELAPSED_MS;

    SoundDecodeReap();
    SoundCheckFinished();
    SndCacheUpdatePending();
    SoundRunScripts();
    Update3dCommit();
    SoundStepEnvelopes();
    SoundUpdateSoundEnvironments();
    MusicUpdateAll();
    if (clock - s_state.lastFadeStep >= s_state.preset.m_fadeStepMs) {
        // Set to now rather than advanced by the interval, so late steps are not made up. Faders
        // compute their level from the clock, so a missed step makes a fade coarser but not
        // longer.
        s_state.lastFadeStep = clock;
        SoundStepTypeFaders();
    }
    SndCacheEvict();
    UpdateLoadFactor();
    SoundUpdateCategoryLimits();
    s_state.device->Update();
    // After this the device is the null device; updates may continue.
    if (s_state.device->HasFailed()) {
        LogMsg(2, "A serious sound error occurred, turning off sound.");
        ShutdownSystem();
    }
    s_state.lastUpdate = clock;
    return clock;
}

void SoundSetListener(const MathVec3 &position, const MathVec3 &forward) {
    // Set even when the move is too small to be stored, since a commit on devices other than FMOD
    // waits for it.
    s_state.listenerGiven = 1;
    const MathVec3 &p = s_state.listenerPos;
    const MathVec3 &f = s_state.listenerForward;
    const float dx = position.x - p.x, dy = position.y - p.y, dz = position.z - p.z;
    const float distanceSq = dx * dx + dy * dy + dz * dz;
    float turn = forward.x * f.x + forward.y * f.y + forward.z * f.z;
    turn = turn < 0.0f ? -turn : turn;
    // The comparison is with the stored listener, not the last one given, so slow movement adds up
    // until it counts. At quality 2 it takes more than 24 units or 12 degrees. The forward vectors
    // must have length 1 for the product to be a cosine.
    if (distanceSq > s_state.preset.m_moveThresholdSq || turn < s_state.preset.m_turnThreshold) {
        s_state.listenerPos = position;
        s_state.listenerForward = forward;
    }
}

void SoundSet3dSettings(float rolloff, float minScale, float maxScale, float defaultRange) {
    ASSERT(rolloff >= 0);
    ASSERT(rolloff <= 10);
    s_state.dirty3d = 1;
    // The defaults give 100 * 1080 = 108000 units. The square is kept so that it can be compared
    // with squared distances, without a root.
    const float range = maxScale * defaultRange;
    s_state.audibleRangeSq = range * range;
    s_state.device->Set3dSettings(rolloff, minScale, maxScale, defaultRange);
}

// Nothing is recomputed here; SoundCalcAttenuation reads the flag the next time it runs.
void SoundSetGlobalFocus(i32 on) {
    s_state.globalFocus = on;
}

i32 SoundGetGlobalFocus() {
    return s_state.globalFocus;
}

void SoundSetHardware3d(i32 on) {
    const i32 was = s_state.hardware3d;
    s_state.hardware3d = on;
    // Before Reinitialize, which chooses the device by the mode. On the null device the option is
    // just stored for the next start.
    Update3dMode();
    if (on != was && !SoundIsNullDevice())
        Reinitialize();
}

i32 SoundGetHardware3d() {
    return s_state.hardware3d;
}

void SoundSetEax(i32 on) {
    s_state.eax = on;
    if (!on)
        SoundResetEax();
}

i32 SoundGetEax() {
    return s_state.eax;
}

void SoundSetOptimizeStereo(i32 on) {
    const i32 was = s_state.optimizeStereo;
    s_state.optimizeStereo = on;
    Update3dMode();
    // The device is told about stereo just before it initializes, so a change needs a full restart
    // of the device.
    if (on != was && !SoundIsNullDevice())
        Reinitialize();
}

i32 SoundGetOptimizeStereo() {
    return s_state.optimizeStereo;
}

void SoundSetQuality(i32 quality) {
    if (quality == (i32)s_state.quality)
        return;
    // Values outside the range are clamped: -1 becomes 0, and anything above 3 becomes 4.
    s_state.quality = quality < 0 ? 0 : quality > 3 ? SND_NUM_QUALITIES - 1 : (u32)quality;
    s_state.preset = s_presets[s_state.quality];
    // The decode thread's copy must follow the preset here, as that thread does not read s_state.
    s_decodeSteps.store(s_state.preset.m_decodeStepsPerRun);
    UpdateVoiceLimit();
}

u32 SoundGetQuality() {
    return s_state.quality;
}

void SoundSetAppActive(i32 active) {
    CallTraceNote(active ? "SoundActive" : "SoundInactive");
    // Stored before the volumes are applied, because the attenuation is SND_SILENT while the
    // application is inactive and has no global focus.
    s_state.appActive = active;
    SoundApplyAppActive();
    MusicApplyTypeVolume(SND_TYPE_MUSIC);
}

i32 SoundGetAppActive() {
    return s_state.appActive;
}

// Returns the player's options to their defaults. If hardware 3-D and stereo optimization were
// both on, the device restarts twice, once for each. The device preference and the running faders
// are left alone.
void SoundResetOptions() {
    s_state.globalFocus = 0;
    i32 was = s_state.hardware3d;
    s_state.hardware3d = 0;
    Update3dMode();
    if (was && !SoundIsNullDevice())
        Reinitialize();
    s_state.eax = 0;
    SoundResetEax();
    if (s_state.quality != SND_DEFAULT_QUALITY) {
        s_state.quality = SND_DEFAULT_QUALITY;
        s_state.preset = s_presets[SND_DEFAULT_QUALITY];
        s_decodeSteps.store(s_state.preset.m_decodeStepsPerRun);
        UpdateVoiceLimit();
    }
    was = s_state.optimizeStereo;
    s_state.optimizeStereo = 0;
    Update3dMode();
    if (was && !SoundIsNullDevice())
        Reinitialize();
    for (u32 type = 0; type < SND_NUM_TYPES; ++type)
        SoundSetTypeVolume(type, 0.8f);
}

i32 SoundHasHardware3d() {
    // Means at least 16 channels.
    return s_state.device->GetHw3dChannels() > SND_HARDWARE_3D_CHANNELS ? 1 : 0;
}

i32 SoundGetDeviceEaxLevel() {
    return s_state.device->GetEaxLevel() ? 1 : 0;
}

i32 SoundGetDeviceSpeakerMode() {
    return s_state.device->GetSpeakerMode();
}

i32 SoundGetMusicPluginState() {
    return ArtistryGetPluginStatus();
}

// Index 0 counts the active sounds without the streaming ones and is what UpdateLoadFactor
// measures. An unknown index yields 0.
u32 SoundGetStat(u32 index) {
    switch (index) {
    case 0:
        return SoundGetActiveCount() - SoundGetStreamingCount();
    case 1:
        return SoundGetStreamingCount();
    case 2:
        return SoundGetScriptQueueCount();
    case 3:
        return SndCacheGetBytes();
    case 4:
        return SoundDecodeGetFileTaskCount();
    default:
        return 0;
    }
}

ISndDevice *SoundGetDevice() {
    return s_state.device;
}

bool SoundIsNullDevice() {
    return s_state.device == SndNullDevice();
}

u32 SoundGet3dMode() {
    return s_state.mode3d;
}

u32 SoundGetVoiceLimit() {
    return s_state.voiceLimit;
}

u32 SoundGetTimeMs() {
    return s_state.clock;
}

float SoundGetTimeSec() {
    return (float)s_state.clock / 1000.0f;
}

u32 SoundGetElapsedMs() {
    return s_state.elapsed;
}

float SoundGetElapsedSec() {
    return (float)s_state.elapsed / 1000.0f;
}

const MathVec3 &SoundGetListenerPos() {
    return s_state.listenerPos;
}

const MathVec3 &SoundGetListenerForward() {
    return s_state.listenerForward;
}

float SoundGetAudibleRangeSq() {
    return s_state.audibleRangeSq;
}

float SoundGetLoadFactor() {
    return s_state.loadFactor;
}

// Asks for a 3-D commit at the next update; Update3dCommit decides whether it happens then.
void SoundSet3dDirty() {
    s_state.dirty3d = 1;
}

SndMusicState *SoundGetMusicState() {
    return &s_state.musicState;
}

u32 SoundGetMaxPendingDecodes() {
    return s_state.preset.m_maxPendingDecodes;
}

u32 SoundGetFadeStepMs() {
    return s_state.preset.m_fadeStepMs;
}

// Read from the atomic copy because the decode thread calls this while the client thread may be
// replacing the preset.
u32 SoundGetDecodeStepsPerRun() {
    return s_decodeSteps.load();
}

float SoundGetMoveThresholdSq() {
    return s_state.preset.m_moveThresholdSq;
}

// Changes the table alone; the current device stays until one is chosen again. Null makes the
// preference resolve to the null device.
void SoundTestSetDevice(u32 preference, ISndDevice *device) {
    ASSERT(preference == SND_DEVICE_FMOD || preference == SND_DEVICE_DSOUND);
    s_devices[preference] = device;
}

void SoundTestReset() {
    // Comes first, while the state still names the device to shut down; s_state is replaced only
    // after the other modules are reset. The decode steps live outside s_state and need their own
    // reset.
    ShutdownSystem();
    s_devices[SND_DEVICE_FMOD] = FmodDeviceGet();
    s_devices[SND_DEVICE_DSOUND] = DsDeviceGet();
    SoundDecodeTestReset();
    ArtistryTestSetPluginStatus(ARTISTRY_NOT_INSTALLED);
    SoundFreeValues();
    SoundSeedRandom(1);
    SoundReverbReset();
    SoundVolumesReset();
    s_state = SoundState{};
    s_decodeSteps.store(s_presets[SND_DEFAULT_QUALITY].m_decodeStepsPerRun);
}
