// The portal log-in library stand-in: its state, its thread that talks to
// the portal service, the delivery of notifications to the registering
// thread, and its entry in the platform's module table as
// "VxLoginClient.dll".
#include "platform/portal/portal.h"

#include "platform/control/platform_control.h"
#include "platform/control/portal_control.h"
#include "platform/portal/portal_wire.h"
#include "platform/win32/kernel.h"
#include "platform/win32/module.h"
#include "platform/win32/user32.h"

#include <arpa/inet.h>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vxlogin {

namespace {

// Runs portal requests on one worker thread and hands their outcomes to the thread that registered
// a handler. A call checks its arguments, fills a Request and queues it in the single pending
// slot; the worker takes it, talks to the service over one TCP connection and ends with a
// Delivery, which a window message brings to the handler. The order is initialise, register, log
// in, then list accounts or ask for tokens, and finally destroy. `s_lock` guards the shared state,
// and a generation number that moves on with every cancel makes late results fall away.
constexpr UINT WM_PORTAL_NOTIFY = WM_APP + 0x50;
const char16_t CLASS_NAME[] = u"VxPortalNotify";

// A wiped Request has to read as REQUEST_NONE: wiping the pending slot is how the code empties it.
enum : uint32_t {
    REQUEST_NONE = 0,
    REQUEST_LOGIN = 1,
    REQUEST_SECOND = 2,
    REQUEST_LIST = 3,
    REQUEST_TOKEN = 4,
};

// A request for the library's thread. Plain bytes: wiped when taken.
struct Request {
    uint32_t kind;
    // Stamped by Queue; the callers leave it at zero.
    uint32_t generation;
    uint8_t accountKey[20];
    uint8_t verifier[20];
    // May be filled to the last byte with no terminator, so it is handled as eight bytes and not
    // as a string.
    char language[8];
    uint32_t flag;
    char16_t text[PORTAL_WIRE_SECOND_UNITS];
    char16_t product[PORTAL_PRODUCT_CHARS];
    char16_t account[PORTAL_ACCOUNT_NAME_CHARS];
};

// Everything the library keeps between calls, as plain bytes, so that the
// test control can search it.
struct Data {
    uint32_t initialized;
    uint32_t cleanup;
    uint32_t programId;
    uint32_t host; // network order
    uint16_t port; // host order
    char16_t product[PORTAL_PRODUCT_CHARS];
    // The only queue there is: one request waits here until the worker takes it, and CanStart
    // refuses another meanwhile.
    Request pending;
    // Set from the moment the worker takes a request until Serve has returned; during that time
    // the connection belongs to the worker.
    uint32_t busy;
    uint32_t generation; // moves on with every cancel; older work is dropped
    uint32_t loggedIn;
    // The service asked for a second step and PortalLoginSecondaryAuth may answer it.
    uint32_t secondPending;
    uint8_t userId[PORTAL_USER_ID_BYTES];
    uint32_t accountCount;
    char16_t accounts[PORTAL_MAX_GAME_ACCOUNTS][PORTAL_ACCOUNT_NAME_CHARS];
};

// A notification on its way to the registering thread.
struct Delivery {
    // The message carries this number and not a pointer, so a message that arrives after its
    // delivery was freed simply finds nothing.
    uint32_t id;
    uint32_t code;
    uint32_t generation;
    PortalNotifyRecord record;
    // The delivery's own copy of the names, so the handler reads them without the lock while
    // `s_data` may change.
    char16_t names[PORTAL_MAX_GAME_ACCOUNTS][PORTAL_ACCOUNT_NAME_CHARS];
};

std::mutex s_lock;
std::condition_variable s_wake;
Data s_data;
std::thread s_worker;
// Changed only under `s_lock`. The worker reads it without the lock while busy, because other
// threads then shut the connection down but do not close it.
int s_fd = -1; // the service connection, used by the library's thread
PortalNotifyProc s_handler;
void *s_param;
HWND s_window;
uint32_t s_nextDelivery;
// Owns the deliveries that were posted and not yet taken out by NotifyProc.
std::vector<Delivery *> s_inFlight;

// The notification a request fails with, so that the handler can tell which call it belongs to.
uint32_t CodeOf(uint32_t kind) {
    switch (kind) {
    case REQUEST_SECOND:
        return PORTAL_NOTIFY_SECOND_AUTH;
    case REQUEST_LIST:
        return PORTAL_NOTIFY_GAME_ACCOUNTS;
    case REQUEST_TOKEN:
        return PORTAL_NOTIFY_GAME_TOKEN;
    default:
        return PORTAL_NOTIFY_LOGIN;
    }
}

// Cuts the text to units - 1 characters and fills the rest with zeros, so no older text stays
// behind the terminator. A null source gives an empty text.
void CopyText(char16_t *dest, uint32_t units, const char16_t *source) {
    uint32_t i = 0;
    for (; source && i + 1 < units && source[i]; ++i)
        dest[i] = source[i];
    for (; i < units; ++i)
        dest[i] = 0;
}

// Under s_lock. Posts a notification of the given generation; dropped when
// that generation has passed or the library is cleaning up.
void Post(Delivery *delivery) {
    if (delivery->generation != s_data.generation || s_data.cleanup || !s_window ||
        PlatformFaultHit("PortalPostNotify")) {
        delete delivery;
        return;
    }
    delivery->id = ++s_nextDelivery;
    // Entered in the list before posting; as the lock is held throughout, NotifyProc cannot look
    // too early and pop_back removes exactly this entry.
    s_inFlight.push_back(delivery);
    if (!PostMessageW(s_window, WM_PORTAL_NOTIFY, delivery->id, 0)) {
        s_inFlight.pop_back();
        delete delivery;
    }
}

Delivery *Make(uint32_t code, uint32_t generation, uint16_t status) {
    Delivery *delivery = new Delivery();
    delivery->code = code;
    delivery->generation = generation;
    delivery->record.status = status;
    return delivery;
}

// Runs on the registering thread. The delivery leaves the list under the lock, so from there on
// this call alone owns it.
LRESULT NotifyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_PORTAL_NOTIFY)
        return DefWindowProcW(window, message, wParam, lParam);
    Delivery *delivery = nullptr;
    PortalNotifyProc handler;
    void *param;
    {
        std::lock_guard<std::mutex> hold(s_lock);
        for (size_t i = 0; i < s_inFlight.size(); ++i) {
            if (s_inFlight[i]->id == (uint32_t)wParam) {
                delivery = s_inFlight[i];
                s_inFlight.erase(s_inFlight.begin() + (ptrdiff_t)i);
                break;
            }
        }
        // PortalDestroy frees what is still in flight, and a message for it may come later.
        if (!delivery)
            return 0;
        // Cancelled or cleaned up after it was posted: it has lost its meaning.
        if (delivery->generation != s_data.generation || s_data.cleanup) {
            delete delivery;
            return 0;
        }
        handler = s_handler;
        param = s_param;
    }
    delivery->record.accounts = delivery->names;
    // Called with the lock released, since the handler may well start the next request, and that
    // call locks the same mutex, which is not recursive.
    if (handler)
        handler(delivery->code, param, &delivery->record);
    delete delivery;
    return 0;
}

