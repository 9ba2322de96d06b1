// Test controls of the software Direct3D 9 device.

#include "platform/control/d3d9_control.h"

#include "platform/d3d9/d3d9_object.h"
#include "platform/win32/module.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

// The loader's module record (platform/d3d9/d3d9_loader.cpp).
extern PlatformModule g_d3d9Module;

namespace {

// Keeps what tests configure about the software Direct3D 9 device and what the device reports
// back. One mutex guards the ordinary variables, while atomics serve the questions asked on
// frequent paths. Adapter settings are filled lazily: their getters and setters call
// EnsureDefaults first, so they work before any reset. Tests arm faults and device losses, and the
// device consumes them through the Take functions. A presented frame goes to
// D3d9ControlRecordFrame, which stores it per window, writes it to a numbered image file, or both.
struct Frame {
    std::vector<uint32_t> argb;
    UINT width = 0;
    UINT height = 0;
};

// A failure armed for one method name: the result to report and how many calls are still to fail.
// An entry in the map has a nonzero count, since it is erased on reaching 0.
struct Fault {
    HRESULT result;
    uint32_t count;
};

// Guards the non-atomic variables below. It is not recursive, so a function holding it must not
// call another one here that locks it.
std::mutex s_lock;
bool s_modulePresent = true;
bool s_createFails = false;
bool s_settingsMade = false; // false: the members below hold their defaults
D3DCAPS9 s_caps;
D3DADAPTER_IDENTIFIER9 s_identifier;
UINT s_adapterCount = 1;
std::vector<D3DDISPLAYMODE> s_modes;
D3DDISPLAYMODE s_desktop;
uint32_t s_multiSampleBits = 0;
DWORD s_nonMaskableQuality = 0;
bool s_strictShaders = true;
uint64_t s_budget = 0;
bool s_lostResettable = true;
std::map<std::string, Fault> s_faults;
// Mirrors whether s_faults has entries. It is written under s_lock with each change of the map, so
// that calls can skip the lock while nothing is armed.
std::atomic<bool> s_faultsArmed{false};
// A flag and not a count: two requests made before the device takes the first cause a single loss.
std::atomic<bool> s_lossPending{false};
// Keyed by the window handle's value. Entries stay after recording is switched off and go only on
// a reset.
std::map<uintptr_t, Frame> s_frames;
bool s_recordFrames = false;
std::string s_dumpPrefix;
uint32_t s_dumpNumber = 0;
// Recording or dumping is on: read by every present without the lock.
std::atomic<bool> s_frameWanted{false};
std::atomic<uint64_t> s_stats[D3D9_STAT_COUNT];

// Under s_lock.
void EnsureDefaults() {
    // Without this test, each getter or setter would wipe out what a test had set before.
    if (s_settingsMade)
        return;
    s_settingsMade = true;
    s_caps = D3d9CapsForProfile(D3D9_PROFILE_DEFAULT);
    s_identifier = D3d9DefaultIdentifier();
    s_adapterCount = 1;
    static const UINT sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}, {1600, 1200}};
    // A reset arrives here with the old list still filled, so it is emptied before the defaults
    // are appended.
    s_modes.clear();
    for (const auto &size : sizes)
        s_modes.push_back(D3DDISPLAYMODE{size[0], size[1], 60, D3DFMT_X8R8G8B8});
    s_desktop = D3DDISPLAYMODE{1024, 768, 60, D3DFMT_X8R8G8B8};
    s_multiSampleBits = 0;
    s_nonMaskableQuality = 0;
    s_strictShaders = true;
    s_budget = 0;
    s_lostResettable = true;
}

