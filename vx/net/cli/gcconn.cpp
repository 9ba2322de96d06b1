// Connection attempts, look-ups and socket notifications.
#include "vx/net/cli/gcconn.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exelock.h"
#include "base/os/win32/exe/w9x/w9xsocket.h"
#include "base/rtl/array.h"
#include "base/rtl/clock.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/random.h"
#include "base/services/dnsname.h"
#include "engine/event/event.h"
#include "net/msg/msgconn.h"
#include "vx/net/cli/gcauth.h"
#include "vx/net/cli/gcauthdefs.h"

#include <atomic>
#include <cstring>
#include <unistd.h>

// Finds the authentication server's addresses, opens sockets to it and to game servers, and turns
// socket notifications into engine events. GcConnStart connects at once when addresses are known;
// otherwise it starts a look-up whose callback, OnLookup, goes on to TryAuth. Each connection is a
// reference-counted attempt that travels through the socket layer as the callback parameter.
// Lock() guards the shared lists and s_context, and a null s_context stops both events and
// retries. The expected order is GcConnInit, connections, GcConnShutdown, then GcConnWaitIdle,
// which waits for s_pending to reach zero.
struct GcConnAttempt {
    std::atomic<i32> refs{1};
    u32 id = 0;
    u32 protocol = 0;
    u32 nameIndex = 0;
    u32 connectId = 0;
    ExeSocket *socket = nullptr;
    u32 retries = 0;
    ExeSockAddr address = {};
    CArray<u8> connectData{256};
};

