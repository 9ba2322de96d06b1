// The authentication protocol's connection records and handlers.
#include "vx/net/cli/gcauth.h"

#include "base/compress/cmpapi.h"
#include "base/crypt/cptapi.h"
#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/ossysteminfo.h"
#include "base/os/win32/ostime.h"
#include "base/rtl/array.h"
#include "base/rtl/clock.h"
#include "base/rtl/crc.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "engine/event/event.h"
#include "net/msg/msgconn.h"
#include "vx/net/cli/gcauthdefs.h"
#include "vx/net/cli/gcconn.h"
#include "vx/net/cli/gclogin.h"
#include "vx/net/cli/gcrequest.h"

#include <cstring>

namespace {

// Runs the client's end of the authentication channel, from socket event to logged-in state.
// GcAuthOnEvent builds a record when a socket connects and feeds received bytes to the message
// layer, whose receive table GcAuthRegister fills with the handlers here. GcAuthOnConnect sends
// the opening messages, and the server's hello then makes the record s_current, the connection
// that the public senders and getters work on. Until that hello the record is counted in
// s_counted, which GcAuthGetState reports as -1. The machine id and the digest helpers at the end
// do not depend on a connection.
enum : u32 {
    AUTH_FLAG_COUNTED = 0x1,
    AUTH_FLAG_SYSINFO_SENT = 0x2,
    AUTH_FLAG_LOGGED_IN = 0x4,
};

// Create makes one for a connected socket and Destroy frees it. It is reached through s_conns, the
// event slot and, after the hello, s_current, so each of these must let go of it when it is freed.
struct GcAuthConn {
    u32 attemptId;
    ExeSocket *socket;
    MsgConn *msg;
    u32 flags;
    u32 challenge;
    CArray<u8> file{256}; // chunks of the server data file
    bool fileDropped;     // the transfer passed its largest size
};

CArray<GcAuthConn *> s_conns;
// Null until a hello arrives, and null again after GcAuthStopCurrent, although the record itself
// lives on until its destroyed event.
GcAuthConn *s_current;
// The number of records that carry AUTH_FLAG_COUNTED; the flag and this counter have to change
// together.
u32 s_counted;
u32 s_loginForm;
u32 s_language;
bool s_sendNames = true;
u32 s_fileCrc;
bool s_fileCrcTaken;
bool s_machineIdMade;
u8 s_machineId[16];

MsgSendEntry s_sendRows[64];
MsgRecvEntry s_recvRows[64];

void Send(GcAuthConn *conn, const unsigned_ptr *words, u32 count) {
    MsgConnSendDwords(conn->msg, words, count);
}

void KeepAlive(const EventHdr *, const void *data);

// Sends one keep-alive now and books the next. The timer carries the attempt id and not the record
// pointer, so a timer that outlives its record cannot reach freed memory.
void StartKeepAlive(GcAuthConn *conn) {
    // Setting the lowest bit keeps the time value from being 0: 5000 is sent as 5001, and 0 as 1.
    const unsigned_ptr words[] = {GC_AUTH_CLI_KEEPALIVE, TimeGetMs() | 1};
    Send(conn, words, 2);
    EventTimerAdd((float)GC_AUTH_KEEPALIVE_SECONDS, KeepAlive, conn->attemptId);
}

void KeepAlive(const EventHdr *, const void *data) {
    const EventTimerData *timer = (const EventTimerData *)data;
    // A timer booked for an earlier connection has another attempt id and ends here without
    // booking a new one.
    if (s_current && s_current->attemptId == timer->parameter)
        StartKeepAlive(s_current);
}

void ClearCounted(GcAuthConn *conn) {
    // The flag guards the counter: hello, close and destroy each come through here, but a record
    // is subtracted once.
    if (conn->flags & AUTH_FLAG_COUNTED) {
        conn->flags &= ~AUTH_FLAG_COUNTED;
        --s_counted;
    }
}

// The closing half of codes 2 and 3.
void Closed(GcAuthConn *conn, bool log) {
    // A connection can come here twice, on its closed event and again on its destroyed event. Each
    // step tests a state and then clears it, so the second pass does nothing.
    ClearCounted(conn);
    if (conn == s_current)
        GcAuthStopCurrent();
    if (conn->flags & AUTH_FLAG_LOGGED_IN) {
        conn->flags &= ~AUTH_FLAG_LOGGED_IN;
        if (log)
            LogMsg(0, "Login server connection lost");
        // Posted after the mark is cleared and the connection has stopped being current, so code
        // that asks for the log-in state in response no longer finds this connection.
        GcPostLoginState();
    }
}

u32 ServerFileCrc() {
    // The CRC is read from the archive once and then cached. A file that is missing, cannot be
    // locked or is corrupt gives 0, the same value StoreServerFile keeps after it deletes the
    // file.
    if (!s_fileCrcTaken) {
        s_fileCrcTaken = true;
        s_fileCrc = 0;
        if (HFile file = FileOpenInArchive(nullptr, GC_SERVER_FILE_ID, 0, FILE_OPEN_READ, nullptr)) {
            u32 bytes = 0;
            bool corrupt = false;
            const void *data = FileLock(file, &bytes, &corrupt);
            if (data && !corrupt)
                s_fileCrc = CrcCompute(0, data, bytes);
            if (data)
                FileUnlock(file, data);
            FileClose(file);
        }
    }
    return s_fileCrc;
}

// --- Received messages ---------------------------------------------------------

u32 OnHello(const void *msg, void *param) {
    GcAuthConn *conn = (GcAuthConn *)param;
    u32 fields[4];
    // The handler gets the message unpacked, with the 4-byte id first. The first three of the four
    // words are used: challenge, session value and log-in form.
    memcpy(fields, (const u8 *)msg + 4, sizeof(fields));
    conn->challenge = fields[0];
    s_loginForm = fields[2];
    // Only the first hello makes a connection current and starts its keep-alive. A further hello
    // on it just renews the challenge, the log-in form and the session value.
    if (!s_current) {
        s_current = conn;
        StartKeepAlive(conn);
        const unsigned_ptr crc[] = {GC_AUTH_CLI_SERVER_FILE_CRC, ServerFileCrc()};
        Send(conn, crc, 2);
        // Done after s_current is set, so GcAuthGetState goes from -1 straight to 0 and does not
        // report a connection status in between.
        ClearCounted(conn);
    }
    GcOnSession(fields[1]);
    return 1;
}

u32 OnLoginData(const void *msg, void *param) {
    GcAuthConn *conn = (GcAuthConn *)param;
    GcOnLoginData(msg);
    // System information goes out once per connection, while the data itself is gathered once per
    // run and reused.
    if (!(conn->flags & AUTH_FLAG_SYSINFO_SENT)) {
        conn->flags |= AUTH_FLAG_SYSINFO_SENT;
        static OsSysInfo s_info;
        static bool s_infoFilled;
        if (!s_infoFilled) {
            OsSysInfoGet(&s_info);
            s_infoFilled = true;
        }
        // The variable block takes two words, its byte count and its address; the 16-byte machine
        // id that follows takes one, its address.
        const unsigned_ptr words[] = {GC_AUTH_CLI_SYSTEM_INFO, OS_SYSINFO_BYTES, (unsigned_ptr)&s_info,
                                      (unsigned_ptr)GcGetMachineId()};
        Send(conn, words, 4);
    }
    conn->flags |= AUTH_FLAG_LOGGED_IN;
    return 1;
}

// Stores a finished transfer when it is whole and checks out.
void StoreServerFile(const CArray<u8> &bytes) {
    // Shorter than the header means size and CRC cannot be read, so the transfer is ignored and
    // the stored file stays as it is.
    if (bytes.Count() < GC_SERVER_FILE_HEADER_BYTES)
        return;
    u32 size, crc;
    memcpy(&size, bytes.m_data, 4);
    memcpy(&crc, bytes.m_data + 4, 4);
    // The size comes from the server and decides the allocation below, so it is limited first.
    if (size > GC_SERVER_FILE_MAX_BYTES)
        return;
    const u8 *packed = bytes.m_data + GC_SERVER_FILE_HEADER_BYTES;
    u32 packedBytes = bytes.Count() - GC_SERVER_FILE_HEADER_BYTES;
    CArray<u8> data;
    ArraySetCount(data, size);
    // The lengths tell how the body is stored. With a size of 1000, a body of 1000 bytes is copied
    // as it is and one of 600 bytes is decompressed to 1000. A size of 0 is accepted only with no
    // body at all.
    bool ok = size == 0 ? packedBytes == 0
              : packedBytes == size ? (memcpy(data.m_data, packed, size), true)
                                    : CmpDecompress(data.m_data, size, packed, packedBytes, nullptr, 0);
    if (!ok || CrcCompute(0, data.m_data, size) != crc)
        return;
    // An empty file is the server's way to have the stored one deleted.
    if (!size) {
        FileDelete(nullptr, GC_SERVER_FILE_ID);
    } else if (HFile file = FileOpenInArchive(nullptr, GC_SERVER_FILE_ID, 0, FILE_OPEN_WRITE, nullptr)) {
        FileWrite(file, data.m_data, size);
        FileClose(file);
    }
    // Renewing the cached CRC lets the next connection report the new file without reading the
    // archive again.
    s_fileCrc = size ? crc : 0;
    s_fileCrcTaken = true;
}

u32 OnServerFile(const void *msg, void *param) {
    GcAuthConn *conn = (GcAuthConn *)param;
    u32 count;
    memcpy(&count, (const u8 *)msg + 4, 4);
    const u8 *chunk = (const u8 *)msg + 8;
    // Chunks with bytes are collected, and a count of 0 ends the transfer. The limit is 8 + 32768
    // = 32776 bytes: with 32000 collected, a chunk of 1000 drops the transfer. The flag then makes
    // the remaining chunks be skipped until the end marker, so a tail is not taken for a new file.
    if (count) {
        // A transfer is at most the header and the file's largest size;
        // beyond that it is dropped, not collected without end.
        if (!conn->fileDropped && conn->file.Count() + count > GC_SERVER_FILE_HEADER_BYTES + GC_SERVER_FILE_MAX_BYTES) {
            LogMsg(2, "Server data file transfer too large; dropped");
            conn->fileDropped = true;
            ArrayClear(conn->file);
        }
        if (!conn->fileDropped)
            ArrayAddRange(conn->file, chunk, count);
        return 1;
    }
    if (!conn->fileDropped)
        StoreServerFile(conn->file);
    conn->fileDropped = false;
    ArrayClear(conn->file);
    // Reported at the end of each transfer, also when it was dropped or StoreServerFile refused
    // it.
    GcOnServerFile();
    return 1;
}

u32 OnCartLines(const void *msg, void *param) {
    // {id, txn, count a, 16 values, count b, 16 values}: lists of different
    // lengths break the connection.
    u32 a, b;
    memcpy(&a, (const u8 *)msg + 8, 4);
    // The first list fills its full 16 values, 64 bytes, whatever its count says, so the second
    // count lies at offset 8 + 4 + 64 = 76.
    memcpy(&b, (const u8 *)msg + 8 + 4 + 64, 4);
    if (a != b)
        return 0;
    return GcOnAuthReply(msg);
}

u32 OnIgnored(const void *, void *) {
    return 1;
}

u32 OnReply(const void *msg, void *) {
    return GcOnAuthReply(msg);
}

// Chooses the handler by message id when the table is built. An id without a case of its own goes
// to GcOnAuthReply through OnReply.
MsgDispatchProc DispatchOf(u32 id) {
    switch (id) {
    case GC_AUTH_SRV_KEEPALIVE:
        return OnIgnored;
    case GC_AUTH_SRV_HELLO:
        return OnHello;
    case GC_AUTH_SRV_LOGIN_DATA:
        return OnLoginData;
    case GC_AUTH_SRV_SERVER_FILE:
        return OnServerFile;
    case GC_AUTH_SRV_CART_LINES:
        return OnCartLines;
    default:
        return OnReply;
    }
}

GcAuthConn *Create(const GcConnectRecord *connect) {
    GcAuthConn *conn = new GcAuthConn;
    conn->attemptId = connect->attemptId;
    conn->socket = connect->socket;
    conn->flags = 0;
    conn->challenge = 0;
    conn->fileDropped = false;
    u32 paramBytes = 0;
    const void *params = MsgGetDhParams(&paramBytes);
    conn->msg = MsgConnCreate(connect->socket, GC_AUTH_CHANNEL, GcAuthOnConnect, paramBytes, params,
                              sizeof(connect->seed), connect->seed);
    ASSERT(conn->msg);
    return conn;
}

void Destroy(GcAuthConn *conn) {
    // The last entry fills the gap, so the order of s_conns is not kept.
    for (u32 i = 0; i < s_conns.Count(); ++i) {
        if (s_conns[i] == conn) {
            s_conns[i] = s_conns.Top();
            ArrayTruncate(s_conns, s_conns.Count() - 1);
            break;
        }
    }
    // The record does not own the socket: the attempt closes it.
    MsgConnDestroy(conn->msg, false, 0);
    delete conn;
}

} // namespace

