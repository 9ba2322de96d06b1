// The test peer's authentication role.
#include "tools/vxpeer/peer.h"

#include "base/compress/cmpapi.h"
#include "base/crypt/cptapi.h"
#include "base/rtl/crc.h"
#include "base/services/bignum.h"
#include "net/msg/msgconn.h"
#include "net/msg/msgdhtest.h"
#include "tools/vxpeer/peer_role.h"
#include "tools/vxpeer/peer_world.h"
#include "tools/vxpeer/peerdhsecret.h"
#include "vx/net/cli/gcauthdefs.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// The owner key of the peer's mirrored tables.
const int s_peerKey = 0;

} // namespace

struct PeerConn;

namespace {

u32 OnClientMessage(const void *msg, void *param);

// RegisterTables fills these rows once and hands them to the codec. Their 64 entries are the upper
// limit for both definition counts, because the loops that fill them check no bound.
MsgSendEntry s_sendRows[64];
MsgRecvEntry s_recvRows[64];

// Every VxPeer constructor calls this, and the once flag keeps the process to a single
// registration. Server definitions become the send rows and client definitions the receive rows,
// so the peer sends what the client receives. OnClientMessage is the one handler for all client
// messages.
void RegisterTables() {
    static std::once_flag s_once;
    std::call_once(s_once, [] {
        for (u32 i = 0; i < GC_AUTH_SERVER_DEF_COUNT; ++i)
            s_sendRows[i] = {GC_AUTH_SERVER_DEFS[i].cmds, GC_AUTH_SERVER_DEFS[i].count};
        for (u32 i = 0; i < GC_AUTH_CLIENT_DEF_COUNT; ++i)
            s_recvRows[i] = {GC_AUTH_CLIENT_DEFS[i].cmds, GC_AUTH_CLIENT_DEFS[i].count, OnClientMessage};
        MsgChannelRegister(GC_AUTH_CHANNEL, &s_peerKey, s_sendRows, GC_AUTH_SERVER_DEF_COUNT, s_recvRows,
                           GC_AUTH_CLIENT_DEF_COUNT);
    });
}

// Linear search on the first word of each definition, which is the message id. Returns null when
// no row has that id, and the callers here use the result unchecked, so they must pass an id from
// the table they name.
const GcAuthDef *FindDef(const GcAuthDef *defs, u32 count, u32 id) {
    for (u32 i = 0; i < count; ++i)
        if (defs[i].cmds[0] == id)
            return &defs[i];
    return nullptr;
}

// Two lower-case digits per byte with no separators, so the bytes 0A FF give "0aff". The third
// char of the buffer holds the terminator snprintf writes.
std::string Hex(const u8 *p, u32 n) {
    std::string out;
    char two[3];
    for (u32 i = 0; i < n; ++i) {
        snprintf(two, sizeof(two), "%02x", p[i]);
        out += two;
    }
    return out;
}

// One line of a decoded message: its fields by the definition. Digests are
// shown by size only: they are as good as a password; so are the texts of
// billing messages (`hideTexts`).
std::string Format(const GcAuthDef *def, const u8 *msg, bool hideTexts) {
    std::ostringstream out;
    out << def->cmds[0];
    // The id fills the first four bytes of the decoded message, so the fields start at offset 4.
    // Each case below must move p by the field's full decoded size, or every later field is read
    // from the wrong place.
    const u8 *p = msg + 4;
    u32 varMax = 0;
    u32 structStart = 0, structLeft = 0;
    for (u32 i = 1; i < def->count; ++i) {
        u32 cmd = def->cmds[i];
        u32 count = MSG_FIELD_COUNT_GET(cmd);
        u32 v;
        switch (MSG_FIELD_TYPE_GET(cmd)) {
        case MSG_FIELD_INT:
        case MSG_FIELD_INT_ALT:
            memcpy(&v, p, 4);
            out << ' ' << v;
            p += 4;
            break;
        case MSG_FIELD_BLOB:
            out << ' ' << Hex(p, count);
            p += count;
            break;
        case MSG_FIELD_BLOB_ALT:
            out << " <" << count << " bytes>";
            p += count;
            break;
        case MSG_FIELD_STRING: {
            if (hideTexts) {
                u32 chars = 0;
                // Counts 16-bit units up to the first zero unit or the field's capacity. The
                // pointer still moves by the whole capacity, because a decoded string takes count
                // * 2 bytes however short its text is.
                while (chars < count && (p[2 * chars] || p[2 * chars + 1]))
                    ++chars;
                out << " <" << chars << " chars>";
                p += count * 2;
                break;
            }
            out << " \"";
            for (u32 k = 0; k < count; ++k) {
                char16_t c;
                memcpy(&c, p + 2 * k, 2);
                if (!c)
                    break;
                // Only ASCII is kept and any other unit becomes '?', so a transcript line stays
                // plain single-byte text.
                out << (char)(c < 0x80 ? c : '?');
            }
            out << '"';
            p += count * 2;
            break;
        }
        case MSG_FIELD_VAR_COUNT:
            memcpy(&v, p, 4);
            // The decoded message reserves room for the largest block, not the actual one. With a
            // count of 64 and an index of 1, varMax is 128; a v of 3 prints 6 bytes, and the block
            // field that follows then skips all 128.
            varMax = count << MSG_FIELD_INDEX_GET(cmd);
            out << " [" << v << "]";
            p += 4;
            // The bytes follow in the block field.
            out << Hex(p, v << MSG_FIELD_INDEX_GET(cmd));
            break;
        case MSG_FIELD_VAR_BLOB:
        case MSG_FIELD_VAR_BLOB_ALT:
            p += varMax;
            break;
        case MSG_FIELD_STRUCT:
            memcpy(&v, p, 4);
            out << " {" << v << "}";
            p += 4;
            // Remembers where the repeated group begins and how many passes remain. With the
            // group's count at i = 3 and v = 2, structStart is 4 and structLeft is 2.
            structStart = i + 1;
            structLeft = v;
            // An empty group has no element data to read, so the line ends here instead of running
            // through the element's fields once.
            if (!v)
                return out.str();
            break;
        default:
            memcpy(&v, p, 4);
            out << ' ' << v;
            p += 4;
            break;
        }
        // At the last field of the definition this starts the next element. With structStart 4 and
        // structLeft 2, the first pass lowers structLeft to 1 and sets i to 3, which the loop
        // raises to 4; the second pass lowers it to 0 and the loop ends.
        if (structLeft && i + 1 == def->count && --structLeft)
            i = structStart - 1;
    }
    return out.str();
}

} // namespace