// --- The library's thread ----------------------------------------------------------

// The connection's receive buffer.
struct Receiver {
    // Large enough for the biggest frame, so a frame can always be completed once the one before
    // it has been dropped.
    uint8_t bytes[PORTAL_WIRE_HEADER + PORTAL_WIRE_MAX_PAYLOAD];
    size_t used = 0;
    size_t frameBytes = 0; // the frame handed out last, dropped on the next read
};

Receiver s_rx;

bool Abandoned(uint32_t generation) {
    std::lock_guard<std::mutex> hold(s_lock);
    return generation != s_data.generation || s_data.cleanup;
}

// Takes the lock itself, so it must not be called with `s_lock` held.
void CloseService() {
    std::lock_guard<std::mutex> hold(s_lock);
    if (s_fd >= 0)
        ::close(s_fd);
    s_fd = -1;
    // Bytes left from this connection would otherwise be read as the start of the next one's first
    // frame.
    s_rx.used = s_rx.frameBytes = 0;
}

bool Send(uint16_t type, const void *payload, uint16_t bytes) {
    uint8_t frame[PORTAL_WIRE_HEADER + PORTAL_WIRE_MAX_PAYLOAD];
    uint32_t total = PortalWireWrite(frame, type, payload, bytes);
    const uint8_t *p = frame;
    bool ok = true;
    // A stream socket may take only part of the frame, so the rest is sent until nothing is left.
    // MSG_NOSIGNAL turns a closed connection into an error instead of a SIGPIPE that would end the
    // process.
    while (total) {
        ssize_t n = ::send(s_fd, p, total, MSG_NOSIGNAL);
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        total -= (uint32_t)n;
    }
    // The frame may hold a log-in proof or the second step's text.
    PortalWireWipe(frame, sizeof(frame));
    return ok;
}

enum class ReadResult { Frame, Lost, Garbled };

