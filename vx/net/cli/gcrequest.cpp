// Stand-in of the request layer: the events it posts, and a record of the
// results and ping samples the server connections hand it.
#include "vx/net/cli/gcrequest.h"

#include "base/rtl/array.h"

#include "engine/event/event.h"
#include "net/msg/msgconn.h"
#include "vx/net/cli/gcauth.h"
#include "vx/net/cli/gcconn.h"
#include "vx/net/cli/gcgame.h"

namespace {
u32 s_loggedIn;
}

void GcRunCompletions() {}

void GcOnSession(u32 value) {
    EventPost(EventContextGetActive(), 0, GC_EVENT_SESSION, &value, sizeof(value));
}

void GcOnServerFile() {
    EventPost(EventContextGetActive(), 0, GC_EVENT_SERVER_FILE, nullptr, 0);
}

void GcOnLoginData(const void *) {
    s_loggedIn = 1;
}

void GcPostLoginState() {
    s_loggedIn = 0;
    EventPost(EventContextGetActive(), 0, GC_EVENT_LOGIN_STATE, &s_loggedIn, sizeof(s_loggedIn));
}

u32 GcOnAuthReply(const void *) {
    return 1;
}

namespace {
u32 s_waiting;
CArray<u32> s_results;
CArray<u32> s_pings;
} // namespace

u32 GcOnResult(u32 transId, u32 result) {
    ArrayAdd(s_results, transId);
    ArrayAdd(s_results, result);
    if (!transId || transId != s_waiting)
        return 0;
    s_waiting = 0;
    return result == 0;
}

void GcOnPing(u32 ms) {
    ArrayAdd(s_pings, ms);
}

void GcRequestStandinReset() {
    s_waiting = 0;
    ArrayClear(s_results);
    ArrayClear(s_pings);
}

void GcRequestStandinSetWaiting(u32 transId) {
    s_waiting = transId;
}

void GcRequestStandinGetResults(u32 *count, const u32 **pairs) {
    *count = s_results.Count() / 2;
    *pairs = s_results.m_data;
}

void GcRequestStandinGetPings(u32 *count, const u32 **samples) {
    *count = s_pings.Count();
    *samples = s_pings.m_data;
}

namespace {

MsgQueue *s_queue;

// The per-frame send step: flush when the queue is due.
void OnTick(const EventHdr *, const void *) {
    if (s_queue && MsgQueueGetTimeToFlush(s_queue) <= 0.0f)
        MsgQueueFlush(s_queue);
}

} // namespace

MsgQueue *GcGetMsgQueue() {
    return s_queue;
}

void GcNetStart(u32 port) {
    s_queue = MsgQueueCreate(16);
    GcRequestStandinReset();
    EventSetHandler(EVENT_TICK, OnTick, 0);
    GcAuthRegister();
    GcGameRegister();
    GcConnInit(port);
    GcSrvInit();
    ExeSockAddr last;
    GcAuthLoadLastAddress(&last);
    GcConnStart(0, &last);
}

void GcNetStop() {
    GcSrvDisconnectAll();
    GcConnShutdown();
    GcSrvDestroyAll();
    GcConnWaitIdle();
    EventClearHandler(EVENT_TICK, OnTick);
    if (s_queue) {
        MsgQueueFlush(s_queue);
        MsgQueueDestroy(s_queue);
        s_queue = nullptr;
    }
    GcAuthUnregister();
    GcGameUnregister();
}