// State shared by the listener thread, the connection threads and the caller. The lock guards the
// transcript, the session key and bytes, and the portal tokens. Start sets listenFd, address and
// port before the listener thread exists, and only that thread touches the connections vector.
struct VxPeer::Impl {
    PeerScenario scenario;
    int listenFd = -1;
    u32 address = 0; // network byte order
    u16 port = 0;
    std::thread thread;
    std::vector<std::thread> connections; // one per accepted connection
    std::atomic<bool> stop{false};
    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::vector<std::string> transcript;
    std::vector<u8> sessionKey;
    std::vector<u8> sessionBytes;
    std::vector<std::vector<u8>> portalTokens; // {user id, token}
    PeerWorldShared world; // what the game connections' worlds share

    // Notifying on every line lets WaitFor count again as soon as the transcript grows. The lock
    // is not recursive, so it must not be held by the caller.
    void Log(const std::string &line) {
        std::lock_guard<std::mutex> guard(lock);
        transcript.push_back(line);
        changed.notify_all();
    }
    void Run();
    void Serve(int fd);
    void Dispatch(int fd);
};

// One authentication connection, living on the stack of Serve. The codec gets its address as the
// write parameter, so it must outlive msg. Once closed is set, PeerWrite drops further output and
// the receive loop in Serve ends; keyed turns on the recording for LastSession.
struct PeerConn {
    VxPeer::Impl *peer;
    int fd;
    MsgConn *msg = nullptr;
    u32 sent = 0;
    bool closed = false;
    bool keyed = false;
};