void GcAuthRegister() {
    // Both row tables have 64 fixed places, and the loops below fill them without a further check.
    ASSERT(GC_AUTH_CLIENT_DEF_COUNT <= 64 && GC_AUTH_SERVER_DEF_COUNT <= 64);
    for (u32 i = 0; i < GC_AUTH_CLIENT_DEF_COUNT; ++i)
        s_sendRows[i] = {GC_AUTH_CLIENT_DEFS[i].cmds, GC_AUTH_CLIENT_DEFS[i].count};
    for (u32 i = 0; i < GC_AUTH_SERVER_DEF_COUNT; ++i)
        s_recvRows[i] = {GC_AUTH_SERVER_DEFS[i].cmds, GC_AUTH_SERVER_DEFS[i].count,
                         DispatchOf(GC_AUTH_SERVER_DEFS[i].cmds[0])};
    MsgChannelRegister(GC_AUTH_CHANNEL, nullptr, s_sendRows, GC_AUTH_CLIENT_DEF_COUNT, s_recvRows,
                       GC_AUTH_SERVER_DEF_COUNT);
    // Makes the next hello read the file's CRC from the archive again.
    s_fileCrcTaken = false;
}

void GcAuthUnregister() {
    MsgChannelUnregister(GC_AUTH_CHANNEL, nullptr);
}