namespace {

// Made on first use and not deleted, so a callback that arrives late, while statics are being
// destroyed, still finds a usable lock.
CCritSect &Lock() {
    static CCritSect *s_lock = new CCritSect;
    return *s_lock;
}

EventContext *s_context;
u32 s_port = GC_DEFAULT_PORT;
RandomLcg s_picker;
u32 s_nameIndex = 1;
// One bit per name index whose look-up is running; it keeps GcConnStart from starting the same
// look-up twice.
u32 s_lookupMask;
CArray<ExeSockAddr> s_addresses;
bool s_explicitServer;
// Family 0 means that no address is preferred.
ExeSockAddr s_preferred;
// A plain pointer without a reference of its own, so AttemptRelease clears it before the attempt
// is freed.
GcConnAttempt *s_pendingAuth;
// Attempts not yet freed plus look-ups not yet answered; GcConnWaitIdle polls it.
std::atomic<i32> s_pending{0};
CArray<GcConnAttempt *> s_attempts; // live attempts
u32 s_nextId;

u32 OnSocket(ExeSocket *socket, u32 code, void *record, unsigned_ptr *userWord);

bool IdInUse(u32 id) {
    for (GcConnAttempt *a : s_attempts)
        if (a->id == id)
            return true;
    return false;
}

// The caller holds the lock. The attempt starts with one reference, which OnSocket gives back when
// the connection finally fails or is disconnected.
GcConnAttempt *AttemptCreate(u32 protocol, u32 nameIndex, u32 retries, const void *data, u32 bytes) {
    GcConnAttempt *attempt = new GcConnAttempt;
    do {
        // Id 0 is skipped because events that belong to no single attempt are posted under 0.
        // After 0xFFFFFFFF the counter goes to 1, and ids of live attempts are passed over.
        if (!++s_nextId)
            s_nextId = 1;
    } while (IdInUse(s_nextId));
    attempt->id = s_nextId;
    attempt->protocol = protocol;
    attempt->nameIndex = nameIndex;
    attempt->retries = retries;
    ArrayAssign(attempt->connectData, (const u8 *)data, bytes);
    ArrayAdd(s_attempts, attempt);
    s_pending.fetch_add(1);
    return attempt;
}

void AttemptRelease(GcConnAttempt *attempt) {
    // fetch_sub returns the value before the subtraction, so 1 marks the last holder: from 2 the
    // call just returns, from 1 it frees the attempt.
    if (attempt->refs.fetch_sub(1) != 1)
        return;
    Lock().Enter();
    for (u32 i = 0; i < s_attempts.Count(); ++i) {
        if (s_attempts[i] == attempt) {
            s_attempts[i] = s_attempts.Top();
            ArrayTruncate(s_attempts, s_attempts.Count() - 1);
            break;
        }
    }
    if (s_pendingAuth == attempt)
        s_pendingAuth = nullptr;
    // The lock is given up before the socket is closed, so it is not held across the call into the
    // socket layer.
    Lock().Leave();
    if (attempt->socket)
        SocketClose(attempt->socket);
    delete attempt;
    // Counted down last, so that GcConnWaitIdle cannot return while the attempt is still being
    // freed.
    s_pending.fetch_sub(1);
}

void AttemptConnect(GcConnAttempt *attempt) {
    // The attempt's address comes back as the record's param in OnSocket, and connectId is what
    // SocketCancel needs while there is no socket yet. A retry comes through here with the same
    // address and connect data.
    SocketConnect(&attempt->connectId, &attempt->address, OnSocket, 0, (unsigned_ptr)attempt,
                  attempt->connectData.m_data, attempt->connectData.Count(), 0, 0, GC_SOCKET_BUFFER_BYTES,
                  GC_SOCKET_BUFFER_BYTES);
}

// Under the lock.
void TryAuth() {
    // One authentication attempt at a time. Without addresses nothing starts, and the look-up's
    // answer calls this again.
    if (s_pendingAuth || !s_addresses.Count())
        return;
    u32 connectData[4] = {GC_AUTH_CONNECT_MAGIC, ProductGetBuild(), ProductGetId(), 4};
    GcConnAttempt *attempt = AttemptCreate(GC_PROTOCOL_AUTH, s_nameIndex, 1, connectData, sizeof(connectData));
    s_pendingAuth = attempt;
    bool found = false;
    // The preferred address is used only if it is still among the server's current addresses.
    for (const ExeSockAddr &addr : s_addresses) {
        if (s_preferred.family && !memcmp(&addr, &s_preferred, sizeof(addr))) {
            attempt->address = addr;
            found = true;
            break;
        }
    }
    // Otherwise one is picked at random: a draw of 7 with 3 addresses takes index 1.
    if (!found)
        attempt->address = s_addresses[RandomLcgNext(&s_picker) % s_addresses.Count()];
    AttemptConnect(attempt);
}

void OnLookup(unsigned_ptr param, const char16_t *, u32 count, const ExeSockAddr *addrs) {
    u32 index = (u32)param;
    Lock().Enter();
    s_lookupMask &= ~(1u << index);
    // An answer for a name index that is no longer wanted, or one that comes after shutdown,
    // clears its bit and is otherwise ignored.
    if (index == s_nameIndex && s_context) {
        ArrayAssign(s_addresses, addrs, count);
        TryAuth();
        EventPost(s_context, 0, GC_EVENT_LOOKUP_DONE, nullptr, 0);
    }
    Lock().Leave();
    // After the lock is released, as this may let GcConnWaitIdle go on.
    s_pending.fetch_sub(1);
}

u32 OnSocket(ExeSocket *socket, u32 code, void *record, unsigned_ptr *userWord) {
    // The return value tells whether an event took the notification over; it stays 0 when nothing
    // was posted.
    u32 keep = 0;
    Lock().Enter();
    switch (code) {
    case SOCKET_NOTIFY_CONNECT_FAILED: {
        GcConnAttempt *attempt = (GcConnAttempt *)((ExeSocketConnectRecord *)record)->param;
        if (s_pendingAuth == attempt)
            s_pendingAuth = nullptr;
        if (s_context && attempt->retries) {
            --attempt->retries;
            LogMsg(2, "Retrying %s server connection", attempt->protocol == GC_PROTOCOL_AUTH ? "auth" : "game");
            AttemptConnect(attempt);
            break;
        }
        if (s_context)
            EventPost(s_context, 0, GC_EVENT_CONNECT_FAILED, &attempt->protocol, sizeof(u32));
        // The preferred server could not be reached, so the next attempt picks freely among the
        // addresses.
        if (attempt->protocol == GC_PROTOCOL_AUTH)
            memset(&s_preferred, 0, sizeof(s_preferred));
        // AttemptRelease takes the lock itself, so it is released here first.
        Lock().Leave();
        AttemptRelease(attempt);
        return 0;
    }
    case SOCKET_NOTIFY_CONNECTED: {
        GcConnAttempt *attempt = (GcConnAttempt *)((ExeSocketConnectRecord *)record)->param;
        attempt->socket = socket;
        *userWord = (unsigned_ptr)attempt;
        GcConnectRecord connect = {};
        connect.socket = socket;
        connect.attempt = attempt;
        connect.address = attempt->address;
        connect.protocol = attempt->protocol;
        connect.attemptId = attempt->id;
        NetRandomBytes(sizeof(connect.seed), connect.seed);
        // The posted event carries the attempt pointer, so it holds a second reference that keeps
        // the attempt alive after a disconnect. GcConnReleaseAttempt gives such a reference back.
        if (s_context && EventPost(s_context, 0, GC_EVENT_CONNECTED, &connect, sizeof(connect))) {
            attempt->refs.fetch_add(1);
            keep = 1;
        }
        memset(connect.seed, 0, sizeof(connect.seed));
        break;
    }
    case SOCKET_NOTIFY_DISCONNECTED: {
        GcConnAttempt *attempt = (GcConnAttempt *)*userWord;
        if (s_pendingAuth == attempt)
            s_pendingAuth = nullptr;
        if (s_context)
            EventPost(s_context, attempt->id, GC_EVENT_CLOSED, nullptr, 0);
        Lock().Leave();
        AttemptRelease(attempt);
        return 0;
    }
    case SOCKET_NOTIFY_DATA: {
        GcConnAttempt *attempt = (GcConnAttempt *)*userWord;
        ExeSocketDataRecord *data = (ExeSocketDataRecord *)record;
        // The whole block counts as consumed, so the socket layer need not offer any of it again.
        data->consumed = data->bytes;
        keep = s_context && EventPost(s_context, attempt->id, GC_EVENT_DATA, data->data, data->bytes);
        break;
    }
    default:
        break;
    }
    Lock().Leave();
    return keep;
}

ExeSockAddr s_lastAddress;
bool s_lastAddressRead;

} // namespace

