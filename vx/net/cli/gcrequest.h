// Requests of the network client: every operation asked of the
// authentication server, and the entry into a game server, is a request
// object that waits in one queue until the connection it needs is up, sends
// its message, waits for the reply and reports its result as a network event
// (EVENT_NET) with a code and a payload record, posted to the event context
// that started the network client.
//
// Requests are served strictly one at a time in creation order. A request
// that waits longer than GC_REQUEST_TIMEOUT_SECONDS for its connection or its
// reply is completed with GC_ERROR_CONNECTION_LOST by a watchdog timer, so a
// silent server cannot leave the interface waiting for ever.
//
// Client thread only: nothing here is locked.
#pragma once

#include "base/os/win32/exe/exeaddr.h"
#include "base/rtl/types.h"

struct MsgConn;
struct MsgQueue;
struct ExeSocket;

constexpr i32 NET_PENDING = -1;

// Result codes the request layer produces or interprets.
constexpr u32 GC_ERROR_CANCELLED = 1;
constexpr u32 GC_ERROR_CONNECTION_LOST = 7;
constexpr u32 GC_ERROR_TOO_MANY = 10;
constexpr u32 GC_ERROR_SESSION_ENDED = 14;

constexpr u32 GC_REQUEST_TIMEOUT_SECONDS = 60;
// The first wait of a watchdog (the request's and the portal's): a timer due
// a millisecond on fires after the next tick. The context's clock reads the
// start of the frame in which the wait began, and that tick adds the whole
// frame, which may have been long (the first one waits in the start-up
// splash); the bound is counted from there.
constexpr float GC_WATCHDOG_START_SECONDS = 0.001f;
constexpr u32 GC_MSG_QUEUE_FLUSH_MS = 16;

// Network event codes of the request layer (EVENT_NET kinds).
constexpr u32 GC_EVENT_SESSION = 10;
constexpr u32 GC_EVENT_ACCOUNT_CREATED = 13;
constexpr u32 GC_EVENT_LOGIN = 14;
constexpr u32 GC_EVENT_EMAIL_STATUS = 15;
constexpr u32 GC_EVENT_EMAIL_CHANGED = 16;
constexpr u32 GC_EVENT_VALIDATION_SENT = 17;
constexpr u32 GC_EVENT_PASSWORD_RESET = 18;
constexpr u32 GC_EVENT_PASSWORD_CHANGED = 19;
constexpr u32 GC_EVENT_AUTH_DATA_STORED = 21;
constexpr u32 GC_EVENT_ACCOUNT_UPDATED = 26;
constexpr u32 GC_EVENT_DISTRICT_COUNTS = 27;
constexpr u32 GC_EVENT_TRAVEL = 29;
constexpr u32 GC_EVENT_GAME_ENTERED = 30;
constexpr u32 GC_EVENT_GAME_DISCONNECTED = 31;
constexpr u32 GC_EVENT_CHARACTER_DELETED = 33;
constexpr u32 GC_EVENT_CHARACTER_PLAY = 35;
constexpr u32 GC_EVENT_CHARACTER_CREATED = 36;
constexpr u32 GC_EVENT_CHARACTER_RENAMED = 37;
constexpr u32 GC_EVENT_FRIEND = 38;
constexpr u32 GC_EVENT_FRIEND_NAMED = 39;
constexpr u32 GC_EVENT_FRIEND_STATUS = 40;
constexpr u32 GC_EVENT_STATUS_NOTICE = 41;
constexpr u32 GC_EVENT_LOGIN_STATE = 43;
constexpr u32 GC_EVENT_FRIEND_PRESENCE = 44;
constexpr u32 GC_EVENT_CHAT_MESSAGE = 45;
constexpr u32 GC_EVENT_SERVER_NOTICE = 46;
constexpr u32 GC_EVENT_MESSAGE_ADDED = 48;
constexpr u32 GC_EVENT_MESSAGES_WAITING = 50;
constexpr u32 GC_EVENT_SERVER_FILE = 51;
constexpr u32 GC_EVENT_PING = 162;
constexpr u32 GC_EVENT_CODE_SENT = 191;
constexpr u32 GC_EVENT_CHARACTER_RENAMED_PAID = 203;
constexpr u32 GC_EVENT_PORTAL_SECOND_AUTH = 205;

// Flags of a request's kind word; bits 0-15 hold the kind id.
constexpr u32 GC_KIND_AUTH = 0x80000000;
constexpr u32 GC_KIND_TRAVEL = 0x40000000;
constexpr u32 GC_KIND_CLOSE_GAME = 0x20000000;  // cancellation masks only
constexpr u32 GC_KIND_LOGIN_STATE = 0x10000000; // post the log-in state after completion
constexpr u32 GC_KIND_ID_MASK = 0xFFFF;

