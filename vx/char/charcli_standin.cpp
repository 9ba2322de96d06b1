// Stand-in of the character client's preference-data exchange.
#include "vx/char/charcli_standin.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/pref/pref.h"

namespace {

u32 s_classValue;
u32 s_chapter;
u32 s_statVisibility;
u32 s_sentCount;
CArray<u8> s_lastSent;

// {shift, bit width} of each appearance slot; together they fill the word.
const u32 s_appearanceSlot[CHAR_APPEARANCES][2] = {{15, 5}, {10, 5}, {24, 6}, {20, 4},
                                                   {30, 2}, {1, 4},  {0, 1},  {5, 5}};

} // namespace

u32 CharCliAgentGetClassValue(u32 agent) {
    return agent && agent == CharCliAgentGetControlled() ? s_classValue : 0;
}

u32 CharCliGetChapter() {
    return s_chapter;
}

u32 CharCliIsStatVisible(u32 n) {
    if (!(n < CHAR_STATS_VIS))
        AssertFail("vis < CHAR_STATS_VIS", __FILE__, __LINE__);
    return (s_statVisibility >> n) & 1;
}

u32 CharCliAppearanceUnpack(u32 slot, u32 appearance) {
    ASSERT(slot < CHAR_APPEARANCES);
    const u32 shift = s_appearanceSlot[slot][0], bits = s_appearanceSlot[slot][1];
    return (appearance >> shift) & ((1u << bits) - 1);
}

void CharCliSendPrefData(u32 bytes, const void *data) {
    ASSERT(bytes || !data);
    if (!CharCliAgentGetControlled())
        return;
    ++s_sentCount;
    ArrayAssign(s_lastSent, (const u8 *)data, bytes);
}

void CharCliOnPrefData(u32 bytes, const void *data) {
    PrefSetCharacterData(bytes, data);
}

void CharCliStandinSetCharacter(u32 classValue, u32 chapter, u32 statVisibility) {
    s_classValue = classValue;
    s_chapter = chapter;
    s_statVisibility = statVisibility;
}

u32 CharCliStandinSentCount() {
    return s_sentCount;
}

void CharCliStandinGetLastSent(CArray<u8> *out) {
    ArrayCopyExact(*out, s_lastSent);
}

void CharCliStandinReset() {
    s_classValue = s_chapter = s_statVisibility = 0;
    s_sentCount = 0;
    ArrayClear(s_lastSent);
}