// Has to run on a thread with an active event context, because without s_context no events are
// posted and finished look-ups are ignored.
void GcConnInit(u32 port) {
    Lock().Enter();
    s_context = EventContextGetActive();
    s_port = port;
    u32 seed = 0;
    NetRandomBytes4(&seed);
    RandomLcgSeed(&s_picker, seed | 1);
    s_nameIndex = 1;
    Lock().Leave();
}

u32 GcConnStart(u32 nameIndex, const ExeSockAddr *preferredAddress) {
    u32 changed = 0;
    Lock().Enter();
    // Index 1 means no change: the current index stays. Any other new index drops the old server's
    // addresses and cancels authentication attempts that have no socket yet.
    if (nameIndex != s_nameIndex && nameIndex != 1) {
        s_nameIndex = nameIndex;
        s_pendingAuth = nullptr;
        for (GcConnAttempt *a : s_attempts)
            if (a->protocol == GC_PROTOCOL_AUTH && !a->socket)
                SocketCancel(OnSocket, a->connectId);
        if (!s_explicitServer)
            ArrayClear(s_addresses);
        changed = 1;
    }
    // With an explicit server the caller's preferred address is left aside.
    if (!s_explicitServer) {
        if (preferredAddress)
            s_preferred = *preferredAddress;
        else
            memset(&s_preferred, 0, sizeof(s_preferred));
    }
    if (s_addresses.Count()) {
        TryAuth();
    } else if (!(s_lookupMask & (1u << s_nameIndex))) {
        // The bit and the s_pending count are set before the look-up starts, because OnLookup
        // takes both back.
        s_lookupMask |= 1u << s_nameIndex;
        if (s_nameIndex != 0)
            ASSERT_NO_VALID_CASE(dns);
        char16_t name[128];
        DnsNameBuild(DNS_BASE_SERVER, u"Auth", 1, (int)ProductGetId(), 128, name, 0);
        s_pending.fetch_add(1);
        u32 id = 0;
        ExeAddrLookup(&id, OnLookup, name, s_port, s_nameIndex);
    }
    Lock().Leave();
    return changed;
}

void GcConnConnectGame(u32 protocol, const ExeSockAddr *address, const void *connectData, u32 connectBytes) {
    // During event playback no real connection is opened.
    if (EventContextIsPlayback())
        return;
    Lock().Enter();
    // Two retries make up to three tries in all; an authentication attempt has one retry.
    GcConnAttempt *attempt = AttemptCreate(protocol, 1, 2, connectData, connectBytes);
    attempt->address = *address;
    // The port given to GcConnInit replaces the one in the caller's address.
    SocketAddrSetPort((u16)s_port, &attempt->address);
    AttemptConnect(attempt);
    Lock().Leave();
}

void GcConnCancelProtocol(u32 protocol) {
    Lock().Enter();
    for (GcConnAttempt *a : s_attempts) {
        if (a->protocol != protocol)
            continue;
        // A connected attempt is ended through its socket, one still connecting through its
        // connect id.
        if (a->socket)
            SocketDisconnect(a->socket, true);
        else
            SocketCancel(OnSocket, a->connectId);
    }
    Lock().Leave();
}

i32 GcConnGetStatus() {
    Lock().Enter();
    // -1 while a look-up or an authentication attempt is under way; otherwise 58 when addresses
    // are known and 26 when there are none. It is never 0, which GcAuthGetState relies on.
    i32 status = (s_lookupMask || s_pendingAuth) ? -1 : s_addresses.Count() ? 58 : 26;
    Lock().Leave();
    return status;
}