// The next frame in the receive buffer; waits until one is whole. The frame
// handed out last leaves the buffer first. `receive` adds bytes of the
// connection after those held (into, room): how many it added, 0 when none
// came yet, or below 0 when the connection is lost or given up.
template <class RECEIVE> ReadResult ReceiverNext(Receiver *rx, PortalWireFrame *frame, RECEIVE receive) {
    // The previous frame is dropped only now because its caller may still have been reading it in
    // the buffer. With 30 bytes held and a frame of 20, the last 10 move to the front and start
    // the next frame.
    if (rx->frameBytes) {
        memmove(rx->bytes, rx->bytes + rx->frameBytes, rx->used - rx->frameBytes);
        rx->used -= rx->frameBytes;
        rx->frameBytes = 0;
    }
    for (;;) {
        int32_t took = PortalWireRead(rx->bytes, rx->used, frame);
        if (took < 0)
            return ReadResult::Garbled;
        if (took > 0) {
            rx->frameBytes = (size_t)took;
            return ReadResult::Frame;
        }
        ssize_t n = receive(rx->bytes + rx->used, sizeof(rx->bytes) - rx->used);
        if (n < 0)
            return ReadResult::Lost;
        rx->used += (size_t)n;
    }
}

// The next frame of the service.
ReadResult ReadFrame(uint32_t generation, PortalWireFrame *frame) {
    return ReceiverNext(&s_rx, frame, [generation](uint8_t *into, size_t room) -> ssize_t {
        if (Abandoned(generation))
            return -1;
        pollfd entry = {s_fd, POLLIN, 0};
        if (::poll(&entry, 1, 100) != 1)
            return 0;
        ssize_t n = ::recv(s_fd, into, room, 0);
        // A recv of 0 means the service closed the connection. It has to become -1, since
        // ReceiverNext takes 0 for "nothing yet" and would go on asking.
        return n <= 0 ? -1 : n;
    });
}

