// File-server discovery and choice.
#include "vx/download/dlfind.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exelock.h"
#include "base/os/win32/exe/exetime.h"
#include "base/os/win32/exe/exetimer.h"
#include "base/os/win32/exe/w9x/w9xsocket.h"
#include "base/os/win32/exe/exeapi.h"
#include "base/rtl/array.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "base/services/dnsname.h"
#include "base/services/profile.h"
#include "vx/download/dlclient.h"

namespace {

// Looks up the file servers by name, connects to them in three groups, times their first answer
// and keeps one as the chosen server, which requests and files then pass through. Look-up answers
// create the server records, ConnectInGroup starts attempts on them, socket events update them,
// and FileSrvChoose applies FileSrvPick to the result. Timer, look-up and socket callbacks share
// this state under one re-entrant lock; its nesting depth is counted so that news for the file
// client is queued and delivered with the lock released. FileSrvStart comes first, and FileSrvStop
// waits for outstanding sockets and look-ups before it frees the last records.
constexpr u32 kGroupOf[FILESRV_NAMES] = {0, 1, 2, 0, 0, 0, 2, 2, 2, 1, 1, 1};
constexpr u32 SETTINGS_FILE_ID = 1;
// A new record's last attempt is set this far back. 10001 is past both retry waits (5000 and
// 10000), so the server can be tried at once, and past FILESRV_SETTLED_MAX_MS (9999), so an
// untried server does not help its group to settle.
constexpr u32 NEW_SERVER_AGE_MS = 10001;
constexpr u32 STOP_POLL_MS = 10;

// Created at first use and not deleted, so the lock does not depend on the order in which static
// objects are built and destroyed.
CCritSect &ServerLock() {
    static CCritSect *s_lock = new CCritSect;
    return *s_lock;
}

// A call into the file client, queued under the server lock and made after
// it is released, in order.
struct Notice {
    // The values are copied when the notice is queued, so delivery does not depend on the server
    // record. All three are 0 when the chosen server was dropped.
    u32 programFileId;
    u32 depFileId;
    u32 thirdValue;
};

// Under the server lock.
FileCliServer *s_chosen;
// The port given to look-ups. It starts from the settings and follows the port of the chosen
// server.
u32 s_port = FILESRV_PORT;
u32 s_nameFlags;
u32 s_lookupPending; // bit n-1: name n
// Same bit layout as s_lookupPending. A bit is set once a look-up returned at least one address,
// and the name is then not looked up again until FileSrvStop clears the mask.
u32 s_nameKnown;
u32 s_lastLookup;
// Lets FileSrvGetState tell a first look-up that found nothing from one that has not begun.
bool s_lookedUp;
CArray<FileCliServer *> s_groups[FILESRV_GROUPS];
// Counts pending and open connections together: up when an attempt starts, down when it fails or
// when the open connection ends.
u32 s_groupSockets[FILESRV_GROUPS];
// Attempts pending over all groups. It falls as soon as an attempt succeeds or fails, unlike
// s_groupSockets.
u32 s_opening;
// Timer runs left until the port is saved; 0 means there is nothing to save.
u32 s_saveCountdown;
bool s_stopping;
bool s_started;
ExeTimer *s_timer;
// One receive state shared by all connections, so it has to be cleared whenever the chosen server
// changes.
FileProtoFile s_file;
// File ids asked of the chosen server and not yet received: a file header
// for any other id is refused before anything is allocated.
CArray<u32> s_findRequested;
bool s_busy;
u32 s_findMode;
CArray<Notice> s_notices;
// True while one notice is out with the lock released. Another thread that leaves the lock
// meanwhile then does not deliver a later notice ahead of it.
bool s_delivering;
// How deep the holder of the server lock has entered it: notices go out
// only when the outermost hold ends, so that the file client is never
// called with the server lock held.
u32 s_depth;

u32 OnTimer(unsigned_ptr);
u32 OnSocket(ExeSocket *socket, u32 code, void *record, unsigned_ptr *userWord);
void OnLookup(unsigned_ptr param, const char16_t *name, u32 count, const ExeSockAddr *addrs);

// The depth is changed only with the lock held, so it describes the current holder. Functions here
// call one another with the lock held, for example FileSrvChoose calling FileSrvDrop, so nesting
// is normal.
void Enter() {
    ServerLock().Enter();
    ++s_depth;
}

// Leaves the server lock; the outermost hold first delivers the queued
// notices to the file client with the lock released.
void Leave() {
    // The conditions are tested again after each delivery, because other threads may have queued
    // notices while the lock was free.
    while (s_depth == 1 && !s_delivering && Count(s_notices)) {
        s_delivering = true;
        // Copied and taken off the queue before the lock is released, since the array may change
        // during the call.
        const Notice notice = s_notices[0];
        ArrayRemoveOrdered(s_notices, 0);
        // Back to 0 before the release, so that the next thread to enter counts its own hold from
        // 1. Otherwise it would take itself for a nested hold and leave its notices behind.
        --s_depth;
        ServerLock().Leave();
        FileCliOnServerChanged(notice.programFileId, notice.depFileId, notice.thirdValue);
        ServerLock().Enter();
        ++s_depth;
        s_delivering = false;
    }
    --s_depth;
    ServerLock().Leave();
}

// Releases the outermost hold of the server lock around a call into the
// file client.
template <class CALL>
void Unlocked(CALL call) {
    // With a deeper hold, the single release below would leave the lock held during the call. The
    // sink functions that use this are reached from FileSrvReceive, which must therefore be
    // entered without the lock. Shared state can have changed by the time the call returns.
    ASSERT(s_depth == 1);
    --s_depth;
    ServerLock().Leave();
    call();
    ServerLock().Enter();
    ++s_depth;
}

// A null server queues the all-zero notice that stands for a drop. Nothing is sent from here; the
// outermost Leave does that.
void Notify(const FileCliServer *server) {
    Notice notice = {};
    if (server) {
        notice.programFileId = server->programFileId;
        notice.depFileId = server->depFileId;
        notice.thirdValue = server->thirdValue;
    }
    ArrayAdd(s_notices, notice);
}

void AddressText(const FileCliServer *server, char16_t *buffer, u32 chars) {
    ExeAddrToString(&server->address, buffer, chars, EXE_ADDR_FORMAT_ADDRESS_PORT);
}

// Bytes for a server without an open socket are discarded silently.
void SendBytes(void *param, const void *data, u32 bytes) {
    FileCliServer *server = (FileCliServer *)param;
    if (server->socket)
        SocketSend(server->socket, data, bytes);
}

u32 SinkInfo(void *param, const FileProtoInfo *info);
u32 SinkHeader(void *, u32 fileId) {
    for (u32 id : s_findRequested)
        if (id == fileId)
            return 1;
    return 0;
}
u32 SinkFile(void *param, u32 fileId, u32 crc, u32 outputBytes, u32 compressedBytes, u8 *data) {
    // The id is removed before the file is handed over, so that a request for the same id made
    // during the call keeps its new entry. One entry goes per file: an id asked for twice is
    // accepted twice.
    for (u32 i = 0; i < Count(s_findRequested); ++i) {
        if (s_findRequested[i] == fileId) {
            ArrayRemoveOrdered(s_findRequested, i);
            break;
        }
    }
    u32 found = 0;
    Unlocked([&] { found = FileCliOnFileArrived(fileId, crc, outputBytes, compressedBytes, data); });
    return found;
}
void SinkCancel(void *, u32 fileId) {
    Unlocked([&] { FileCliOnServerCanceled(fileId); });
}
bool SinkOutstanding(void *) {
    return s_busy;
}

// The chosen mark and the mode are copied as they are now, so a sink is built for each use rather
// than kept.
FileProtoSink MakeSink(FileCliServer *server) {
    FileProtoSink sink = {};
    sink.param = server;
    sink.chosen = server == s_chosen;
    sink.mode = s_findMode;
    sink.onInfo = SinkInfo;
    sink.onHeader = SinkHeader;
    sink.onFile = SinkFile;
    sink.onCancel = SinkCancel;
    sink.outstanding = SinkOutstanding;
    sink.send = SendBytes;
    return sink;
}

// Starts the close only. The socket pointer, the group's socket count and the protocol state are
// released later, by the disconnect event in OnSocket.
void CloseGracefully(FileCliServer *server) {
    if (server->socket)
        SocketDisconnect(server->socket, true);
}

} // namespace