namespace {

// Output function for the codec, also called directly for the plain handshake replies. Those
// replies therefore count towards closeAfterBytes too.
void PeerWrite(void *param, const void *data, u32 bytes) {
    PeerConn *conn = (PeerConn *)param;
    if (conn->closed)
        return;
    const u8 *p = (const u8 *)data;
    u32 limit = conn->peer->scenario.closeAfterBytes;
    // Cuts the write that reaches the limit. With a limit of 100, 90 bytes sent and 24 more to go,
    // 10 are still sent and the connection then ends. Setting closed first is what triggers the
    // shutdown after the loop.
    if (limit && conn->sent + bytes >= limit) {
        bytes = limit - conn->sent;
        conn->closed = true;
    }
    // Comes after the cut, so bytes beyond the limit are not recorded. The lock is needed because
    // LastSession may copy the buffer from another thread.
    if (conn->keyed) {
        std::lock_guard<std::mutex> guard(conn->peer->lock);
        conn->peer->sessionBytes.insert(conn->peer->sessionBytes.end(), p, p + bytes);
    }
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a closed
    // socket into an error return instead of a SIGPIPE that would end the process.
    while (bytes) {
        ssize_t n = ::send(conn->fd, p, bytes, MSG_NOSIGNAL);
        if (n <= 0) {
            conn->closed = true;
            return;
        }
        p += n;
        bytes -= (u32)n;
        conn->sent += (u32)n;
    }
    // Shuts the socket down but leaves the descriptor open, since Dispatch closes it once the role
    // returns. Closing it here as well could hit a descriptor number already reused by another
    // thread.
    if (conn->closed)
        ::shutdown(conn->fd, SHUT_RDWR);
}

// Waits in slices of 100 ms so that a stop request is noticed even when the client sends nothing.
// Returns false on stop, end of stream or error, possibly after part of dst was filled; a request
// for 0 bytes succeeds at once.
bool ReadExact(int fd, u8 *dst, u32 bytes, const std::atomic<bool> &stop) {
    while (bytes) {
        pollfd entry = {fd, POLLIN, 0};
        int ready = ::poll(&entry, 1, 100);
        if (stop)
            return false;
        if (ready != 1)
            continue;
        ssize_t n = ::recv(fd, dst, bytes, 0);
        if (n <= 0)
            return false;
        dst += n;
        bytes -= (u32)n;
    }
    return true;
}

// Sends one message given as words, the id first, with texts and blocks passed as pointers, and
// logs it. It does not flush: Serve and OnClientMessage do that after their last message. The id
// must be in GC_AUTH_SERVER_DEFS, because its definition decides how each word is printed.
void SendServer(PeerConn *conn, const unsigned_ptr *words, u32 count) {
    const GcAuthDef *def = FindDef(GC_AUTH_SERVER_DEFS, GC_AUTH_SERVER_DEF_COUNT, (u32)words[0]);
    MsgConnSendDwords(conn->msg, words, count);
    // The transcript line from the words themselves, through a decode-shaped
    // copy: texts as text (the store's by length only, as its requests'),
    // fixed blocks in hexadecimal.
    const bool store = words[0] == GC_AUTH_SRV_STORE_VALUE || words[0] == GC_AUTH_SRV_STORE_PRODUCTS_END ||
                       words[0] == GC_AUTH_SRV_STORE_TOTALS || words[0] == GC_AUTH_SRV_STORE_PRODUCT ||
                       words[0] == GC_AUTH_SRV_STORE_PAYMENT_OPTION || words[0] == GC_AUTH_SRV_STORE_OFFER;
    std::ostringstream line;
    line << "S>C " << words[0];
    for (u32 i = 1; i < count; ++i) {
        // Words beyond the definition's length are formatted like its last field, which keeps the
        // index within cmds.
        const u32 cmd = def->cmds[i < def->count ? i : def->count - 1];
        const u32 type = MSG_FIELD_TYPE_GET(cmd), fieldCount = MSG_FIELD_COUNT_GET(cmd);
        if (type == MSG_FIELD_VAR_BLOB || type == MSG_FIELD_VAR_BLOB_ALT) {
            // A variable block takes two words, its length and then its pointer. The length is
            // printed from the word before, as the pointer would differ from run to run.
            line << " <" << words[i - 1] << " bytes>";
        } else if (type == MSG_FIELD_STRING && words[i]) {
            const char16_t *text = (const char16_t *)words[i];
            u32 chars = 0;
            while (chars < fieldCount && text[chars])
                ++chars;
            if (store) {
                line << " <" << chars << " chars>";
                continue;
            }
            line << " \"";
            for (u32 k = 0; k < chars; ++k)
                line << (char)(text[k] < 0x80 ? text[k] : '?');
            line << '"';
        } else if (type == MSG_FIELD_BLOB && words[i]) {
            line << ' ' << Hex((const u8 *)words[i], fieldCount);
        } else {
            // Plain numbers end up here, and so do null text or block pointers, which print as 0.
            line << ' ' << words[i];
        }
    }
    conn->peer->Log(line.str());
}

// Sends the file in chunks when its CRC differs from the client's, then always an empty chunk,
// which marks the end even when nothing was pushed. The payload is the unpacked size in 4 bytes,
// the CRC of the unpacked file in 4 bytes, then the compressed data.
void PushServerFile(PeerConn *conn, u32 clientCrc) {
    const std::vector<u8> &file = conn->peer->scenario.serverFile;
    if (!file.empty() && CrcCompute(0, file.data(), (u32)file.size()) != clientCrc) {
        std::vector<u8> payload(8 + file.size());
        u32 size = (u32)file.size(), crc = CrcCompute(0, file.data(), size), packed = 0;
        memcpy(payload.data(), &size, 4);
        memcpy(payload.data() + 4, &crc, 4);
        CmpCompress(payload.data() + 8, &packed, file.data(), size, nullptr, 0, 0);
        // Trims the buffer to the bytes really used, so the chunk loop does not send unused space
        // after the compressed data.
        payload.resize(8 + packed);
        u32 chunk = conn->peer->scenario.chunkBytes;
        // A payload of 10008 bytes with chunks of 4096 goes out as 4096, 4096 and 1816. The chunk
        // size must not be 0, or the offset would never advance; PeerScenarioLoad accepts only 1
        // to 4096.
        for (size_t off = 0; off < payload.size(); off += chunk) {
            u32 n = (u32)std::min<size_t>(chunk, payload.size() - off);
            const unsigned_ptr words[] = {GC_AUTH_SRV_SERVER_FILE, n, (unsigned_ptr)(payload.data() + off)};
            MsgConnSendDwords(conn->msg, words, 3);
            conn->peer->Log("S>C 23 [" + std::to_string(n) + "]");
        }
    }
    const unsigned_ptr end[] = {GC_AUTH_SRV_SERVER_FILE, 0, 0};
    MsgConnSendDwords(conn->msg, end, 3);
    conn->peer->Log("S>C 23 [0]");
}

// Logs the message before anything answers it, so a request's line stands ahead of the replies it
// causes. The file CRC is handled here; other ids go to the account role first and to the store
// role only if the account role declines. A message nobody takes is logged and otherwise ignored.
u32 OnClientMessage(const void *msg, void *param) {
    PeerConn *conn = (PeerConn *)param;
    u32 id;
    memcpy(&id, msg, 4);
    const GcAuthDef *def = FindDef(GC_AUTH_CLIENT_DEFS, GC_AUTH_CLIENT_DEF_COUNT, id);
    conn->peer->Log("C>S " + Format(def, (const u8 *)msg, PeerStoreHidesTexts(id)));
    if (id == GC_AUTH_CLI_SERVER_FILE_CRC) {
        u32 crc;
        memcpy(&crc, (const u8 *)msg + 4, 4);
        PushServerFile(conn, crc);
        MsgConnFlush(conn->msg);
    } else if (PeerAccountOnMessage(conn, id, (const u8 *)msg) || PeerStoreOnMessage(conn, id, (const u8 *)msg)) {
        MsgConnFlush(conn->msg);
    }
    return 1;
}

} // namespace

