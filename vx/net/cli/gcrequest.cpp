// The request queue, its state machine, cancellation, reply routing and the
// start and stop of the network client.
#include "vx/net/cli/gcrequest.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/array.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/log.h"
#include "engine/event/event.h"
#include "net/msg/msgconn.h"
#include "vx/char/charproto.h"
#include "vx/mission/missioncli.h"
#include "vx/net/cli/gcauth.h"
#include "vx/net/cli/gcconn.h"
#include "vx/net/cli/gcgame.h"
#include "vx/net/cli/gclogin.h"
#include "vx/net/cli/portal.h"
#include "vx/param/param.h"

#include <cstring>

namespace {

// Drives client requests one at a time from the head of a shared queue. Constructing a request
// appends it; GcRunCompletions then takes the head through Update, which connects, sends, waits
// and ends it. Reply functions find the waiting request by transaction id and at most mark it; the
// next GcRunCompletions posts the result and deletes the request. Cancellation and the watchdog
// work the same way, by setting m_error. NetClientInit creates the flush queue that connections
// attach to, and NetClientShutdown drops pending requests before it takes the connections down.
CArray<GcRequest *> s_queue;
u32 s_transCounter;
EventContext *s_requestContext;
MsgQueue *s_msgQueue;
bool s_running;
bool s_hold;
bool s_failInit;
u32 s_requestPort;

// Closes the gap by shifting, not by swapping in the last entry, because queue order is service
// order: removing 7 from 5, 7, 9, 11 leaves 5, 9, 11. A request that is not found changes nothing.
void RemoveFromQueue(GcRequest *request) {
    for (u32 i = 0; i < s_queue.Count(); ++i) {
        if (s_queue[i] == request) {
            for (u32 k = i + 1; k < s_queue.Count(); ++k)
                s_queue[k - 1] = s_queue[k];
            ArrayTruncate(s_queue, s_queue.Count() - 1);
            return;
        }
    }
}

GcRequest *FindByTransId(u32 transId) {
    for (GcRequest *request : s_queue)
        if (request->m_transId == transId)
            return request;
    return nullptr;
}

// A request that waits for its connection or its reply longer than the bound
// ends as if its connection had been lost; the first firing only starts the
// count (see GC_WATCHDOG_START_SECONDS).

void OnWatchdog(const EventHdr *, const void *data) {
    const EventTimerData *timer = (const EventTimerData *)data;
    // The timer carries the id and not a pointer, since the request may have ended and been
    // deleted before it fires.
    GcRequest *request = FindByTransId(timer->parameter);
    if (!request || request->m_error ||
        (request->m_state != GC_STATE_CONNECTING && request->m_state != GC_STATE_WAITING))
        return;
    if (!request->m_watchdogCounting) {
        // One count covers both connecting and waiting: the move to GC_STATE_WAITING does not
        // restart it.
        request->m_watchdogCounting = true;
        EventTimerAdd((float)GC_REQUEST_TIMEOUT_SECONDS, OnWatchdog, request->m_transId);
        return;
    }
    LogMsg(2, "Request %u (kind %u) had no answer within %u s; ended", request->m_transId,
           request->m_kind & GC_KIND_ID_MASK, GC_REQUEST_TIMEOUT_SECONDS);
    request->m_error = GC_ERROR_CONNECTION_LOST;
    GcRunCompletions();
}

// The connection state the request depends on: 0 ready (with the auth
// connection's id), NET_PENDING, or an error.
i32 ConnectionState(GcRequest *request, u32 *connId) {
    switch (request->m_protocol) {
    case GC_PROTOCOL_AUTH:
        *connId = 0;
        return GcAuthGetState(connId);
    case GC_PROTOCOL_GAME:
        *connId = 0;
        return (i32)GcGameGetError();
    default:
        ASSERT_NO_VALID_CASE(protocol);
    }
}

void CompleteAndDelete(GcRequest *request) {
    // The request stays in the queue during Complete, as its destructor takes it out; what
    // Complete creates lines up behind it.
    request->Complete();
    if (request->m_error == GC_ERROR_SESSION_ENDED || (request->m_kind & GC_KIND_LOGIN_STATE))
        GcPostLoginState();
    delete request;
}

// Advances one request until it waits or ends.
void Update(GcRequest *request) {
    for (;;) {
        // Tested before the state, so a request cancelled while still GC_STATE_NEW ends without
        // connecting or sending.
        if (request->m_error || request->m_state == GC_STATE_DONE) {
            CompleteAndDelete(request);
            return;
        }
        u32 oldState = request->m_state;
        switch (request->m_state) {
        case GC_STATE_NEW:
            if (!request->Connect())
                return;
            request->m_state = GC_STATE_CONNECTING;
            if (EventContextGetActive())
                EventTimerAdd(GC_WATCHDOG_START_SECONDS, OnWatchdog, request->m_transId);
            break;
        case GC_STATE_CONNECTING: {
            u32 connId = 0;
            i32 state = ConnectionState(request, &connId);
            if (state == NET_PENDING)
                return;
            if (state) {
                request->m_error = (u32)state;
                break;
            }
            request->m_connId = connId;
            // Send may set m_error; the state still becomes GC_STATE_WAITING, and the next pass of
            // the loop ends the request.
            request->Send();
            request->m_state = GC_STATE_WAITING;
            break;
        }
        case GC_STATE_WAITING: {
            u32 connId = 0;
            i32 state = ConnectionState(request, &connId);
            // A connection that is pending again means the one that carried the message is gone,
            // and the reply with it; the id comparison below catches a reconnect that has already
            // finished.
            if (state == NET_PENDING)
                request->m_error = GC_ERROR_CONNECTION_LOST;
            else if (state)
                request->m_error = (u32)state;
            else if (request->m_protocol == GC_PROTOCOL_AUTH && connId != request->m_connId)
                request->m_error = GC_ERROR_CONNECTION_LOST;
            else
                return;
            break;
        }
        default:
            ASSERT_NO_VALID_CASE(m_state);
        }
        // Each pass must change the state or set an error; otherwise the loop would spin for ever.
        ASSERT(request->m_error || request->m_state != oldState);
    }
}

// The queue's flush, each frame, at the interval the server asks for.
void OnTick(const EventHdr *, const void *) {
    GcSetMsgQueueFlushMs(MissionCliGetConfigValue("MsgQueueFlushMs", GC_MSG_QUEUE_FLUSH_MS));
}

} // namespace

