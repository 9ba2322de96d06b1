// The guild module's definitions of the game channel and its start-up
// registration.
#include "vx/guild/guildmsg.h"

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
const u32 GUILD_SRV_281[] = {281, U16, B(16), U8, U32};
const u32 GUILD_SRV_282[] = {282, B(16)};
const u32 GUILD_SRV_283[] = {283, U16, B(16), U8};
const u32 GUILD_SRV_284[] = {284};
const u32 GUILD_SRV_285[] = {285, U16, U8, U8, U32, S(32), S(6), U8, U8, U8, U8, U8, U16, U8};
const u32 GUILD_SRV_286[] = {286, U32, U8};
const u32 GUILD_SRV_287[] = {287};
const u32 GUILD_SRV_288[] = {288, U8};
const u32 GUILD_SRV_289[] = {289, U16, U32};
const u32 GUILD_SRV_290[] = {290, U32, S(64)};
const u32 GUILD_SRV_291[] = {291, U16, B(16), S(32), S(6), U8, U8, U8, U8, U8, U8, U16, U8, U8, U32, U8};
const u32 GUILD_SRV_292[] = {292, U16, B(16), S(32), S(6), U8, U8, U8, U8, U8, U8, U8, U16, U8, U8, U32, U32, U32, U32,
    U8};
const u32 GUILD_SRV_293[] = {293, U16, U8, U32};
const u32 GUILD_SRV_294[] = {294, B(16), S(32), S(6), S(20), U32, U32, U8};
const u32 GUILD_SRV_295[] = {295, B(16), U8};
const u32 GUILD_SRV_296[] = {296, U16, U32};
const u32 GUILD_SRV_297[] = {297, U16, U8};
const u32 GUILD_SRV_298[] = {298, S(20), S(20), S(20), S(64), U32, U32, U32, U32, U8};
const u32 GUILD_SRV_299[] = {299, S(20)};
const u32 GUILD_SRV_300[] = {300, S(20)};
const u32 GUILD_SRV_301[] = {301, S(20)};
const u32 GUILD_SRV_302[] = {302, U32, S(64)};
const u32 GUILD_SRV_303[] = {303, U32, U32};
const u32 GUILD_SRV_304[] = {304, U8};
const u32 GUILD_SRV_305[] = {305, U16};
const u32 GUILD_SRV_306[] = {306, S(256), S(20)};
const u32 GUILD_SRV_307[] = {307, U16, U32};
const u32 GUILD_SRV_308[] = {308};
const u32 GUILD_SRV_309[] = {309, U32, U8};
const u32 GUILD_SRV_310[] = {310, U32};
const u32 GUILD_SRV_311[] = {311};

// What the client sends.
const u32 GUILD_CLI_187[] = {187, U32, S(20)};
const u32 GUILD_CLI_188[] = {188, U32, S(20)};
const u32 GUILD_CLI_189[] = {189, U32, S(32), U8};
const u32 GUILD_CLI_190[] = {190, U32, B(16), U8};
const u32 GUILD_CLI_191[] = {191, U32, B(16), U8};
const u32 GUILD_CLI_192[] = {192, U32, S(20)};
const u32 GUILD_CLI_193[] = {193, U32, U16};
const u32 GUILD_CLI_194[] = {194, U32, S(20)};
const u32 GUILD_CLI_195[] = {195, U32};
const u32 GUILD_CLI_196[] = {196, U32};
const u32 GUILD_CLI_197[] = {197, U32, S(20)};
const u32 GUILD_CLI_198[] = {198, U32, S(256)};
const u32 GUILD_CLI_199[] = {199, U32, U8, S(32)};