u32 GcAuthOnEvent(u32 code, ExeSocket *socket, u32 bytes, const void *data, void **slot) {
    GcAuthConn *conn = slot ? (GcAuthConn *)*slot : nullptr;
    switch (code) {
    case GC_CONN_CONNECT_FAILED: {
        // Saving an all-zero address forgets the last server, so a reconnect does not prefer one
        // that could not be reached.
        ExeSockAddr zero = {};
        GcAuthSaveLastAddress(&zero);
        return 1;
    }
    case GC_CONN_CONNECTED: {
        // With a current connection in place a second one is refused before a record is made, so
        // there is nothing to free.
        if (s_current)
            return 0;
        const GcConnectRecord *connect = (const GcConnectRecord *)data;
        conn = Create(connect);
        ArrayAdd(s_conns, conn);
        conn->flags |= AUTH_FLAG_COUNTED;
        ++s_counted;
        *slot = conn;
        GcAuthSaveLastAddress(&connect->address);
        return 1;
    }
    case GC_CONN_CLOSED:
        if (conn)
            Closed(conn, true);
        return 1;
    case GC_CONN_DESTROYED:
        if (conn) {
            // Closed comes first because it may stop the keep-alive, which needs the record's
            // attempt id. Destroy then frees the record, and the slot is emptied so that later
            // events do not find it.
            Closed(conn, false);
            Destroy(conn);
            *slot = nullptr;
        }
        return 1;
    case GC_CONN_DATA:
        if (!conn)
            return 0;
        if (!MsgConnReceive(conn->msg, data, bytes, conn)) {
            // The message layer could not take the bytes. The state is cleaned up at once, but the
            // record stays until the destroyed event.
            Closed(conn, true);
            return 0;
        }
        return 1;
    default:
        ASSERT_NO_VALID_CASE(code);
    }
}