void PeerSendServer(PeerConn *conn, const unsigned_ptr *words, u32 count) {
    SendServer(conn, words, count);
}

// Refers to the peer's single scenario, not a copy, so a change made through it is seen by every
// later connection.
PeerScenario &PeerScenarioOf(PeerConn *conn) {
    return conn->peer->scenario;
}

u32 PeerListenAddress(PeerConn *conn) {
    return conn->peer->address;
}

PeerWorldShared *PeerConnShared(PeerConn *conn) {
    return &conn->peer->world;
}

u32 PeerAddressOf(const VxPeer::Impl *peer) {
    return peer->address;
}

PeerWorldShared *PeerWorldSharedOf(VxPeer::Impl *peer) {
    return &peer->world;
}

// Runs one authentication connection in a fixed order: connect data, client public value, refusal
// or key reply, codec creation, hello and scenario extras, then the receive loop. The descriptor
// belongs to Dispatch, so returning early needs no close here.
void VxPeer::Impl::Serve(int fd) {
    // Turns off Nagle's algorithm, so small writes leave at once instead of being held back to be
    // merged.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    PeerConn conn{this, fd};
    u8 connect[GC_AUTH_CONNECT_BYTES];
    if (!ReadExact(fd, connect, sizeof(connect), stop))
        return;
    Log("-- connect " + Hex(connect, sizeof(connect)));
    u8 header[2];
    if (!ReadExact(fd, header, 2, stop) || header[0] != MSG_HANDSHAKE_PUBLIC || header[1] < 2) {
        Log("-- bad handshake record");
        return;
    }
    // The record's length byte includes its two header bytes, so the value is at most 255 - 2 =
    // 253 bytes and fits the buffer.
    u8 value[256];
    if (!ReadExact(fd, value, header[1] - 2u, stop))
        return;
    Log("-- public value");
    if (scenario.stallMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(scenario.stallMs));
    if (scenario.refuseCode) {
        // A refusal uses the same kind-and-length header as the other handshake records: 2 header
        // bytes plus a 4-byte code make 6.
        u8 refusal[6] = {MSG_HANDSHAKE_REFUSE, 6};
        memcpy(refusal + 2, &scenario.refuseCode, 4);
        PeerWrite(&conn, refusal, sizeof(refusal));
        Log("-- refused " + std::to_string(scenario.refuseCode));
        u8 drain[64];
        // Reads and discards until the client hangs up or the peer stops. Closing with unread
        // input could make TCP reset the connection and lose the refusal before the client has
        // read it.
        while (ReadExact(fd, drain, 1, stop)) {
        }
        Log("-- closed");
        return;
    }

    u8 session[20];
    u8 reply[MSG_HANDSHAKE_KEY_BYTES];
    if (!PeerKeyReply(value, header[1] - 2u, session, reply)) {
        Log("-- key exchange refused");
        return;
    }
    // The pause, together with TCP_NODELAY, makes it likely that the client receives the 5-byte
    // head and the rest in separate reads.
    if (scenario.splitKeyReply) {
        PeerWrite(&conn, reply, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        PeerWrite(&conn, reply + 5, sizeof(reply) - 5);
    } else {
        PeerWrite(&conn, reply, sizeof(reply));
    }
    conn.msg = MsgConnCreateServer(GC_AUTH_CHANNEL, &s_peerKey, session, PeerWrite, &conn);
    {
        // The key is replaced and the old bytes dropped under one lock, so LastSession does not
        // pair a new key with a previous session's bytes.
        std::lock_guard<std::mutex> guard(lock);
        sessionKey.assign(session, session + sizeof(session));
        sessionBytes.clear();
    }
    // Must come after the key reply, which is not enciphered, and before the hello, the first
    // message of the recorded stream.
    conn.keyed = true;
    memset(session, 0, sizeof(session));
    Log("-- keyed");

    const unsigned_ptr hello[] = {GC_AUTH_SRV_HELLO, scenario.challenge, scenario.session, scenario.loginForm, 0};
    SendServer(&conn, hello, 5);
    if (scenario.helloTwice)
        SendServer(&conn, hello, 5);
    if (scenario.cartListsDiffer) {
        u32 a[2] = {1, 2}, b[1] = {3};
        const unsigned_ptr lines[] = {GC_AUTH_SRV_CART_LINES, 9, 2, (unsigned_ptr)a, 1, (unsigned_ptr)b};
        SendServer(&conn, lines, 6);
    }
    // Written as raw bytes, low byte first, because an id without a definition cannot go through
    // SendServer. That is also why its transcript line is made by hand.
    if (scenario.unknownId) {
        u8 unknown[2] = {0x7F, 0x00};
        MsgConnWrite(conn.msg, 2, unknown);
        Log("S>C 127 (unknown)");
    }
    MsgConnFlush(conn.msg);

    u8 buffer[4096];
    while (!stop && !conn.closed) {
        pollfd entry = {fd, POLLIN, 0};
        if (::poll(&entry, 1, 100) != 1)
            continue;
        ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0)
            break;
        // Deciphers the input and calls OnClientMessage with &conn as its parameter for the
        // messages it decodes. Their answers go out through PeerWrite, which may set closed and so
        // end the loop.
        if (!MsgConnReceive(conn.msg, buffer, (u32)n, &conn)) {
            Log("-- undecodable data");
            break;
        }
    }
    Log("-- closed");
    // Each earlier return happens before the codec is created, so this is the only place that has
    // to release it.
    MsgConnDestroy(conn.msg, false, 0);
}