// Connects when there is no connection; false when the service cannot be had.
bool EnsureService(uint32_t generation) {
    if (s_fd >= 0)
        return true;
    if (PlatformFaultHit("PortalConnect"))
        return false;
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    uint32_t programId;
    uint8_t hello[PORTAL_WIRE_HELLO_BYTES] = {};
    {
        // The shared fields are copied under the lock, which is let go before connect, as that may
        // block for long.
        std::lock_guard<std::mutex> hold(s_lock);
        address.sin_addr.s_addr = s_data.host;
        address.sin_port = htons(s_data.port);
        programId = s_data.programId;
        PortalWireTextOut(hello + 8, s_data.product, PORTAL_PRODUCT_CHARS);
    }
    if (::connect(fd, (sockaddr *)&address, sizeof(address))) {
        ::close(fd);
        return false;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    {
        // From here a cancel or cleanup on another thread can find the connection and shut it
        // down.
        std::lock_guard<std::mutex> hold(s_lock);
        s_fd = fd;
    }
    uint32_t magic = PORTAL_WIRE_MAGIC, version = PORTAL_WIRE_VERSION;
    // The hello holds the version at 0, the program id at 4 and, filled in above, the product at
    // 8.
    memcpy(hello, &version, 4);
    memcpy(hello + 4, &programId, 4);
    if (::send(fd, &magic, 4, MSG_NOSIGNAL) != 4 || !Send(PORTAL_WIRE_HELLO, hello, sizeof(hello))) {
        CloseService();
        return false;
    }
    std::lock_guard<std::mutex> hold(s_lock);
    Post(Make(PORTAL_NOTIFY_CONNECTED, generation, PORTAL_STATUS_OK));
    return true;
}

// Reads the service's log-in status; false, with the reason in *result,
// when none came.
bool ReadStatus(uint32_t generation, PortalWireStatus *status, ReadResult *result) {
    PortalWireFrame frame;
    *result = ReadFrame(generation, &frame);
    if (*result != ReadResult::Frame)
        return false;
    if (PortalWireParseStatus(frame, status))
        return true;
    *result = ReadResult::Garbled;
    return false;
}

// The status a lost or garbled exchange ends with.
uint16_t Failure(ReadResult result) {
    return result == ReadResult::Garbled ? PORTAL_STATUS_PROTOCOL : PORTAL_STATUS_UNREACHABLE;
}

// The log-in's status reply: logged in, a second step, or refused.
Delivery *LoginOutcome(const PortalWireStatus &status, uint32_t generation, bool second) {
    std::lock_guard<std::mutex> hold(s_lock);
    if (status.status) {
        s_data.secondPending = 0;
        Delivery *delivery = Make(second ? PORTAL_NOTIFY_SECOND_AUTH : PORTAL_NOTIFY_LOGIN, generation, status.status);
        memcpy(delivery->record.detail, status.detail, sizeof(status.detail));
        return delivery;
    }
    // Not yet logged in: the worker is free again, and the log-in goes on when
    // PortalLoginSecondaryAuth queues the answer.
    if (status.secondKind && !second) {
        s_data.secondPending = 1;
        Delivery *delivery = Make(PORTAL_NOTIFY_SECOND_AUTH, generation, PORTAL_STATUS_OK);
        delivery->record.value = status.secondKind;
        return delivery;
    }
    // A cancel may have come while the reply was on its way; writing the session then would undo
    // the log-out.
    if (generation == s_data.generation) {
        s_data.secondPending = 0;
        s_data.loggedIn = 1;
        memcpy(s_data.userId, status.userId, sizeof(s_data.userId));
    }
    return Make(PORTAL_NOTIFY_LOGIN, generation, PORTAL_STATUS_OK);
}

// One request, start to end; the notification it ends with (null when it
// was abandoned).
Delivery *Serve(Request *request) {
    uint32_t generation = request->generation;
    uint32_t code = CodeOf(request->kind);
    if (!EnsureService(generation)) {
        PortalWireWipe(request->verifier, sizeof(request->verifier));
        return Make(code, generation, PORTAL_STATUS_UNREACHABLE);
    }
    PortalWireFrame frame;
    ReadResult result = ReadResult::Lost;
    switch (request->kind) {
    case REQUEST_LOGIN: {
        uint8_t login[PORTAL_WIRE_LOGIN_BYTES] = {};
        // Fresh random bytes for each log-in, mixed into the proof with the service's challenge so
        // that a proof differs from one log-in to the next.
        uint8_t nonce[16];
        if (getrandom(nonce, sizeof(nonce), 0) != (ssize_t)sizeof(nonce))
            break;
        // The account key takes bytes 0 to 19, the nonce 20 to 35 and the language 36 to 43.
        memcpy(login, request->accountKey, 20);
        memcpy(login + 20, nonce, 16);
        memcpy(login + 36, request->language, 8);
        if (!Send(PORTAL_WIRE_LOGIN, login, sizeof(login)))
            break;
        result = ReadFrame(generation, &frame);
        uint8_t challenge[16];
        PortalWireStatus status;
        if (result == ReadResult::Frame && PortalWireParseChallenge(frame, challenge)) {
            uint8_t proof[20];
            PortalWireProof(challenge, nonce, request->verifier, proof);
            // The proof is all the verifier was kept for.
            PortalWireWipe(request->verifier, sizeof(request->verifier));
            bool sent = Send(PORTAL_WIRE_PROOF, proof, sizeof(proof));
            PortalWireWipe(proof, sizeof(proof));
            if (!sent)
                break;
            if (ReadStatus(generation, &status, &result))
                return LoginOutcome(status, generation, false);
            break;
        }
        // An unknown account is refused without a challenge.
        if (result == ReadResult::Frame && PortalWireParseStatus(frame, &status))
            return LoginOutcome(status, generation, false);
        // A whole frame that is neither a challenge nor a status counts as a protocol error, not
        // as a lost connection.
        if (result == ReadResult::Frame)
            result = ReadResult::Garbled;
        break;
    }
    case REQUEST_SECOND: {
        uint8_t second[PORTAL_WIRE_SECOND_BYTES];
        memcpy(second, &request->flag, 4);
        PortalWireTextOut(second + 4, request->text, PORTAL_WIRE_SECOND_UNITS);
        bool sent = Send(PORTAL_WIRE_SECOND, second, sizeof(second));
        PortalWireWipe(second, sizeof(second));
        if (!sent)
            break;
        PortalWireStatus status;
        if (ReadStatus(generation, &status, &result))
            return LoginOutcome(status, generation, true);
        break;
    }
    case REQUEST_LIST: {
        uint8_t list[PORTAL_WIRE_LIST_BYTES];
        PortalWireTextOut(list, request->product, PORTAL_PRODUCT_CHARS);
        if (!Send(PORTAL_WIRE_LIST, list, sizeof(list)))
            break;
        result = ReadFrame(generation, &frame);
        // Static is enough here, as only the library's thread runs Serve.
        static PortalWireAccounts s_accounts;
        if (result == ReadResult::Frame && PortalWireParseAccounts(frame, &s_accounts)) {
            Delivery *delivery = Make(code, generation, s_accounts.status);
            delivery->record.accountCount = s_accounts.count;
            memcpy(delivery->names, s_accounts.names, sizeof(delivery->names));
            std::lock_guard<std::mutex> hold(s_lock);
            // The handler's copy is complete already; the shared list is replaced only if no
            // cancel came in between.
            if (generation == s_data.generation) {
                s_data.accountCount = s_accounts.count;
                memcpy(s_data.accounts, s_accounts.names, sizeof(s_data.accounts));
            }
            return delivery;
        }
        if (result == ReadResult::Frame)
            result = ReadResult::Garbled;
        break;
    }
    case REQUEST_TOKEN: {
        uint8_t token[PORTAL_WIRE_TOKEN_BYTES];
        PortalWireTextOut(token, request->product, PORTAL_PRODUCT_CHARS);
        PortalWireTextOut(token + PORTAL_WIRE_PRODUCT_BYTES, request->account, PORTAL_ACCOUNT_NAME_CHARS);
        if (!Send(PORTAL_WIRE_TOKEN, token, sizeof(token)))
            break;
        result = ReadFrame(generation, &frame);
        PortalWireToken reply;
        if (result == ReadResult::Frame && PortalWireParseToken(frame, &reply)) {
            Delivery *delivery = Make(code, generation, reply.status);
            memcpy(delivery->record.detail, reply.detail, sizeof(reply.detail));
            // The token is passed on only with status 0; otherwise the field stays zero from Make.
            if (!reply.status)
                memcpy(delivery->record.token, reply.token, sizeof(reply.token));
            PortalWireWipe(&reply, sizeof(reply));
            return delivery;
        }
        if (result == ReadResult::Frame)
            result = ReadResult::Garbled;
        break;
    }
    default:
        break;
    }
    // Covers the ways out that never reached the proof, such as a failed send.
    PortalWireWipe(request->verifier, sizeof(request->verifier));
    // The connection is not trusted after a failure: the next request opens a new one.
    CloseService();
    if (Abandoned(generation))
        return nullptr;
    // A second step cannot go on over a new connection. With the flag cleared,
    // PortalLoginSecondaryAuth answers PORTAL_STATUS_NOT_LOGGED_IN until a fresh log-in asks
    // again.
    if (request->kind == REQUEST_LOGIN || request->kind == REQUEST_SECOND) {
        std::lock_guard<std::mutex> hold(s_lock);
        s_data.secondPending = 0;
    }
    return Make(code, generation, Failure(result));
}

void WorkerRun() {
    std::unique_lock<std::mutex> hold(s_lock);
    for (;;) {
        // The condition is tested again on each wake-up, so a spurious one does no harm and a
        // request queued before the wait began is not missed.
        s_wake.wait(hold, [] { return s_data.cleanup || s_data.pending.kind != REQUEST_NONE; });
        if (s_data.cleanup)
            break;
        Request request = s_data.pending;
        // Emptying the slot and setting `busy` happen under one hold of the lock, so CanStart sees
        // no gap between the two.
        PortalWireWipe(&s_data.pending, sizeof(s_data.pending));
        s_data.busy = 1;
        // The exchange runs unlocked; otherwise a cancel would have to wait for the service's
        // reply.
        hold.unlock();
        Delivery *delivery = Serve(&request);
        PortalWireWipe(&request, sizeof(request));
        hold.lock();
        // Cleared before the outcome is posted, so the handler can start the next request at once.
        s_data.busy = 0;
        if (delivery)
            Post(delivery);
    }
}

// --- Calls -------------------------------------------------------------------------

// Under s_lock: whether a new request may start.
uint32_t CanStart() {
    if (!s_data.initialized || s_data.cleanup)
        return PORTAL_STATUS_NOT_INITIALIZED;
    if (s_data.busy || s_data.pending.kind != REQUEST_NONE)
        return PORTAL_STATUS_BUSY;
    return PORTAL_STATUS_OK;
}

// Under `s_lock`, and only after CanStart has answered PORTAL_STATUS_OK, since it overwrites the
// slot. The stamp ties the request to the present generation, so a later cancel outdates it.
void Queue(const Request &request) {
    s_data.pending = request;
    s_data.pending.generation = s_data.generation;
    s_wake.notify_all();
}

uint32_t Initialize(uint32_t programId, uint32_t host, uint32_t port, const char16_t *product) {
    if (PlatformFaultHit("PortalInitialize"))
        return PORTAL_STATUS_UNREACHABLE;
    if (port == 0 || port > 0xFFFF)
        return PORTAL_STATUS_BAD_ARGUMENT;
    std::lock_guard<std::mutex> hold(s_lock);
    // Also protects the thread below: assigning over a std::thread that is still joinable ends the
    // process, and PortalDestroy joins it before clearing this flag.
    if (s_data.initialized)
        return PORTAL_STATUS_BAD_ARGUMENT;
    PortalWireWipe(&s_data, sizeof(s_data));
    s_data.initialized = 1;
    s_data.programId = programId;
    s_data.host = host;
    s_data.port = (uint16_t)port;
    CopyText(s_data.product, PORTAL_PRODUCT_CHARS, product);
    // Started with the lock held, so the worker first sees the state when it is complete.
    s_worker = std::thread(WorkerRun);
    return PORTAL_STATUS_OK;
}

} // namespace

