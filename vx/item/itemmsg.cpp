// The item module's definitions of the game channel and its start-up
// registration.
#include "vx/item/itemmsg.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "vx/net/cli/gcgamedrop.h"

namespace {

#define U8 MSG_U8
#define U16 MSG_U16
#define U32 MSG_U32
#define S(chars) MSG_STRING(chars)
#define B(bytes) MSG_BLOB(bytes)
#define WORDS(def) (u32)(sizeof(def) / sizeof(def[0]))

// 320 carries nothing the client uses.
u32 ItemMsgOnIgnored(const void *, void *) {
    return 1;
}

// What the server sends.
const u32 ITEM_SRV_312[] = {312, U32, U16, U32};
const u32 ITEM_SRV_313[] = {313, U32};
const u32 ITEM_SRV_314[] = {314, U32, U32};
const u32 ITEM_SRV_315[] = {315, U32, U8, S(8), S(8), S(8), S(8)};
const u32 ITEM_SRV_316[] = {316, U32, U32};
const u32 ITEM_SRV_317[] = {317, U32, S(32)};
const u32 ITEM_SRV_318[] = {318, U32, U32};
const u32 ITEM_SRV_319[] = {319, U8, U32};
const u32 ITEM_SRV_320[] = {320, U32, U16, U8};
const u32 ITEM_SRV_321[] = {321, U16, U32, U16, U8};
const u32 ITEM_SRV_322[] = {322, U16, U8, U8, U16, U8, U32};
const u32 ITEM_SRV_323[] = {323, U16, U32};
const u32 ITEM_SRV_324[] = {324, U16, U32};
const u32 ITEM_SRV_325[] = {325, U16};
const u32 ITEM_SRV_326[] = {326, U16, U16};
const u32 ITEM_SRV_327[] = {327, U16, U8};
const u32 ITEM_SRV_328[] = {328, U16};
const u32 ITEM_SRV_329[] = {329, U16, U8, U16, U8, U32};
const u32 ITEM_SRV_330[] = {330, U16, U8, U32, U32};
const u32 ITEM_SRV_331[] = {331, U16, U8};
const u32 ITEM_SRV_332[] = {332, U16, U16, U8};
const u32 ITEM_SRV_334[] = {334, U16, U32, U16, U8};
const u32 ITEM_SRV_335[] = {335, U16, U8, U8};
const u32 ITEM_SRV_336[] = {336, U16, U32};
const u32 ITEM_SRV_337[] = {337, U16, U16};
const u32 ITEM_SRV_338[] = {338, U16, U32};
const u32 ITEM_SRV_339[] = {339, U16, U32};
const u32 ITEM_SRV_340[] = {340, U16, U32};
const u32 ITEM_SRV_341[] = {341, U16, U32, U32};
const u32 ITEM_SRV_343[] = {343, U16, U32, U16, U8};
const u32 ITEM_SRV_344[] = {344, U32, U8, U8};
const u32 ITEM_SRV_345[] = {345, U32, U32};
const u32 ITEM_SRV_346[] = {346, U32};
const u32 ITEM_SRV_347[] = {347, U32, U32, U32, U32};
const u32 ITEM_SRV_348[] = {348, U8, U8};
const u32 ITEM_SRV_349[] = {349, U32, U16};
const u32 ITEM_SRV_350[] = {350, U32, U8};
const u32 ITEM_SRV_351[] = {351, U32, U32};
const u32 ITEM_SRV_353[] = {353, U32, U32};
const u32 ITEM_SRV_352[] = {352, U16, MSG_STRUCT(7), U8, U16, U8, U16, U16, U16, U16};
const u32 ITEM_SRV_354[] = {354, U32, U32, U8, U8, U16, U16, U8, U32, U32};
const u32 ITEM_SRV_355[] = {355, U32, U32, U8, U8, U16, U16, U8, U32, U32};
const u32 ITEM_SRV_356[] = {356, U32, U32, U32, S(64), MSG_STRUCT(64), U32};
const u32 ITEM_SRV_357[] = {357, U32, U32, U8, U8, U16, U16, U8, U32, U32, U32, U32, S(64), MSG_STRUCT(64), U32};
const u32 ITEM_SRV_358[] = {358, U32, U32, U8, U8, U16, U16, U8, U32, U32, U32, U32, S(64), MSG_STRUCT(64), U32};
const u32 ITEM_SRV_359[] = {359, U16, U32, MSG_VAR_COUNT(2, 3), MSG_VAR_BLOB};
const u32 ITEM_SRV_360[] = {360};
const u32 ITEM_SRV_361[] = {361};
const u32 ITEM_SRV_362[] = {362};
const u32 ITEM_SRV_363[] = {363, U8};
const u32 ITEM_SRV_364[] = {364, U16, U16};
const u32 ITEM_SRV_365[] = {365, U8, U32};
const u32 ITEM_SRV_366[] = {366, U16, U32, MSG_VAR_COUNT(2, 3), MSG_VAR_BLOB};
const u32 ITEM_SRV_367[] = {367};
const u32 ITEM_SRV_368[] = {368};
const u32 ITEM_SRV_369[] = {369, U8};

// What the client sends.
const u32 ITEM_CLI_108[] = {108, U32};
const u32 ITEM_CLI_109[] = {109, U32, U32, U8};
const u32 ITEM_CLI_110[] = {110, U32, U8, U16, U8};
const u32 ITEM_CLI_111[] = {111, U16};
const u32 ITEM_CLI_112[] = {112, U32};
const u32 ITEM_CLI_113[] = {113, U32, MSG_VAR_COUNT(2, 4), MSG_VAR_BLOB};
const u32 ITEM_CLI_114[] = {114, U32, U8};
const u32 ITEM_CLI_115[] = {115, U32, U32};
const u32 ITEM_CLI_116[] = {116, U32, U32};
const u32 ITEM_CLI_117[] = {117, U32, U32};
const u32 ITEM_CLI_118[] = {118, U32, U32};
const u32 ITEM_CLI_119[] = {119, U32};
const u32 ITEM_CLI_120[] = {120, U8, MSG_STRUCT(6), U8, U32};
const u32 ITEM_CLI_121[] = {121, U32, U16, U8};
const u32 ITEM_CLI_122[] = {122, U16};
const u32 ITEM_CLI_123[] = {123, U8, U8};
const u32 ITEM_CLI_124[] = {124, U32, U32, U16, U8};
const u32 ITEM_CLI_126[] = {126, U16, U32, U32};
const u32 ITEM_CLI_127[] = {127};
const u32 ITEM_CLI_128[] = {128};
const u32 ITEM_CLI_129[] = {129};
const u32 ITEM_CLI_130[] = {130, U8};
const u32 ITEM_CLI_131[] = {131, U32, U32};
const u32 ITEM_CLI_134[] = {134, U8, U32};
const u32 ITEM_CLI_135[] = {135, U16, U32};
const u32 ITEM_CLI_136[] = {136};
const u32 ITEM_CLI_137[] = {137};
const u32 ITEM_CLI_138[] = {138, U8};
const u32 ITEM_CLI_132[] = {132, U32, U16, U8};
const u32 ITEM_CLI_133[] = {133, U32};
const u32 ITEM_CLI_139[] = {139, U8, U8};
const u32 ITEM_CLI_140[] = {140, U16};
const u32 ITEM_CLI_141[] = {141, U16, U16, MSG_VAR_COUNT(1, 4), MSG_VAR_BLOB, U8, U8, U8};
const u32 ITEM_CLI_142[] = {142, U8, U8, U8};

const MsgRecvEntry s_itemRecvRows[] = {
    {ITEM_SRV_312, WORDS(ITEM_SRV_312), GcGameDropUnhandled},
    {ITEM_SRV_313, WORDS(ITEM_SRV_313), GcGameDropUnhandled},
    {ITEM_SRV_314, WORDS(ITEM_SRV_314), GcGameDropUnhandled},
    {ITEM_SRV_315, WORDS(ITEM_SRV_315), GcGameDropUnhandled},
    {ITEM_SRV_316, WORDS(ITEM_SRV_316), GcGameDropUnhandled},
    {ITEM_SRV_317, WORDS(ITEM_SRV_317), GcGameDropUnhandled},
    {ITEM_SRV_318, WORDS(ITEM_SRV_318), GcGameDropUnhandled},
    {ITEM_SRV_319, WORDS(ITEM_SRV_319), GcGameDropUnhandled},
    {ITEM_SRV_320, WORDS(ITEM_SRV_320), ItemMsgOnIgnored},
    {ITEM_SRV_321, WORDS(ITEM_SRV_321), GcGameDropUnhandled},
    {ITEM_SRV_322, WORDS(ITEM_SRV_322), GcGameDropUnhandled},
    {ITEM_SRV_323, WORDS(ITEM_SRV_323), GcGameDropUnhandled},
    {ITEM_SRV_324, WORDS(ITEM_SRV_324), GcGameDropUnhandled},
    {ITEM_SRV_325, WORDS(ITEM_SRV_325), GcGameDropUnhandled},
    {ITEM_SRV_326, WORDS(ITEM_SRV_326), GcGameDropUnhandled},
    {ITEM_SRV_327, WORDS(ITEM_SRV_327), GcGameDropUnhandled},
    {ITEM_SRV_328, WORDS(ITEM_SRV_328), GcGameDropUnhandled},
    {ITEM_SRV_329, WORDS(ITEM_SRV_329), GcGameDropUnhandled},
    {ITEM_SRV_330, WORDS(ITEM_SRV_330), GcGameDropUnhandled},
    {ITEM_SRV_331, WORDS(ITEM_SRV_331), GcGameDropUnhandled},
    {ITEM_SRV_332, WORDS(ITEM_SRV_332), GcGameDropUnhandled},
    {ITEM_SRV_334, WORDS(ITEM_SRV_334), GcGameDropUnhandled},
    {ITEM_SRV_335, WORDS(ITEM_SRV_335), GcGameDropUnhandled},
    {ITEM_SRV_336, WORDS(ITEM_SRV_336), GcGameDropUnhandled},
    {ITEM_SRV_337, WORDS(ITEM_SRV_337), GcGameDropUnhandled},
    {ITEM_SRV_338, WORDS(ITEM_SRV_338), GcGameDropUnhandled},
    {ITEM_SRV_339, WORDS(ITEM_SRV_339), GcGameDropUnhandled},
    {ITEM_SRV_340, WORDS(ITEM_SRV_340), GcGameDropUnhandled},
    {ITEM_SRV_341, WORDS(ITEM_SRV_341), GcGameDropUnhandled},
    {ITEM_SRV_343, WORDS(ITEM_SRV_343), GcGameDropUnhandled},
    {ITEM_SRV_344, WORDS(ITEM_SRV_344), GcGameDropUnhandled},
    {ITEM_SRV_345, WORDS(ITEM_SRV_345), GcGameDropUnhandled},
    {ITEM_SRV_346, WORDS(ITEM_SRV_346), GcGameDropUnhandled},
    {ITEM_SRV_347, WORDS(ITEM_SRV_347), GcGameDropUnhandled},
    {ITEM_SRV_348, WORDS(ITEM_SRV_348), GcGameDropUnhandled},
    {ITEM_SRV_349, WORDS(ITEM_SRV_349), GcGameDropUnhandled},
    {ITEM_SRV_350, WORDS(ITEM_SRV_350), GcGameDropUnhandled},
    {ITEM_SRV_351, WORDS(ITEM_SRV_351), GcGameDropUnhandled},
    {ITEM_SRV_353, WORDS(ITEM_SRV_353), GcGameDropUnhandled},
    {ITEM_SRV_352, WORDS(ITEM_SRV_352), GcGameDropUnhandled},
    {ITEM_SRV_354, WORDS(ITEM_SRV_354), GcGameDropUnhandled},
    {ITEM_SRV_355, WORDS(ITEM_SRV_355), GcGameDropUnhandled},
    {ITEM_SRV_356, WORDS(ITEM_SRV_356), GcGameDropUnhandled},
    {ITEM_SRV_357, WORDS(ITEM_SRV_357), GcGameDropUnhandled},
    {ITEM_SRV_358, WORDS(ITEM_SRV_358), GcGameDropUnhandled},
    {ITEM_SRV_359, WORDS(ITEM_SRV_359), GcGameDropUnhandled},
    {ITEM_SRV_360, WORDS(ITEM_SRV_360), GcGameDropUnhandled},
    {ITEM_SRV_361, WORDS(ITEM_SRV_361), GcGameDropUnhandled},
    {ITEM_SRV_362, WORDS(ITEM_SRV_362), GcGameDropUnhandled},
    {ITEM_SRV_363, WORDS(ITEM_SRV_363), GcGameDropUnhandled},
    {ITEM_SRV_364, WORDS(ITEM_SRV_364), GcGameDropUnhandled},
    {ITEM_SRV_365, WORDS(ITEM_SRV_365), GcGameDropUnhandled},
    {ITEM_SRV_366, WORDS(ITEM_SRV_366), GcGameDropUnhandled},
    {ITEM_SRV_367, WORDS(ITEM_SRV_367), GcGameDropUnhandled},
    {ITEM_SRV_368, WORDS(ITEM_SRV_368), GcGameDropUnhandled},
    {ITEM_SRV_369, WORDS(ITEM_SRV_369), GcGameDropUnhandled},
};
static_assert(sizeof(s_itemRecvRows) / sizeof(s_itemRecvRows[0]) == ITEM_MSG_RECV_COUNT, "every row");

const MsgSendEntry s_itemSendRows[] = {
    {ITEM_CLI_108, WORDS(ITEM_CLI_108)},
    {ITEM_CLI_109, WORDS(ITEM_CLI_109)},
    {ITEM_CLI_110, WORDS(ITEM_CLI_110)},
    {ITEM_CLI_111, WORDS(ITEM_CLI_111)},
    {ITEM_CLI_112, WORDS(ITEM_CLI_112)},
    {ITEM_CLI_113, WORDS(ITEM_CLI_113)},
    {ITEM_CLI_114, WORDS(ITEM_CLI_114)},
    {ITEM_CLI_115, WORDS(ITEM_CLI_115)},
    {ITEM_CLI_116, WORDS(ITEM_CLI_116)},
    {ITEM_CLI_117, WORDS(ITEM_CLI_117)},
    {ITEM_CLI_118, WORDS(ITEM_CLI_118)},
    {ITEM_CLI_119, WORDS(ITEM_CLI_119)},
    {ITEM_CLI_120, WORDS(ITEM_CLI_120)},
    {ITEM_CLI_121, WORDS(ITEM_CLI_121)},
    {ITEM_CLI_122, WORDS(ITEM_CLI_122)},
    {ITEM_CLI_123, WORDS(ITEM_CLI_123)},
    {ITEM_CLI_124, WORDS(ITEM_CLI_124)},
    {ITEM_CLI_126, WORDS(ITEM_CLI_126)},
    {ITEM_CLI_127, WORDS(ITEM_CLI_127)},
    {ITEM_CLI_128, WORDS(ITEM_CLI_128)},
    {ITEM_CLI_129, WORDS(ITEM_CLI_129)},
    {ITEM_CLI_130, WORDS(ITEM_CLI_130)},
    {ITEM_CLI_131, WORDS(ITEM_CLI_131)},
    {ITEM_CLI_134, WORDS(ITEM_CLI_134)},
    {ITEM_CLI_135, WORDS(ITEM_CLI_135)},
    {ITEM_CLI_136, WORDS(ITEM_CLI_136)},
    {ITEM_CLI_137, WORDS(ITEM_CLI_137)},
    {ITEM_CLI_138, WORDS(ITEM_CLI_138)},
    {ITEM_CLI_132, WORDS(ITEM_CLI_132)},
    {ITEM_CLI_133, WORDS(ITEM_CLI_133)},
    {ITEM_CLI_139, WORDS(ITEM_CLI_139)},
    {ITEM_CLI_140, WORDS(ITEM_CLI_140)},
    {ITEM_CLI_141, WORDS(ITEM_CLI_141)},
    {ITEM_CLI_142, WORDS(ITEM_CLI_142)},
};
static_assert(sizeof(s_itemSendRows) / sizeof(s_itemSendRows[0]) == ITEM_MSG_SEND_COUNT, "every row");

#undef U8
#undef U16
#undef U32
#undef S
#undef B
#undef WORDS

} // namespace

void ItemMsgRegister() {
    MsgChannelRegister(0, nullptr, s_itemSendRows, ITEM_MSG_SEND_COUNT, s_itemRecvRows, ITEM_MSG_RECV_COUNT);
}

const MsgRecvEntry *ItemMsgGetRecvRows(u32 *count) {
    ASSERT(count);
    *count = ITEM_MSG_RECV_COUNT;
    return s_itemRecvRows;
}

const MsgSendEntry *ItemMsgGetSendRows(u32 *count) {
    ASSERT(count);
    *count = ITEM_MSG_SEND_COUNT;
    return s_itemSendRows;
}