void NetClientSetAuthServer(const char16_t *text) {
    ExeSockAddr addr;
    Lock().Enter();
    if (text && ExeAddrParse(&addr, text, GC_DEFAULT_PORT)) {
        LogMsg(1, u"AuthSrv (%s)", text);
        ArrayAssign(s_addresses, &addr, 1);
        // Protects the list from being cleared when the name index changes.
        s_explicitServer = true;
    } else {
        s_explicitServer = false;
    }
    Lock().Leave();
}

void GcAuthLoadLastAddress(ExeSockAddr *address) {
    memset(address, 0, sizeof(*address));
    // The archive is read once; after that the cached address answers, until GcConnWaitIdle resets
    // it.
    if (!s_lastAddressRead) {
        s_lastAddressRead = true;
        HFile file = FileOpenInArchive(nullptr, GC_LAST_ADDRESS_FILE_ID, GC_LAST_ADDRESS_STREAM, FILE_OPEN_READ, nullptr);
        if (file) {
            u32 bytes = 0;
            const u8 *data = (const u8 *)FileLock(file, &bytes);
            ExeSockAddr saved = {};
            // On a wrong length saved stays zero, so the time behind the address is read only from
            // a record of full size.
            if (data && bytes == sizeof(ExeSockAddr) + 4)
                memcpy(&saved, data, sizeof(saved));
            // The record is the client's own (all zeros after a failed
            // connect), but it comes from a file: only an Internet address
            // with a port is taken.
            if (saved.family == EXE_ADDR_FAMILY_INET && saved.port) {
                u32 seconds;
                memcpy(&seconds, data + sizeof(ExeSockAddr), 4);
                // The subtraction is unsigned: saved at 100 and read at 160 gives an age of 60,
                // while a time of 200 gives 4294967256 and not a negative age.
                if (TimeGetSeconds() - seconds < GC_LAST_ADDRESS_MAX_AGE)
                    s_lastAddress = saved;
            } else if (data && (bytes != sizeof(ExeSockAddr) + 4 || saved.family || saved.port)) {
                LogMsg(2, "The last authentication server's address in the archive is damaged; it is not used");
            }
            if (data)
                FileUnlock(file, data);
            FileClose(file);
        }
    }
    *address = s_lastAddress;
}

void GcAuthSaveLastAddress(const ExeSockAddr *address) {
    // Connecting to the same server again does not write to the archive.
    if (s_lastAddressRead && !memcmp(address, &s_lastAddress, sizeof(*address)))
        return;
    s_lastAddress = *address;
    s_lastAddressRead = true;
    HFile file = FileOpenInArchive(nullptr, GC_LAST_ADDRESS_FILE_ID, GC_LAST_ADDRESS_STREAM, FILE_OPEN_WRITE, nullptr);
    if (!file)
        return;
    u8 record[sizeof(ExeSockAddr) + 4];
    memcpy(record, address, sizeof(ExeSockAddr));
    u32 seconds = TimeGetSeconds();
    memcpy(record + sizeof(ExeSockAddr), &seconds, 4);
    FileWrite(file, record, sizeof(record));
    FileClose(file);
}

void GcAuthReconnect(u32 nameIndex) {
    ExeSockAddr last;
    GcAuthLoadLastAddress(&last);
    // A changed name index means another server, so the old connection must stop being current
    // even if its socket is still open.
    if (GcConnStart(nameIndex, &last))
        GcAuthStopCurrent();
}

void GcConnShutdown() {
    Lock().Enter();
    // Cleared first and under the lock, so the notifications caused by the disconnects below
    // neither post events nor start retries.
    s_context = nullptr;
    for (GcConnAttempt *a : s_attempts) {
        if (a->socket)
            SocketDisconnect(a->socket, true);
        else
            SocketCancel(OnSocket, a->connectId);
    }
    Lock().Leave();
    // Called outside the lock, which OnLookup itself takes.
    ExeAddrCancel(OnLookup, 0);
}

void GcConnWaitIdle() {
    // GcConnShutdown must have run, or new work could keep the count above zero. References held
    // for connected events must be given back too, or the wait does not end.
    ASSERT(!s_context);
    while (s_pending.load() > 0)
        usleep(10000);
    Lock().Enter();
    // Nothing is running any more, so the state can be reset for a later GcConnInit.
    ArrayClear(s_addresses);
    s_explicitServer = false;
    s_lookupMask = 0;
    s_lastAddressRead = false;
    memset(&s_lastAddress, 0, sizeof(s_lastAddress));
    Lock().Leave();
}

void GcConnReleaseAttempt(GcConnAttempt *attempt) {
    AttemptRelease(attempt);
}

void GcSrvDisconnect(ExeSocket *socket) {
    // The attempt is not freed here; that follows when OnSocket hears of the disconnect.
    if (socket)
        SocketDisconnect(socket, true);
}