// Uses the loopback host, program id 0 and an empty product code.
uint32_t PortalInitialize(uint32_t port) {
    return Initialize(0, htonl(INADDR_LOOPBACK), port, nullptr);
}

uint32_t PortalInitializeWithParams(uint32_t programId, uint32_t, const PortalServerAddress *address, uint32_t port,
                                    const char16_t *productCode) {
    uint32_t host = htonl(INADDR_LOOPBACK);
    if (address) {
        if (address->family != AF_INET)
            return PORTAL_STATUS_BAD_ARGUMENT;
        // Already in network order and kept so; only the port is converted. With `port` 6112 and
        // an address naming 7000, 7000 is used.
        host = address->address;
        if (address->port)
            port = ntohs(address->port);
    }
    return Initialize(programId, host, port, productCode);
}

// Does not wait for the worker. Until PortalDestroy has run, new requests are answered with
// PORTAL_STATUS_NOT_INITIALIZED.
uint32_t PortalStartCleanup() {
    std::lock_guard<std::mutex> hold(s_lock);
    if (!s_data.initialized)
        return PORTAL_STATUS_NOT_INITIALIZED;
    s_data.cleanup = 1;
    ++s_data.generation;
    PortalWireWipe(&s_data.pending, sizeof(s_data.pending));
    // Shut down rather than closed: this ends a poll or recv the worker is in, while the
    // descriptor stays valid until CloseService.
    if (s_fd >= 0)
        ::shutdown(s_fd, SHUT_RDWR);
    s_wake.notify_all();
    return PORTAL_STATUS_OK;
}