void FileSrvDrop(FileCliServer *server) {
    Enter();
    // The record stays in its group and its socket stays as it is; closing is left to the caller.
    // The fresh lastAttempt holds this server back for 10000 ms and its whole group for 5000 ms.
    server->flags &= ~FILESRV_FLAG_READY;
    server->lastAttempt = ExeTimeGetMs();
    if (server == s_chosen) {
        s_chosen = nullptr;
        // A partial file and the ids asked of the old server mean nothing to the next one. Left in
        // place, they would let a header for an id it was not asked for pass SinkHeader.
        FileProtoFileClear(&s_file);
        ArrayTruncate(s_findRequested, 0);
        Notify(nullptr);
    }
    Leave();
}

namespace {

u32 SinkInfo(void *param, const FileProtoInfo *info) {
    FileCliServer *server = (FileCliServer *)param;
    // A zero program file id is what the file client takes for a dropped
    // server: from a server it is a protocol error.
    if (!info->programFileId)
        return 0;
    server->programFileId = info->programFileId;
    server->depFileId = info->depFileId;
    server->thirdValue = info->thirdValue;
    server->flags |= FILESRV_FLAG_READY;
    // lastAttempt still holds the start of the connection attempt: started at 5000 and answered at
    // 5120, the server gets an rtt of 120. The ready flag and the rtt must be set before
    // FileSrvChoose reads them.
    server->rtt = ExeTimeGetMs() - server->lastAttempt;
    FileSrvChoose();
    return 1;
}

// Compares the whole address structure, port included, so one host on two ports counts as two
// servers.
FileCliServer *FindServer(const ExeSockAddr *address) {
    for (CArray<FileCliServer *> &group : s_groups)
        for (FileCliServer *server : group)
            if (!memcmp(&server->address, address, sizeof(*address)))
                return server;
    return nullptr;
}

// Names that are known or already pending are left out, so a repeated call asks again only for
// those that gave no address. With none left, just the time of the look-up is updated.
void StartLookups() {
    const u32 now = ExeTimeGetMs();
    s_lastLookup = now;
    s_lookedUp = true;
    u32 names[FILESRV_NAMES];
    u32 count = 0;
    for (u32 n = 1; n <= FILESRV_NAMES; ++n)
        if (!(s_nameKnown & (1u << (n - 1))) && !(s_lookupPending & (1u << (n - 1))))
            names[count++] = n;
    // A minimal-standard generator seeded from the clock; twice as many
    // swaps as names.
    u32 seed = now % 2147483647u;
    // The generator multiplies, so a seed of 0 would give 0 for ever and the order would not be
    // shuffled.
    if (!seed)
        seed = 1;
    for (u32 swap = 0; count > 1 && swap < 2 * count; ++swap) {
        seed = (u32)((u64)seed * 16807 % 2147483647u);
        const u32 a = seed % count;
        seed = (u32)((u64)seed * 16807 % 2147483647u);
        const u32 b = seed % count;
        if (a != b) {
            const u32 t = names[a];
            names[a] = names[b];
            names[b] = t;
        }
    }
    for (u32 i = 0; i < count; ++i) {
        char16_t host[EXE_LOOKUP_NAME_CHARS];
        FileSrvGetHostName(names[i], s_nameFlags, host, arrsize(host));
        // Set before the call, so that an answer clears the bit and is not overwritten by it.
        s_lookupPending |= 1u << (names[i] - 1);
        u32 id = 0;
        ExeAddrLookup(&id, OnLookup, host, s_port, names[i]);
    }
}

void OnLookup(unsigned_ptr param, const char16_t *, u32 count, const ExeSockAddr *addrs) {
    const u32 name = (u32)param;
    Enter();
    // Cleared even while stopping, because FileSrvStop waits for the mask to become 0. An empty
    // answer leaves the name unknown, so a later StartLookups asks again.
    s_lookupPending &= ~(1u << (name - 1));
    if (!s_stopping) {
        // Names 1, 4, 5 and 6 belong to group 0, names 2, 10, 11 and 12 to group 1, and names 3,
        // 7, 8 and 9 to group 2.
        const u32 group = kGroupOf[name - 1];
        for (u32 i = 0; i < count; ++i) {
            if (FindServer(&addrs[i]))
                continue; // known already: it keeps its first group
            FileCliServer *server = new FileCliServer();
            server->address = addrs[i];
            server->name = name;
            server->group = group;
            server->lastAttempt = ExeTimeGetMs() - NEW_SERVER_AGE_MS;
            ArrayAdd(s_groups[group], server);
        }
        if (count) {
            s_nameKnown |= 1u << (name - 1);
            FileSrvConnectNext(group);
            FileSrvChoose();
        }
    }
    Leave();
}

// Starts at most one attempt per call, within the limits of 5 attempts opening overall and 2
// sockets per group.
void ConnectInGroup(u32 group, u32 now) {
    if (s_opening >= FILESRV_MAX_OPENING || s_groupSockets[group] >= FILESRV_GROUP_SOCKETS)
        return;
    CArray<FileCliServer *> &list = s_groups[group];
    // One server tried or dropped in the last 5000 ms holds back the whole group, which spaces out
    // its attempts. The unsigned difference stays right when the clock wraps.
    for (FileCliServer *server : list)
        if (now - server->lastAttempt < FILESRV_GROUP_RETRY_MS)
            return;
    for (u32 i = 0; i < Count(list); ++i) {
        FileCliServer *server = list[i];
        if (server->socket || server->pending || (server->flags & FILESRV_FLAG_REJECTED) ||
            now - server->lastAttempt < FILESRV_SERVER_RETRY_MS)
            continue;
        // Moving the server to the end makes the next call start with those that have waited
        // longer. Changing the list inside the loop is fine here because the function returns
        // after this attempt.
        ArrayRemoveOrdered(list, i);
        ArrayAdd(list, server);
        server->lastAttempt = now;
        // 6112 becomes 80, 80 becomes 6112, and any other port becomes 80. The flag is used up, so
        // a further failure has to set it again to switch back.
        if (server->flags & FILESRV_FLAG_OTHER_PORT) {
            server->flags &= ~FILESRV_FLAG_OTHER_PORT;
            const u16 port = ExeAddrGetPort(&server->address);
            ExeAddrSetPort(port == FILESRV_PORT ? FILESRV_PORT_ALTERNATE
                           : port == FILESRV_PORT_ALTERNATE ? FILESRV_PORT
                                                            : FILESRV_PORT_ALTERNATE,
                           &server->address);
        }
        // The mark and both counters are set before connecting, because the connect events undo
        // them. The record must live until such an event arrives, as its address travels with the
        // attempt.
        server->pending = true;
        ++s_opening;
        ++s_groupSockets[group];
        u8 prefix[FILEMSG_PREFIX_BYTES];
        FileProtoPrefix(prefix);
        SocketConnect(&server->connectId, &server->address, OnSocket, 0, (unsigned_ptr)server, prefix,
                      sizeof(prefix), 0, 0, 0, 0);
        return;
    }
}

void SaveSettings() {
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(SETTINGS_FILE_ID, name);
    HProfile profile = ProfileCreate();
    ProfileAddFile(profile, name);
    ProfileSetUnsigned(profile, u"File", u"ClientPort", s_port, 0);
    if (!ProfileSave(profile, name))
        LogMsg(2, "File client: settings not saved");
    HandleRelease(profile);
}

// A stored port of 0 or above 65535, such as 70000, is replaced by the default 6112.
u32 ReadSettingsPort() {
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(SETTINGS_FILE_ID, name);
    HProfile profile = ProfileCreate();
    ProfileAddFile(profile, name);
    u32 port = ProfileGetUnsigned(profile, u"File", u"ClientPort", FILESRV_PORT, 0);
    HandleRelease(profile);
    return port && port <= 0xFFFF ? port : FILESRV_PORT;
}

u32 OnSocket(ExeSocket *socket, u32 code, void *record, unsigned_ptr *userWord) {
    // Handled before Enter: FileSrvReceive takes the lock itself, and its sink calls need that to
    // be the only hold.
    if (code == SOCKET_NOTIFY_DATA) {
        ExeSocketDataRecord *data = (ExeSocketDataRecord *)record;
        return FileSrvReceive((FileCliServer *)*userWord, data->data, data->bytes, &data->consumed);
    }
    u32 keep = 1;
    Enter();
    switch (code) {
    case SOCKET_NOTIFY_CONNECT_FAILED: {
        // No socket exists yet, so the server comes from the connect record. The connected event
        // stores it in the user word for the data and disconnect events.
        FileCliServer *server = (FileCliServer *)((ExeSocketConnectRecord *)record)->param;
        server->pending = false;
        --s_opening;
        server->flags |= FILESRV_FLAG_OTHER_PORT;
        --s_groupSockets[server->group];
        if (!s_stopping) {
            FileSrvConnectNext(server->group);
            FileSrvChoose();
        }
        keep = 0;
        break;
    }
    case SOCKET_NOTIFY_CONNECTED: {
        FileCliServer *server = (FileCliServer *)((ExeSocketConnectRecord *)record)->param;
        *userWord = (unsigned_ptr)server;
        server->pending = false;
        --s_opening;
        server->socket = socket;
        FileProtoInit(&server->proto, ExeTimeGetMs());
        keep = !s_stopping;
        break;
    }
    case SOCKET_NOTIFY_DISCONNECTED: {
        FileCliServer *server = (FileCliServer *)*userWord;
        // The chosen server's connection ended without our asking (a server
        // dropped for a reason of ours is no longer the chosen one).
        if (server == s_chosen && !s_stopping) {
            char16_t address[64];
            AddressText(server, address, arrsize(address));
            if (s_file.fileId)
                LogMsg(2, u"File server %s: connection lost during file %#x, dropped", address, s_file.fileId);
            else
                LogMsg(2, u"File server %s: connection lost, dropped", address);
        }
        // Must be tested before FileSrvDrop below, which clears the ready flag. A connection that
        // ends while not ready makes the next attempt use the other port.
        if (!(server->flags & FILESRV_FLAG_READY))
            server->flags |= FILESRV_FLAG_OTHER_PORT;
        // The slot is given back before FileSrvConnectNext, which could otherwise find the group
        // full.
        --s_groupSockets[server->group];
        FileProtoFree(&server->proto);
        server->socket = nullptr;
        FileSrvDrop(server);
        SocketClose(socket);
        if (!s_stopping) {
            FileSrvConnectNext(server->group);
            FileSrvChoose();
        }
        keep = 0;
        break;
    }
    default:
        break;
    }
    Leave();
    return keep;
}

u32 OnTimer(unsigned_ptr) {
    Enter();
    if (s_stopping) {
        Leave();
        return (u32)EXE_TIMER_NEVER;
    }
    // Testing for 0 first keeps an idle countdown from wrapping. A countdown of 17 saves on the
    // 17th run.
    if (s_saveCountdown && !--s_saveCountdown)
        SaveSettings();
    const u32 now = ExeTimeGetMs();
    if (!s_chosen) {
        // Without a chosen server, each run offers every group one attempt, while look-ups repeat
        // at 30000 ms intervals.
        if (now - s_lastLookup >= FILESRV_LOOKUP_INTERVAL_MS)
            StartLookups();
        FileSrvConnectNext(FILESRV_GROUPS);
        FileSrvChoose();
    } else {
        FileCliServer *server = s_chosen;
        // A keep-alive goes out after 300000 ms without sending, 60000 ms before the idle limit of
        // 360000, which leaves the server time to answer.
        if (now - server->proto.lastSend >= FILESRV_KEEPALIVE_MS) {
            const FileProtoSink sink = MakeSink(server);
            FileProtoSendBare(&server->proto, &sink, FILEMSG_KEEPALIVE, now);
        }
        const u32 quiet = now - server->proto.lastRecv;
        // A silence of 31000 ms drops the server while requests are outstanding, but is well
        // within the idle limit.
        if (quiet >= (s_busy ? FILESRV_DROP_BUSY_MS : FILESRV_DROP_IDLE_MS)) {
            char16_t address[64];
            AddressText(server, address, arrsize(address));
            LogMsg(2, u"File server %s: no answer for %u ms, dropped", address, quiet);
            CloseGracefully(server);
            FileSrvDrop(server);
            FileSrvChoose();
        }
    }
    Leave();
    return FILESRV_TIMER_MS;
}

} // namespace