const MsgRecvEntry s_guildRecvRows[] = {
    {GUILD_SRV_281, WORDS(GUILD_SRV_281), GcGameDropUnhandled},
    {GUILD_SRV_282, WORDS(GUILD_SRV_282), GcGameDropUnhandled},
    {GUILD_SRV_283, WORDS(GUILD_SRV_283), GcGameDropUnhandled},
    {GUILD_SRV_284, WORDS(GUILD_SRV_284), GcGameDropUnhandled},
    {GUILD_SRV_285, WORDS(GUILD_SRV_285), GcGameDropUnhandled},
    {GUILD_SRV_286, WORDS(GUILD_SRV_286), GcGameDropUnhandled},
    {GUILD_SRV_287, WORDS(GUILD_SRV_287), GcGameDropUnhandled},
    {GUILD_SRV_288, WORDS(GUILD_SRV_288), GcGameDropUnhandled},
    {GUILD_SRV_289, WORDS(GUILD_SRV_289), GcGameDropUnhandled},
    {GUILD_SRV_290, WORDS(GUILD_SRV_290), GcGameDropUnhandled},
    {GUILD_SRV_291, WORDS(GUILD_SRV_291), GcGameDropUnhandled},
    {GUILD_SRV_292, WORDS(GUILD_SRV_292), GcGameDropUnhandled},
    {GUILD_SRV_293, WORDS(GUILD_SRV_293), GcGameDropUnhandled},
    {GUILD_SRV_294, WORDS(GUILD_SRV_294), GcGameDropUnhandled},
    {GUILD_SRV_295, WORDS(GUILD_SRV_295), GcGameDropUnhandled},
    {GUILD_SRV_296, WORDS(GUILD_SRV_296), GcGameDropUnhandled},
    {GUILD_SRV_297, WORDS(GUILD_SRV_297), GcGameDropUnhandled},
    {GUILD_SRV_298, WORDS(GUILD_SRV_298), GcGameDropUnhandled},
    {GUILD_SRV_299, WORDS(GUILD_SRV_299), GcGameDropUnhandled},
    {GUILD_SRV_300, WORDS(GUILD_SRV_300), GcGameDropUnhandled},
    {GUILD_SRV_301, WORDS(GUILD_SRV_301), GcGameDropUnhandled},
    {GUILD_SRV_302, WORDS(GUILD_SRV_302), GcGameDropUnhandled},
    {GUILD_SRV_303, WORDS(GUILD_SRV_303), GcGameDropUnhandled},
    {GUILD_SRV_304, WORDS(GUILD_SRV_304), GcGameDropUnhandled},
    {GUILD_SRV_305, WORDS(GUILD_SRV_305), GcGameDropUnhandled},
    {GUILD_SRV_306, WORDS(GUILD_SRV_306), GcGameDropUnhandled},
    {GUILD_SRV_307, WORDS(GUILD_SRV_307), GcGameDropUnhandled},
    {GUILD_SRV_308, WORDS(GUILD_SRV_308), GcGameDropUnhandled},
    {GUILD_SRV_309, WORDS(GUILD_SRV_309), GcGameDropUnhandled},
    {GUILD_SRV_310, WORDS(GUILD_SRV_310), GcGameDropUnhandled},
    {GUILD_SRV_311, WORDS(GUILD_SRV_311), GcGameDropUnhandled},
};
static_assert(sizeof(s_guildRecvRows) / sizeof(s_guildRecvRows[0]) == GUILD_MSG_RECV_COUNT, "every row");

const MsgSendEntry s_guildSendRows[] = {
    {GUILD_CLI_187, WORDS(GUILD_CLI_187)},
    {GUILD_CLI_188, WORDS(GUILD_CLI_188)},
    {GUILD_CLI_189, WORDS(GUILD_CLI_189)},
    {GUILD_CLI_190, WORDS(GUILD_CLI_190)},
    {GUILD_CLI_191, WORDS(GUILD_CLI_191)},
    {GUILD_CLI_192, WORDS(GUILD_CLI_192)},
    {GUILD_CLI_193, WORDS(GUILD_CLI_193)},
    {GUILD_CLI_194, WORDS(GUILD_CLI_194)},
    {GUILD_CLI_195, WORDS(GUILD_CLI_195)},
    {GUILD_CLI_196, WORDS(GUILD_CLI_196)},
    {GUILD_CLI_197, WORDS(GUILD_CLI_197)},
    {GUILD_CLI_198, WORDS(GUILD_CLI_198)},
    {GUILD_CLI_199, WORDS(GUILD_CLI_199)},
};
static_assert(sizeof(s_guildSendRows) / sizeof(s_guildSendRows[0]) == GUILD_MSG_SEND_COUNT, "every row");

#undef U8
#undef U16
#undef U32
#undef S
#undef B
#undef WORDS

} // namespace

void GuildMsgRegister() {
    MsgChannelRegister(0, nullptr, s_guildSendRows, GUILD_MSG_SEND_COUNT, s_guildRecvRows, GUILD_MSG_RECV_COUNT);
}

const MsgRecvEntry *GuildMsgGetRecvRows(u32 *count) {
    ASSERT(count);
    *count = GUILD_MSG_RECV_COUNT;
    return s_guildRecvRows;
}

const MsgSendEntry *GuildMsgGetSendRows(u32 *count) {
    ASSERT(count);
    *count = GUILD_MSG_SEND_COUNT;
    return s_guildSendRows;
}
