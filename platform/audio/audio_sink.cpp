// The output: sink choice, the mixing thread, the desktop's sound server and
// the capture.

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/audio/audio.h"
#include "platform/audio/audio_sink.h"
#include "platform/control/platform_control.h"

namespace {

// The server's buffer: 50 ms of output, so that a sound started now is heard
// within about 60 ms.
constexpr uint32_t AUDIO_SERVER_BUFFER_BYTES = AUDIO_RATE * AUDIO_CHANNELS * 2 / 20;
// The capture ring: about 24 s of output; the oldest frames go first.
constexpr uint32_t AUDIO_RING_FRAMES = 1u << 20;
// 12 bytes of RIFF header, 24 of format chunk and 8 of data chunk header; the samples start at
// this offset.
constexpr uint32_t AUDIO_WAV_HEADER_BYTES = 44;

// libpulse's simple API, loaded when a server is asked for, so that the
// program starts where the library is missing.
struct PulseApi {
    // Has to stay open as long as the pointers below are in use, since they point into it.
    void *library;
    decltype(&pa_simple_new) simpleNew;
    decltype(&pa_simple_write) simpleWrite;
    decltype(&pa_simple_free) simpleFree;
    decltype(&pa_strerror) strError;
};

// The one output of the process. The capture fields are worked on under captureLock while the sink
// runs. Where both locks are held, `lock` is taken first.
struct AudioOutput {
    std::mutex lock; // over everything below but the ring's frames
    uint32_t users = 0;
    AudioSinkKind kind = AUDIO_SINK_NONE;
    // Atomic, as the mixing loops and AudioSinkLost read it without the lock.
    std::atomic<bool> lost{false};
    std::atomic<bool> stopping{false};
    std::thread thread;
    std::condition_variable wake;
    PulseApi pulse = {};
    pa_simple *server = nullptr;
    // Capture.
    std::mutex captureLock; // one block mixed and stored at a time
    int wavFile = -1;
    // Sample bytes in the file, without the header; also tells where the next block goes.
    uint32_t wavBytes = 0;
    bool originSet = false;
    bool originManual = false;
    // The clock reading at which mixedBlocks was 0; the blocks due are counted from it.
    uint64_t originMs = 0;
    uint64_t mixedBlocks = 0;
    int16_t *ring = nullptr;
    // This count and ringRead are not wrapped; the index is taken modulo the ring size, and their
    // difference is the number of unread frames.
    uint64_t ringWritten = 0; // frames ever stored
    uint64_t ringRead = 0;    // frames ever taken
};

AudioOutput s_out;

// Every choice of the output that is not the one asked for, and every loss
// of it, is said on standard error with the reason and what plays instead.
void Log(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Formats the whole line first and writes it with one call, so that messages of several threads
// are less likely to mix. Text beyond 511 characters is cut off.
void Log(const char *format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    fprintf(stderr, "audio: %s\n", line);
}

// Why the server failed, from libpulse's error code.
const char *PulseError(int error) {
    // PulseOpen accepts a library without pa_strerror, so the pointer may be null.
    const char *text = s_out.pulse.strError ? s_out.pulse.strError(error) : nullptr;
    return text ? text : "unknown error";
}

// Little-endian, as RIFF wants on any host: 1000 is stored as E8 03 00 00.
void PutU32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Continues after short writes and gives up on an error, possibly with part of the data written.
// The explicit offset lets the header be rewritten without moving a file position.
bool WriteAll(int file, const void *data, size_t bytes, off_t at) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    while (bytes > 0) {
        const ssize_t n = pwrite(file, p, bytes, at);
        if (n <= 0)
            return false;
        p += n;
        at += n;
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

// The RIFF header of a 16-bit stereo file of `dataBytes` bytes.
void WavHeader(uint8_t *h, uint32_t dataBytes) {
    memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the samples.
    PutU32(h + 4, 36 + dataBytes);
    memcpy(h + 8, "WAVEfmt ", 8);
    PutU32(h + 16, 16);
    h[20] = 1; // PCM
    h[21] = 0;
    h[22] = AUDIO_CHANNELS;
    h[23] = 0;
    PutU32(h + 24, AUDIO_RATE);
    // Bytes per second: 44100 x 2 x 2 = 176400.
    PutU32(h + 28, AUDIO_RATE * AUDIO_CHANNELS * 2);
    h[32] = AUDIO_CHANNELS * 2;
    h[33] = 0;
    h[34] = 16;
    h[35] = 0;
    memcpy(h + 36, "data", 4);
    PutU32(h + 40, dataBytes);
}

// Unaffected by changes of the wall clock, which would otherwise stall the capture or set off a
// burst of blocks.
uint64_t MonotonicMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

// Mixes one block into the ring and the file, with captureLock held.
void CaptureBlock() {
    int16_t block[AUDIO_BLOCK_FRAMES * AUDIO_CHANNELS];
    AudioMix(block, AUDIO_BLOCK_FRAMES);
    for (uint32_t i = 0; i < AUDIO_BLOCK_FRAMES; ++i) {
        // Wrapped for each frame, because the ring size is not a multiple of 441 and a block can
        // straddle the end.
        const uint64_t at = (s_out.ringWritten + i) % AUDIO_RING_FRAMES;
        memcpy(s_out.ring + at * AUDIO_CHANNELS, block + i * AUDIO_CHANNELS, sizeof(int16_t) * AUDIO_CHANNELS);
    }
    s_out.ringWritten += AUDIO_BLOCK_FRAMES;
    // When unread frames exceed the ring, the reader is moved past those just overwritten: with
    // 1048600 unread, it skips 24.
    if (s_out.ringWritten - s_out.ringRead > AUDIO_RING_FRAMES)
        s_out.ringRead = s_out.ringWritten - AUDIO_RING_FRAMES;
    ++s_out.mixedBlocks;
    if (s_out.wavFile < 0)
        return;
    // The header follows every block, so that a file cut short by the
    // program's end is still whole.
    uint8_t header[AUDIO_WAV_HEADER_BYTES];
    const uint32_t bytes = static_cast<uint32_t>(sizeof block);
    // Samples go first and the header second, so the header does not count bytes that are not in
    // the file. After a failed write wavBytes stays put, and the next block goes to the same
    // place.
    if (WriteAll(s_out.wavFile, block, bytes, AUDIO_WAV_HEADER_BYTES + s_out.wavBytes)) {
        s_out.wavBytes += bytes;
        WavHeader(header, s_out.wavBytes);
        WriteAll(s_out.wavFile, header, sizeof header, 0);
    }
}

// Catches up with the clock, with captureLock held: the manual clock for a
// test's sync, the real one for the capture's thread; each leaves the other
// clock alone.
void CaptureCatchUpLocked(bool followManual) {
    uint32_t manualMs;
    const bool manual = PlatformClockManualMs(&manualMs);
    // The capture's thread returns here while the manual clock is on, and a test's sync returns
    // while it is off.
    if (followManual != manual)
        return;
    const uint64_t now = manual ? manualMs : MonotonicMs();
    // The two clocks have unrelated readings, so a change of clock starts a new origin instead of
    // counting the difference as time to mix.
    if (!s_out.originSet || s_out.originManual != manual) {
        s_out.originSet = true;
        s_out.originManual = manual;
        s_out.originMs = now;
        s_out.mixedBlocks = 0;
    }
    // Counted from the origin, so remainders are not lost: at 25 ms two blocks are due, and at 30
    // ms the third.
    const uint64_t due = (now - s_out.originMs) / 10;
    // Mixes all overdue blocks at once after a delay; a lost sink ends this.
    while (s_out.mixedBlocks < due && !s_out.lost.load())
        CaptureBlock();
}

void CaptureThread() {
    pthread_setname_np(pthread_self(), "VxAudioCapture");
    std::unique_lock<std::mutex> hold(s_out.lock);
    while (!s_out.stopping.load()) {
        // Mixing runs without the output lock, so other calls are not held up. It also keeps this
        // thread from taking captureLock while holding `lock`.
        hold.unlock();
        {
            std::lock_guard<std::mutex> capture(s_out.captureLock);
            CaptureCatchUpLocked(false);
        }
        hold.lock();
        // Half a block's time, so a due block is picked up soon. A wake-up sent while this thread
        // was mixing is missed, which delays the stop by 5 ms at most.
        s_out.wake.wait_for(hold, std::chrono::milliseconds(5));
    }
}

// Uses the server and the API without the lock: AudioOpen sets them before starting this thread,
// and AudioClose clears them after joining it.
void PulseThread() {
    pthread_setname_np(pthread_self(), "VxAudioMix");
    int16_t block[AUDIO_BLOCK_FRAMES * AUDIO_CHANNELS];
    while (!s_out.stopping.load() && !s_out.lost.load()) {
        AudioMix(block, AUDIO_BLOCK_FRAMES);
        int error = 0;
        // Blocks while the server's buffer is full: that paces the mixer.
        if (s_out.pulse.simpleWrite(s_out.server, block, sizeof block, &error) < 0) {
            Log("the sound server stopped taking sound (%s); nothing is heard from now on", PulseError(error));
            // Ends the loop, but the thread remains to be joined and the server to be freed by
            // AudioClose.
            s_out.lost.store(true);
        }
    }
}

// Connects to the desktop's sound server; false with the reason in `why`.
bool PulseOpen(const char *programName, char *why, size_t whySize) {
    // Filled locally and stored in s_out on success alone, so a failed attempt leaves no pointers
    // into a closed library.
    PulseApi api = {};
    api.library = dlopen("libpulse-simple.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!api.library) {
        const char *error = dlerror();
        snprintf(why, whySize, "libpulse-simple.so.0 cannot be loaded: %s", error ? error : "not found");
        return false;
    }
    api.simpleNew = reinterpret_cast<decltype(&pa_simple_new)>(dlsym(api.library, "pa_simple_new"));
    api.simpleWrite = reinterpret_cast<decltype(&pa_simple_write)>(dlsym(api.library, "pa_simple_write"));
    api.simpleFree = reinterpret_cast<decltype(&pa_simple_free)>(dlsym(api.library, "pa_simple_free"));
    api.strError = reinterpret_cast<decltype(&pa_strerror)>(dlsym(api.library, "pa_strerror"));
    // pa_strerror is not required; without it the messages say "unknown error".
    if (!api.simpleNew || !api.simpleWrite || !api.simpleFree) {
        snprintf(why, whySize, "libpulse-simple.so.0 lacks its simple API");
        dlclose(api.library);
        return false;
    }
    pa_sample_spec format;
    format.format = PA_SAMPLE_S16LE;
    format.rate = AUDIO_RATE;
    format.channels = AUDIO_CHANNELS;
    pa_buffer_attr attr;
    // -1 leaves a field to the server's default. The target length is 8820 bytes, or 50 ms, and
    // the server asks for at least one block of 1764 bytes at a time.
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = AUDIO_SERVER_BUFFER_BYTES;
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = AUDIO_BLOCK_FRAMES * AUDIO_CHANNELS * 2;
    attr.fragsize = static_cast<uint32_t>(-1);
    int error = 0;
    pa_simple *server =
        api.simpleNew(nullptr, programName, PA_STREAM_PLAYBACK, nullptr, programName, &format, nullptr, &attr, &error);
    if (!server) {
        // PulseError cannot serve here, as it reads s_out.pulse, which is not set yet.
        const char *text = api.strError ? api.strError(error) : nullptr;
        // The text may live in the library, so it is copied before dlclose.
        snprintf(why, whySize, "%s", text ? text : "unknown error");
        dlclose(api.library);
        return false;
    }
    s_out.pulse = api;
    s_out.server = server;
    return true;
}

// A null file means the ring alone. On failure nothing stays open, and the reason has been logged.
bool CaptureOpen(const char *file) {
    if (file) {
        const int fd = open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            Log("the capture file \"%s\" cannot be written (%s); no sound output", file, strerror(errno));
            return false;
        }
        uint8_t header[AUDIO_WAV_HEADER_BYTES];
        // Makes the file a valid empty WAV from the start and shows early whether it can be
        // written.
        WavHeader(header, 0);
        if (!WriteAll(fd, header, sizeof header, 0)) {
            Log("the capture file \"%s\" cannot be written (%s); no sound output", file, strerror(errno));
            close(fd);
            return false;
        }
        s_out.wavFile = fd;
        s_out.wavBytes = 0;
    }
    // 4 MiB, at 4 bytes a frame.
    s_out.ring = static_cast<int16_t *>(calloc(AUDIO_RING_FRAMES, sizeof(int16_t) * AUDIO_CHANNELS));
    if (!s_out.ring) {
        Log("no memory for the capture; no sound output");
        if (s_out.wavFile >= 0)
            close(s_out.wavFile);
        s_out.wavFile = -1;
        return false;
    }
    s_out.ringWritten = s_out.ringRead = 0;
    // The first catch-up then takes its own time as the origin, so no blocks are due for the time
    // before it.
    s_out.originSet = false;
    s_out.mixedBlocks = 0;
    return true;
}

// Opens the sink that `choice` names (null: the server, else the capture).
bool SinkOpen(const char *choice, const char *programName) {
    char why[256] = {};
    // An empty value counts as unset. Only this default case falls back to the capture; an
    // explicit "pulse" that fails opens nothing.
    if (!choice || !*choice) {
        if (PulseOpen(programName, why, sizeof why)) {
            s_out.kind = AUDIO_SINK_PULSE;
            return true;
        }
        Log("no sound server answered (%s); the sound goes to a silent capture, and nothing is heard", why);
        // Carries on to the capture branch below, without a file.
        choice = "capture";
    }
    if (strcmp(choice, "pulse") == 0) {
        if (!PulseOpen(programName, why, sizeof why)) {
            Log("VX_AUDIO=pulse, but no sound server answered (%s); no sound output", why);
            return false;
        }
        s_out.kind = AUDIO_SINK_PULSE;
        return true;
    }
    if (strcmp(choice, "capture") == 0 || strncmp(choice, "capture:", 8) == 0) {
        // In plain "capture" index 7 is the terminating zero, so the test stops before reading
        // index 8. "capture:" with no name also means no file.
        const char *file = choice[7] == ':' && choice[8] ? choice + 8 : nullptr;
        if (!CaptureOpen(file))
            return false;
        s_out.kind = AUDIO_SINK_CAPTURE;
        return true;
    }
    if (strcmp(choice, "none") != 0)
        Log("VX_AUDIO=\"%s\" is none of pulse, capture, capture:FILE and none; no sound output", choice);
    return false;
}

} // namespace

bool AudioOpen(const char *programName) {
    std::lock_guard<std::mutex> hold(s_out.lock);
    // Later users share the running sink; their program name is not used, and a lost sink is not
    // reopened for them.
    if (s_out.users > 0) {
        ++s_out.users;
        return true;
    }
    // A non-null override wins over the environment variable.
    const char *choice = AudioSinkOverride();
    if (!choice)
        choice = getenv("VX_AUDIO");
    // Cleared before the thread starts, because its loop would otherwise see the flags of the
    // previous run and end at once.
    s_out.lost.store(false);
    s_out.stopping.store(false);
    // On failure the user count stays 0, so the next call tries again from the start.
    if (!SinkOpen(choice, programName && *programName ? programName : program_invocation_short_name)) {
        s_out.kind = AUDIO_SINK_NONE;
        return false;
    }
    s_out.thread = std::thread(s_out.kind == AUDIO_SINK_PULSE ? PulseThread : CaptureThread);
    s_out.users = 1;
    return true;
}

void AudioClose() {
    std::unique_lock<std::mutex> hold(s_out.lock);
    // Without users the call does nothing, so the count cannot wrap below 0.
    if (s_out.users == 0 || --s_out.users > 0)
        return;
    s_out.stopping.store(true);
    s_out.wake.notify_all();
    // The capture thread needs this lock to reach the end of its round; joining while holding it
    // would deadlock.
    hold.unlock();
    s_out.thread.join();
    hold.lock();
    if (s_out.kind == AUDIO_SINK_PULSE) {
        // Done after the join, as the thread may be inside simpleWrite until then. The library
        // goes after the server, since simpleFree is code within it.
        s_out.pulse.simpleFree(s_out.server);
        dlclose(s_out.pulse.library);
        s_out.server = nullptr;
        s_out.pulse = {};
    } else if (s_out.kind == AUDIO_SINK_CAPTURE) {
        // The test calls may still be using the ring under this lock; the null left behind tells
        // later ones that there is no capture.
        std::lock_guard<std::mutex> capture(s_out.captureLock);
        if (s_out.wavFile >= 0)
            close(s_out.wavFile);
        s_out.wavFile = -1;
        free(s_out.ring);
        s_out.ring = nullptr;
    }
    s_out.kind = AUDIO_SINK_NONE;
}

AudioSinkKind AudioSinkGet() {
    std::lock_guard<std::mutex> hold(s_out.lock);
    return s_out.kind;
}

bool AudioSinkLost() {
    return s_out.lost.load();
}

// Does nothing without an open capture or while the manual clock is off. Due blocks are mixed on
// the calling thread, so they are in the ring on return.
void AudioCaptureCatchUp() {
    std::lock_guard<std::mutex> capture(s_out.captureLock);
    if (s_out.ring)
        CaptureCatchUpLocked(true);
}

// Hands out the oldest unread frames and removes them. It does not wait: the result may be less
// than `frames`, and is 0 without a capture. `out` needs room for two samples a frame.
uint32_t AudioCaptureTake(int16_t *out, uint32_t frames) {
    std::lock_guard<std::mutex> capture(s_out.captureLock);
    if (!s_out.ring)
        return 0;
    uint32_t taken = 0;
    while (taken < frames && s_out.ringRead < s_out.ringWritten) {
        const uint64_t at = s_out.ringRead % AUDIO_RING_FRAMES;
        memcpy(out + taken * AUDIO_CHANNELS, s_out.ring + at * AUDIO_CHANNELS, sizeof(int16_t) * AUDIO_CHANNELS);
        ++s_out.ringRead;
        ++taken;
    }
    return taken;
}

// Sets the same flag as a failed server write: both sinks stop mixing, but stay open until
// AudioClose.
void AudioSinkFail() {
    s_out.lost.store(true);
}