uint32_t PortalDestroy() {
    {
        std::lock_guard<std::mutex> hold(s_lock);
        if (!s_data.initialized)
            return PORTAL_STATUS_NOT_INITIALIZED;
    }
    // Has to come before the join, as the worker leaves its loop only on `cleanup`. The lock is
    // free here because both this call and the worker need it.
    PortalStartCleanup();
    if (s_worker.joinable())
        s_worker.join();
    CloseService();
    HWND window;
    {
        std::lock_guard<std::mutex> hold(s_lock);
        // The worker is gone, so nothing is added any more; these are deliveries whose messages
        // were not handled in time.
        for (Delivery *delivery : s_inFlight)
            delete delivery;
        s_inFlight.clear();
        window = s_window;
        // Cleared under the lock before the window is destroyed, so nothing can be posted to a
        // dead window.
        s_window = nullptr;
        s_handler = nullptr;
        s_param = nullptr;
        PortalWireWipe(&s_data, sizeof(s_data));
    }
    if (window)
        DestroyWindow(window);
    return PORTAL_STATUS_OK;
}

uint32_t PortalRegisterNotify(PortalNotifyProc handler, void *param) {
    {
        std::lock_guard<std::mutex> hold(s_lock);
        if (!s_data.initialized)
            return PORTAL_STATUS_NOT_INITIALIZED;
        s_handler = handler;
        s_param = param;
        // A later call swaps the handler and its parameter only; the window, and with it the
        // delivering thread, stays that of the first call.
        if (s_window)
            return PORTAL_STATUS_OK;
    }
    // The window lives on this thread: its message loop delivers.
    static bool s_registered = [] {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = NotifyProc;
        wc.lpszClassName = CLASS_NAME;
        return RegisterClassW(&wc) != 0;
    }();
    if (!s_registered)
        return PORTAL_STATUS_NOT_INITIALIZED;
    HWND window = CreateWindowExW(0, CLASS_NAME, u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (!window)
        return PORTAL_STATUS_NOT_INITIALIZED;
    std::lock_guard<std::mutex> hold(s_lock);
    s_window = window;
    return PORTAL_STATUS_OK;
}

// An empty user name is refused, an empty password is not. The result only says whether the log-in
// was started.
uint32_t PortalLogin(const char16_t *userName, const char16_t *password, const char *languageCode) {
    if (!userName || !password || !*userName)
        return PORTAL_STATUS_BAD_ARGUMENT;
    Request request = {};
    request.kind = REQUEST_LOGIN;
    // Only the account key and the verifier go on; the name and the
    // password are not copied anywhere.
    PortalWireAccountKey(userName, request.accountKey);
    PortalWireVerifier(userName, password, request.verifier);
    for (uint32_t i = 0; languageCode && i < sizeof(request.language) && languageCode[i]; ++i)
        request.language[i] = languageCode[i];
    uint32_t result;
    {
        std::lock_guard<std::mutex> hold(s_lock);
        result = CanStart();
        if (result == PORTAL_STATUS_OK) {
            // The old session is cleared only once the new log-in can start; a call refused as
            // busy leaves it untouched.
            s_data.loggedIn = 0;
            s_data.secondPending = 0;
            memset(s_data.userId, 0, sizeof(s_data.userId));
            s_data.accountCount = 0;
            memset(s_data.accounts, 0, sizeof(s_data.accounts));
            Queue(request);
        }
    }
    // Wiped whatever the result, because the verifier is in this copy too.
    PortalWireWipe(&request, sizeof(request));
    return result;
}

uint32_t PortalLoginSecondaryAuth(const char16_t *text, uint32_t flag) {
    if (!text)
        return PORTAL_STATUS_BAD_ARGUMENT;
    uint32_t length = 0;
    while (text[length])
        ++length;
    // Longer text is refused rather than cut: 16 characters pass, 17 do not.
    if (length > PORTAL_SECOND_AUTH_CHARS)
        return PORTAL_STATUS_BAD_ARGUMENT;
    Request request = {};
    request.kind = REQUEST_SECOND;
    request.flag = flag;
    CopyText(request.text, PORTAL_WIRE_SECOND_UNITS, text);
    std::lock_guard<std::mutex> hold(s_lock);
    uint32_t result = CanStart();
    // Without a step asked for there is nothing to answer, even when the library is idle.
    if (result == PORTAL_STATUS_OK && !s_data.secondPending)
        result = PORTAL_STATUS_NOT_LOGGED_IN;
    if (result == PORTAL_STATUS_OK)
        Queue(request);
    PortalWireWipe(&request, sizeof(request));
    return result;
}

// Writes the output in either case, so the caller does not keep the id of an earlier session.
uint32_t PortalGetUserId(uint8_t userId[PORTAL_USER_ID_BYTES]) {
    std::lock_guard<std::mutex> hold(s_lock);
    if (!s_data.loggedIn) {
        memset(userId, 0, PORTAL_USER_ID_BYTES);
        return PORTAL_STATUS_NOT_LOGGED_IN;
    }
    memcpy(userId, s_data.userId, PORTAL_USER_ID_BYTES);
    return PORTAL_STATUS_OK;
}

uint32_t PortalListGameAccounts(const char16_t *productCode) {
    Request request = {};
    request.kind = REQUEST_LIST;
    std::lock_guard<std::mutex> hold(s_lock);
    // A null product falls back to the one given at initialisation, which is why the lock is taken
    // before this copy.
    CopyText(request.product, PORTAL_PRODUCT_CHARS, productCode ? productCode : s_data.product);
    uint32_t result = CanStart();
    if (result == PORTAL_STATUS_OK && !s_data.loggedIn)
        result = PORTAL_STATUS_NOT_LOGGED_IN;
    if (result == PORTAL_STATUS_OK)
        Queue(request);
    return result;
}

uint32_t PortalRequestGameToken(const char16_t *productCode, const char16_t *accountName) {
    if (!accountName)
        return PORTAL_STATUS_BAD_ARGUMENT;
    Request request = {};
    request.kind = REQUEST_TOKEN;
    // Names longer than 63 characters are cut to make room for the terminator.
    CopyText(request.account, PORTAL_ACCOUNT_NAME_CHARS, accountName);
    std::lock_guard<std::mutex> hold(s_lock);
    CopyText(request.product, PORTAL_PRODUCT_CHARS, productCode ? productCode : s_data.product);
    uint32_t result = CanStart();
    if (result == PORTAL_STATUS_OK && !s_data.loggedIn)
        result = PORTAL_STATUS_NOT_LOGGED_IN;
    if (result == PORTAL_STATUS_OK)
        Queue(request);
    return result;
}

// Moving the generation on makes the work under way, and notifications already posted, count as
// outdated. The library stays initialised, so a new log-in may follow.
uint32_t PortalCancelLogin() {
    std::lock_guard<std::mutex> hold(s_lock);
    if (!s_data.initialized)
        return PORTAL_STATUS_NOT_INITIALIZED;
    ++s_data.generation;
    PortalWireWipe(&s_data.pending, sizeof(s_data.pending));
    s_data.loggedIn = 0;
    s_data.secondPending = 0;
    memset(s_data.userId, 0, sizeof(s_data.userId));
    // The thread closes a connection it is using; an idle one goes now.
    if (s_fd >= 0) {
        // Closing a descriptor the worker is using could let its number go to another file, which
        // the worker would then read; a shutdown just makes its calls fail.
        if (s_data.busy) {
            ::shutdown(s_fd, SHUT_RDWR);
        } else {
            ::close(s_fd);
            s_fd = -1;
            s_rx.used = s_rx.frameBytes = 0;
        }
    }
    return PORTAL_STATUS_OK;
}

uint32_t PortalGetGameAccountList(PortalGameAccountList *list) {
    if (!list)
        return PORTAL_STATUS_BAD_ARGUMENT;
    std::lock_guard<std::mutex> hold(s_lock);
    list->count = s_data.accountCount;
    // Points into the shared state and is not a copy, so it is read after the lock has been let
    // go.
    list->names = s_data.accounts;
    return PORTAL_STATUS_OK;
}

} // namespace vxlogin

