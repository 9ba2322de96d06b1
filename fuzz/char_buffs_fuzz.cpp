// The character client's buff lists under any sequence of the server's
// buff messages with any values: few agents and buff ids, so that adds,
// removals, extensions and forgotten agents meet. Whatever the values,
// nothing may crash or fail an assertion, the agents' states stay sorted by
// agent and each list sorted by buff id without repeats, and the readers
// enumerate exactly the lists.
//
// Input: records of an operation byte, then its fields (agent and buff id
// one byte each, skill and value two and four bytes, a duration as four
// bytes of a float).
#include "fuzz/fuzz_support.h"

#include <cstring>

#include "base/rtl/clock.h"
#include "base/rtl/prop.h"
#include "vx/char/cli/chclibuff.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/char/cli/chcliupdate.h"

namespace {

float Float(fuzz::Reader &reader) {
    const u32 bits = reader.Number(4);
    float value;
    memcpy(&value, &bits, sizeof(value));
    return value;
}

template <class T>
void CheckSorted(const CArray<T> &list) {
    for (u32 i = 1; i < list.Count(); ++i)
        FUZZ_CHECK(list[i - 1].buffId < list[i].buffId);
}

void CheckLists() {
    const CArray<BuffState> &states = CharCliGetContext()->buffStateArray;
    for (u32 i = 0; i < states.Count(); ++i) {
        const BuffState &state = states[i];
        FUZZ_CHECK(i == 0 || states[i - 1].agent < state.agent);
        CheckSorted(state.sourceBuffs);
        CheckSorted(state.targetBuffs);
        u32 cursor = 0, count = 0;
        while (const BuffSource *buff = CharCliBuffEnumSource(state.agent, &cursor))
            FUZZ_CHECK(buff == &state.sourceBuffs[count++]);
        FUZZ_CHECK(count == state.sourceBuffs.Count());
        cursor = count = 0;
        while (const BuffTarget *buff = CharCliBuffEnumTarget(state.agent, &cursor)) {
            FUZZ_CHECK(buff == &state.targetBuffs[count++]);
            FUZZ_CHECK(!buff->sourceAgent || (buff->duration == 0.0f && buff->startTime == 0));
        }
        FUZZ_CHECK(count == state.targetBuffs.Count());
    }
}

void WriteSeeds(const std::string &dir) {
    // Adds of both kinds, an extension, removals, an agent forgotten.
    fuzz::WriteSeed(dir, "adds_and_removals",
                    {0, 1, 2, 5, 0, 0, 0, 0, 0, 7, 2, 1, 2, 5, 0, 0, 0, 0, 0, 7, 3, 1, 5, 0, 1, 0, 0, 0, 3, 0, 0,
                     0x20, 0x40, 4, 1, 9, 0, 0, 0, 3, 0, 0, 0x90, 0x40, 1, 2, 7, 5, 1, 7, 6, 1});
    // A maintained buff extended, duplicates, a time step.
    fuzz::WriteSeed(dir, "maintained_and_duplicates",
                    {2, 1, 2, 5, 0, 0, 0, 0, 0, 7, 4, 1, 0, 0, 0, 0, 7, 0, 0, 0x80, 0x3F, 2, 1, 2, 5, 0, 0, 0, 0,
                     0, 7, 8, 0x10, 0, 0, 0});
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
    fuzz::Reader reader(input, size);
    PropContext *context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    TimeSetRealTime(TimeFromSeconds(1), 0);
    while (reader.Left()) {
        switch (reader.Byte() % 9) {
        case 0: {
            const u32 target = reader.Byte(), source = reader.Byte(), skill = reader.Number(2);
            const u32 value = reader.Number(4);
            BuffSourceAdd(target, source, skill, value, reader.Byte());
            break;
        }
        case 1: {
            const u32 agent = reader.Byte();
            BuffSourceRemove(agent, reader.Byte());
            break;
        }
        case 2: {
            const u32 target = reader.Byte(), source = reader.Byte(), skill = reader.Number(2);
            const u32 value = reader.Number(4);
            BuffTargetAdd(target, source, skill, value, reader.Byte());
            break;
        }
        case 3: {
            const u32 agent = reader.Byte(), skill = reader.Number(2), value = reader.Number(4);
            const u32 buffId = reader.Byte();
            BuffTargetAddTimed(agent, skill, value, buffId, Float(reader));
            break;
        }
        case 4: {
            const u32 agent = reader.Byte(), value = reader.Number(4), buffId = reader.Byte();
            BuffTargetExtendTimed(agent, value, buffId, Float(reader));
            break;
        }
        case 5: {
            const u32 agent = reader.Byte();
            BuffTargetRemove(agent, reader.Byte());
            break;
        }
        case 6:
            CharCliOnCharacterGone(reader.Byte());
            break;
        case 7:
            CharCliLeaveGame();
            break;
        default:
            TimeAdvance(reader.Number(4));
            break;
        }
        CheckLists();
    }
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