u32 GcAuthOnConnect(void *record, u32 code) {
    if (code)
        return 0;
    GcAuthConn *conn = (GcAuthConn *)record;
    // Zeroed, so that switched-off names go out as empty strings. The 32 characters match the two
    // string fields of message 1.
    char16_t user[32] = {}, computer[32] = {};
    if (s_sendNames) {
        OsGetUserName(32, user);
        OsGetComputerName(32, computer);
    }
    const unsigned_ptr hello[] = {GC_AUTH_CLI_HELLO, (unsigned_ptr)user, (unsigned_ptr)computer};
    Send(conn, hello, 3);
    const unsigned_ptr build[] = {GC_AUTH_CLI_HELLO_BUILD, ProductGetBuild(), (unsigned_ptr)GcGetMachineId()};
    Send(conn, build, 3);
    // Language 0 is the state before one was set, so it is not announced here.
    if (s_language) {
        const unsigned_ptr language[] = {GC_AUTH_CLI_LANGUAGE, s_language};
        Send(conn, language, 2);
    }
    MsgConnFlush(conn->msg);
    MsgConnSetDelay(conn->msg, false);
    MsgConnSetQueue(conn->msg, GcGetMsgQueue());
    return 1;
}

i32 GcAuthGetState(u32 *outId) {
    if (s_current) {
        if (outId)
            *outId = s_current->attemptId;
        return 0;
    }
    // Connected but not yet greeted. This is asked before the connection status, which knows
    // nothing of hellos.
    if (s_counted)
        return -1;
    i32 error = GcConnGetStatus();
    // 0 is reserved for a completed hello; GcConnGetStatus returns -1, 58 or 26.
    ASSERT(error);
    return error;
}

