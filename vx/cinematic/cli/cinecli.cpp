// The cinematic client: its context in the property context's cinematic
// slot, the server's cinematic messages, and the operations the game camera,
// the overlay and the mission client call.
#include "vx/cinematic/cli/cinecli.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/initorder.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/agent/agent.h"
#include "engine/frame/framedispatch.h"
#include "engine/map/map.h"
#include "net/msg/msgconn.h"
#include "vx/agentview/agentview.h"
#include "vx/cinematic/cli/cineplay.h"
#include "vx/download/dlfront.h"
#include "vx/net/cli/gcgame.h"

namespace {

// Keeps cinematicAgent in step with the agent's life: creation stores the target agent,
// destruction puts 0 back, and other codes leave the field alone.
void AgentNotify(const AgentNotification *notification) {
    CinematicCliContext *context = CinematicCliGetContext();
    if (notification->code == NOTIFY_CREATE)
        context->cinematicAgent = notification->targetAgent;
    else if (notification->code == NOTIFY_DESTROY)
        context->cinematicAgent = 0;
}

// The owner of the cinematic actors. They never carry server data; data
// the server sends all the same is logged and left unused.
void AgentFactory(u32 agent, u32, u32 serverData, AgentNotifyFunc *notifyFunc, void **classData, float *, u32 *) {
    if (serverData)
        LogMsg(2, "Cinematic agent %u carries server data %u; ignored", agent, serverData);
    // Stored here as well as on NOTIFY_CREATE, so the context knows the agent as soon as the
    // factory has run.
    CinematicCliGetContext()->cinematicAgent = agent;
    *notifyFunc = AgentNotify;
    *classData = nullptr;
}

// The parentheses after the type matter: they zero the members without an initialiser. EndRunning
// and Needed rely on `script` starting as null.
void *ContextCreate() {
    CinematicCliContext *context = new CinematicCliContext();
    // The agent slot must be filled before this slot is created, or the cinematic agent definition
    // is not registered; the rest of the context works without it.
    if (PropContextGetSlot(PROP_SLOT_AGENT))
        AgentRegisterDef(VX_AGENTDEF_CINEMATIC, AgentFactory);
    return context;
}

// Goes straight to CinePlayDestroy, which accepts null, and not through EndCinematic: teardown
// sends no UI message and makes no map, view or download call.
void ContextDestroy(void *record) {
    CinematicCliContext *context = static_cast<CinematicCliContext *>(record);
    if (!context)
        return;
    CinePlayDestroy(context->script);
    delete context;
}

class CCinematicCliRegister {
public:
    CCinematicCliRegister() {
        PropRegisterCreate(PROP_SLOT_CINEMATIC, ContextCreate);
        PropRegisterDestroy(PROP_SLOT_CINEMATIC, ContextDestroy);
    }
};

// Undoes what the start of playback changed and frees the script; the
// interface hears of the end when `announce` is set.
void EndCinematic(CinematicCliContext *context, bool announce) {
    CinematicScript *script = context->script;
    // Read before CinePlayDestroy, because the flag is still needed after the script is freed.
    const bool started = script->flags & CINE_FLAG_STARTED;
    if (started) {
        // Needs the volumes saved in the script, so it has to come before CinePlayDestroy.
        CinePlayRestoreSound(script);
        MapResumeUpdates();
        if (AvIsStarted())
            AvResetCharViews();
    }
    CinePlayDestroy(script);
    // Cleared before the broadcast, so that a listener to the end message sees
    // CinematicCliIsRunning return false and nobody reaches the freed script.
    context->script = nullptr;
    if (!started)
        return;
    if (announce)
        FrameBroadcast(UI_MSG_CINEMATIC_END, nullptr, nullptr);
    DownloadSetSuspended(0);
}

// A new cinematic ends the one that runs.
void EndRunning(CinematicCliContext *context) {
    // Also covers a script that was received but not started: EndCinematic then frees it without
    // an end message.
    if (!context->script)
        return;
    LogMsg(0, u"Cinematic already running (map #%d)", (int)(MapIsCreated() ? MapGetId() : 0));
    CinePlayFinish(context->script);
    EndCinematic(context, true);
}

void FreeData(CinematicCliContext *context) {
    // Puts the collected data back to the state a new context has, with the same constructor
    // argument as the member's initialiser.
    context->scriptData = CArray<u8>(256);
}

// Playback of the context's script begins.
void Start(CinematicCliContext *context, u32 withScript) {
    // Comes first: it sets CINE_FLAG_STARTED, by which EndCinematic knows that the steps below
    // need undoing, and it captures the game camera before the views and the interface hear of the
    // cinematic.
    CinePlayStart(context->script);
    if (MapIsCreated())
        MapSuspendUpdates();
    if (AvIsStarted())
        AvCinematicBegin();
    CineUiStart start = {withScript};
    FrameBroadcast(UI_MSG_CINEMATIC_START, &start, nullptr);
    DownloadSetSuspended(1);
}

// The script a message needs, or null with a log line.
CinematicScript *Needed(u32 msgId) {
    CinematicScript *script = CinematicCliGetContext()->script;
    if (!script)
        LogMsg(2, "Cinematic message %u without a script; ignored", msgId);
    return script;
}

// --- Receive table ------------------------------------------------------------------

// Reads the 32-bit slots of a decoded record in order, the id first.
struct CineMsgReader {
    // The reader does not know where the record ends; a handler must take just the fields its
    // CINE_SRV row declares, in that order.
    const u8 *at;
    // A field takes four bytes here even when its row declares one or two: for message 257 the
    // votes are at offset 4 and the players at 8. memcpy avoids any demand on alignment.
    u32 Next() {
        u32 value;
        memcpy(&value, at, sizeof(value));
        at += sizeof(value);
        return value;
    }
};

CineMsgReader ReaderStart(const void *msg) {
    return {static_cast<const u8 *>(msg) + sizeof(u32)};
}

// Does not free the script. CinePlayFinish empties its lists and marks it ended, and the next
// CinematicCliUpdate then ends the cinematic and tells the interface.
u32 RecvFinish(const void *, void *) {
    if (CinematicScript *script = CinematicCliGetContext()->script)
        CinePlayFinish(script);
    return 1;
}

u32 RecvSkipVotes(const void *msg, void *) {
    CineMsgReader r = ReaderStart(msg);
    CineUiSkipVotes votes;
    votes.votes = r.Next();
    votes.players = r.Next();
    const CinematicScript *script = CinematicCliGetContext()->script;
    if (script && (script->flags & CINE_FLAG_STARTED))
        FrameBroadcast(UI_MSG_CINEMATIC_SKIP_VOTES, &votes, nullptr);
    return 1;
}

// The group number is not checked here; CinePlayRunGroup ignores one the script does not have.
u32 RecvRunGroup(const void *msg, void *) {
    CineMsgReader r = ReaderStart(msg);
    const u32 group = r.Next();
    if (CinematicScript *script = Needed(258))
        CinePlayRunGroup(script, group);
    return 1;
}

u32 RecvBeginEmpty(const void *msg, void *) {
    CineMsgReader r = ReaderStart(msg);
    const u32 hideSkip = r.Next();
    CinematicCliContext *context = CinematicCliGetContext();
    // Has to precede the new script: overwriting the pointer would leak the old one and leave its
    // changes to map, views and downloads in place.
    EndRunning(context);
    context->script = CinePlayCreate(nullptr, 0, false);
    // A half-collected transfer is given up together with its dropping state, so the next piece
    // begins a new one.
    FreeData(context);
    context->dropping = false;
    Start(context, 0);
    // Sent after Start, so the interface has already received the cinematic's start message.
    if (hideSkip)
        FrameBroadcast(UI_MSG_CINEMATIC_HIDE_SKIP, nullptr, nullptr);
    return 1;
}

u32 RecvBindCharacter(const void *msg, void *) {
    CineMsgReader r = ReaderStart(msg);
    const u32 token = r.Next();
    const u32 agent = r.Next();
    // After two calls of Next the cursor stands at offset 12, on the name that follows the agent.
    if (CinematicScript *script = Needed(260))
        CineScriptBindCharacter(script, token, agent, reinterpret_cast<const char16_t *>(r.at));
    return 1;
}

u32 RecvStart(const void *, void *) {
    CinematicCliContext *context = CinematicCliGetContext();
    if (!Needed(261))
        return 1;
    // Starting again would make CinePlayStart save the type volumes a second time, over those from
    // before the cinematic.
    if (context->script->flags & CINE_FLAG_STARTED) {
        LogMsg(2, "Cinematic started twice; ignored");
        return 1;
    }
    Start(context, 1);
    return 1;
}

// Pieces are appended until an empty one closes the transfer: pieces of 1024, 1024, 452 and 0
// bytes build a script from 2500 bytes. The script then waits for message 261; characters can be
// bound to it meanwhile.
u32 RecvScriptData(const void *msg, void *) {
    CineMsgReader r = ReaderStart(msg);
    u32 bytes = r.Next();
    if (bytes > CINE_SCRIPT_PIECE_BYTES)
        bytes = CINE_SCRIPT_PIECE_BYTES;
    CinematicCliContext *context = CinematicCliGetContext();
    // The first piece already ends the cinematic that runs; for later pieces there is normally no
    // script left and this does nothing.
    EndRunning(context);
    if (bytes) {
        if (context->dropping)
            return 1;
        // Checked before appending, and reaching the limit exactly is allowed: with 1048000 bytes
        // collected a piece of 576 fits, one of 577 drops the transfer.
        if (context->scriptData.Count() + bytes > CINE_SCRIPT_DATA_MAX) {
            LogMsg(2, "Cinematic script data beyond %u bytes; the transfer is dropped", CINE_SCRIPT_DATA_MAX);
            FreeData(context);
            // Stays set until the empty piece, so the remaining pieces are skipped without further
            // log lines.
            context->dropping = true;
            return 1;
        }
        ArrayAddRange(context->scriptData, r.at, bytes);
        return 1;
    }
    if (context->dropping) {
        context->dropping = false;
        return 1;
    }
    context->script = CinePlayCreate(context->scriptData.m_data, context->scriptData.Count(), true);
    // Follows CinePlayCreate, which is handed the array's own storage.
    FreeData(context);
    return 1;
}

// Gentler than message 256: statements already queued are still carried out, and
// CinematicCliUpdate ends the cinematic when their list is empty.
u32 RecvEndRequested(const void *, void *) {
    if (CinematicScript *script = Needed(263))
        script->flags |= CINE_FLAG_ENDED;
    return 1;
}

constexpr u32 CINE_U8 = MSG_FIELD(MSG_FIELD_INT, 0, 1);
constexpr u32 CINE_U16 = MSG_FIELD(MSG_FIELD_INT, 0, 2);
constexpr u32 CINE_U32 = MSG_FIELD(MSG_FIELD_INT, 0, 4);
constexpr u32 CINE_NAME = MSG_FIELD(MSG_FIELD_STRING, 1, 80);
constexpr u32 CINE_DATA_COUNT = MSG_FIELD(MSG_FIELD_VAR_COUNT, 0, CINE_SCRIPT_PIECE_BYTES);
// Pins the encoded field words: a change to MSG_FIELD, the name length or the piece size stops the
// build instead of silently changing the message layout.
static_assert(CINE_U8 == 0x104 && CINE_U16 == 0x204 && CINE_NAME == 0x5017 && CINE_DATA_COUNT == 0x4000b);

// In these rows the first word is the message id, the others are the fields in the order the
// handler reads them.
const u32 CINE_SRV_256[] = {256};
const u32 CINE_SRV_257[] = {257, CINE_U8, CINE_U8};
const u32 CINE_SRV_258[] = {258, CINE_U8};
const u32 CINE_SRV_259[] = {259, CINE_U8};
const u32 CINE_SRV_260[] = {260, CINE_U32, CINE_U16, CINE_NAME};
const u32 CINE_SRV_261[] = {261};
const u32 CINE_SRV_262[] = {262, CINE_DATA_COUNT, MSG_VAR_BLOB};
const u32 CINE_SRV_263[] = {263};
const u32 CINE_CLI_106[] = {CINE_MSG_SKIP};

#define CINE_RECV_ROW(def, proc) {def, (u32)arrsize(def), proc}

// The declared size makes a surplus row a compile error; a missing one would leave a zeroed entry
// that is still registered.
const MsgRecvEntry s_recvRows[CINE_MSG_RECV_COUNT] = {
    CINE_RECV_ROW(CINE_SRV_256, RecvFinish),     CINE_RECV_ROW(CINE_SRV_257, RecvSkipVotes),
    CINE_RECV_ROW(CINE_SRV_258, RecvRunGroup),   CINE_RECV_ROW(CINE_SRV_259, RecvBeginEmpty),
    CINE_RECV_ROW(CINE_SRV_260, RecvBindCharacter), CINE_RECV_ROW(CINE_SRV_261, RecvStart),
    CINE_RECV_ROW(CINE_SRV_262, RecvScriptData), CINE_RECV_ROW(CINE_SRV_263, RecvEndRequested),
};
const MsgSendEntry s_sendRows[] = {{CINE_CLI_106, (u32)arrsize(CINE_CLI_106)}};

} // namespace