u32 FileSrvReceive(FileCliServer *server, const u8 *data, u32 bytes, u32 *consumed) {
    Enter();
    const FileProtoSink sink = MakeSink(server);
    // The lock may be released and taken again inside this call, while a file or a cancel is
    // passed on. State read before it, including the sink's chosen mark, can be out of date
    // afterwards.
    const u32 keep = FileProtoReceive(&server->proto, &s_file, &sink, data, bytes, ExeTimeGetMs(), consumed);
    if (!keep) {
        char16_t address[64];
        AddressText(server, address, arrsize(address));
        LogMsg(2, u"File server %s: protocol error, dropped", address);
        FileSrvDrop(server);
        if (!s_stopping)
            FileSrvChoose();
    }
    Leave();
    return keep;
}

u32 FileSrvGroupOf(u32 name) {
    ASSERT(name >= 1 && name <= FILESRV_NAMES);
    return kGroupOf[name - 1];
}

void FileSrvGetHostName(u32 name, u32 nameFlags, char16_t *buffer, u32 chars) {
    // The mask lets only these two name-form bits through, whatever else the caller sets.
    DnsNameBuild(DNS_BASE_SERVER, u"File", name, (int)ProductGetId(), chars, buffer,
                 nameFlags & (DNS_NAME_FULLY_QUALIFIED | DNS_NAME_WITH_INSTANCE));
}