GcRequest::GcRequest(u32 kind, u32 protocol) : m_kind(kind), m_protocol(protocol) {
    // Zero is skipped on wrap: after 0xFFFFFFFF the counter reaches 0 and the id becomes 1.
    m_transId = ++s_transCounter;
    if (!m_transId)
        m_transId = s_transCounter = 1;
    // The derived part is not built yet, so the queue must not run from here; the creator fills
    // the request and then calls GcRunCompletions.
    ArrayAdd(s_queue, this);
}

GcRequest::~GcRequest() {
    if (EventContextGetActive())
        EventTimerRemove(OnWatchdog, m_transId);
    RemoveFromQueue(this);
}

u32 GcRequest::Connect() {
    if (m_protocol != GC_PROTOCOL_AUTH)
        ASSERT_NO_VALID_CASE(protocol);
    // Only when no connection is up or on its way.
    i32 state = GcAuthGetState(nullptr);
    if (state != 0 && state != NET_PENDING) {
        ExeSockAddr last;
        GcAuthLoadLastAddress(&last);
        GcConnStart(0, &last);
    }
    return 1;
}

void GcRequest::OnName(const char16_t *) {}

void GcRequest::OnAddress(const ExeSockAddr *, i32) {}

void GcRequest::OnLoginData(const GcLoginDataReply &) {}

void GcRequest::PostResult(u32 code, void *record, u32 bytes) {
    // The record must begin with a word reserved for the error, which is overwritten here.
    ASSERT(bytes >= 4);
    memcpy(record, &m_error, 4);
    EventPost(GcGetClientContext(), 0, code, record, bytes);
}

u32 NetClientInit(u32 port) {
    CallTraceNote("NetClientInit");
    s_requestPort = port;
    if (s_failInit)
        return 0;
    s_requestContext = EventContextGetActive();
    s_msgQueue = MsgQueueCreate(GC_MSG_QUEUE_FLUSH_MS);
    u32 fatal = 0;
    if (!PortalLoad(ParamGetString(PARAM_STRING_PORTAL), &fatal)) {
        if (fatal)
            return 0;
        LogMsg(1, "Portal initialize failed = %u", 0u);
    }
    ParamSetFlag(PARAM_FLAG_FQDN, 1);
    if (ParamGetFlag(PARAM_FLAG_NOFQDN))
        ParamSetFlag(PARAM_FLAG_FQDN, 0);
    GcAuthRegister();
    // Channel 0's rows, every module's, before the first game connection.
    GcGameRegister();
    GcConnInit(port);
    // Installed before the GcConnStart below, so that the events of the first connection find
    // their handler.
    GcSrvInit();
    EventSetHandler(EVENT_TICK, OnTick, 0);
    // Only when no connection is up or on its way.
    i32 state = GcAuthGetState(nullptr);
    if (state != 0 && state != NET_PENDING) {
        ExeSockAddr last;
        GcAuthLoadLastAddress(&last);
        GcConnStart(0, &last);
    }
    return 1;
}

void NetClientShutdown() {
    CallTraceNote("NetClientShutdown");
    // Queued requests go without result events.
    while (s_queue.Count()) {
        // The destructor unlinks the request, which is what lets this loop end; taking the last
        // one avoids shifting the rest.
        GcRequest *request = s_queue.Top();
        delete request;
    }
    if (!s_msgQueue)
        return;
    EventClearHandler(EVENT_TICK, OnTick);
    // Flushed while the connections still exist; the queue itself is destroyed only after their
    // records are gone.
    MsgQueueFlush(s_msgQueue);
    GcSrvDisconnectAll();
    GcConnShutdown();
    PortalStartCleanupIfLoaded();
    GcSrvDestroyAll();
    GcConnWaitIdle();
    GcAuthUnregister();
    GcGameUnregister();
    PortalUnload();
    MsgQueueDestroy(s_msgQueue);
    s_msgQueue = nullptr;
    GcLoginReset();
    s_requestContext = nullptr;
}