// Exists for its constructor, which registers the slot's functions during static initialisation.
static CCinematicCliRegister s_cinematicCliRegister VX_INIT_PRIORITY(VX_INIT_ENGINE);

CinematicCliContext *CinematicCliGetContext() {
    CinematicCliContext *context = static_cast<CinematicCliContext *>(PropContextGetSlot(PROP_SLOT_CINEMATIC));
    if (!context)
        AssertFail("context", __FILE__, __LINE__);
    return context;
}

// Also true for a script that waits for its start, and for one marked ended until
// CinematicCliUpdate frees it.
bool CinematicCliIsRunning() {
    return CinematicCliGetContext()->script != nullptr;
}

void CinematicCliUpdate(float elapsedSeconds, MathVec3 *cameraPosition, MathVec3 *lookAt, float *fieldOfView,
                        u32 *flags) {
    CinematicCliContext *context = CinematicCliGetContext();
    // Callers check CinematicCliIsRunning first; this function needs a script.
    if (!context->script)
        AssertFail("context->script", __FILE__, __LINE__);
    ASSERT(flags);
    *flags = 0;
    CinematicScript *script = context->script;
    // Time moves before the camera is computed, so this frame already shows what the tracks and
    // statements due now have changed.
    CinePlayAdvance(script, elapsedSeconds);
    CinePlayCamera(script, cameraPosition, lookAt, fieldOfView, flags);
    // Both conditions count: with the end requested at 11.5 seconds and a Hold due at 12, playback
    // goes on until 12.
    if ((script->flags & CINE_FLAG_ENDED) && !script->timedStatements.Count()) {
        *flags |= 1;
        // Frees `script`, so the camera had to be handed out before, and nothing may use the
        // pointer afterwards.
        EndCinematic(context, true);
    }
}

// Changes nothing locally: playback goes on until the server ends it. Without a game connection
// the vote is silently lost.
u32 CinematicCliRequestSkip() {
    if (!CinematicCliGetContext()->script)
        return 0;
    if (MsgConn *conn = GcGetGameConn()) {
        const u32 msg = CINE_MSG_SKIP;
        MsgConnSend(conn, sizeof(msg), &msg);
    }
    return 0;
}

void CinematicCliReset() {
    CinematicCliContext *context = CinematicCliGetContext();
    if (context->script)
        EndCinematic(context, false);
    FreeData(context);
    // Otherwise leaving a game in the middle of a dropped transfer would make the next game's
    // first pieces disappear.
    context->dropping = false;
    context->cinematicAgent = 0;
}

const MsgRecvEntry *CinematicCliGetRecvRows(u32 *count) {
    ASSERT(count);
    *count = CINE_MSG_RECV_COUNT;
    return s_recvRows;
}

void CinematicCliRegister() {
    MsgChannelRegister(0, nullptr, s_sendRows, (u32)arrsize(s_sendRows), s_recvRows, CINE_MSG_RECV_COUNT);
}