bool GcAuthIsLoggedIn() {
    return s_current && (s_current->flags & AUTH_FLAG_LOGGED_IN);
}

void GcAuthStopCurrent() {
    if (!s_current)
        return;
    // The timer is found by its attempt id, so it must be removed while s_current is still set.
    EventTimerRemove(KeepAlive, s_current->attemptId);
    s_current = nullptr;
}

void GcAuthSetLanguage(u32 language) {
    if (language >= GC_LANGUAGES || language == s_language)
        return;
    // Stored even without a connection; GcAuthOnConnect sends it when the next one opens.
    s_language = language;
    if (s_current) {
        const unsigned_ptr words[] = {GC_AUTH_CLI_LANGUAGE, language};
        Send(s_current, words, 2);
    }
}

u32 GcAuthGetChallenge() {
    return s_current ? s_current->challenge : 0;
}

u32 GcAuthGetLoginForm() {
    return s_loginForm;
}

bool GcAuthSend(const unsigned_ptr *words, u32 count) {
    if (!s_current)
        return false;
    Send(s_current, words, count);
    return true;
}

u32 GcAuthGetLanguage() {
    return s_language;
}

void GcAuthSetSendNames(bool send) {
    s_sendNames = send;
}

void GcAuthLogout() {
    if (!s_current)
        return;
    const unsigned_ptr words[] = {GC_AUTH_CLI_LOGOUT, 0};
    Send(s_current, words, 2);
    // With the mark gone, a later close neither logs a lost connection nor posts a log-in state.
    s_current->flags &= ~AUTH_FLAG_LOGGED_IN;
}

