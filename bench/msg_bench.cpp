// The message layer over a loopback TCP connection: messages encoded,
// enciphered, sent, received, deciphered and decoded per second; bytes per
// second of a bulk transfer in 512-byte blocks; and, beside them, the raw
// socket throughput of the same connection with the same batches.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "net/msg/msgconn.h"

namespace {

constexpr u32 CHANNEL = 0x61;
const u8 KEY[20] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3, 2, 3, 8, 4};
const u32 DEF_SMALL[] = {1, MSG_U32, MSG_STRING(32), MSG_BLOB(16)};
const u32 DEF_BULK[] = {2, MSG_VAR_COUNT(0, 512), MSG_VAR_BLOB};

u64 s_received;
u32 OnMessage(const void *, void *) {
    ++s_received;
    return 1;
}

const MsgSendEntry SEND_ROWS[] = {{DEF_SMALL, 4}, {DEF_BULK, 3}};
const MsgRecvEntry RECV_ROWS[] = {{DEF_SMALL, 4, OnMessage}, {DEF_BULK, 3, OnMessage}};

// A connected pair of loopback sockets.
struct Loopback {
    int a = -1, b = -1;
    Loopback() {
        int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in name = {};
        name.sin_family = AF_INET;
        name.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, (sockaddr *)&name, sizeof(name));
        ::listen(listener, 1);
        socklen_t length = sizeof(name);
        ::getsockname(listener, (sockaddr *)&name, &length);
        a = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(a, (sockaddr *)&name, sizeof(name));
        b = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        int one = 1;
        ::setsockopt(a, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    }
    ~Loopback() {
        ::close(a);
        ::close(b);
    }
};

void SendAll(void *param, const void *data, u32 bytes) {
    int fd = *(int *)param;
    const u8 *p = (const u8 *)data;
    while (bytes) {
        ssize_t n = ::send(fd, p, bytes, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        p += n;
        bytes -= (u32)n;
    }
}

// Reads `bytes` bytes from fd, handing each run to the connection (or
// dropping it when mc is null).
void ReceiveAll(int fd, size_t bytes, MsgConn *mc) {
    u8 buffer[2920];
    while (bytes) {
        ssize_t n = ::recv(fd, buffer, bytes < sizeof(buffer) ? bytes : sizeof(buffer), 0);
        if (n <= 0)
            return;
        if (mc)
            MsgConnReceive(mc, buffer, (u32)n, nullptr);
        bytes -= (size_t)n;
    }
}

struct Counting {
    int fd;
    size_t bytes = 0;
};
void CountAndSend(void *param, const void *data, u32 bytes) {
    Counting *c = (Counting *)param;
    c->bytes += bytes;
    SendAll(&c->fd, data, bytes);
}

void Register() {
    static bool s_done = (MsgChannelRegister(CHANNEL, nullptr, SEND_ROWS, 2, RECV_ROWS, 2), true);
    (void)s_done;
}

// 256 small messages a batch: {u32, a 12-character string, 16 bytes}.
void BM_MsgSmallMessages(benchmark::State &state) {
    Register();
    Loopback pair;
    Counting out{pair.a};
    MsgConn *sender = MsgConnCreateServer(CHANNEL, nullptr, KEY, CountAndSend, &out);
    MsgConn *receiver = MsgConnCreateServer(CHANNEL, nullptr, KEY, nullptr, nullptr);
    u8 msg[4 + 4 + 64 + 16] = {};
    u32 id = 1;
    memcpy(msg, &id, 4);
    const char16_t *text = u"lantern gate";
    memcpy(msg + 8, text, 24);
    s_received = 0;
    for (auto _ : state) {
        out.bytes = 0;
        for (u32 i = 0; i < 256; ++i) {
            memcpy(msg + 4, &i, 4);
            MsgConnSend(sender, sizeof(msg), msg);
        }
        MsgConnFlush(sender);
        ReceiveAll(pair.b, out.bytes, receiver);
    }
    state.SetItemsProcessed((i64)s_received);
    MsgConnDestroy(sender, false, 0);
    MsgConnDestroy(receiver, false, 0);
}

// 128 messages of 512-byte blocks a batch.
void BM_MsgBulkTransfer(benchmark::State &state) {
    Register();
    Loopback pair;
    Counting out{pair.a};
    MsgConn *sender = MsgConnCreateServer(CHANNEL, nullptr, KEY, CountAndSend, &out);
    MsgConn *receiver = MsgConnCreateServer(CHANNEL, nullptr, KEY, nullptr, nullptr);
    std::vector<u8> msg(4 + 4 + 512, 0x5A);
    u32 id = 2, count = 512;
    memcpy(msg.data(), &id, 4);
    memcpy(msg.data() + 4, &count, 4);
    i64 payload = 0;
    for (auto _ : state) {
        out.bytes = 0;
        for (u32 i = 0; i < 128; ++i)
            MsgConnSend(sender, (u32)msg.size(), msg.data());
        MsgConnFlush(sender);
        ReceiveAll(pair.b, out.bytes, receiver);
        payload += 128 * 512;
    }
    state.SetBytesProcessed(payload);
    MsgConnDestroy(sender, false, 0);
    MsgConnDestroy(receiver, false, 0);
}

// The same batches of bytes through the same kind of connection, raw.
void BM_RawSocketTransfer(benchmark::State &state) {
    Loopback pair;
    std::vector<u8> block(1460, 0x5A);
    const u32 blocks = (128 * (2 + 2 + 512) + 1459) / 1460;
    i64 payload = 0;
    for (auto _ : state) {
        for (u32 i = 0; i < blocks; ++i)
            SendAll(&pair.a, block.data(), (u32)block.size());
        ReceiveAll(pair.b, (size_t)blocks * block.size(), nullptr);
        payload += 128 * 512;
    }
    state.SetBytesProcessed(payload);
}

BENCHMARK(BM_MsgSmallMessages);
BENCHMARK(BM_MsgBulkTransfer);
BENCHMARK(BM_RawSocketTransfer);

} // namespace
