// Event record files over arbitrary bytes: the header check, the entry
// parser, and the push of the parsed entries into a playback context's
// stream queue.
//
// Input: a record file. Every entry the parser returns must lie inside the
// input, and every entry that reaches the stream queue must carry a payload
// that the payload check accepts (its inner lengths agree with its size).
#include <cstdint>
#include <cstring>

#include "base/rtl/prop.h"
#include "engine/event/eventcontext.h"
#include "engine/event/eventrecord.h"
#include "fuzz/fuzz_support.h"

namespace {

void Start(const EventHdr *, const void *) {}

fuzz::Bytes Header(uint32_t build) {
    fuzz::Bytes out = {'r', 't', 'v', 'e'};
    fuzz::PutNumber(&out, build, 4);
    return out;
}

void WriteSeeds(const std::string &dir) {
    const uint32_t build = ProductGetBuild();
    fuzz::Bytes session = Header(build);
    fuzz::RecordEntry(&session, EVENT_START | 0x80, fuzz::Words({1, 0, 100000, 4}, 4));
    fuzz::RecordEntry(&session, EVENT_TICK | 0x80, fuzz::Words({16}));
    fuzz::RecordEntry(&session, EVENT_CHAR | 0x80, fuzz::Words({'a', 0, 0}));
    fuzz::RecordEntry(&session, EVENT_NET, fuzz::Words({7, 0, 3}, 3));
    fuzz::RecordEntry(&session, EVENT_IME_READING | 0x80, fuzz::Words({0, 0, 0, 0, 0, 0, 2, 2, 4}, 4));
    fuzz::RecordEntry(&session, EVENT_RENDER | 0x80, fuzz::Words({16}));
    fuzz::RecordEntry(&session, EVENT_RENDER_CHECK | 0x80, fuzz::Words({1, 2}));
    fuzz::RecordEntry(&session, EVENT_SIGNAL, fuzz::Words({5}));
    fuzz::RecordEntry(&session, EVENT_QUIT | 0x80, {});
    fuzz::WriteSeed(dir, "session", session);

    fuzz::Bytes bad = Header(build);
    fuzz::RecordEntry(&bad, EVENT_NET, fuzz::Words({7, 0, 300}, 3)); // inner length past the entry
    fuzz::RecordEntry(&bad, EVENT_TICK | 0x80, fuzz::Words({16}));
    fuzz::PutNumber(&bad, 42, 1);
    fuzz::PutBytes(&bad, fuzz::Words({1}));
    fuzz::WriteSeed(dir, "bad_entries", bad);

    fuzz::Bytes truncated = Header(build);
    fuzz::RecordEntry(&truncated, EVENT_START | 0x80, fuzz::Words({1, 0, 100000, 0}));
    fuzz::PutNumber(&truncated, EVENT_NET, 1);
    fuzz::PutNumber(&truncated, 40, 2);
    fuzz::PutBytes(&truncated, fuzz::Words({1, 2}));
    fuzz::WriteSeed(dir, "truncated", truncated);

    fuzz::WriteSeed(dir, "other_build", Header(build + 1));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    EventTestReset(EVENT_TEST_MANUAL_SCHEDULER);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
    const uint8_t *at = input;
    const uint8_t *end = input + size;
    uint32_t build = 0;
    if (!EventRecordReadHeader(&at, end, &build))
        return 0;

    const uint8_t *parse = at;
    uint32_t id, bytes;
    bool source;
    while (const void *payload = EventRecordReadNext(&parse, end, &id, &bytes, &source)) {
        const uint8_t *p = static_cast<const uint8_t *>(payload);
        FUZZ_CHECK(id < EVENT_IDS && p >= input && p + bytes == parse && parse <= end);
    }

    EventContext *context =
        IEventContextCreate(EVENT_CONTEXT_PLAYBACK, Start, 0, nullptr, nullptr, nullptr);
    uint32_t consumed = (uint32_t)(end - at);
    EventPostStream(context, at, &consumed);
    FUZZ_CHECK(consumed <= (uint32_t)(end - at));
    CEventQueueReader reader;
    reader.Begin(&context->m_stream);
    const void *data;
    while (reader.Pop(&id, &bytes, &source, &data))
        FUZZ_CHECK(EventPayloadIsValid(id, bytes, data));
    reader.End();
    PropContextDestroy(context->m_property);
    return 0;
}
