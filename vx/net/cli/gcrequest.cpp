// Stand-ins of the request layer and the game-server protocol: the events
// the request layer posts, and nothing more.
#include "vx/net/cli/gcrequest.h"

#include "engine/event/event.h"
#include "net/msg/msgconn.h"
#include "vx/net/cli/gcauth.h"
#include "vx/net/cli/gcconn.h"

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

u32 GcGameOnEvent(u32 code, ExeSocket *, u32, const void *, void **) {
    return code == GC_CONN_CONNECTED ? 0 : 1;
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
    EventSetHandler(EVENT_TICK, OnTick, 0);
    GcAuthRegister();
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
}