void GcSetMsgQueueFlushMs(u32 ms) {
    if (!s_msgQueue)
        return;
    MsgQueueSetInterval(s_msgQueue, ms);
    if (MsgQueueGetTimeToFlush(s_msgQueue) <= 0.0f)
        MsgQueueFlush(s_msgQueue);
}

void GcAttachMsgQueue(MsgConn *conn) {
    MsgConnSetQueue(conn, s_msgQueue);
}

MsgQueue *GcGetMsgQueue() {
    return s_msgQueue;
}

EventContext *GcGetClientContext() {
    return s_requestContext ? s_requestContext : EventContextGetActive();
}

void GcRunCompletions() {
    // A completion that creates or cancels requests runs inside the loop
    // below, which picks them up.
    if (s_running || s_hold)
        return;
    // Makes a nested call return at once, so the request being completed is not advanced or
    // deleted a second time.
    s_running = true;
    while (s_queue.Count()) {
        // By transaction id: a request made during a completion may take the
        // finished one's memory.
        u32 headId = s_queue[0]->m_transId;
        Update(s_queue[0]);
        // The same head means it is waiting, so the loop stops; a new head, say 6 after 5 has
        // ended, gets its turn at once.
        if (s_queue.Count() && s_queue[0]->m_transId == headId)
            break;
    }
    s_running = false;
}

bool GcRequestMaskMatches(u32 mask, u32 kind) {
    // Mask 1 matches kind 0x90000001 by the low half; mask 0x40000000 matches kind 0x4000000F by
    // the flag. The low halves are compared even for a mask of flags only, so such a mask also
    // matches kind id 0.
    return (mask & 0xFFFF0000u & kind) != 0 || (mask & GC_KIND_ID_MASK) == (kind & GC_KIND_ID_MASK);
}

void GcCancelMatching(u32 mask) {
    // This only marks: a cancelled request behind a waiting head reports its result when it
    // reaches the head itself.
    for (GcRequest *request : s_queue)
        if (GcRequestMaskMatches(mask, request->m_kind))
            request->m_error = GC_ERROR_CANCELLED;
    if (mask & GC_KIND_CLOSE_GAME)
        GcGameDisconnect();
}

void GcCancelRequests(u32 kind) {
    if (kind == GC_KIND_LOGIN)
        GcLoginCancelPortal();
    GcCancelMatching(kind);
    GcRunCompletions();
}

void GcPostLoginState() {
    // The payload is the bare value, without the leading error word of PostResult.
    u32 value = GcIsLoggedIn();
    EventPost(GcGetClientContext(), 0, GC_EVENT_LOGIN_STATE, &value, sizeof(value));
}

GcRequest *GcFindWaiting(u32 transId, u32 kindId) {
    GcRequest *request = FindByTransId(transId);
    // Drops a reply whose request has ended or has not sent its message yet.
    if (!request || request->m_state != GC_STATE_WAITING)
        return nullptr;
    if (kindId != GC_ANY_KIND && (request->m_kind & GC_KIND_ID_MASK) != kindId)
        return nullptr;
    return request;
}

u32 GcOnResult(u32 transId, u32 error) {
    GcRequest *request = GcFindWaiting(transId, GC_ANY_KIND);
    if (!request)
        return 0;
    request->m_state = GC_STATE_DONE;
    request->m_error = error;
    // The result is 0 both for an unknown request and for a failed one; 1 means a success that was
    // routed.
    return error == 0;
}

void GcOnName(u32 transId, const char16_t *name) {
    if (GcRequest *request = GcFindWaiting(transId, GC_ANY_KIND))
        request->OnName(name);
}

void GcOnServerAddress(u32 transId, i32 region, const ExeSockAddr *address, u32 error) {
    if (GcRequest *request = GcFindWaiting(transId, GC_ANY_KIND)) {
        // Called even when error is nonzero, so an override must not take the address as proof of
        // success.
        request->OnAddress(address, region);
        request->m_state = GC_STATE_DONE;
        request->m_error = error;
    }
}

u32 GcRequestQueueCount() {
    return s_queue.Count();
}

void GcRequestSetCounter(u32 counter) {
    // Setting 0xFFFFFFFF makes the next request take id 1.
    s_transCounter = counter;
}

void GcRequestTestHold(bool hold) {
    s_hold = hold;
}

void NetClientTestFailInit(bool fail) {
    s_failInit = fail;
}

u32 NetClientTestGetPort() {
    return s_requestPort;
}

GcRequest *GcRequestTestGet(u32 index) {
    return index < s_queue.Count() ? s_queue[index] : nullptr;
}
