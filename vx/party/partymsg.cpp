// The party module's definitions of the game channel and its start-up
// registration.
#include "vx/party/partymsg.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "vx/net/cli/gcgamedrop.h"

namespace {

#define U8 MSG_U8
#define U16 MSG_U16
#define U32 MSG_U32
#define S(chars) MSG_STRING(chars)
#define B(bytes) MSG_BLOB(bytes)
#define WORDS(def) (u32)(sizeof(def) / sizeof(def[0]))

// What the server sends.
const u32 PARTY_SRV_440[] = {440, U16, U8};
const u32 PARTY_SRV_441[] = {441, U8, U8, S(32), U32, U8, U32};
const u32 PARTY_SRV_442[] = {442};
const u32 PARTY_SRV_443[] = {443, U8, U8, S(32), U32, U8, U32};
const u32 PARTY_SRV_444[] = {444};
const u32 PARTY_SRV_445[] = {445, U8};
const u32 PARTY_SRV_446[] = {446, U8};
const u32 PARTY_SRV_447[] = {447};
const u32 PARTY_SRV_448[] = {448};
const u32 PARTY_SRV_449[] = {449, U16, U8, S(122)};
const u32 PARTY_SRV_450[] = {450, U8};
const u32 PARTY_SRV_451[] = {451, U32};
const u32 PARTY_SRV_452[] = {452, U8};
const u32 PARTY_SRV_453[] = {453, U16, U16, S(20), U8, U8};
const u32 PARTY_SRV_454[] = {454, U16, U16};
const u32 PARTY_SRV_455[] = {455, U16};
const u32 PARTY_SRV_456[] = {456, U16, U16, U16, U8, U8};
const u32 PARTY_SRV_457[] = {457, U16, U16, U16};
const u32 PARTY_SRV_458[] = {458, U16};
const u32 PARTY_SRV_459[] = {459, U16};
const u32 PARTY_SRV_460[] = {460, U16};
const u32 PARTY_SRV_461[] = {461, U16};
const u32 PARTY_SRV_462[] = {462, U16};
const u32 PARTY_SRV_463[] = {463, U16};
const u32 PARTY_SRV_464[] = {464, U8};
const u32 PARTY_SRV_465[] = {465, U16, U16, U8};
const u32 PARTY_SRV_466[] = {466, U16, U16};
const u32 PARTY_SRV_467[] = {467, U16, U16};
const u32 PARTY_SRV_468[] = {468, U16, U16};
const u32 PARTY_SRV_469[] = {469, U16, U16};
const u32 PARTY_SRV_470[] = {470, U16, U16};
const u32 PARTY_SRV_471[] = {471, U16, U16, U8};
const u32 PARTY_SRV_472[] = {472, U16};
const u32 PARTY_SRV_473[] = {473, U16};
const u32 PARTY_SRV_474[] = {474, S(122)};
const u32 PARTY_SRV_475[] = {475};
const u32 PARTY_SRV_476[] = {476, U8};
const u32 PARTY_SRV_477[] = {477, MSG_VAR_COUNT(1, 16), MSG_VAR_BLOB, MSG_STRUCT(16), U32, U32, U32};
const u32 PARTY_SRV_478[] = {478};
const u32 PARTY_SRV_479[] = {479, U8, U8, S(122)};
const u32 PARTY_SRV_480[] = {480, U16, U8};
const u32 PARTY_SRV_481[] = {481, U16, U16};
const u32 PARTY_SRV_482[] = {482, U16, U16};
const u32 PARTY_SRV_483[] = {483, U16, U16, U8, U8, U8, U8, U8, S(32), S(20), U8, U8, U8, U32};
const u32 PARTY_SRV_484[] = {484, U16};
const u32 PARTY_SRV_485[] = {485, U16};
const u32 PARTY_SRV_486[] = {486, U16, U8, U8};
const u32 PARTY_SRV_488[] = {488, U16, U8, U8};
const u32 PARTY_SRV_489[] = {489, U8};
const u32 PARTY_SRV_490[] = {490, S(122)};
const u32 PARTY_SRV_491[] = {491, U8};
const u32 PARTY_SRV_492[] = {492, U8};

// What the client sends.
const u32 PARTY_CLI_160[] = {160};
const u32 PARTY_CLI_161[] = {161};
const u32 PARTY_CLI_162[] = {162};
const u32 PARTY_CLI_163[] = {163, U8};
const u32 PARTY_CLI_164[] = {164, U16};
const u32 PARTY_CLI_165[] = {165, U16};
const u32 PARTY_CLI_166[] = {166, U16};
const u32 PARTY_CLI_167[] = {167, U16};
const u32 PARTY_CLI_168[] = {168, U16};
const u32 PARTY_CLI_169[] = {169, S(20)};
const u32 PARTY_CLI_170[] = {170};
const u32 PARTY_CLI_171[] = {171};
const u32 PARTY_CLI_172[] = {172, U8, S(64)};
const u32 PARTY_CLI_173[] = {173, U8};
const u32 PARTY_CLI_174[] = {174, U16, U32, U8};
const u32 PARTY_CLI_175[] = {175};
const u32 PARTY_CLI_176[] = {176, U16};
const u32 PARTY_CLI_177[] = {177, U16};
const u32 PARTY_CLI_178[] = {178, U8, S(32), U16};
const u32 PARTY_CLI_179[] = {179};
const u32 PARTY_CLI_180[] = {180, U16};
const u32 PARTY_CLI_181[] = {181, U16};
const u32 PARTY_CLI_182[] = {182, U8};
const u32 PARTY_CLI_183[] = {183, U8};
const u32 PARTY_CLI_184[] = {184, B(16), U8};
const u32 PARTY_CLI_185[] = {185, U16, U8, U16, U8, U8};
const u32 PARTY_CLI_186[] = {186, U8};

const MsgRecvEntry s_partyRecvRows[] = {
    {PARTY_SRV_440, WORDS(PARTY_SRV_440), GcGameDropUnhandled},
    {PARTY_SRV_441, WORDS(PARTY_SRV_441), GcGameDropUnhandled},
    {PARTY_SRV_442, WORDS(PARTY_SRV_442), GcGameDropUnhandled},
    {PARTY_SRV_443, WORDS(PARTY_SRV_443), GcGameDropUnhandled},
    {PARTY_SRV_444, WORDS(PARTY_SRV_444), GcGameDropUnhandled},
    {PARTY_SRV_445, WORDS(PARTY_SRV_445), GcGameDropUnhandled},
    {PARTY_SRV_446, WORDS(PARTY_SRV_446), GcGameDropUnhandled},
    {PARTY_SRV_447, WORDS(PARTY_SRV_447), GcGameDropUnhandled},
    {PARTY_SRV_448, WORDS(PARTY_SRV_448), GcGameDropUnhandled},
    {PARTY_SRV_449, WORDS(PARTY_SRV_449), GcGameDropUnhandled},
    {PARTY_SRV_450, WORDS(PARTY_SRV_450), GcGameDropUnhandled},
    {PARTY_SRV_451, WORDS(PARTY_SRV_451), GcGameDropUnhandled},
    {PARTY_SRV_452, WORDS(PARTY_SRV_452), GcGameDropUnhandled},
    {PARTY_SRV_453, WORDS(PARTY_SRV_453), GcGameDropUnhandled},
    {PARTY_SRV_454, WORDS(PARTY_SRV_454), GcGameDropUnhandled},
    {PARTY_SRV_455, WORDS(PARTY_SRV_455), GcGameDropUnhandled},
    {PARTY_SRV_456, WORDS(PARTY_SRV_456), GcGameDropUnhandled},
    {PARTY_SRV_457, WORDS(PARTY_SRV_457), GcGameDropUnhandled},
    {PARTY_SRV_458, WORDS(PARTY_SRV_458), GcGameDropUnhandled},
    {PARTY_SRV_459, WORDS(PARTY_SRV_459), GcGameDropUnhandled},
    {PARTY_SRV_460, WORDS(PARTY_SRV_460), GcGameDropUnhandled},
    {PARTY_SRV_461, WORDS(PARTY_SRV_461), GcGameDropUnhandled},
    {PARTY_SRV_462, WORDS(PARTY_SRV_462), GcGameDropUnhandled},
    {PARTY_SRV_463, WORDS(PARTY_SRV_463), GcGameDropUnhandled},
    {PARTY_SRV_464, WORDS(PARTY_SRV_464), GcGameDropUnhandled},
    {PARTY_SRV_465, WORDS(PARTY_SRV_465), GcGameDropUnhandled},
    {PARTY_SRV_466, WORDS(PARTY_SRV_466), GcGameDropUnhandled},
    {PARTY_SRV_467, WORDS(PARTY_SRV_467), GcGameDropUnhandled},
    {PARTY_SRV_468, WORDS(PARTY_SRV_468), GcGameDropUnhandled},
    {PARTY_SRV_469, WORDS(PARTY_SRV_469), GcGameDropUnhandled},
    {PARTY_SRV_470, WORDS(PARTY_SRV_470), GcGameDropUnhandled},
    {PARTY_SRV_471, WORDS(PARTY_SRV_471), GcGameDropUnhandled},
    {PARTY_SRV_472, WORDS(PARTY_SRV_472), GcGameDropUnhandled},
    {PARTY_SRV_473, WORDS(PARTY_SRV_473), GcGameDropUnhandled},
    {PARTY_SRV_474, WORDS(PARTY_SRV_474), GcGameDropUnhandled},
    {PARTY_SRV_475, WORDS(PARTY_SRV_475), GcGameDropUnhandled},
    {PARTY_SRV_476, WORDS(PARTY_SRV_476), GcGameDropUnhandled},
    {PARTY_SRV_477, WORDS(PARTY_SRV_477), GcGameDropUnhandled},
    {PARTY_SRV_478, WORDS(PARTY_SRV_478), GcGameDropUnhandled},
    {PARTY_SRV_479, WORDS(PARTY_SRV_479), GcGameDropUnhandled},
    {PARTY_SRV_480, WORDS(PARTY_SRV_480), GcGameDropUnhandled},
    {PARTY_SRV_481, WORDS(PARTY_SRV_481), GcGameDropUnhandled},
    {PARTY_SRV_482, WORDS(PARTY_SRV_482), GcGameDropUnhandled},
    {PARTY_SRV_483, WORDS(PARTY_SRV_483), GcGameDropUnhandled},
    {PARTY_SRV_484, WORDS(PARTY_SRV_484), GcGameDropUnhandled},
    {PARTY_SRV_485, WORDS(PARTY_SRV_485), GcGameDropUnhandled},
    {PARTY_SRV_486, WORDS(PARTY_SRV_486), GcGameDropUnhandled},
    {PARTY_SRV_488, WORDS(PARTY_SRV_488), GcGameDropUnhandled},
    {PARTY_SRV_489, WORDS(PARTY_SRV_489), GcGameDropUnhandled},
    {PARTY_SRV_490, WORDS(PARTY_SRV_490), GcGameDropUnhandled},
    {PARTY_SRV_491, WORDS(PARTY_SRV_491), GcGameDropUnhandled},
    {PARTY_SRV_492, WORDS(PARTY_SRV_492), GcGameDropUnhandled},
};
static_assert(sizeof(s_partyRecvRows) / sizeof(s_partyRecvRows[0]) == PARTY_MSG_RECV_COUNT, "every row");

const MsgSendEntry s_partySendRows[] = {
    {PARTY_CLI_160, WORDS(PARTY_CLI_160)},
    {PARTY_CLI_161, WORDS(PARTY_CLI_161)},
    {PARTY_CLI_162, WORDS(PARTY_CLI_162)},
    {PARTY_CLI_163, WORDS(PARTY_CLI_163)},
    {PARTY_CLI_164, WORDS(PARTY_CLI_164)},
    {PARTY_CLI_165, WORDS(PARTY_CLI_165)},
    {PARTY_CLI_166, WORDS(PARTY_CLI_166)},
    {PARTY_CLI_167, WORDS(PARTY_CLI_167)},
    {PARTY_CLI_168, WORDS(PARTY_CLI_168)},
    {PARTY_CLI_169, WORDS(PARTY_CLI_169)},
    {PARTY_CLI_170, WORDS(PARTY_CLI_170)},
    {PARTY_CLI_171, WORDS(PARTY_CLI_171)},
    {PARTY_CLI_172, WORDS(PARTY_CLI_172)},
    {PARTY_CLI_173, WORDS(PARTY_CLI_173)},
    {PARTY_CLI_174, WORDS(PARTY_CLI_174)},
    {PARTY_CLI_175, WORDS(PARTY_CLI_175)},
    {PARTY_CLI_176, WORDS(PARTY_CLI_176)},
    {PARTY_CLI_177, WORDS(PARTY_CLI_177)},
    {PARTY_CLI_178, WORDS(PARTY_CLI_178)},
    {PARTY_CLI_179, WORDS(PARTY_CLI_179)},
    {PARTY_CLI_180, WORDS(PARTY_CLI_180)},
    {PARTY_CLI_181, WORDS(PARTY_CLI_181)},
    {PARTY_CLI_182, WORDS(PARTY_CLI_182)},
    {PARTY_CLI_183, WORDS(PARTY_CLI_183)},
    {PARTY_CLI_184, WORDS(PARTY_CLI_184)},
    {PARTY_CLI_185, WORDS(PARTY_CLI_185)},
    {PARTY_CLI_186, WORDS(PARTY_CLI_186)},
};
static_assert(sizeof(s_partySendRows) / sizeof(s_partySendRows[0]) == PARTY_MSG_SEND_COUNT, "every row");

#undef U8
#undef U16
#undef U32
#undef S
#undef B
#undef WORDS

} // namespace

void PartyMsgRegister() {
    MsgChannelRegister(0, nullptr, s_partySendRows, PARTY_MSG_SEND_COUNT, s_partyRecvRows, PARTY_MSG_RECV_COUNT);
}

const MsgRecvEntry *PartyMsgGetRecvRows(u32 *count) {
    ASSERT(count);
    *count = PARTY_MSG_RECV_COUNT;
    return s_partyRecvRows;
}

const MsgSendEntry *PartyMsgGetSendRows(u32 *count) {
    ASSERT(count);
    *count = PARTY_MSG_SEND_COUNT;
    return s_partySendRows;
}
