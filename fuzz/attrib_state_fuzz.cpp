// The attribute state under any order of the server's attribute messages,
// profession changes and the player's raises and lowers: creates,
// confirmations, point counts, full lists and single ranks with any ids and
// ranks, for three agents (the first the controlled character). Whatever
// the order, nothing may crash or fail an assertion, and every state keeps
// its invariants: no negative rank or point count, a sorted list of
// attribute ids the table holds, and pending changes under distinct numbers.
//
// Input: a run of operations, each an operation byte, an agent byte and the
// operation's fields (see Step).
#include "fuzz/fuzz_support.h"

#include "base/rtl/prop.h"
#include "vx/char/cli/chcliattrib.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/char/cli/chcliprof.h"
#include "tests/support/mission_state.h"
#include "vx/mission/missioncli.h"
#include "tests/support/mission_state.h"

namespace {

constexpr u32 FIRST_AGENT = 10;
constexpr u32 AGENTS = 3;

enum Op : u32 {
    OP_ACK,
    OP_CREATE,
    OP_POINTS_AVAIL,
    OP_POINTS_TOTAL,
    OP_LIST,
    OP_SET,
    OP_PROFESSIONS,
    OP_REMOVE,
    OP_RAISE,
    OP_LOWER,
    OP_CHAPTERS,
    OPS,
};

bool HasState(u32 agent) {
    for (const AttribState &state : CharCliGetContext()->attribStateArray) {
        if (state.agent == agent)
            return true;
    }
    return false;
}

void Step(fuzz::Reader &reader) {
    const u32 op = reader.Byte() % OPS;
    const u32 agent = FIRST_AGENT + reader.Byte() % AGENTS;
    switch (op) {
    case OP_ACK:
        CharAttribOnAck(agent, reader.Byte());
        break;
    case OP_CREATE: {
        const u32 available = reader.Byte();
        CharAttribOnCreate(agent, available, reader.Byte());
        break;
    }
    case OP_POINTS_AVAIL:
        CharAttribOnPointsAvail(agent, reader.Byte());
        break;
    case OP_POINTS_TOTAL:
        CharAttribOnPointsTotal(agent, reader.Byte());
        break;
    case OP_LIST: {
        // At most 48 words: 16 triples.
        const u32 count = reader.Byte() % 17;
        u32 ids[16], bases[16], values[16];
        for (u32 i = 0; i < count; ++i) {
            ids[i] = reader.Byte();
            bases[i] = reader.Byte();
            values[i] = reader.Byte();
        }
        CharAttribOnList(agent, count, ids, bases, values);
        break;
    }
    case OP_SET: {
        const u32 attribute = reader.Byte();
        const u32 base = reader.Byte();
        CharAttribOnSet(agent, attribute, base, reader.Byte());
        break;
    }
    case OP_PROFESSIONS: {
        const u32 primary = reader.Byte();
        const u32 secondary = reader.Byte();
        CharProfOnSet(agent, primary, secondary, reader.Byte() & 1);
        CharAttribOnProfessions(agent);
        break;
    }
    case OP_REMOVE:
        CharAttribRemoveAgent(agent);
        break;
    case OP_RAISE:
    case OP_LOWER: {
        // The interface asks only for agents it shows.
        const u32 attribute = reader.Byte() % CHAR_ATTRIBS;
        if (!HasState(agent))
            break;
        if (op == OP_RAISE)
            CharCliAttribIncrease(agent, attribute);
        else
            CharCliAttribDecrease(agent, attribute);
        break;
    }
    case OP_CHAPTERS: {
        const u32 chapters = reader.Byte();
        MissionStateSetChapters(chapters, reader.Byte());
        break;
    }
    default:
        break;
    }
}

void CheckStates() {
    const CArray<AttribState> &states = CharCliGetContext()->attribStateArray;
    for (u32 i = 0; i < states.Count(); ++i) {
        const AttribState &state = states[i];
        FUZZ_CHECK(i == 0 || states[i - 1].agent < state.agent);
        FUZZ_CHECK(state.attribPointsAvail >= 0);
        for (const AttribEntry &entry : state.attrib) {
            FUZZ_CHECK(entry.baseValue >= 0);
            FUZZ_CHECK(entry.cost == -1 || entry.cost >= 0);
        }
        for (u32 j = 0; j < state.list.Count(); ++j) {
            FUZZ_CHECK(state.list[j] < CHAR_ATTRIBS);
            FUZZ_CHECK(j == 0 || state.list[j - 1] <= state.list[j]);
        }
        for (u32 j = 0; j < state.mods.Count(); ++j) {
            for (u32 k = j + 1; k < state.mods.Count(); ++k)
                FUZZ_CHECK(state.mods[j].sequence != state.mods[k].sequence);
        }
    }
}

// The operation bytes of a seed.
fuzz::Bytes Ops(std::initializer_list<u32> bytes) {
    fuzz::Bytes out;
    for (u32 b : bytes)
        out.push_back((uint8_t)b);
    return out;
}

void WriteSeeds(const std::string &dir) {
    fuzz::WriteSeed(dir, "raise_and_confirm",
                    Ops({OP_PROFESSIONS, 0, 1, 2, 0, OP_CREATE, 0, 30, 40, OP_SET, 0, 0, 11, 11, OP_RAISE, 0, 0,
                         OP_POINTS_AVAIL, 0, 10, OP_SET, 0, 0, 12, 12, OP_ACK, 0, 0, OP_LOWER, 0, 0}));
    fuzz::WriteSeed(dir, "list_with_pending",
                    Ops({OP_PROFESSIONS, 1, 3, 7, 1, OP_CREATE, 1, 20, 20, OP_SET, 1, 8, 2, 2, OP_RAISE, 1, 8,
                         OP_RAISE, 1, 24, OP_LIST, 1, 2, 8, 5, 5, 24, 1, 3, OP_ACK, 1, 1, OP_REMOVE, 1}));
    fuzz::WriteSeed(dir, "controlled_chapters",
                    Ops({OP_CHAPTERS, 0, 1, 5, OP_CREATE, 0, 5, 5, OP_PROFESSIONS, 0, 1, 7, 1, OP_PROFESSIONS, 0,
                         7, 1, 0, OP_SET, 0, 200, 13, 13, OP_CREATE, 0, 1, 1}));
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
    MissionStateSetPlayerId(1);
    const u32 appearance[CHAR_APPEARANCE_WORDS] = {};
    CharCliOnPlayer(1, FIRST_AGENT, appearance, u"Ama");
    while (reader.Left()) {
        Step(reader);
        CheckStates();
    }
    for (u32 i = 0; i < AGENTS; ++i)
        CharProfRemoveAgent(FIRST_AGENT + i);
    MissionStateReset();
    MissionStateResetTeams();
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
