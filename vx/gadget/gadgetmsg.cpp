// The gadget module's definitions of the game channel and its start-up
// registration.
#include "vx/gadget/gadgetmsg.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "vx/gadget/gadgetcli.h"

namespace {

// These short names exist for the definitions below and are undefined again after them, so single
// letters such as S and B do not reach later code.
#define U8 MSG_U8
#define U16 MSG_U16
#define U32 MSG_U32
#define S(chars) MSG_STRING(chars)
#define B(bytes) MSG_BLOB(bytes)
// Divides by the size of the first element, so it works on a true array and not on a pointer; the
// leading message id is part of the count.
#define WORDS(def) (u32)(sizeof(def) / sizeof(def[0]))

// What the server sends.
const u32 GADGET_SRV_266[] = {266, U32, U32, U32, U8, S(32)};
const u32 GADGET_SRV_267[] = {267, U32};
const u32 GADGET_SRV_268[] = {268, U32, S(122)};
const u32 GADGET_SRV_269[] = {269, U8, S(122), U32, U16};
const u32 GADGET_SRV_270[] = {270, S(122)};
const u32 GADGET_SRV_271[] = {271, U32};
const u32 GADGET_SRV_272[] = {272, U32};
const u32 GADGET_SRV_273[] = {273, U16, U8, U32};
const u32 GADGET_SRV_274[] = {274, U16, U8};
const u32 GADGET_SRV_275[] = {275, U16, U32};
const u32 GADGET_SRV_276[] = {276, U16, U32, U32};
const u32 GADGET_SRV_277[] = {277, U32, U8};
const u32 GADGET_SRV_278[] = {278, U32, S(32)};
const u32 GADGET_SRV_279[] = {279, U32, U32};
const u32 GADGET_SRV_280[] = {280, U32, U32};

// A handler receives its message as an untyped pointer, so the field list of a row and the handler
// beside it have to change together.
const MsgRecvEntry s_gadgetRecvRows[] = {
    {GADGET_SRV_266, WORDS(GADGET_SRV_266), GadgetCliOnType},
    {GADGET_SRV_267, WORDS(GADGET_SRV_267), GadgetCliOnTypeNoView},
    {GADGET_SRV_268, WORDS(GADGET_SRV_268), GadgetCliOnSpeech},
    {GADGET_SRV_269, WORDS(GADGET_SRV_269), GadgetCliOnNotice},
    {GADGET_SRV_270, WORDS(GADGET_SRV_270), GadgetCliOnDialogText},
    {GADGET_SRV_271, WORDS(GADGET_SRV_271), GadgetCliOnDialog},
    {GADGET_SRV_272, WORDS(GADGET_SRV_272), GadgetCliOnTrigger},
    {GADGET_SRV_273, WORDS(GADGET_SRV_273), GadgetCliOnPropSequence},
    {GADGET_SRV_274, WORDS(GADGET_SRV_274), GadgetCliOnPropColour},
    {GADGET_SRV_275, WORDS(GADGET_SRV_275), GadgetCliOnPropTeam},
    {GADGET_SRV_276, WORDS(GADGET_SRV_276), GadgetCliOnPropBlock},
    {GADGET_SRV_277, WORDS(GADGET_SRV_277), GadgetCliOnValue},
    {GADGET_SRV_278, WORDS(GADGET_SRV_278), GadgetCliOnName},
    {GADGET_SRV_279, WORDS(GADGET_SRV_279), GadgetCliOnTeam},
    {GADGET_SRV_280, WORDS(GADGET_SRV_280), GadgetCliOnState},
};
// The count in the header is written by hand and is what registration passes on; a row added
// without raising it stops the build here.
static_assert(sizeof(s_gadgetRecvRows) / sizeof(s_gadgetRecvRows[0]) == GADGET_MSG_RECV_COUNT, "every row");

#undef U8
#undef U16
#undef U32
#undef S
#undef B
#undef WORDS

} // namespace

// Receive rows alone are passed, with nulls and zero for the rest. The table is static, so its
// address stays good for the whole run.
void GadgetMsgRegister() {
    MsgChannelRegister(0, nullptr, nullptr, 0, s_gadgetRecvRows, GADGET_MSG_RECV_COUNT);
}

// `count` must not be null. The caller gets the static table itself and must not free it.
const MsgRecvEntry *GadgetMsgGetRecvRows(u32 *count) {
    ASSERT(count);
    *count = GADGET_MSG_RECV_COUNT;
    return s_gadgetRecvRows;
}
