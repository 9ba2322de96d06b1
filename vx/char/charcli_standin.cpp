// Stand-in of the character client's preference-data exchange.
#include "vx/char/charcli_standin.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "vx/pref/pref.h"

namespace {

u32 s_controlled;
u32 s_sentCount;
CArray<u8> s_lastSent;

} // namespace

u32 CharCliAgentGetControlled() {
    return s_controlled;
}

void CharCliSendPrefData(u32 bytes, const void *data) {
    ASSERT(bytes || !data);
    if (!s_controlled)
        return;
    ++s_sentCount;
    ArrayAssign(s_lastSent, (const u8 *)data, bytes);
}

void CharCliOnPrefData(u32 bytes, const void *data) {
    PrefSetCharacterData(bytes, data);
}

void CharCliStandinSetControlled(u32 agent) {
    s_controlled = agent;
}

u32 CharCliStandinSentCount() {
    return s_sentCount;
}

void CharCliStandinGetLastSent(CArray<u8> *out) {
    ArrayCopyExact(*out, s_lastSent);
}

void CharCliStandinReset() {
    s_controlled = 0;
    s_sentCount = 0;
    ArrayClear(s_lastSent);
}