// Picks the role by the connection's first four bytes, left unread.
void VxPeer::Impl::Dispatch(int fd) {
    u8 magic[4];
    for (;;) {
        pollfd entry = {fd, POLLIN, 0};
        int ready = ::poll(&entry, 1, 100);
        if (stop)
            break;
        if (ready != 1)
            continue;
        // Peeking leaves the four bytes in the socket, because each role reads its connect record
        // from the start.
        ssize_t n = ::recv(fd, magic, sizeof(magic), MSG_PEEK);
        if (n <= 0)
            break;
        // With one to three bytes waiting, poll reports the socket readable at once, so the short
        // sleep keeps this loop from spinning.
        if (n < 4) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        u32 word;
        memcpy(&word, magic, 4);
        if (word == PEER_MAGIC_AUTH)
            Serve(fd);
        else if (word == PEER_MAGIC_GAME)
            PeerServeGame(this, fd);
        else if (word == PEER_MAGIC_PORTAL)
            PeerServePortal(this, fd);
        else
            Log("-- unknown connect " + Hex(magic, 4));
        break;
    }
    ::close(fd);
}

// Accepts until stop is set, then joins the connection threads itself. Finished connections also
// stay in the vector until then, so joining this one thread means that no connection thread is
// left.
void VxPeer::Impl::Run() {
    while (!stop) {
        pollfd entry = {listenFd, POLLIN, 0};
        if (::poll(&entry, 1, 100) != 1)
            continue;
        int fd = ::accept(listenFd, nullptr, nullptr);
        if (fd < 0)
            continue;
        connections.emplace_back([this, fd] { Dispatch(fd); });
    }
    for (std::thread &connection : connections)
        connection.join();
    connections.clear();
}

