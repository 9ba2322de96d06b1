// The communication client's ring of sent texts, its two messages and the
// posting of local chat lines.
#include "vx/comm/commcli.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/str.h"
#include "engine/frame/framedispatch.h"
#include "engine/text/text.h"
#include "net/msg/msgconn.h"
#include "vx/char/cli/chclichat.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/net/cli/gcaccount.h"
#include "vx/net/cli/gcgame.h"
#include "vx/net/cli/gcgamedrop.h"
#include "vx/ui/ui.h"

#include <cstring>

namespace {

// The entries describe the record field by field: message id, agent id, then a text of at most
// COMM_CHAT_CHARS units. Their order and sizes must match CommChatRecord, which is handed over as
// raw bytes.
const u32 COMM_CLI_107[] = {COMM_MSG_CLI_CHAT, MSG_U32, MSG_STRING(COMM_CHAT_CHARS)};
const u32 COMM_SRV_265[] = {COMM_MSG_SRV_FORWARD, MSG_U32};

const MsgSendEntry s_commSendRows[] = {{COMM_CLI_107, 3}};
const MsgRecvEntry s_commRecvRows[] = {{COMM_SRV_265, 2, CommCliOnForwardRequest}};

// The record 107 is packed from.
struct CommChatRecord {
    u32 id;
    u32 agentId;
    char16_t text[COMM_CHAT_CHARS];
};
// 4 + 4 + 138 * 2 = 284 bytes, with no padding between the fields; changing COMM_CHAT_CHARS
// changes this number.
static_assert(sizeof(CommChatRecord) == 284, "the chat message's record");

struct CommForwardRecord {
    u32 id;
    u32 index;
};

// A slot is either null or owns a StrDup copy, which is freed when the slot is reused or the ring
// is cleared.
char16_t *s_stored[COMM_STORED_TEXTS];
u32 s_writeIndex;

const struct {
    u32 code, textId;
} COMM_CODE_TEXTS[] = {
    {2, 1646},  {23, 501},  {28, 715},   {31, 1275}, {36, 499},  {37, 500},   {44, 1268},  {52, 1922}, {53, 1920},
    {54, 1921}, {55, 1918}, {65, 1924},  {91, 502},  {117, 1919}, {118, 1646}, {123, 1294}, {231, 83574},
};

} // namespace

void CommCliRegister() {
    MsgChannelRegister(0, nullptr, s_commSendRows, 1, s_commRecvRows, 1);
}

const MsgRecvEntry *CommCliGetRecvRows(u32 *count) {
    ASSERT(count);
    *count = 1;
    return s_commRecvRows;
}

const MsgSendEntry *CommCliGetSendRows(u32 *count) {
    ASSERT(count);
    *count = 1;
    return s_commSendRows;
}

void CommCliSendChat(const char16_t *text, u32 agentId) {
    ASSERT(text);
    MemFree(s_stored[s_writeIndex]);
    s_stored[s_writeIndex] = StrDup(text);
    // Wraps by comparison: from slot 15 the next index would be 16, so it becomes 0.
    s_writeIndex = s_writeIndex + 1 < COMM_STORED_TEXTS ? s_writeIndex + 1 : 0;

    // The text is already in the ring here, so it can still be forwarded by index when there is no
    // connection.
    MsgConn *conn = GcGetGameConn();
    if (!conn)
        return;
    CommChatRecord record;
    record.id = COMM_MSG_CLI_CHAT;
    record.agentId = agentId;
    // Only the outgoing copy is cut to the field; the ring keeps the whole text.
    StrCopy(record.text, text, COMM_CHAT_CHARS);
    MsgConnSend(conn, sizeof(record), &record);
}

void CommCliPostMessage(u32 channel, const char16_t *codedText) {
    if (!TextValidateCoded(codedText))
        AssertFail("TextValidateCoded(codedText)", __FILE__, __LINE__);
    CharUiChatMessage payload = {channel, TextSubstituteParams(codedText, TEXT_PARAM_RESOLVE1, TEXT_PARAM_RESOLVE1 + 2,
                                                               CharCliPlayerGetName)};
    FrameBroadcast(UI_MSG_CHAT_MESSAGE, &payload, nullptr);
}

// A linear search over a short table. Several codes may share a text: 2 and 118 both give 1646.
u32 CommCliGetCodeText(u32 code) {
    for (const auto &row : COMM_CODE_TEXTS) {
        if (row.code == code)
            return row.textId;
    }
    return 0;
}

// Copies the message into a typed record before reading it. The index comes from the server, so
// one that names no text is reported through GcGameDrop, and the handler still returns 1.
u32 CommCliOnForwardRequest(const void *msg, void *) {
    CommForwardRecord record;
    memcpy(&record, msg, sizeof(record));
    if (!CommCliForwardStored(record.index))
        GcGameDrop(COMM_MSG_SRV_FORWARD, "CommCliOnForwardRequest (index %u): No stored text; ignored", record.index);
    return 1;
}

bool CommCliForwardStored(u32 index) {
    // The range test must come first, because the second test reads the array with that index.
    if (index >= COMM_STORED_TEXTS || !s_stored[index])
        return false;
    GcSendText(s_stored[index]);
    return true;
}

void CommCliReset() {
    CallTraceNote("CommCliReset");
    s_writeIndex = 0;
    CommCliClearStored();
}

void CommCliClearStored() {
    // The loop variable is a reference, so that null lands in the slot itself; otherwise the next
    // CommCliSendChat would free the same text again.
    for (char16_t *&text : s_stored) {
        MemFree(text);
        text = nullptr;
    }
}

// Returns the ring's own pointer, good only until the slot is reused or cleared.
const char16_t *CommCliGetStored(u32 slot) {
    ASSERT(slot < COMM_STORED_TEXTS);
    return s_stored[slot];
}

u32 CommCliGetWriteIndex() {
    return s_writeIndex;
}