const u8 *GcGetMachineId() {
    if (s_machineIdMade)
        return s_machineId;
    // Set before any work, so a failed attempt is not repeated and the zero id stands for the rest
    // of the run.
    s_machineIdMade = true;
    char16_t computer[256] = {};
    OsGetComputerName(256, computer);
    u32 hash = StrHashI(computer);
    u32 generation = 0;
    if (HFile file = FileOpenInArchive(nullptr, GC_MACHINE_ID_FILE_ID, GC_MACHINE_ID_STREAM, FILE_OPEN_READ, nullptr)) {
        u32 bytes = 0;
        const u8 *data = (const u8 *)FileLock(file, &bytes);
        // The record is 16 bytes of id, a u32 generation and a u32 hash of the computer name.
        if (data && bytes == 24) {
            u32 storedHash;
            memcpy(&generation, data + 16, 4);
            memcpy(&storedHash, data + 20, 4);
            // A changed computer name calls for a new id, but only until the generation reaches 3.
            // The first id is stored with 1, and two renames give 2 and 3; after that the id is
            // kept whatever the name.
            if (storedHash == hash || generation > 2)
                memcpy(s_machineId, data, 16);
        }
        if (data)
            FileUnlock(file, data);
        FileClose(file);
        static const u8 s_zero[16] = {};
        // Still zero means that no stored id was taken, and a new one is made below.
        if (memcmp(s_machineId, s_zero, 16))
            return s_machineId;
    }
    // A new id: random bytes shaped as a version-4 GUID.
    u8 id[16];
    if (!CryptRandomBytes(id, sizeof(id)))
        return s_machineId;
    // The version sits in the high half of byte 7 because a GUID's third field is stored low byte
    // first: 0xAB becomes 0x4B. The top two bits of byte 8 become binary 10, so 0xFF becomes 0xBF.
    id[7] = (u8)((id[7] & 0x0F) | 0x40);
    id[8] = (u8)((id[8] & 0x3F) | 0x80);
    memcpy(s_machineId, id, 16);
    u8 record[24];
    memcpy(record, id, 16);
    u32 next = generation + 1;
    memcpy(record + 16, &next, 4);
    memcpy(record + 20, &hash, 4);
    if (HFile file = FileOpenInArchive(nullptr, GC_MACHINE_ID_FILE_ID, GC_MACHINE_ID_STREAM, FILE_OPEN_WRITE, nullptr)) {
        FileWrite(file, record, sizeof(record));
        FileClose(file);
    }
    return s_machineId;
}

void GcGetMachineId(u8 guid[16]) {
    ASSERT(guid);
    memcpy(guid, GcGetMachineId(), 16);
}

void NetLoginDigest(const char16_t *accountName, const char16_t *password, u8 out[20]) {
    char16_t pass[100];
    char16_t name[63];
    u32 passChars = 0, nameChars = 0;
    // Longer text is cut at the array's size. No terminator is stored, as the hash goes by length.
    while (passChars < 100 && password[passChars]) {
        pass[passChars] = password[passChars];
        ++passChars;
    }
    while (nameChars < 63 && accountName[nameChars]) {
        // Only A to Z are lowered; other letters are hashed as given, and the password keeps its
        // case.
        char16_t c = accountName[nameChars];
        name[nameChars++] = (c >= u'A' && c <= u'Z') ? (char16_t)(c + 32) : c;
    }
    // Lengths are in bytes, two per UTF-16 unit: an 8-character password gives 16.
    const u32 lengths[] = {passChars * 2, nameChars * 2};
    const void *const buffers[] = {pass, name};
    CryptHash(CRYPT_ALG_SHA1, out, 2, lengths, buffers);
    // The copies are as good as the password: wiped before they go.
    memset(pass, 0, sizeof(pass));
    memset(name, 0, sizeof(name));
}

void NetLoginProof(u32 nonce, u32 challenge, const u8 passwordDigest[20], u8 out[20]) {
    // 4 + 4 + 20 = 28 bytes, packed by hand so that no padding enters the hash.
    u8 block[28];
    memcpy(block, &nonce, 4);
    memcpy(block + 4, &challenge, 4);
    memcpy(block + 8, passwordDigest, 20);
    CryptHashBuffer(CRYPT_ALG_SHA1, out, sizeof(block), block);
    memset(block, 0, sizeof(block));
}

bool NetPasswordLongEnough(const char16_t *text) {
    // Seven characters are the least that pass; six do not.
    return StrLen(text) > 6;
}

void NetAccountFlagsAdjust(u64 *flags, u64 *flags2, u32 accountKind) {
    // Bit 62 switches the adjustment on; without it both words stay untouched. The branches below
    // only add bits, so a second call changes nothing.
    if (!(*flags & (1ull << 62)))
        return;
    // These two kinds get bits 0, 2, 3 and 5 (0x2D). Others get bits 0 to 5 (0x3F) and two more in
    // the second word.
    if (accountKind == 10 || accountKind == 12) {
        *flags |= 0x2D;
    } else {
        *flags |= 0x3F;
        *flags2 |= (1ull << 17) | (1ull << 32);
    }
}