void FileSrvStart(u32 nameFlags) {
    // Read before the lock is taken, so that file access does not hold up other threads.
    const u32 port = ReadSettingsPort();
    Enter();
    ASSERT(!s_started);
    s_started = true;
    s_stopping = false;
    s_nameFlags = nameFlags;
    s_port = port;
    s_saveCountdown = 0;
    s_findMode = 0;
    // Needs s_nameFlags and s_port set above. Starting here saves waiting for the first timer run.
    StartLookups();
    Leave();
    ExeTimerCreate(&s_timer, OnTimer, FILESRV_TIMER_MS, 0, GetContextSafe());
}

void FileSrvStop() {
    if (!s_started)
        return;
    // Done without the lock, because a timer run in progress needs it to finish and this call
    // waits for that run.
    ExeTimerDestroy(s_timer, EXE_TIMER_DESTROY_WAIT);
    s_timer = nullptr;
    Enter();
    // From here on the callbacks still update counters and records but start no new connections or
    // choices.
    s_stopping = true;
    for (CArray<FileCliServer *> &group : s_groups)
        for (FileCliServer *server : group)
            CloseGracefully(server);
    s_chosen = nullptr;
    Leave();
    SocketCancel(OnSocket, 0);
    ExeAddrCancel(OnLookup, 0);
    // The sockets close asynchronously: free each record once it has
    // neither socket nor pending connection.
    for (;;) {
        // The lock is taken afresh in each pass and released for the sleep, so that the remaining
        // callbacks can run and clear what this loop waits for.
        Enter();
        bool left = false;
        // No record is freed while a look-up is pending. After that, a record goes once it has
        // neither socket nor pending attempt, since socket events still refer to it until then.
        if (!s_lookupPending) {
            for (CArray<FileCliServer *> &group : s_groups) {
                for (u32 i = 0; i < Count(group);) {
                    FileCliServer *server = group[i];
                    if (server->socket || server->pending) {
                        left = true;
                        ++i;
                        continue;
                    }
                    FileProtoFree(&server->proto);
                    delete server;
                    ArrayRemoveOrdered(group, i);
                }
            }
        } else {
            left = true;
        }
        if (!left) {
            for (CArray<FileCliServer *> &group : s_groups)
                ArrayClear(group);
            FileProtoFileClear(&s_file);
            ArrayClear(s_findRequested);
            ArrayClear(s_notices);
            // Forgetting the known names makes the next FileSrvStart look them all up again, as
            // their records are gone.
            s_nameKnown = 0;
            s_lookedUp = false;
            s_busy = false;
            s_started = false;
            s_opening = 0;
            for (u32 &sockets : s_groupSockets)
                sockets = 0;
            // The timer is gone, so a port change still counting down is written now.
            if (s_saveCountdown)
                SaveSettings();
            s_saveCountdown = 0;
            Leave();
            return;
        }
        Leave();
        ExeSleep(STOP_POLL_MS);
    }
}

