// Windows Sockets stand-in: sockets, readiness and poll signals against a
// loopback peer.
#include "platform/win32/winsock.h"

#include "platform/control/platform_control.h"
#include "platform/win32/kernel.h"
#include "winsock_peer.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>

namespace winsock_test {

namespace {

// Runs the Windows Sockets calls against a loopback peer and checks both their results and the
// codes left in WSAGetLastError. The helpers make a non-blocking socket, start a connect and poll
// for events, so a test advances by readiness and not by blocking calls. The peer functions work
// on host descriptors, while the calls under test take SOCKET values; the two kinds are kept apart
// throughout. The remaining tests cover poll signals, refused requests and byte order.
constexpr int GIVE_UP_MS = 10 * 60 * 1000;

SOCKADDR_IN Loopback(uint16_t port) {
    SOCKADDR_IN name = {};
    name.sin_family = AF_INET;
    name.sin_port = htons(port);
    name.sin_addr.s_addr = htonl(0x7F000001);
    return name;
}

SOCKET NonBlockingSocket() {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_NE(s, INVALID_SOCKET);
    unsigned long on = 1;
    EXPECT_EQ(ioctlsocket(s, FIONBIO, &on), 0);
    return s;
}

int StartConnect(SOCKET s, uint16_t port) {
    SOCKADDR_IN name = Loopback(port);
    int result = connect(s, reinterpret_cast<SOCKADDR *>(&name), sizeof(name));
    // The error code is fetched at once, before another socket call can replace it; 0 means the
    // connect completed immediately.
    return result == SOCKET_ERROR ? WSAGetLastError() : 0;
}

// Returns the events that occurred, or 0 on a time-out. A time-out of 0 only looks at the present
// state, which is how the tests check that nothing is ready.
short PollOne(SOCKET s, short events, int timeoutMs = GIVE_UP_MS) {
    WSAPOLLFD entry = {s, events, 0};
    int ready = WSAPoll(&entry, 1, timeoutMs);
    EXPECT_NE(ready, SOCKET_ERROR);
    return ready > 0 ? entry.revents : 0;
}

int TakeError(SOCKET s) {
    // Starts at -1 so that a call that stores nothing cannot pass for "no error".
    int error = -1;
    int length = sizeof(error);
    EXPECT_EQ(getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &length), 0);
    return error;
}

class Winsock : public testing::Test {
protected:
    // Runs after failed tests too, so a fault set in one test does not reach the next.
    void TearDown() override { PlatformFaultReset(); }
};

TEST_F(Winsock, RefusedConnectIsReportedLikeALateFailure) {
    SOCKET s = NonBlockingSocket();
    // The host refuses a loopback connect at once; the stand-in answers as
    // Windows does and reports the failure through poll and SO_ERROR.
    EXPECT_EQ(StartConnect(s, PeerClosedPort()), WSAEWOULDBLOCK);
    short events = PollOne(s, POLLRDNORM | POLLWRNORM);
    EXPECT_TRUE(events & POLLERR);
    EXPECT_TRUE(events & POLLHUP);
    EXPECT_EQ(TakeError(s), WSAECONNREFUSED);
    // Reading SO_ERROR also clears it, so the refusal is reported once and the second read gives
    // 0.
    EXPECT_EQ(TakeError(s), 0);
    SOCKADDR_IN peer;
    int length = sizeof(peer);
    EXPECT_EQ(getpeername(s, reinterpret_cast<SOCKADDR *>(&peer), &length), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTCONN);
    EXPECT_EQ(closesocket(s), 0);
}

TEST_F(Winsock, ConnectedSocketExchangesData) {
    uint16_t port = 0;
    int listener = PeerListen(&port);
    ASSERT_GE(listener, 0);
    SOCKET s = NonBlockingSocket();
    int started = StartConnect(s, port);
    // A loopback connect may finish at once or still be under way; the poll for writability below
    // covers both.
    EXPECT_TRUE(started == 0 || started == WSAEWOULDBLOCK);
    int peer = PeerAccept(listener);
    ASSERT_GE(peer, 0);
    EXPECT_TRUE(PollOne(s, POLLWRNORM) & POLLWRNORM);
    EXPECT_EQ(TakeError(s), 0);

    SOCKADDR_IN name = {};
    int length = sizeof(name);
    ASSERT_EQ(getpeername(s, reinterpret_cast<SOCKADDR *>(&name), &length), 0);
    EXPECT_EQ(name.sin_family, AF_INET);
    EXPECT_EQ(ntohs(name.sin_port), port);
    EXPECT_STREQ(inet_ntoa(name.sin_addr), "127.0.0.1");

    int noDelay = 1;
    EXPECT_EQ(setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char *>(&noDelay), 4), 0);
    // Zeroed before reading back, so the non-zero value checked below must come from getsockopt
    // and not from the earlier assignment.
    noDelay = 0;
    length = 4;
    EXPECT_EQ(getsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char *>(&noDelay), &length),
              0);
    EXPECT_NE(noDelay, 0);

    // Nothing to read yet: would-block; a zero-length read answers 0.
    char buffer[16];
    EXPECT_EQ(recv(s, buffer, sizeof(buffer), 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    EXPECT_EQ(recv(s, buffer, 0, 0), 0);
    EXPECT_EQ(PollOne(s, POLLRDNORM, 0), 0);

    EXPECT_EQ(send(s, "ping", 4, 0), 4);
    EXPECT_EQ(PeerRead(peer, buffer, sizeof(buffer)), 4);
    EXPECT_EQ(memcmp(buffer, "ping", 4), 0);
    ASSERT_TRUE(PeerWrite(peer, "pong", 4));
    EXPECT_TRUE(PollOne(s, POLLRDNORM) & POLLRDNORM);
    EXPECT_EQ(recv(s, buffer, sizeof(buffer), 0), 4);

    // The peer closes: readable, and the read answers 0. Sending into the
    // closed connection fails with a reset, without a signal.
    PeerClose(peer);
    EXPECT_TRUE(PollOne(s, POLLRDNORM) & POLLRDNORM);
    EXPECT_EQ(recv(s, buffer, sizeof(buffer), 0), 0);
    int result = 0;
    // The first sends may still succeed, because the reset comes back only after data has reached
    // the closed peer. The loop repeats until one fails, at most 100 times.
    for (int i = 0; i < 100 && result != SOCKET_ERROR; ++i)
        result = send(s, "x", 1, 0);
    EXPECT_EQ(result, SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);

    // After the reset the connection may already count as gone, so WSAENOTCONN is accepted as well
    // as success.
    EXPECT_EQ(shutdown(s, SD_BOTH) == 0 || WSAGetLastError() == WSAENOTCONN, true);
    EXPECT_EQ(closesocket(s), 0);
    PeerClose(listener);
}

TEST_F(Winsock, PollSignal) {
    SOCKET signal = WSAPollSignalCreate();
    ASSERT_NE(signal, INVALID_SOCKET);
    EXPECT_EQ(PollOne(signal, POLLRDNORM, 0), 0);
    EXPECT_EQ(WSAPollSignalSet(signal), 0);
    // Setting a signal that is already set succeeds and leaves it readable.
    EXPECT_EQ(WSAPollSignalSet(signal), 0);
    EXPECT_EQ(PollOne(signal, POLLRDNORM, 0), POLLRDNORM);
    // One reset clears any number of sets.
    EXPECT_EQ(WSAPollSignalReset(signal), 0);
    EXPECT_EQ(PollOne(signal, POLLRDNORM, 0), 0);
    EXPECT_EQ(WSAPollSignalReset(signal), 0);
    EXPECT_EQ(closesocket(signal), 0);
}

TEST_F(Winsock, RefusedRequests) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    int value = 0;
    int length = 4;
    unsigned long on = 1;
    struct Case {
        const char *what;
        // Makes the call and tells whether it failed. The loop reads WSAGetLastError straight
        // afterwards, so the failing call has to be the last socket call in each entry.
        std::function<bool()> fails;
        int error;
    };
    const Case cases[] = {
        {"other family", [] { return socket(23, SOCK_STREAM, 0) == INVALID_SOCKET; },
         WSAEAFNOSUPPORT},
        {"other ioctl", [&] { return ioctlsocket(s, 0x4004667F, &on) == SOCKET_ERROR; }, WSAEINVAL},
        {"other option",
         [&] {
             return getsockopt(s, SOL_SOCKET, 0x0020, reinterpret_cast<char *>(&value), &length) ==
                    SOCKET_ERROR;
         },
         WSAENOPROTOOPT},
        {"short option",
         [&] {
             // Two bytes are too few for an option that holds a four-byte int.
             return setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<char *>(&value), 2) ==
                    SOCKET_ERROR;
         },
         WSAEFAULT},
        {"socket fault",
         [] {
             // The arguments below are the ones that opened s, so the failure can come only from
             // the fault set here.
             PlatformFaultSet("socket", 1);
             return socket(AF_INET, SOCK_STREAM, IPPROTO_TCP) == INVALID_SOCKET;
         },
         WSAEMFILE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.fails());
        EXPECT_EQ(WSAGetLastError(), c.error);
    }
    closesocket(s);
}

TEST_F(Winsock, ByteOrderAndText) {
    // On a little-endian host the two bytes swap: 0x1234 becomes 0x3412.
    EXPECT_EQ(htons(0x1234), 0x3412);
    EXPECT_EQ(ntohl(htonl(0x01020304)), 0x01020304u);
    // 0xC0A80001 splits into the bytes C0, A8, 00, 01, which print as 192.168.0.1.
    IN_ADDR address = {htonl(0xC0A80001)};
    EXPECT_STREQ(inet_ntoa(address), "192.168.0.1");
}

} // namespace

} // namespace winsock_test
