// Test controls of the sound output and the DirectSound stand-in.

#include "platform/control/audio_control.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/audio_sink.h"
#include "platform/control/fmod_control.h"

namespace {

constexpr uint32_t AUDIO_SPEAKER_STEREO = 4;
constexpr uint32_t AUDIO_LEVEL_PRIORITY = 2;

struct AudioControlState {
    std::mutex lock;
    bool sinkSet = false;
    std::string sink;
    std::atomic<uint32_t> eaxLevel{0};
    std::atomic<uint32_t> hardwareChannels{0};
    std::atomic<uint32_t> speakerConfig{AUDIO_SPEAKER_STEREO};
    std::atomic<bool> noPrimary3d{false};
    std::atomic<uint32_t> maxLevel{AUDIO_LEVEL_PRIORITY};
    std::vector<AudioPropertyWrite> writes;
};

// Built on the first call, which C++ makes thread-safe, so it is ready even for callers that run
// during static initialisation.
AudioControlState &AudioControls() {
    static AudioControlState state;
    return state;
}

} // namespace

void AudioControlReset() {
    AudioControlState &s = AudioControls();
    std::lock_guard<std::mutex> hold(s.lock);
    s.sinkSet = false;
    s.sink.clear();
    s.eaxLevel.store(0);
    s.hardwareChannels.store(0);
    s.speakerConfig.store(AUDIO_SPEAKER_STEREO);
    s.noPrimary3d.store(false);
    s.maxLevel.store(AUDIO_LEVEL_PRIORITY);
    s.writes.clear();
    // Takes the FMOD state's mutex while this one is still held, so no code may lock the two in
    // the opposite order.
    FmodControlReset();
}

void AudioControlSetSink(const char *choice) {
    AudioControlState &s = AudioControls();
    std::lock_guard<std::mutex> hold(s.lock);
    // Null and an empty string differ: null removes the override, while "" keeps one in force
    // whose description is empty.
    s.sinkSet = choice != nullptr;
    s.sink = choice ? choice : "";
}

const char *AudioSinkOverride() {
    AudioControlState &s = AudioControls();
    // The lock covers only the choice of pointer; the caller reads the text after it is released.
    // AudioControlReset clears the same string and so ends its validity too.
    std::lock_guard<std::mutex> hold(s.lock);
    // The text stays valid until the next AudioControlSetSink, which tests
    // make only while no output opens.
    return s.sinkSet ? s.sink.c_str() : nullptr;
}

void AudioControlSync() {
    AudioCaptureCatchUp();
}

uint32_t AudioControlCaptureRead(int16_t *out, uint32_t frames) {
    return AudioCaptureTake(out, frames);
}

void AudioControlLoseSink() {
    AudioSinkFail();
}

void AudioControlSetEaxLevel(uint32_t level) {
    AudioControls().eaxLevel.store(level);
}

void AudioControlSetHardwareChannels(uint32_t channels) {
    AudioControls().hardwareChannels.store(channels);
}

void AudioControlSetSpeakerConfig(uint32_t config) {
    AudioControls().speakerConfig.store(config);
}

void AudioControlSetNoPrimary3d(bool refuse) {
    AudioControls().noPrimary3d.store(refuse);
}

void AudioControlSetMaxCooperativeLevel(uint32_t level) {
    AudioControls().maxLevel.store(level);
}

uint32_t AudioControlPropertyWriteCount() {
    AudioControlState &s = AudioControls();
    std::lock_guard<std::mutex> hold(s.lock);
    return static_cast<uint32_t>(s.writes.size());
}

AudioPropertyWrite AudioControlPropertyWriteGet(uint32_t index) {
    AudioControlState &s = AudioControls();
    std::lock_guard<std::mutex> hold(s.lock);
    // An index past the end gives an all-zero record instead of failing, so callers compare with
    // the count first. The result is a copy and outlives a reset.
    return index < s.writes.size() ? s.writes[index] : AudioPropertyWrite{};
}

uint32_t AudioControlEaxLevel() {
    return AudioControls().eaxLevel.load();
}

uint32_t AudioControlHardwareChannels() {
    return AudioControls().hardwareChannels.load();
}

uint32_t AudioControlSpeakerConfig() {
    return AudioControls().speakerConfig.load();
}

bool AudioControlNoPrimary3d() {
    return AudioControls().noPrimary3d.load();
}

uint32_t AudioControlMaxCooperativeLevel() {
    return AudioControls().maxLevel.load();
}

void AudioControlPropertyWriteNote(const GUID &set, uint32_t id, const void *data, uint32_t bytes) {
    AudioPropertyWrite write = {};
    write.set = set;
    write.id = id;
    write.bytes = bytes;
    // Null data leaves the zeros in place. Longer data is cut to the array but `bytes` keeps the
    // full size: a 200-byte write stores 128 bytes and reports 200, so readers must clamp before
    // walking `data`.
    if (data)
        memcpy(write.data, data, bytes < sizeof write.data ? bytes : sizeof write.data);
    AudioControlState &s = AudioControls();
    // Taken only now, with the record complete, so the lock is held just for the append.
    std::lock_guard<std::mutex> hold(s.lock);
    s.writes.push_back(write);
}

// --- FMOD-shaped library -------------------------------------------------------

namespace {

struct FmodControlState {
    std::mutex lock;
    std::vector<FmodControlDriver> drivers;
    FmodControlSettings settings = {};
};

FmodControlState &FmodControls() {
    static FmodControlState state;
    return state;
}

} // namespace

void FmodControlSetDrivers(const FmodControlDriver *drivers, uint32_t count) {
    FmodControlState &s = FmodControls();
    std::lock_guard<std::mutex> hold(s.lock);
    // A null pointer forces the count to 0, which makes an empty range and empties the list. The
    // drivers are copied, so the caller's array may go away afterwards.
    s.drivers.assign(drivers, drivers + (drivers ? count : 0));
}

FmodControlSettings FmodControlGetSettings() {
    FmodControlState &s = FmodControls();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.settings;
}

void FmodControlReset() {
    FmodControlState &s = FmodControls();
    std::lock_guard<std::mutex> hold(s.lock);
    s.drivers.clear();
    s.settings = {};
}

uint32_t FmodControlDrivers(FmodControlDriver *out, uint32_t max) {
    FmodControlState &s = FmodControls();
    std::lock_guard<std::mutex> hold(s.lock);
    uint32_t n = 0;
    // Stops at the smaller of the two sizes: with three drivers and a `max` of 2 it returns 2,
    // which doesn't tell the caller that one was left out.
    for (; n < max && n < s.drivers.size(); ++n)
        out[n] = s.drivers[n];
    return n;
}

void FmodControlNoteSettings(const FmodControlSettings &settings) {
    FmodControlState &s = FmodControls();
    std::lock_guard<std::mutex> hold(s.lock);
    // Replaces the whole record, so the caller passes every field and not only the changed ones.
    s.settings = settings;
}