u32 FileSrvGetState() {
    Enter();
    u32 state;
    bool known = false;
    // Known servers outrank look-ups: one record gives CONNECTING even while other names are
    // pending. CONNECT_FAILURE needs a finished look-up and no record at all.
    for (CArray<FileCliServer *> &group : s_groups)
        known = known || Count(group);
    if (s_chosen)
        state = FILECLI_STATE_CONNECTED;
    else if (known)
        state = FILECLI_STATE_CONNECTING;
    else if (!s_lookupPending && s_lookedUp)
        state = FILECLI_STATE_CONNECT_FAILURE;
    else
        state = FILECLI_STATE_LOOKUP;
    Leave();
    return state;
}

void FileSrvConnectNext(u32 group) {
    ASSERT(group <= FILESRV_GROUPS);
    Enter();
    // Does nothing once a server is chosen, so callers need not check first.
    if (!s_chosen && !s_stopping) {
        const u32 now = ExeTimeGetMs();
        for (u32 g = 0; g < FILESRV_GROUPS; ++g)
            if (group == FILESRV_GROUPS || g == group)
                ConnectInGroup(g, now);
    }
    Leave();
}

i32 FileSrvPick(const FileSrvCandidate *servers, u32 count, i32 chosen) {
    i32 best = -1;
    bool allSettled = true;
    for (u32 g = 0; g < FILESRV_GROUPS; ++g) {
        i32 groupBest = -1;
        u32 members = 0, aged = 0;
        for (u32 i = 0; i < count; ++i) {
            const FileSrvCandidate &server = servers[i];
            if (server.group != g)
                continue;
            ++members;
            // The lower bound gives an attempt time to answer before it counts as tried; beyond
            // the upper bound, the server is due for another attempt.
            if (server.age >= FILESRV_SETTLED_MIN_MS && server.age <= FILESRV_SETTLED_MAX_MS)
                ++aged;
            if (server.ready && (groupBest < 0 || server.rtt < servers[groupBest].rtt))
                groupBest = (i32)i;
        }
        // Settled: empty, a ready server, or enough servers tried a while ago.
        const bool settled = !members || groupBest >= 0 || aged >= (members < 2 ? members : 2);
        allSettled = allSettled && settled;
        if (groupBest >= 0 && (best < 0 || servers[groupBest].rtt < servers[best].rtt))
            best = groupBest;
    }
    if (best < 0 || best == chosen)
        return -1;
    // A best server at 150 ms is taken at once; one at 250 ms waits until each group has settled,
    // as a faster one may still answer.
    if (servers[best].rtt >= FILESRV_FAST_RTT_MS && !allSettled)
        return -1;
    // With the chosen server at 180 ms, one at 140 ms is not enough (180 < 190), but one at 130 ms
    // is (180 is not below 180).
    if (chosen >= 0 && servers[chosen].rtt < servers[best].rtt + FILESRV_SWITCH_MARGIN_MS)
        return -1;
    return best;
}

