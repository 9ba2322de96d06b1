// Stand-in of the sound system.
#include "engine/sound/sound_standin.h"

#include <atomic>

#include "base/rtl/calltrace.h"

namespace {

constexpr u32 SOUND_STANDIN_KEYS = 8;

struct KeyValue {
    u32 key;
    u32 value;
};

std::atomic<u32> s_devicePref;
KeyValue s_values[SOUND_STANDIN_KEYS];
u32 s_valueCount;

} // namespace

void SoundSetDevicePref(u32 device) {
    s_devicePref.store(device);
}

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
    CallTraceNote(active ? "SoundActive" : "SoundInactive");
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

void SoundStandinReset() {
    s_devicePref.store(SOUND_DEVICE_AUTO);
    s_valueCount = 0;
}