// Writes the texels as a binary PPM, replacing a file of that name. False when the file can't be
// opened, written in full or closed.
bool WritePpm(const char *path, const uint32_t *argb, UINT width, UINT height) {
    FILE *file = fopen(path, "wb");
    if (!file)
        return false;
    fprintf(file, "P6\n%u %u\n255\n", width, height);
    // The cast comes first so that the product is computed in size_t and not in 32 bits.
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
        // Takes red, green and blue from the ARGB word and drops alpha, which the format has no
        // room for: 0xFF336699 becomes the bytes 33 66 99.
        rgb[i * 3] = static_cast<uint8_t>(argb[i] >> 16);
        rgb[i * 3 + 1] = static_cast<uint8_t>(argb[i] >> 8);
        rgb[i * 3 + 2] = static_cast<uint8_t>(argb[i]);
    }
    bool ok = fwrite(rgb.data(), 1, rgb.size(), file) == rgb.size();
    // The close comes first in the condition, so it happens even after a short write. Its result
    // counts because buffered data may reach the disk only then.
    return fclose(file) == 0 && ok;
}

} // namespace

void D3d9ControlReset() {
    // Must run before the guard below, because it locks s_lock itself.
    D3d9ControlSetModulePresent(true);
    std::lock_guard<std::mutex> guard(s_lock);
    s_createFails = false;
    // Clearing the flag makes EnsureDefaults write every adapter setting again.
    s_settingsMade = false;
    EnsureDefaults();
    s_faults.clear();
    s_faultsArmed = false;
    s_lossPending = false;
    s_frames.clear();
    s_recordFrames = false;
    s_dumpPrefix.clear();
    s_dumpNumber = 0;
    s_frameWanted = false;
    for (auto &stat : s_stats)
        stat = 0;
}

// --- Loading -----------------------------------------------------------------

void D3d9ControlSetModulePresent(bool present) {
    std::lock_guard<std::mutex> guard(s_lock);
    // Registers or unregisters only on a change, so repeated calls never register the module
    // twice. The flag starts true, so a first call with true does nothing.
    if (present == s_modulePresent)
        return;
    s_modulePresent = present;
    if (present)
        PlatformModuleRegister(&g_d3d9Module);
    else
        PlatformModuleUnregister(&g_d3d9Module);
}

void D3d9ControlSetCreateFails(bool fails) {
    std::lock_guard<std::mutex> guard(s_lock);
    s_createFails = fails;
}

bool D3d9ControlCreateFails() {
    std::lock_guard<std::mutex> guard(s_lock);
    return s_createFails;
}

// --- Adapter -----------------------------------------------------------------

void D3d9ControlSetProfile(D3d9Profile profile) {
    std::lock_guard<std::mutex> guard(s_lock);
    // Has to come before the assignment. Otherwise the next getter would find the defaults not yet
    // made and overwrite the new value with them; the same holds for the setters below.
    EnsureDefaults();
    // Replaces all capabilities, including fields changed through D3d9ControlSetCaps, so choose
    // the profile first and adjust single fields after it.
    s_caps = D3d9CapsForProfile(profile);
}

D3DCAPS9 D3d9ControlGetCaps() {
    std::lock_guard<std::mutex> guard(s_lock);
    EnsureDefaults();
    return s_caps;
}

void D3d9ControlSetCaps(const D3DCAPS9 &caps) {
    std::lock_guard<std::mutex> guard(s_lock);
    EnsureDefaults();
    s_caps = caps;
}

void D3d9ControlSetAdapterCount(UINT count) {
    std::lock_guard<std::mutex> guard(s_lock);
    EnsureDefaults();
    s_adapterCount = count;
}

UINT D3d9ControlGetAdapterCount() {
    std::lock_guard<std::mutex> guard(s_lock);
    EnsureDefaults();
    return s_adapterCount;
}

D3DADAPTER_IDENTIFIER9 D3d9ControlGetIdentifier() {
    std::lock_guard<std::mutex> guard(s_lock);
    EnsureDefaults();
    return s_identifier;
}

void D3d9ControlSetIdentifier(const D3DADAPTER_IDENTIFIER9 &identifier) {
    std::lock_guard<std::mutex> guard(s_lock);
    EnsureDefaults();
    s_identifier = identifier;
}

void D3d9ControlSetDisplayModes(const std::vector<D3DDISPLAYMODE> &modes) {
    std::lock_guard<std::mutex> guard(s_lock);
    EnsureDefaults();
    s_modes = modes;
}

std::vector<D3DDISPLAYMODE> D3d9ControlGetDisplayModes() {
    std::lock_guard<std::mutex> guard(s_lock);
    EnsureDefaults();
    return s_modes;
}

