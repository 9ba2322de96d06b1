// Input translation over arbitrary input records, input-method blocks with
// any length fields included, and the payload check over arbitrary bytes.
//
// Input: records until the input ends, each {type (1 byte, modulo 28), x, y
// (2 bytes each, signed), value (4), repeat (1: odd = repeat)}; input-method
// records add a block size (2 bytes) and that many block bytes. Every event
// the translator queues must carry a payload that the payload check accepts.
// Then the rest of the input, as {id, bytes}, must be judged without
// reading past its end.
#include <cstdint>
#include <cstring>

#include "base/os/win32/exe/exeheap.h"
#include "base/os/win32/osinput.h"
#include "engine/event/eventcontext.h"
#include "fuzz/fuzz_support.h"

namespace {

bool CarriesBlock(uint32_t type) {
    return type == OS_MSG_IME_CANDIDATES_OPEN || type == OS_MSG_IME_CANDIDATES_CHANGE ||
           type == OS_MSG_IME_READING || type == OS_MSG_IME_COMPOSITION;
}

fuzz::Bytes Record(uint32_t type, int16_t x, int16_t y, uint32_t value, const fuzz::Bytes &block) {
    fuzz::Bytes out;
    fuzz::PutNumber(&out, type, 1);
    fuzz::PutNumber(&out, (uint16_t)x, 2);
    fuzz::PutNumber(&out, (uint16_t)y, 2);
    fuzz::PutNumber(&out, value, 4);
    fuzz::PutNumber(&out, 0, 1);
    if (CarriesBlock(type)) {
        fuzz::PutNumber(&out, (uint32_t)block.size(), 2);
        fuzz::PutBytes(&out, block);
    }
    return out;
}

void WriteSeeds(const std::string &dir) {
    fuzz::Bytes session;
    fuzz::PutBytes(&session, Record(OS_MSG_SIZE, 1024, 768, 0, {}));
    fuzz::PutBytes(&session, Record(OS_MSG_KEY_DOWN, 0, 0, 65, {}));
    fuzz::PutBytes(&session, Record(OS_MSG_BUTTON_DOWN, 0, 0, 0, {}));
    fuzz::PutBytes(&session, Record(OS_MSG_MOUSE_MOVE, 512, 383, 0, {}));
    fuzz::PutBytes(&session, Record(OS_MSG_WINDOW_ACTIVATE, 0, 0, 0, {}));
    fuzz::PutBytes(&session, Record(OS_MSG_CAPTURE_LOST, 0, 0, 0, {}));
    fuzz::WriteSeed(dir, "session", session);

    fuzz::Bytes ime;
    fuzz::Bytes candidates(32 + 8, 0);
    candidates[28] = 8; // text bytes
    fuzz::PutBytes(&ime, Record(OS_MSG_IME_CANDIDATES_OPEN, 0, 0, 0, candidates));
    fuzz::Bytes composition(32 + 6, 0);
    composition[24] = 2; // text bytes
    composition[28] = 4; // run bytes
    fuzz::PutBytes(&ime, Record(OS_MSG_IME_COMPOSITION, 0, 0, 0, composition));
    fuzz::Bytes lying(16, 0xFF);
    fuzz::PutBytes(&ime, Record(OS_MSG_IME_READING, 0, 0, 0, lying));
    fuzz::WriteSeed(dir, "input_methods", ime);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    EventTestReset(EVENT_TEST_MANUAL_SCHEDULER);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
    IEventInputReset();
    fuzz::Reader reader(input, size);
    CEventQueue queue;
    for (uint32_t records = 0; reader.Left() >= 10 && records < 256; ++records) {
        OsMsg record = {};
        record.type = reader.Byte() % OS_MSG_TYPES;
        record.x = (int16_t)reader.Number(2);
        record.y = (int16_t)reader.Number(2);
        record.value = reader.Number(4);
        record.flag = (reader.Byte() & 1) ? OS_MSG_FLAG_REPEAT : 0;
        if (CarriesBlock(record.type)) {
            fuzz::Bytes block = reader.Take(reader.Number(2));
            // The input-method layer's blocks are heap blocks the reader frees.
            record.data = MEM_ALLOC((u32)block.size() + 1, 0);
            if (!block.empty())
                memcpy(record.data, block.data(), block.size());
        }
        EventTranslateOsInput(&record, &queue);
    }
    CEventQueueReader events;
    events.Begin(&queue);
    u32 id, bytes;
    bool source;
    const void *data;
    while (events.Pop(&id, &bytes, &source, &data))
        FUZZ_CHECK(EventPayloadIsValid(id, bytes, data));
    events.End();

    fuzz::Bytes rest = reader.Rest();
    if (!rest.empty()) {
        fuzz::Bytes payload(rest.begin() + 1, rest.end());
        (void)EventPayloadIsValid(rest[0], (u32)payload.size(), payload.empty() ? nullptr : payload.data());
    }
    return 0;
}