// Copies the scenario, so later changes to the caller's object have no effect on the peer.
VxPeer::VxPeer(const PeerScenario &scenario) : m_impl(new Impl) {
    m_impl->scenario = scenario;
    RegisterTables();
}

// The threads use m_impl, so they must all have ended before it is deleted.
VxPeer::~VxPeer() {
    Stop();
    delete m_impl;
}

bool VxPeer::Start(u16 port, const char *address) {
    sockaddr_in name = {};
    name.sin_family = AF_INET;
    name.sin_port = htons(port);
    // Only loopback: the peer hands out test keys and tokens.
    if (!address || inet_pton(AF_INET, address, &name.sin_addr) != 1 || (ntohl(name.sin_addr.s_addr) >> 24) != 127) {
        // Reached for a null, unparsable or non-loopback address. A loopback address such as
        // 0x7F000001 in host order leaves 127 after the shift by 24; host names fail in inet_pton.
        errno = EADDRNOTAVAIL;
        return false;
    }
    m_impl->listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_impl->listenFd < 0)
        return false;
    int one = 1;
    ::setsockopt(m_impl->listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    if (::bind(m_impl->listenFd, (sockaddr *)&name, sizeof(name)) || ::listen(m_impl->listenFd, 8)) {
        // Saved because close may change errno, and the caller is promised the error of bind or
        // listen.
        const int error = errno;
        ::close(m_impl->listenFd);
        m_impl->listenFd = -1;
        errno = error;
        return false;
    }
    m_impl->address = name.sin_addr.s_addr;
    // Reads the bound name back, since with port 0 the system picks the port and only this call
    // reveals it.
    socklen_t length = sizeof(name);
    ::getsockname(m_impl->listenFd, (sockaddr *)&name, &length);
    m_impl->port = ntohs(name.sin_port);
    // Started last, so the listener and its connections see the descriptor, address and port
    // already set.
    m_impl->thread = std::thread([this] { m_impl->Run(); });
    return true;
}

