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

void Entry(fuzz::Bytes *out, uint32_t idByte, const fuzz::Bytes &payload) {
    fuzz::PutNumber(out, idByte, 1);
    if (EventGetPayloadSize(idByte & 0x7F) == EVENT_SIZE_VARIABLE)
        fuzz::PutNumber(out, (uint32_t)payload.size(), 2);
    fuzz::PutBytes(out, payload);
}

fuzz::Bytes Words(std::initializer_list<uint32_t> words, size_t extra = 0) {
    fuzz::Bytes out;
    for (uint32_t word : words)
        fuzz::PutNumber(&out, word, 4);
    out.resize(out.size() + extra, 'x');
    return out;
}

void WriteSeeds(const std::string &dir) {
    const uint32_t build = ProductGetBuild();
    fuzz::Bytes session = Header(build);
    Entry(&session, EVENT_START | 0x80, Words({1, 0, 100000, 4}, 4));
    Entry(&session, EVENT_TICK | 0x80, Words({16}));
    Entry(&session, EVENT_CHAR | 0x80, Words({'a', 0, 0}));
    Entry(&session, EVENT_NET, Words({7, 0, 3}, 3));
    Entry(&session, EVENT_IME_READING | 0x80, Words({0, 0, 0, 0, 0, 0, 2, 2, 4}, 4));
    Entry(&session, EVENT_RENDER | 0x80, Words({16}));
    Entry(&session, EVENT_RENDER_CHECK | 0x80, Words({1, 2}));
    Entry(&session, EVENT_SIGNAL, Words({5}));
    Entry(&session, EVENT_QUIT | 0x80, {});
    fuzz::WriteSeed(dir, "session", session);

    fuzz::Bytes bad = Header(build);
    Entry(&bad, EVENT_NET, Words({7, 0, 300}, 3)); // inner length past the entry
    Entry(&bad, EVENT_TICK | 0x80, Words({16}));
    fuzz::PutNumber(&bad, 42, 1);
    fuzz::PutBytes(&bad, Words({1}));
    fuzz::WriteSeed(dir, "bad_entries", bad);

    fuzz::Bytes truncated = Header(build);
    Entry(&truncated, EVENT_START | 0x80, Words({1, 0, 100000, 0}));
    fuzz::PutNumber(&truncated, EVENT_NET, 1);
    fuzz::PutNumber(&truncated, 40, 2);
    fuzz::PutBytes(&truncated, Words({1, 2}));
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
