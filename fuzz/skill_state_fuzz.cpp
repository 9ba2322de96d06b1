// The skill bars and the skill inventory under arbitrary server messages:
// each step of the input is one of their server entry points with fields
// of the widths the wire gives them (skills in 16 bits, hot keys and bits
// in 8, copies, amounts and times in 32, the remaining time a float of any
// bits), for three agents, one the controlled character. Whatever the
// values and their order, nothing may crash or fail an assertion, and the
// readers answer for every hot key; a message the modules cannot use is
// logged and ignored.
//
// Input: steps of {operation byte, agent byte, fields}, until it ends.
#include "fuzz/fuzz_support.h"

#include <cstring>

#include "base/rtl/clock.h"
#include "base/rtl/prop.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/char/cli/chcliskillbar.h"
#include "vx/char/cli/chcliskillinv.h"
#include "tests/support/mission_state.h"

namespace {

// Step picks an entry by a byte modulo 3, so that divisor must follow the length of this list. The
// first entry is the agent passed to CharCliOnPlayer, which makes it the controlled character; the
// other two take the same messages without that call.
const u32 AGENTS[] = {10, 11, 12};

// The values are part of the input format: a step's first byte modulo OP_COUNT picks the
// operation. There are 24, so byte 33 gives 9, OP_BAR. Inserting, removing or reordering entries
// changes what existing inputs mean, and OP_COUNT has to stay last.
enum Op : u32 {
    OP_DISABLED, OP_DISABLED_BITS, OP_ACTIVE, OP_ACTIVE_CLEAR, OP_GAIN, OP_CLEAR, OP_SET, OP_USED, OP_HOT_KEY, OP_BAR,
    OP_PENDING_ADD, OP_PENDING_DONE, OP_RECHARGE, OP_RECHARGE_CLEAR, OP_RECHARGE_DISABLE, OP_RECHARGE_EX, OP_REMOVE,
    OP_INV_LOAD_FIRST, OP_INV_LOAD, OP_INV_ADD, OP_INV_SET, OP_INV_REMOVE, OP_INV_REPLACE, OP_LEAVE, OP_COUNT
};

// Copies the bits instead of converting the number, so NaNs, infinities and negative values can
// come out too. 0x40200000 gives 2.5.
float FloatOf(u32 bits) {
    float value;
    memcpy(&value, &bits, sizeof(value));
    return value;
}

// Takes one step off the reader and makes the matching call. The operation and agent bytes are
// read even where the operation has no use for an agent, so every step starts with the same two
// bytes.
void Step(fuzz::Reader &r) {
    const u32 op = r.Byte() % OP_COUNT;
    const u32 agent = AGENTS[r.Byte() % 3];
    switch (op) {
    case OP_DISABLED: {
        // Fields that come before the last are read into locals first, here and in the cases
        // below. C++ leaves the order of evaluating call arguments open, so two reads inside one
        // call could swap fields between compilers, and a saved input would then mean something
        // else.
        const u32 hotKey = r.Number(1);
        CharSkillOnDisabled(agent, hotKey, r.Number(1));
        break;
    }
    case OP_DISABLED_BITS:
        CharSkillOnDisabledBits(agent, r.Number(1));
        break;
    case OP_ACTIVE: {
        const u32 skill = r.Number(2);
        CharSkillOnActive(agent, skill, r.Number(4));
        break;
    }
    case OP_ACTIVE_CLEAR:
        CharSkillOnActiveClear(agent);
        break;
    case OP_GAIN:
        CharSkillOnAdrenalineGain(agent, r.Number(4));
        break;
    case OP_CLEAR:
        CharSkillOnAdrenalineClear(agent);
        break;
    case OP_SET: {
        const u32 skill = r.Number(2), copy = r.Number(4);
        CharSkillOnAdrenalineSet(agent, skill, copy, r.Number(4));
        break;
    }
    case OP_USED: {
        const u32 skill = r.Number(2);
        CharSkillOnSkillUsed(agent, skill, r.Number(4));
        break;
    }
    case OP_HOT_KEY: {
        const u32 hotKey = r.Number(1), skill = r.Number(2);
        CharSkillOnHotKey(agent, hotKey, skill, r.Number(4));
        break;
    }
    case OP_BAR: {
        // The decoder hands over at most eight of each list.
        const u32 count = r.Byte() % 9, copyCount = r.Byte() % 9;
        // All eight pairs are read whatever the two counts say, so both arrays are fully set and
        // the step has a fixed length: 2 bytes of prefix, 2 of counts, 16 of pairs and 1 for the
        // last argument, 21 in all. The small ranges, 16 skills and 4 copies, make repeated
        // entries in a bar likely.
        u32 skills[8], copies[8];
        for (u32 i = 0; i < 8; ++i) {
            skills[i] = r.Number(1) % 16;
            copies[i] = r.Number(1) % 4;
        }
        CharSkillOnBar(agent, count, skills, copyCount, copies, r.Number(1));
        break;
    }
    case OP_PENDING_ADD: {
        const u32 skill = r.Number(2);
        CharSkillOnPendingAdd(agent, skill, r.Number(4));
        break;
    }
    case OP_PENDING_DONE: {
        const u32 skill = r.Number(2);
        CharSkillOnPendingDone(agent, skill, r.Number(4));
        break;
    }
    case OP_RECHARGE: {
        const u32 skill = r.Number(2), copy = r.Number(4);
        CharSkillOnRecharge(agent, skill, copy, r.Number(4));
        break;
    }
    case OP_RECHARGE_CLEAR: {
        const u32 skill = r.Number(2);
        CharSkillOnRechargeClear(agent, skill, r.Number(4));
        break;
    }
    case OP_RECHARGE_DISABLE: {
        const u32 skill = r.Number(2);
        CharSkillOnRechargeDisable(agent, skill, r.Number(4));
        break;
    }
    case OP_RECHARGE_EX: {
        const u32 skill = r.Number(2), copy = r.Number(4), total = r.Number(4);
        CharSkillOnRechargeEx(agent, skill, copy, total, FloatOf(r.Number(4)));
        break;
    }
    case OP_REMOVE:
        CharSkillRemoveAgent(agent);
        break;
    case OP_INV_LOAD_FIRST:
    case OP_INV_LOAD: {
        // At most four words come from the input, while the count passed on may be as high as
        // CHAR_SKILL_INV_LOAD_WORDS. The zero initialiser covers the words in between.
        u32 words[CHAR_SKILL_INV_LOAD_WORDS] = {};
        const u32 count = r.Byte() % (CHAR_SKILL_INV_LOAD_WORDS + 1);
        for (u32 i = 0; i < count && i < 4; ++i)
            words[i] = r.Number(4);
        if (op == OP_INV_LOAD)
            CharSkillInvLoad(count, words);
        else
            CharSkillInvLoadFirst(count, words);
        break;
    }
    case OP_INV_ADD: {
        const u32 skill = r.Number(2);
        CharSkillInvAdd(skill, r.Number(4));
        break;
    }
    case OP_INV_SET: {
        const u32 skill = r.Number(2);
        CharSkillInvSet(skill, r.Number(4));
        break;
    }
    case OP_INV_REMOVE:
        CharSkillInvRemove(r.Number(2));
        break;
    case OP_INV_REPLACE: {
        const u32 target = r.Number(2), source = r.Number(2);
        CharSkillInvReplace(target, source, r.Number(4));
        break;
    }
    case OP_LEAVE: {
        // The player is entered again straight after leaving, with the same arguments as at the
        // start of the input, so the steps that follow still have a controlled character.
        CharCliLeaveGame();
        const u32 appearance[CHAR_APPEARANCE_WORDS] = {};
        CharCliOnPlayer(1, AGENTS[0], appearance, u"Ama");
        break;
    }
    default:
        break;
    }
}

// Every reader answers for every hot key, and the inventory enumerates
// skills other than 0, each with copies.
void Read() {
    // The results are dropped on purpose: the calls only have to return without a crash or a
    // failed assertion. All three agents are read, including those that have had no message yet or
    // were just removed.
    for (u32 agent : AGENTS) {
        for (u32 hotKey = 0; hotKey < CHAR_SKILL_HOTKEYS; ++hotKey) {
            u32 skill, copy;
            CharSkillGetHotKey(agent, hotKey, &skill, &copy);
            CharSkillGetAdrenalineShown(agent, hotKey);
            CharSkillGetRecharge(agent, hotKey);
            CharSkillIsDisabled(agent, hotKey);
            CharSkillIsActive(agent, hotKey);
            CharSkillIsPending(agent, hotKey);
        }
    }
    u32 cursor = 0, skill, copies;
    while (CharSkillInvEnum(&cursor, &skill, &copies))
        FUZZ_CHECK(skill && copies && CharSkillInvGetCopies(skill) == copies);
}

void WriteSeeds(const std::string &dir) {
    // Appends one step as Step reads it. The agent is an index into AGENTS, not an id, and each
    // field is a value with its width in bytes. A width that differs from Step's read shifts
    // everything after it.
    auto step = [](fuzz::Bytes *out, u32 op, u32 agent, std::initializer_list<std::pair<u32, unsigned>> fields) {
        fuzz::PutNumber(out, op, 1);
        fuzz::PutNumber(out, agent, 1);
        for (const auto &[value, size] : fields)
            fuzz::PutNumber(out, value, size);
    };
    fuzz::Bytes bar;
    step(&bar, OP_BAR, 0, {{3, 1}, {3, 1}, {11, 1}, {0, 1}, {5, 1}, {0, 1}, {5, 1}, {1, 1}});
    // The step above holds three of the eight pairs; these five fill the rest, and the byte after
    // them is the call's last argument.
    for (u32 i = 0; i < 5; ++i)
        fuzz::PutNumber(&bar, 0, 2);
    fuzz::PutNumber(&bar, 1, 1);
    step(&bar, OP_GAIN, 0, {{250, 4}});
    step(&bar, OP_USED, 0, {{5, 2}, {1, 4}});
    step(&bar, OP_RECHARGE, 0, {{11, 2}, {0, 4}, {4, 4}});
    step(&bar, OP_RECHARGE_EX, 0, {{5, 2}, {0, 4}, {9, 4}, {0x40200000, 4}});
    step(&bar, OP_PENDING_ADD, 0, {{5, 2}, {1, 4}});
    step(&bar, OP_PENDING_DONE, 0, {{5, 2}, {1, 4}});
    // A second completion for the single add above, so it has no add of its own.
    step(&bar, OP_PENDING_DONE, 0, {{5, 2}, {1, 4}});
    step(&bar, OP_ACTIVE, 0, {{11, 2}, {0, 4}});
    step(&bar, OP_DISABLED, 0, {{9, 1}, {1, 1}});
    step(&bar, OP_DISABLED_BITS, 0, {{0x81, 1}});
    step(&bar, OP_REMOVE, 0, {});
    fuzz::WriteSeed(dir, "bar", bar);
    fuzz::Bytes inventory;
    step(&inventory, OP_INV_LOAD, 0, {{2, 1}, {0x7, 4}, {0x10, 4}});
    step(&inventory, OP_INV_ADD, 0, {{5, 2}, {2, 4}});
    // A zero amount: Read then checks that the enumeration yields no skill without copies.
    step(&inventory, OP_INV_ADD, 0, {{6, 2}, {0, 4}});
    step(&inventory, OP_BAR, 0, {{2, 1}, {2, 1}, {5, 1}, {0, 1}, {5, 1}, {1, 1}});
    for (u32 i = 0; i < 6; ++i)
        fuzz::PutNumber(&inventory, 0, 2);
    fuzz::PutNumber(&inventory, 1, 1);
    step(&inventory, OP_INV_REPLACE, 0, {{7, 2}, {5, 2}, {0, 4}});
    step(&inventory, OP_INV_REPLACE, 0, {{7, 2}, {5, 2}, {3, 4}});
    step(&inventory, OP_INV_SET, 0, {{5, 2}, {1, 4}});
    step(&inventory, OP_INV_REMOVE, 0, {{40, 2}});
    step(&inventory, OP_LEAVE, 0, {});
    fuzz::WriteSeed(dir, "inventory", inventory);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
    fuzz::Reader reader(input, size);
    // The context must be current before the calls below, and is unset before it is destroyed at
    // the end.
    PropContext *context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    // Each input starts from the same clock value, which helps a saved input replay alike.
    TimeSetRealTime(TimeFromSeconds(1), 0);
    MissionStateSetPlayerId(1);
    const u32 appearance[CHAR_APPEARANCE_WORDS] = {};
    CharCliOnPlayer(1, AGENTS[0], appearance, u"Ama");
    while (reader.Left()) {
        Step(reader);
        Read();
    }
    MissionStateResetTeams();
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
