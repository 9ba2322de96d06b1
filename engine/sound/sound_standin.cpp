// Stand-in of the sound system.
#include "engine/sound/sound_standin.h"

#include <atomic>

#include "base/rtl/calltrace.h"
#include "base/os/win32/exe/errdump/ederror.h"

namespace {

// Keeps what callers set in file-level statics and hands it back; no sound is made. Setters write
// the options, the 3-D settings, the window, the device preference or a small key table, and the
// getters read the same statics. What the device offers comes from a separate struct that tests
// fill through SoundStandinSetDevice. The life-cycle calls leave nothing but a note in the call
// trace, so they work in whatever order they come. State lasts from one test to the next until
// SoundStandinReset.
constexpr u32 SOUND_STANDIN_KEYS = 16;

struct KeyValue {
    u32 key;
    u32 value;
};

// The one atomic here; the other statics are plain, so their callers must not run on several
// threads at once.
std::atomic<u32> s_devicePref;
KeyValue s_values[SOUND_STANDIN_KEYS];
// Entries below this count are valid, so setting it to 0 empties the table without clearing the
// array.
u32 s_valueCount;

// Options and volumes the page sets and reads back, and what the device offers.
struct Options {
    float master = 1.0f;
    float volume[SOUND_TYPES] = {1, 1, 1, 1, 1};
    u32 quality = 2;
    u32 globalFocus = 0;
    u32 optimizeStereo = 0;
    u32 hardware3d = 0;
    u32 eax = 0;
};
struct Device {
    u32 hardware3d = 0;
    u32 eaxLevel = 0;
    u32 speakerMode = 0;
    u32 pluginState = 0;
};
Options s_options;
Device s_device;
HWND s_window;
Sound3dSettings s_3d;

} // namespace

void SoundSet3dSettings(float rolloff, float minFraction, float maxFraction, float defaultDistance) {
    CallTraceNote("SoundSet3dSettings");
    s_3d = {rolloff, minFraction, maxFraction, defaultDistance};
}

Sound3dSettings SoundStandinGet3dSettings() {
    return s_3d;
}

void SoundSetMasterScale(float scale) {
    s_options.master = scale;
}

void SoundSetTypeVolume(u32 type, float volume) {
    ASSERT(type < SOUND_TYPES);
    s_options.volume[type] = volume;
}

float SoundGetTypeVolume(u32 type) {
    ASSERT(type < SOUND_TYPES);
    return s_options.volume[type];
}

void SoundSetQuality(u32 level) {
    // The level is unsigned, so there is no lower clamp: 3 stays 3, while 4 and 9 both become 4.
    s_options.quality = level > 3 ? 4 : level;
}

u32 SoundGetQuality() {
    return s_options.quality;
}

void SoundSetGlobalFocus(u32 on) {
    // A non-zero argument is stored as 1, so the getter gives back 0 or 1 and not the caller's
    // value.
    s_options.globalFocus = on ? 1 : 0;
}

u32 SoundGetGlobalFocus() {
    return s_options.globalFocus;
}

void SoundSetOptimizeStereo(u32 on) {
    s_options.optimizeStereo = on ? 1 : 0;
}

u32 SoundGetOptimizeStereo() {
    return s_options.optimizeStereo;
}

void SoundSetHardware3d(u32 on) {
    s_options.hardware3d = on ? 1 : 0;
}

u32 SoundGetHardware3d() {
    return s_options.hardware3d;
}

void SoundSetEax(u32 on) {
    s_options.eax = on ? 1 : 0;
}

u32 SoundGetEax() {
    return s_options.eax;
}

u32 SoundHasHardware3d() {
    return s_device.hardware3d;
}

u32 SoundGetDeviceEaxLevel() {
    return s_device.eaxLevel;
}

u32 SoundGetDeviceSpeakerMode() {
    return s_device.speakerMode;
}

u32 SoundGetMusicPluginState() {
    return s_device.pluginState;
}

void SoundResetOptions() {
    // Options{} would also put the master scale back to 1.0, so it is carried across the reset.
    const float master = s_options.master;
    s_options = Options{};
    s_options.master = master;
}

void SoundStandinSetDevice(u32 hardware3d, u32 eaxLevel, u32 speakerMode, u32 pluginState) {
    s_device = {hardware3d, eaxLevel, speakerMode, pluginState};
}

float SoundStandinGetMasterScale() {
    return s_options.master;
}

void SoundSetDevicePref(u32 device) {
    s_devicePref.store(device);
}

// A known key is overwritten in place, a new one is appended. With 16 keys held, a further new key
// is dropped and reads back as 0.
void SoundSetValue(u32 key, u32 value) {
    for (u32 i = 0; i < s_valueCount; ++i) {
        if (s_values[i].key == key) {
            s_values[i].value = value;
            return;
        }
    }
    if (s_valueCount < SOUND_STANDIN_KEYS)
        s_values[s_valueCount++] = {key, value};
}

void SoundSetContextValues(i32 a, i32 b) {
    CallTraceNote("SoundSetContextValues");
    SoundSetValue(SND_KEY_CONTEXT_A, (u32)a);
    SoundSetValue(SND_KEY_CONTEXT_B, (u32)b);
}

void SoundSetContextValue3(i32 c) {
    CallTraceNote("SoundSetContextValue3");
    SoundSetValue(SND_KEY_CONTEXT_C, (u32)c);
}

void SoundLoadCategories(const char16_t *path) {
    CallTraceNote("SoundLoadCategories");
}

void SoundLoadEax(const char16_t *path) {
    CallTraceNote("SoundLoadEax");
}

void SoundInitialize(u32 flags) {
    CallTraceNote("SoundInitialize");
}

void SoundShutdown() {
    CallTraceNote("SoundShutdown");
}

void SoundSetAppActive(u32 active) {
    // The state is not stored: the two different notes are the trace a test can check.
    CallTraceNote(active ? "SoundActive" : "SoundInactive");
}

void SoundSetWindow(HWND window) {
    CallTraceNote(window ? "SoundSetWindow" : "SoundClearWindow");
    s_window = window;
}

HWND SoundStandinGetWindow() {
    return s_window;
}

u32 SoundStandinGetDevicePref() {
    return s_devicePref.load();
}

u32 SoundStandinGetValue(u32 key) {
    for (u32 i = 0; i < s_valueCount; ++i) {
        if (s_values[i].key == key)
            return s_values[i].value;
    }
    return 0;
}

// Clears the statics but not the call trace, where earlier notes remain.
void SoundStandinReset() {
    s_devicePref.store(SOUND_DEVICE_AUTO);
    s_valueCount = 0;
    s_options = Options{};
    s_device = Device{};
    s_window = nullptr;
    s_3d = Sound3dSettings{};
}