void D3d9ControlSetDesktopMode(const D3DDISPLAYMODE &mode) {
    std::lock_guard<std::mutex> guard(s_lock);
    EnsureDefaults();
    s_desktop = mode;
}

D3DDISPLAYMODE D3d9ControlGetDesktopMode() {
    std::lock_guard<std::mutex> guard(s_lock);
    EnsureDefaults();
    return s_desktop;
}

void D3d9ControlSetMultiSample(uint32_t sampleCountBits, DWORD nonMaskableQuality) {
    std::lock_guard<std::mutex> guard(s_lock);
    EnsureDefaults();
    s_multiSampleBits = sampleCountBits;
    s_nonMaskableQuality = nonMaskableQuality;
}

void D3d9ControlGetMultiSample(uint32_t *sampleCountBits, DWORD *nonMaskableQuality) {
    std::lock_guard<std::mutex> guard(s_lock);
    EnsureDefaults();
    *sampleCountBits = s_multiSampleBits;
    *nonMaskableQuality = s_nonMaskableQuality;
}

void D3d9ControlSetStrictShaders(bool strict) {
    std::lock_guard<std::mutex> guard(s_lock);
    EnsureDefaults();
    s_strictShaders = strict;
}

bool D3d9ControlGetStrictShaders() {
    std::lock_guard<std::mutex> guard(s_lock);
    EnsureDefaults();
    return s_strictShaders;
}

// --- Video memory ------------------------------------------------------------

void D3d9ControlSetVideoMemoryBudget(uint64_t bytes) {
    std::lock_guard<std::mutex> guard(s_lock);
    EnsureDefaults();
    s_budget = bytes;
}

uint64_t D3d9ControlGetVideoMemoryBudget() {
    std::lock_guard<std::mutex> guard(s_lock);
    EnsureDefaults();
    return s_budget;
}

// --- Faults ------------------------------------------------------------------

void D3d9ControlLoseDevice() {
    s_lossPending = true;
}

bool D3d9ControlLossTake() {
    // Reads and clears in one step, so if two devices present at once, only one of them takes the
    // loss.
    return s_lossPending.exchange(false);
}

void D3d9ControlSetLostResettable(bool resettable) {
    std::lock_guard<std::mutex> guard(s_lock);
    EnsureDefaults();
    s_lostResettable = resettable;
}

bool D3d9ControlGetLostResettable() {
    std::lock_guard<std::mutex> guard(s_lock);
    EnsureDefaults();
    return s_lostResettable;
}

void D3d9ControlFailCall(const char *call, HRESULT result, uint32_t count) {
    std::lock_guard<std::mutex> guard(s_lock);
    // Arming a name again replaces its remaining count and does not add to it: 3 followed by 1
    // fails one call. Disarming a name that was never armed does nothing.
    if (count == 0)
        s_faults.erase(call);
    else
        s_faults[call] = Fault{result, count};
    s_faultsArmed = !s_faults.empty();
}

bool D3d9ControlFaultTake(const char *call, HRESULT *result) {
    // The usual case, with no fault armed, costs one atomic read. Relaxed order is enough because
    // the map itself is read only under the lock; a call racing with the arming may still pass.
    if (!s_faultsArmed.load(std::memory_order_relaxed))
        return false;
    std::lock_guard<std::mutex> guard(s_lock);
    auto it = s_faults.find(call);
    if (it == s_faults.end())
        return false;
    *result = it->second.result;
    // With a count of 2, the first take leaves 1 and the second reaches 0 and erases the entry.
    // For 0xFFFFFFFF the first test fails, so the decrement is skipped and the fault stays. The
    // result is copied out beforehand, as erasing invalidates the iterator.
    if (it->second.count != 0xFFFFFFFF && --it->second.count == 0) {
        s_faults.erase(it);
        s_faultsArmed = !s_faults.empty();
    }
    return true;
}

// --- Frames ------------------------------------------------------------------

void D3d9ControlSetFrameRecord(bool on) {
    std::lock_guard<std::mutex> guard(s_lock);
    s_recordFrames = on;
    // Either use keeps the flag on, so stopping the recording does not stop a dump in progress.
    s_frameWanted = s_recordFrames || !s_dumpPrefix.empty();
}