// Kind ids.
constexpr u32 GC_KIND_CREATE_ACCOUNT = 0;
constexpr u32 GC_KIND_LOGIN = 1;
constexpr u32 GC_KIND_CHANGE_EMAIL = 2;
constexpr u32 GC_KIND_RESEND_VALIDATION = 3;
constexpr u32 GC_KIND_PASSWORD_RESET = 4;
constexpr u32 GC_KIND_CHANGE_PASSWORD = 5;
constexpr u32 GC_KIND_AUTH_DATA = 7;
constexpr u32 GC_KIND_DELETE_CHARACTER = 12;
constexpr u32 GC_KIND_DISTRICT_COUNTS = 14;
constexpr u32 GC_KIND_TRAVEL_REQUEST = 15;
constexpr u32 GC_KIND_ENTER_GAME = 16;
constexpr u32 GC_KIND_PLAY_CHARACTER = 17;
constexpr u32 GC_KIND_CREATE_CHARACTER = 18;
constexpr u32 GC_KIND_RENAME_CHARACTER = 19;
constexpr u32 GC_KIND_FRIEND = 22;
constexpr u32 GC_KIND_FRIEND_NAME = 24;
constexpr u32 GC_KIND_SEND_CODE = 38;

// Request states.
constexpr u32 GC_STATE_NEW = 0;
constexpr u32 GC_STATE_DONE = 1;
constexpr u32 GC_STATE_CONNECTING = 2;
constexpr u32 GC_STATE_WAITING = 3;

// One request. Construction links it at the tail of the queue with the next
// transaction id; the queue deletes it after Complete.
class GcRequest {
public:
    GcRequest(u32 kind, u32 protocol);
    virtual ~GcRequest();
    GcRequest(const GcRequest &) = delete;
    GcRequest &operator=(const GcRequest &) = delete;

    // Makes sure a connection to the right server is on its way; 0 to be
    // asked again later. The default asks for the authentication connection.
    virtual u32 Connect();
    // Sends the request's message on the ready connection.
    virtual void Send() = 0;
    // Posts the result event (m_error is final).
    virtual void Complete() = 0;
    // Authentication reply 4: a name for this transaction.
    virtual void OnName(const char16_t *name);
    // Authentication reply 8: a game-server address and a region.
    virtual void OnAddress(const ExeSockAddr *address, i32 region);
    // Authentication reply 17 for this transaction (log-in, account creation
    // and play requests use it).
    virtual void OnLoginData(const struct GcLoginDataReply &reply);

    u32 m_kind;
    u32 m_protocol; // GC_PROTOCOL_AUTH or GC_PROTOCOL_GAME
    u32 m_state = GC_STATE_NEW;
    u32 m_error = 0;
    u32 m_connId = 0;
    u32 m_transId;
    // Whether the watchdog counts yet (see OnWatchdog).
    bool m_watchdogCounting = false;

protected:
    // Copies m_error into the record's first word and posts it.
    void PostResult(u32 code, void *record, u32 bytes);
};

// Start and stop of the network client. NetClientInit returns 1, or 0 when
// the portal library reported a fatal failure.
u32 NetClientInit(u32 port);
void NetClientShutdown();

void GcSetMsgQueueFlushMs(u32 ms);
void GcAttachMsgQueue(MsgConn *conn);
// The flush queue (null before NetClientInit).
MsgQueue *GcGetMsgQueue();
// The context result events go to (the active one before NetClientInit).
struct EventContext *GcGetClientContext();

// Advances the queue: after every request, cancellation and connection event.
void GcRunCompletions();
// Cancels the requests of one kind id (1 also cancels the portal log-in) and
// runs the queue.
void GcCancelRequests(u32 kind);
// Marks every request the mask matches as cancelled: (mask & 0xFFFF0000 &
// m_kind) != 0, or the mask's low 16 bits equal the kind id. With
// GC_KIND_CLOSE_GAME the game connection is closed too. Does not run the
// queue.
void GcCancelMatching(u32 mask);
// Whether a cancellation mask matches a kind word.
bool GcRequestMaskMatches(u32 mask, u32 kind);
void GcPostLoginState();

// Reply routing: the queued request with that transaction id, when it waits
// for its reply (state 3) and its kind id is `kindId` (GC_ANY_KIND: any).
constexpr u32 GC_ANY_KIND = 0xFFFFFFFF;
GcRequest *GcFindWaiting(u32 transId, u32 kindId);
// Generic replies.
u32 GcOnResult(u32 transId, u32 error);
void GcOnName(u32 transId, const char16_t *name);
void GcOnServerAddress(u32 transId, i32 region, const ExeSockAddr *address, u32 error);
// Any authentication reply without a handler of its own, decoded; zero
// breaks the connection.
u32 GcOnAuthReply(const void *msg);

// --- Tests only ------------------------------------------------------------------
// The queue's length and the next transaction counter.
u32 GcRequestQueueCount();
void GcRequestSetCounter(u32 counter);
// The request at a queue position, or null.
GcRequest *GcRequestTestGet(u32 index);
// While held, GcRunCompletions does nothing: requests stay queued as made.
void GcRequestTestHold(bool hold);
// Makes the next NetClientInit calls fail as a fatal portal failure would.
void NetClientTestFailInit(bool fail);
// The port of the last NetClientInit.
u32 NetClientTestGetPort();