void FileSrvChoose() {
    Enter();
    if (s_stopping) {
        Leave();
        return;
    }
    const u32 now = ExeTimeGetMs();
    CArray<FileSrvCandidate> candidates;
    CArray<FileCliServer *> servers;
    i32 chosen = -1;
    for (u32 g = 0; g < FILESRV_GROUPS; ++g) {
        for (FileCliServer *server : s_groups[g]) {
            // A rejected server is never tried again, so its last attempt
            // only grows older: counted, it would keep its group from ever
            // settling, and a slower server elsewhere from being taken.
            if (server->flags & FILESRV_FLAG_REJECTED)
                continue;
            if (server == s_chosen)
                chosen = (i32)Count(servers);
            const bool ready = (server->flags & FILESRV_FLAG_READY) != 0;
            // Added in step with `servers`, so that an index returned by FileSrvPick also finds
            // the record.
            ArrayAdd(candidates, FileSrvCandidate{g, ready, server->rtt, now - server->lastAttempt});
            ArrayAdd(servers, server);
        }
    }
    const i32 pick = FileSrvPick(candidates.begin(), Count(candidates), chosen);
    if (pick < 0) {
        Leave();
        return;
    }
    FileCliServer *best = servers[(u32)pick];
    // Queues the drop notice ahead of the one for the new server, so the file client hears of the
    // two in that order.
    if (s_chosen)
        FileSrvDrop(s_chosen);
    for (CArray<FileCliServer *> &group : s_groups)
        for (FileCliServer *server : group)
            if (server != best && server->socket) {
                // Connections that were not chosen are closed, and without the ready flag they
                // cannot be picked while the close is under way.
                server->flags &= ~FILESRV_FLAG_READY;
                CloseGracefully(server);
            }
    s_chosen = best;
    // The quiet time starts at the choice. Time spent connected but not chosen does not count
    // towards the drop limits.
    best->proto.lastRecv = best->proto.lastSend = now;
    const FileProtoSink sink = MakeSink(best);
    FileProtoAnnounceWindow(&best->proto, &sink, s_findMode, now);
    const u32 port = ExeAddrGetPort(&best->address);
    if (port != s_port) {
        s_port = port;
        // A countdown already running is not restarted: a second port change is saved with the
        // first, and frequent changes cannot postpone the save.
        if (!s_saveCountdown)
            s_saveCountdown = FILESRV_SAVE_RUNS;
    }
    char16_t address[64];
    AddressText(best, address, arrsize(address));
    LogMsg(0, u"File server %s chosen (%u ms)", address, best->rtt);
    Notify(best);
    Leave();
}