using namespace vxlogin;

// --- Test controls --------------------------------------------------------------------

bool PortalControlStateHolds(const void *bytes, size_t count) {
    std::lock_guard<std::mutex> hold(s_lock);
    const uint8_t *data = (const uint8_t *)&s_data;
    if (!count || count > sizeof(s_data))
        return false;
    for (size_t i = 0; i + count <= sizeof(s_data); ++i)
        if (!memcmp(data + i, bytes, count))
            return true;
    return false;
}

// Runs ReceiverNext over a stream in memory, cut into reads of the given sizes, which are used in
// turn: sizes 3 and 5 give 3, 5, 3, 5 and so on. True means a garbled frame; a stream that just
// ends, even inside a frame, gives false.
bool PortalControlReadStream(const uint8_t *stream, size_t bytes, const uint32_t *reads, size_t readCount,
                             void (*onFrame)(void *param, const PortalWireFrame &frame), void *param) {
    Receiver *rx = new Receiver();
    size_t at = 0;
    size_t read = 0;
    ReadResult result;
    PortalWireFrame frame;
    while ((result = ReceiverNext(rx, &frame, [&](uint8_t *into, size_t room) -> ssize_t {
                if (at == bytes || !room)
                    return -1; // the service closed, or a read of nothing would
                size_t size = readCount ? reads[read++ % readCount] : bytes - at;
                // A size of 0 is raised to 1, as ReceiverNext would take it for "nothing yet" and
                // might never get on.
                size = size < 1 ? 1 : size;
                size = size < room ? size : room;
                size = size < bytes - at ? size : bytes - at;
                memcpy(into, stream + at, size);
                at += size;
                return (ssize_t)size;
            })) == ReadResult::Frame)
        onFrame(param, frame);
    delete rx;
    return result == ReadResult::Garbled;
}

