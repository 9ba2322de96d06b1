// Playing an event record file through a playback context, past its stream
// queue: the file reader, the frame-by-frame playback with its awaited
// signals and render checks, the clock that the file's start and ticks set,
// timers, and handlers for every event.
//
// Input: a flag byte (bit 0: signals come live as they are awaited, those of
// the program's own small numbers), then
// the record file's entries; the header with this program's build is put in
// front of them.
//
// Properties: nothing asserts; every event that reaches a handler carries a
// payload that the payload check accepts and is marked as played back (but
// the playback's own quit and mismatch reports); the
// clock reads in the handlers that run after the start; the playback ends
// after a bounded number of runs (one recorded frame per run, a signal given
// up after its wait).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "base/rtl/clock.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/event/eventcontext.h"
#include "engine/event/eventrecord.h"
#include "fuzz/fuzz_support.h"
#include "platform/control/platform_control.h"

namespace {

constexpr size_t MAX_RECORD_BYTES = 8192;
// Each run of the scheduler moves the clock this far: an awaited signal that
// never comes is given up after a few runs.
constexpr u32 PASS_MS = EVENT_SIGNAL_WAIT_MS / 4;

// Signals come live only below this number.
constexpr u32 MAX_LIVE_SIGNAL = 4096;

std::string s_dir;
// Each input is a file of its own, removed after its playback.
u32 s_files;
std::string s_path;
EventContext *s_context;
bool s_liveSignals;
bool s_started;

void CheckClock() {
    if (s_started) {
        (void)TimeGetMs();
        FUZZ_CHECK(TimeGetRealTime() != 0);
    }
}

void TimerFired(const EventHdr *hdr, const void *) {
    FUZZ_CHECK(hdr->id == EVENT_TIMER);
    CheckClock();
}

void Any(const EventHdr *hdr, const void *data) {
    FUZZ_CHECK(hdr->id < EVENTS);
    FUZZ_CHECK(EventPayloadIsValid(hdr->id, hdr->bytes, data));
    // The playback's own events: the quit at its end, the render mismatch.
    if (hdr->id != EVENT_QUIT && hdr->id != EVENT_PLAYBACK_MISMATCH)
        FUZZ_CHECK(hdr->flags & EVENT_HDR_REPLAYED);
    CheckClock();
    if (hdr->id == EVENT_RENDER) {
        u32 *check = static_cast<u32 *>(hdr->out);
        check[0] = 1;
        check[1] = 2;
    } else if (hdr->id == EVENT_CHAR) {
        EventTimerAdd(0.01f, TimerFired, 0);
    }
}

void Start(const EventHdr *hdr, const void *data) {
    FUZZ_CHECK(hdr->id == EVENT_START);
    FUZZ_CHECK(EventPayloadIsValid(hdr->id, hdr->bytes, data));
    s_context = EventContextGetActive();
    s_started = true;
    CheckClock();
    for (u32 id = 0; id < EVENTS; ++id) {
        if (id != EVENT_START && id != EVENT_TIMER)
            EventSetHandler(id, Any, 0);
    }
}

void Quiet(int, const char16_t *) {}

fuzz::Bytes StartPayload(uint64_t realTime) {
    fuzz::Bytes out;
    fuzz::PutNumber(&out, (uint32_t)realTime, 4);
    fuzz::PutNumber(&out, (uint32_t)(realTime >> 32), 4);
    fuzz::PutBytes(&out, fuzz::Words({100000, 4}, 4));
    return out;
}

void Frame(fuzz::Bytes *out, uint32_t elapsed) {
    fuzz::RecordEntry(out, EVENT_TICK | 0x80, fuzz::Words({elapsed}));
    fuzz::RecordEntry(out, EVENT_RENDER | 0x80, fuzz::Words({elapsed}));
    fuzz::RecordEntry(out, EVENT_RENDER_CHECK | 0x80, fuzz::Words({1, 2}));
}

void WriteSeeds(const std::string &dir) {
    fuzz::Bytes session = {1};
    fuzz::RecordEntry(&session, EVENT_START | 0x80, StartPayload(TIME_EPOCH_2001));
    Frame(&session, 16);
    fuzz::RecordEntry(&session, EVENT_CHAR | 0x80, fuzz::Words({'a', 0, 0}));
    fuzz::RecordEntry(&session, EVENT_KEY_DOWN | 0x80, fuzz::Words({66, 0, 0}));
    fuzz::RecordEntry(&session, EVENT_NET, fuzz::Words({7, 3, 3}, 3));
    fuzz::RecordEntry(&session, EVENT_SIGNAL, fuzz::Words({5}));
    Frame(&session, 17);
    fuzz::RecordEntry(&session, EVENT_MOUSE_DOWN | 0x80, fuzz::Words({0, 0, 0x3F000000, 0x3F000000, 1, 0}));
    fuzz::RecordEntry(&session, EVENT_IME_READING | 0x80, fuzz::Words({0, 0, 0, 0, 0, 0, 2, 2, 4}, 4));
    fuzz::RecordEntry(&session, EVENT_WINDOW_SIZE | 0x80, fuzz::Words({640, 480}));
    Frame(&session, 15);
    fuzz::RecordEntry(&session, EVENT_RENDER_CHECK | 0x80, fuzz::Words({9, 9}));
    Frame(&session, 400);
    fuzz::RecordEntry(&session, EVENT_QUIT | 0x80, {});
    fuzz::WriteSeed(dir, "session", session);

    fuzz::Bytes unanswered = session;
    unanswered[0] = 0;
    fuzz::WriteSeed(dir, "signal_never_comes", unanswered);

    // Signal 0 never comes: it is waited for like any other.
    fuzz::Bytes zero = {0};
    fuzz::RecordEntry(&zero, EVENT_START | 0x80, StartPayload(TIME_EPOCH_2001));
    Frame(&zero, 16);
    fuzz::RecordEntry(&zero, EVENT_SIGNAL, fuzz::Words({0}));
    fuzz::RecordEntry(&zero, EVENT_NET, fuzz::Words({7, 3, 3}, 3));
    Frame(&zero, 16);
    fuzz::WriteSeed(dir, "signal_zero", zero);

    fuzz::Bytes clocks = {0};
    fuzz::RecordEntry(&clocks, EVENT_TICK | 0x80, fuzz::Words({16}));
    fuzz::RecordEntry(&clocks, EVENT_START | 0x80, StartPayload(~0ull - 20 * TIME_UNITS_PER_MS));
    Frame(&clocks, 10);
    Frame(&clocks, 10);
    Frame(&clocks, 0xFFFFFFFF);
    fuzz::RecordEntry(&clocks, EVENT_START | 0x80, StartPayload(0));
    fuzz::WriteSeed(dir, "clock_edges", clocks);

    fuzz::Bytes damaged = {1};
    fuzz::RecordEntry(&damaged, EVENT_START | 0x80, StartPayload(1));
    fuzz::RecordEntry(&damaged, EVENT_NET, fuzz::Words({7, 0, 300}, 3));
    Frame(&damaged, 16);
    fuzz::RecordEntry(&damaged, EVENT_IME_COMPOSITION | 0x80, fuzz::Words({1, 2, 3, 40}, 4));
    fuzz::PutNumber(&damaged, 42, 1);
    fuzz::PutBytes(&damaged, fuzz::Words({1}));
    fuzz::WriteSeed(dir, "damaged", damaged);
}

// Writes the file; false when it cannot be written.
bool WriteRecord(const uint8_t *entries, size_t size) {
    FILE *file = fopen(s_path.c_str(), "wb");
    FUZZ_CHECK(file);
    const uint8_t magic[4] = {'r', 't', 'v', 'e'};
    const u32 build = ProductGetBuild();
    uint8_t header[8];
    memcpy(header, magic, 4);
    for (int i = 0; i < 4; ++i)
        header[4 + i] = (uint8_t)(build >> (8 * i));
    bool ok = fwrite(header, 1, sizeof(header), file) == sizeof(header) &&
              (size == 0 || fwrite(entries, 1, size, file) == size);
    return fclose(file) == 0 && ok;
}

void Pass() {
    PlatformClockAdvance(PASS_MS);
    EventRunContexts(TimeGetSystemMs(), 1);
    // The program's completions signal small numbers of its own; a recorded
    // number may be anything, and then never comes.
    if (!s_liveSignals || !s_context || !EventContextGetCount() || !s_context->m_awaiting)
        return;
    if (s_context->m_awaitedSignal < MAX_LIVE_SIGNAL)
        EventSignal(s_context, s_context->m_awaitedSignal);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : getenv("TMPDIR");
    s_dir = fuzz::ScratchFolder(base && *base ? base : "/tmp", "vxplay");
    LogHandlerAdd(Quiet);
    PlatformClockManual(100000, 5000000000ll);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > MAX_RECORD_BYTES)
        return 0;
    s_liveSignals = data[0] & 1;
    s_path = s_dir + "/play" + std::to_string(++s_files) + ".rec";
    const std::u16string path(s_path.begin(), s_path.end());
    FUZZ_CHECK(WriteRecord(data + 1, size - 1));
    EventTestReset(EVENT_TEST_MANUAL_SCHEDULER);
    s_context = nullptr;
    s_started = false;
    FUZZ_CHECK(EventContextCreatePlayback(Start, path.c_str()));
    // One recorded frame a run, a few runs for each signal given up, and
    // the runs that load the file and end the playback.
    const size_t runs = 8 * size + 8;
    for (size_t i = 0; i < runs && EventContextGetCount(); ++i)
        Pass();
    FUZZ_CHECK(EventContextGetCount() == 0);
    unlink(s_path.c_str());
    return 0;
}