u32 FileSrvGetPort() {
    Enter();
    const u32 port = s_port;
    Leave();
    return port;
}

void FileSrvSendRequest(const u32 *pairs, u32 count) {
    Enter();
    if (s_chosen && s_chosen->socket) {
        const FileProtoSink sink = MakeSink(s_chosen);
        FileProtoSendRequest(&s_chosen->proto, &sink, pairs, count, ExeTimeGetMs());
        // The file id is the first word of each pair: {7, 0, 9, 0} with a count of 2 adds 7 and 9.
        // Sending and recording share one hold of the lock, so an answer cannot be handled in
        // between. Without a connected chosen server the batch is discarded.
        for (u32 i = 0; i < count; ++i)
            ArrayAdd(s_findRequested, pairs[2 * i]);
    }
    Leave();
}

void FileSrvSendCancel() {
    Enter();
    if (s_chosen && s_chosen->socket) {
        const FileProtoSink sink = MakeSink(s_chosen);
        // The requested ids are kept, so a file already on its way is still accepted.
        FileProtoSendBare(&s_chosen->proto, &sink, FILEMSG_CANCEL, ExeTimeGetMs());
    }
    Leave();
}

void FileSrvSetBusy(bool busy) {
    Enter();
    // Becoming busy lowers the limit from 360000 to 30000 ms. Without the restart, a connection
    // idle for 40000 ms would be dropped at the next timer run.
    if (busy && !s_busy && s_chosen)
        s_chosen->proto.lastRecv = s_chosen->proto.lastSend = ExeTimeGetMs();
    s_busy = busy;
    Leave();
}