bool D3d9ControlLastFrame(HWND window, std::vector<uint32_t> *argb, UINT *width, UINT *height) {
    // The frame is copied out under the lock, so a later present can't change what the caller
    // holds. On false the outputs are left untouched.
    std::lock_guard<std::mutex> guard(s_lock);
    auto it = s_frames.find(reinterpret_cast<uintptr_t>(window));
    if (it == s_frames.end())
        return false;
    *argb = it->second.argb;
    *width = it->second.width;
    *height = it->second.height;
    return true;
}

bool D3d9ControlWriteFramePpm(HWND window, const char *path) {
    std::vector<uint32_t> argb;
    UINT width, height;
    // Works on a copy, so the file is written without holding the lock and presents are not
    // delayed by it.
    if (!D3d9ControlLastFrame(window, &argb, &width, &height))
        return false;
    return WritePpm(path, argb.data(), width, height);
}

void D3d9ControlSetFrameDump(const char *prefix) {
    std::lock_guard<std::mutex> guard(s_lock);
    s_dumpPrefix = prefix ? prefix : "";
    // Numbering restarts even for the same prefix, so setting it again overwrites the earlier
    // files.
    s_dumpNumber = 0;
    s_frameWanted = s_recordFrames || !s_dumpPrefix.empty();
}

bool D3d9ControlFrameWanted() {
    return s_frameWanted.load(std::memory_order_relaxed);
}

void D3d9ControlRecordFrame(HWND window, const uint32_t *argb, UINT width, UINT height) {
    std::string path;
    {
        // This scope ends before the file is written; only the path, built from the prefix and
        // number, is carried out of it.
        std::lock_guard<std::mutex> guard(s_lock);
        if (s_recordFrames) {
            Frame &frame = s_frames[reinterpret_cast<uintptr_t>(window)];
            // Reads width * height texels in a row, so the caller must pass rows without padding
            // between them.
            frame.argb.assign(argb, argb + static_cast<size_t>(width) * height);
            frame.width = width;
            frame.height = height;
        }
        if (!s_dumpPrefix.empty()) {
            char number[16];
            // Prefix "shot" gives "shot000000.ppm", then "shot000001.ppm". Six digits are a
            // minimum; the buffer also holds the ten digits of the largest 32-bit number.
            snprintf(number, sizeof number, "%06u", s_dumpNumber++);
            path = s_dumpPrefix + number + ".ppm";
        }
    }
    if (!path.empty())
        WritePpm(path.c_str(), argb, width, height);
}

// --- Statistics --------------------------------------------------------------

D3d9Stats D3d9ControlGetStats() {
    // Each counter is read on its own, so a snapshot taken while a device is drawing may mix
    // values from slightly different moments.
    D3d9Stats stats;
    stats.devicesCreated = s_stats[D3D9_STAT_DEVICES_CREATED];
    stats.presents = s_stats[D3D9_STAT_PRESENTS];
    stats.lostPresents = s_stats[D3D9_STAT_LOST_PRESENTS];
    stats.resets = s_stats[D3D9_STAT_RESETS];
    stats.scenes = s_stats[D3D9_STAT_SCENES];
    stats.clears = s_stats[D3D9_STAT_CLEARS];
    stats.draws = s_stats[D3D9_STAT_DRAWS];
    stats.primitives = s_stats[D3D9_STAT_PRIMITIVES];
    stats.stateChanges = s_stats[D3D9_STAT_STATE_CHANGES];
    stats.textureChanges = s_stats[D3D9_STAT_TEXTURE_CHANGES];
    stats.workNanoseconds = s_stats[D3D9_STAT_WORK_NANOSECONDS];
    return stats;
}

void D3d9ControlResetStats() {
    for (auto &stat : s_stats)
        stat = 0;
}

void D3d9ControlCount(D3d9Stat stat, uint64_t amount) {
    // Additions from several threads are not lost, but they order no other memory. `stat` indexes
    // the array unchecked and must be below D3D9_STAT_COUNT.
    s_stats[stat].fetch_add(amount, std::memory_order_relaxed);
}
