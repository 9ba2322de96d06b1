// Server-connection records on the client thread: the network events of the
// connection module handed to each socket's protocol.
#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/array.h"
#include "engine/event/event.h"
#include "vx/net/cli/gcauth.h"
#include "vx/net/cli/gcconn.h"
#include "vx/net/cli/gcgame_standin.h"
#include "vx/net/cli/gcrequest.h"

#include <cstring>

namespace {

// Turns the connection module's network events into calls on a handler chosen by protocol.
// GC_EVENT_CONNECTED creates a record; later events find it by attempt id and pass the handler the
// socket and the address of the record's slot, where it can keep its own state. A close only posts
// GC_EVENT_DESTROY, which removes the record later. A handler that returns 0 to a connect or data
// call has its socket disconnected. After an event it takes, GcSrvOnEvent runs the request queue,
// so marked requests complete there.
struct GcSrvConn {
    u32 attemptId;
    ExeSocket *socket;
    GcConnAttempt *attempt;
    void *slot;
    GcProtocolHandler handler;
};

CArray<GcSrvConn *> s_records;

GcSrvConn *Find(u32 attemptId, u32 *index) {
    for (u32 i = 0; i < s_records.Count(); ++i) {
        if (s_records[i]->attemptId == attemptId) {
            if (index)
                *index = i;
            return s_records[i];
        }
    }
    return nullptr;
}

GcProtocolHandler HandlerOf(u32 protocol) {
    switch (protocol) {
    case GC_PROTOCOL_GAME:
        return GcGameOnEvent;
    case GC_PROTOCOL_AUTH:
        return GcAuthOnEvent;
    default:
        ASSERT_NO_VALID_CASE(protocol);
    }
}

void Destroy(u32 index) {
    GcSrvConn *rec = s_records[index];
    // Fills the gap with the last record, so record order is not kept; the record has left the
    // array before its handler hears of the end.
    s_records[index] = s_records.Top();
    ArrayTruncate(s_records, s_records.Count() - 1);
    rec->handler(GC_CONN_DESTROYED, rec->socket, 0, nullptr, &rec->slot);
    if (rec->attempt)
        GcConnReleaseAttempt(rec->attempt);
    delete rec;
}

void GcSrvOnEvent(const EventHdr *hdr, const void *data) {
    const EventNet *net = (const EventNet *)data;
    const u8 *payload = (const u8 *)(net + 1);
    switch (net->kind) {
    case GC_EVENT_CONNECT_FAILED: {
        u32 protocol;
        memcpy(&protocol, payload, 4);
        // A failed attempt has no record, so the handler gets neither socket nor slot.
        HandlerOf(protocol)(GC_CONN_CONNECT_FAILED, nullptr, 0, nullptr, nullptr);
        break;
    }
    case GC_EVENT_CONNECTED: {
        GcConnectRecord connect;
        memcpy(&connect, payload, sizeof(connect));
        GcSrvConn *rec = new GcSrvConn{connect.attemptId, connect.socket, connect.attempt, nullptr,
                                       HandlerOf(connect.protocol)};
        if (EventContextIsPlayback()) {
            // Pointers in a replayed payload belong to the recorded run, so they are cleared both
            // in the record and in the copy the handler gets.
            rec->socket = nullptr;
            rec->attempt = nullptr;
            connect.socket = nullptr;
            connect.attempt = nullptr;
        }
        ArrayAdd(s_records, rec);
        if (!rec->handler(GC_CONN_CONNECTED, rec->socket, sizeof(connect), &connect, &rec->slot))
            GcSrvDisconnect(rec->socket);
        memset(&connect, 0, sizeof(connect));
        break;
    }
    case GC_EVENT_CLOSED:
        if (GcSrvConn *rec = Find(net->target, nullptr)) {
            rec->handler(GC_CONN_CLOSED, rec->socket, 0, nullptr, &rec->slot);
            // Deferred to an event of its own, so the record outlives this handler call; a
            // repeated destroy finds no record and does nothing.
            EventPost(EventContextGetActive(), net->target, GC_EVENT_DESTROY, nullptr, 0);
        }
        break;
    case GC_EVENT_DESTROY: {
        u32 index;
        if (Find(net->target, &index))
            Destroy(index);
        break;
    }
    case GC_EVENT_DATA:
        if (GcSrvConn *rec = Find(net->target, nullptr)) {
            if (!rec->handler(GC_CONN_DATA, rec->socket, net->bytes, payload, &rec->slot))
                GcSrvDisconnect(rec->socket);
        }
        break;
    case GC_EVENT_LOOKUP_DONE:
        break;
    default:
        // Returns before the stop flag is set, so the event can go on to other handlers.
        return; // another module's event
    }
    *hdr->stop = 1;
    GcRunCompletions();
}

} // namespace

void GcSrvInit() {
    EventSetHandler(EVENT_NET, GcSrvOnEvent, 0);
}

void GcSrvDisconnectAll() {
    for (GcSrvConn *rec : s_records)
        GcSrvDisconnect(rec->socket);
}

void GcSrvDestroyAll() {
    // Destroys at once, without waiting for destroy events already posted.
    while (s_records.Count())
        Destroy(s_records.Count() - 1);
    EventClearHandler(EVENT_NET, GcSrvOnEvent);
}