void FileSrvSetMode(u32 mode) {
    ASSERT(mode < FILEPROTO_MODES);
    Enter();
    // Kept even without a server; FileSrvChoose announces it to the next one chosen.
    s_findMode = mode;
    if (s_chosen && s_chosen->socket) {
        const FileProtoSink sink = MakeSink(s_chosen);
        FileProtoAnnounceWindow(&s_chosen->proto, &sink, mode, ExeTimeGetMs());
    }
    Leave();
}

void FileSrvGetFileProgress(u32 *received, u32 *compressed) {
    Enter();
    *received = s_file.fileId ? s_file.received : 0;
    *compressed = s_file.fileId ? s_file.compressedBytes : 0;
    Leave();
}

void FileSrvDropChosen() {
    Enter();
    if (FileCliServer *server = s_chosen) {
        char16_t address[64];
        AddressText(server, address, arrsize(address));
        LogMsg(2, u"File server %s: a file failed twice, dropped", address);
        CloseGracefully(server);
        FileSrvDrop(server);
        // The server is not marked rejected, so it can be connected and chosen again after its
        // retry wait.
        FileSrvChoose();
    }
    Leave();
}

bool FileSrvRejectChosen(u32 fileId, u32 code) {
    Enter();
    FileCliServer *server = s_chosen;
    if (server) {
        char16_t address[64];
        AddressText(server, address, arrsize(address));
        LogMsg(2, u"File %#x:%#x corrupt (%u) from file server %s, dropped", fileId, 4097u, code,
               address);
        // Set before FileSrvChoose runs, which skips rejected servers, as ConnectInGroup does.
        server->flags |= FILESRV_FLAG_REJECTED;
        CloseGracefully(server);
        FileSrvDrop(server);
    }
    // Another server may still serve a good table: a known one not
    // rejected, or one a pending look-up may bring.
    bool left = s_lookupPending != 0;
    for (CArray<FileCliServer *> &group : s_groups)
        for (FileCliServer *other : group)
            left = left || !(other->flags & FILESRV_FLAG_REJECTED);
    if (left)
        FileSrvChoose();
    Leave();
    return left;
}

void FileSrvTestChoose(FileCliServer *server) {
    Enter();
    s_chosen = server;
    FileProtoFileClear(&s_file);
    ArrayTruncate(s_findRequested, 0);
    Leave();
}