// Counts notifications posted but not yet taken by NotifyProc; those dropped in Post are not among
// them.
uint32_t PortalControlUndelivered() {
    std::lock_guard<std::mutex> hold(s_lock);
    return (uint32_t)s_inFlight.size();
}

// The same test CanStart uses, so a request that still waits for the worker counts as well.
bool PortalControlBusy() {
    std::lock_guard<std::mutex> hold(s_lock);
    return s_data.busy || s_data.pending.kind != REQUEST_NONE;
}

// --- The module --------------------------------------------------------------------------

namespace {

// The client finds the functions by these strings, so each must stay exactly the name it asks for.
const PlatformExport s_exports[] = {
    {"PortalInitialize", 0, PlatformExportAddress(PortalInitialize)},
    {"PortalInitializeWithParams", 0, PlatformExportAddress(PortalInitializeWithParams)},
    {"PortalStartCleanup", 0, PlatformExportAddress(PortalStartCleanup)},
    {"PortalDestroy", 0, PlatformExportAddress(PortalDestroy)},
    {"PortalRegisterNotify", 0, PlatformExportAddress(PortalRegisterNotify)},
    {"PortalLogin", 0, PlatformExportAddress(PortalLogin)},
    {"PortalLoginSecondaryAuth", 0, PlatformExportAddress(PortalLoginSecondaryAuth)},
    {"PortalGetUserId", 0, PlatformExportAddress(PortalGetUserId)},
    {"PortalListGameAccounts", 0, PlatformExportAddress(PortalListGameAccounts)},
    {"PortalRequestGameToken", 0, PlatformExportAddress(PortalRequestGameToken)},
    {"PortalCancelLogin", 0, PlatformExportAddress(PortalCancelLogin)},
    {"PortalGetGameAccountList", 0, PlatformExportAddress(PortalGetGameAccountList)},
};

PlatformModule s_module = {"VxLoginClient.dll", s_exports, sizeof(s_exports) / sizeof(s_exports[0]), nullptr, 0};
// Enters the module in the table during static initialisation. It must stay below `s_module`,
// since objects in one file are initialised in the order they are defined.
PlatformModuleRegistrar s_registrar(&s_module);

} // namespace

void PortalControlSetRegistered(bool registered) {
    // Taken out first in either case, so asking twice for registration does not enter the module
    // twice.
    PlatformModuleUnregister(&s_module);
    if (registered)
        PlatformModuleRegister(&s_module);
}