u16 VxPeer::Port() const {
    return m_impl->port;
}

// The listener is joined before its socket is closed; otherwise Run could poll a closed or reused
// descriptor. A second call, such as the destructor's after an explicit Stop, finds nothing to
// join or close.
void VxPeer::Stop() {
    m_impl->stop = true;
    if (m_impl->thread.joinable())
        m_impl->thread.join();
    if (m_impl->listenFd >= 0)
        ::close(m_impl->listenFd);
    m_impl->listenFd = -1;
}

std::vector<std::string> VxPeer::Transcript() const {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return m_impl->transcript;
}

// Counts over the whole transcript each time, so lines logged before the call count too, and an
// occurrence of 0 succeeds at once. The match is a plain prefix: "C>S 1" also matches "C>S 12
// ...", so end the id with a space when it must be exact.
bool VxPeer::WaitFor(const std::string &prefix, u32 occurrence, u32 waitMs) const {
    std::unique_lock<std::mutex> guard(m_impl->lock);
    return m_impl->changed.wait_for(guard, std::chrono::milliseconds(waitMs), [&] {
        u32 seen = 0;
        for (const std::string &line : m_impl->transcript)
            if (line.compare(0, prefix.size(), prefix) == 0)
                ++seen;
        return seen >= occurrence;
    });
}

void VxPeer::LastSession(std::vector<u8> *sessionKey, std::vector<u8> *sent) const {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    *sessionKey = m_impl->sessionKey;
    *sent = m_impl->sessionBytes;
}

void PeerLog(VxPeer::Impl *peer, const std::string &line) {
    peer->Log(line);
}

const PeerScenario &PeerScenarioOf(const VxPeer::Impl *peer) {
    return peer->scenario;
}

bool PeerStopping(const VxPeer::Impl *peer) {
    return peer->stop;
}

bool PeerReadExact(VxPeer::Impl *peer, int fd, u8 *dst, u32 bytes) {
    return ReadExact(fd, dst, bytes, peer->stop);
}

// Plain counterpart of PeerWrite for callers that hold only a descriptor: it applies no
// closeAfterBytes limit and records nothing for LastSession. After a false return, part of the
// data may already have been sent.
bool PeerWriteAll(int fd, const void *data, u32 bytes) {
    const u8 *p = (const u8 *)data;
    while (bytes) {
        ssize_t n = ::send(fd, p, bytes, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        p += n;
        bytes -= (u32)n;
    }
    return true;
}

std::string PeerHex(const u8 *p, u32 n) {
    return Hex(p, n);
}

// Makes a random session key and hides it by XOR with the Diffie-Hellman secret, so a client that
// computes the same secret gets it back by a second XOR: 5A ^ 3C = 66, and 66 ^ 3C = 5A. When it
// returns false, reply is untouched and session must not be used.
bool PeerKeyReply(const u8 *value, u32 valueBytes, u8 session[20], u8 reply[22]) {
    // A client value of 0, 1 or p - 1 would give away the session key.
    if (!MsgDhValueIsUsable(valueBytes, value, MSG_DH_TEST_PRIME))
        return false;
    // K = A^s mod p; the shared secret is its low 20 bytes.
    CBignum a(valueBytes, value), s(64, PEER_DH_TEST_SECRET), p(64, MSG_DH_TEST_PRIME), k;
    k.ModExp(a, s, p);
    // Zeroed first because the result may be shorter than 20 bytes; the missing high bytes then
    // count as 0.
    u8 secret[20] = {};
    u32 kBytes = 0;
    const void *kData = k.GetData(&kBytes);
    memcpy(secret, kData, kBytes < 20 ? kBytes : 20);
    if (!CryptRandomBytes(session, 20))
        return false;
    reply[0] = MSG_HANDSHAKE_KEY;
    reply[1] = MSG_HANDSHAKE_KEY_BYTES;
    for (u32 i = 0; i < 20; ++i)
        reply[2 + i] = session[i] ^ secret[i];
    memset(secret, 0, sizeof(secret));
    return true;
}

// Stores user id and token as one 32-byte entry. PortalTokenIssued builds the same layout, so a
// single comparison checks that the token belongs to that user.
void PeerPortalTokenAdd(VxPeer::Impl *peer, const u8 userId[16], const u8 token[16]) {
    std::vector<u8> entry(userId, userId + 16);
    entry.insert(entry.end(), token, token + 16);
    std::lock_guard<std::mutex> guard(peer->lock);
    peer->portalTokens.push_back(entry);
}

bool VxPeer::PortalTokenIssued(const u8 userId[16], const u8 token[16]) const {
    std::vector<u8> entry(userId, userId + 16);
    entry.insert(entry.end(), token, token + 16);
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return std::find(m_impl->portalTokens.begin(), m_impl->portalTokens.end(), entry) != m_impl->portalTokens.end();
}

// Applies the lines in order straight to *scenario, so after a failure the settings from earlier
// lines remain. Blank lines and comments are skipped but still counted, which keeps the line
// numbers in error messages right.
bool PeerScenarioLoad(const char *path, PeerScenario *scenario, std::string *error) {
    std::ifstream in(path);
    if (!in) {
        *error = std::string("cannot open ") + path;
        return false;
    }
    // Files a world line names are read beside the scenario.
    const std::string folder = path;
    const size_t slash = folder.rfind('/');
    PeerWorldSetFolder(slash == std::string::npos ? std::string() : folder.substr(0, slash));
    std::string line;
    for (u32 number = 1; std::getline(in, line); ++number) {
        std::istringstream words(line);
        std::string key;
        if (!(words >> key) || key[0] == '#')
            continue;
        u32 value = 0;
        std::string text;
        // The role parsers share one convention: 0 means the key is not theirs, a positive result
        // that the line was taken, a negative one that its value is bad. The next parser is asked
        // only after a 0, so the first to claim a key wins.
        int role = PeerGameSetting(key, words, scenario);
        if (!role)
            role = PeerPortalSetting(key, words, scenario);
        if (!role)
            role = PeerStoreSetting(key, words, scenario);
        if (role < 0) {
            *error = "line " + std::to_string(number) + ": bad value for " + key;
            return false;
        }
        if (role > 0 || PeerAccountScenarioLine(key, words, scenario))
            continue;
        if (key == "split-key-reply") {
            scenario->splitKeyReply = true;
        } else if (key == "hello-twice") {
            scenario->helloTwice = true;
        } else if (key == "cart-lists-differ") {
            scenario->cartListsDiffer = true;
        } else if (key == "unknown-id") {
            scenario->unknownId = true;
        } else if (key == "server-file" && (words >> text)) {
            // A relative path is read beside the scenario.
            if (text[0] != '/' && slash != std::string::npos)
                text = folder.substr(0, slash + 1) + text;
            // Opened in binary mode so that the bytes, and therefore the CRC compared in
            // PushServerFile, are exactly those on disk.
            std::ifstream file(text, std::ios::binary);
            if (!file) {
                *error = "line " + std::to_string(number) + ": cannot read " + text;
                return false;
            }
            scenario->serverFile.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        } else if (words >> value) {
            // Keys that take one number. A chunk-bytes value outside 1 to 4096 matches no branch
            // and is rejected, which keeps 0 away from the chunk loop.
            if (key == "challenge")
                scenario->challenge = value;
            else if (key == "session")
                scenario->session = value;
            else if (key == "login-form")
                scenario->loginForm = value;
            else if (key == "chunk-bytes" && value >= 1 && value <= 4096)
                scenario->chunkBytes = value;
            else if (key == "refuse")
                scenario->refuseCode = value;
            else if (key == "close-after")
                scenario->closeAfterBytes = value;
            else if (key == "stall-ms")
                scenario->stallMs = value;
            else {
                *error = "line " + std::to_string(number) + ": unknown setting " + key;
                return false;
            }
        } else {
            *error = "line " + std::to_string(number) + ": " + key + " needs a value";
            return false;
        }
    }
    // Checked after the whole file is read, so the world-clock line may stand before or after the
    // world lines. A clock of 0 counts as not given.
    if (!scenario->world.lines.empty() && !scenario->world.clockMs) {
        *error = "world lines need a world-clock line";
        return false;
    }
    return true;
}
