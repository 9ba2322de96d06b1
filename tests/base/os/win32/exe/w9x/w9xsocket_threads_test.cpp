// TCP client sockets against loopback peers that the tests run with the
// host's sockets: every notification path, in order, and the send queue's
// limit.
#include "base/os/win32/exe/w9x/w9xsocket.h"

#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "platform/control/platform_control.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace w9xsocket_threads_test {

namespace {

// Runs the client socket operations against a loopback peer that the test drives by hand with
// plain host sockets. A test opens a Listener, and Connect hands over the address of a Probe as
// the connect's parameter. Notify finds that probe again and records what it was told under the
// probe's lock, while the test thread sleeps in WaitFor until the expected code has come. Probes
// live on the test's stack, so a test has to wait for the last notification of its socket before
// it returns. SocketThreadBarrier is used where a test must show that nothing further was
// notified.
constexpr int GIVE_UP_MS = 10 * 60 * 1000;
constexpr auto GIVE_UP = std::chrono::milliseconds(GIVE_UP_MS);

// Winsock codes the operations return.
constexpr u32 WOULD_BLOCK = 10035;
constexpr u32 TOO_MANY_SOCKETS = 10024;
constexpr u32 NET_UNREACHABLE = 10051;

// --- The loopback peer (host sockets) -----------------------------------------------

class Listener {
public:
    explicit Listener(int backlog = 16, int receiveBuffer = 0) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_GE(m_fd, 0);
        // The size has to be set before listen: accepted connections take their receive buffer
        // from the listening socket.
        if (receiveBuffer)
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
        // The port stays 0, so bind picks a free one; getsockname below reads back which one it
        // was.
        sockaddr_in name = {};
        name.sin_family = AF_INET;
        name.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr *>(&name), sizeof(name)), 0);
        EXPECT_EQ(::listen(m_fd, backlog), 0);
        socklen_t length = sizeof(name);
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&name), &length);
        m_port = ntohs(name.sin_port);
    }
    ~Listener() { Close(); }
    // May be called again: m_fd is -1 after the first call, so the destructor does not close a
    // descriptor number that has been reused since.
    void Close() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    u16 Port() const { return m_port; }
    // The next connection, or -1 after GIVE_UP_MS.
    int Accept() {
        // accept alone would block without limit when no connection comes; the poll turns that
        // into -1 after 600000 ms.
        pollfd entry = {m_fd, POLLIN, 0};
        if (::poll(&entry, 1, GIVE_UP_MS) != 1)
            return -1;
        return ::accept(m_fd, nullptr, nullptr);
    }

private:
    int m_fd = -1;
    u16 m_port = 0;
};

// A port where nothing listens.
u16 ClosedPort() {
    // The port number is read before the destructor closes the listener, so the caller gets a port
    // whose listener is already gone, and a connect to it is refused.
    Listener listener;
    return listener.Port();
}

ExeSockAddr Loopback(u16 port) {
    ExeSockAddr addr = {};
    EXPECT_TRUE(ExeAddrParse(&addr, u"127.0.0.1", port));
    return addr;
}

// The assertion leaves only this function, not the test that called it; a failed write then shows
// up there as a notification that does not come.
void WriteAll(int fd, const std::string &data) {
    size_t done = 0;
    while (done < data.size()) {
        // One send may take only part of the data, hence the loop. MSG_NOSIGNAL makes a connection
        // that is already closed an error return instead of a SIGPIPE that would end the test
        // program.
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        ASSERT_GT(n, 0);
        done += static_cast<size_t>(n);
    }
}

// Reads exactly `bytes` bytes; what it got when the peer closed or the time ran out.
std::string ReadBytes(int fd, size_t bytes) {
    std::string data;
    char buffer[65536];
    while (data.size() < bytes) {
        pollfd entry = {fd, POLLIN, 0};
        if (::poll(&entry, 1, GIVE_UP_MS) != 1)
            break;
        // The size is capped at what is still wanted, so bytes behind it stay in the socket for
        // the next call: reading 5 bytes for "hello" leaves a following "more" untouched.
        ssize_t n = ::recv(fd, buffer, std::min(sizeof(buffer), bytes - data.size()), 0);
        if (n <= 0)
            break;
        data.append(buffer, static_cast<size_t>(n));
    }
    return data;
}

// True when the connection reaches its end (or a reset) within GIVE_UP_MS.
bool SeesEnd(int fd) {
    char buffer[4096];
    for (;;) {
        pollfd entry = {fd, POLLIN, 0};
        if (::poll(&entry, 1, GIVE_UP_MS) != 1)
            return false;
        if (::recv(fd, buffer, sizeof(buffer), 0) <= 0)
            return true;
    }
}

std::string Pattern(size_t bytes) {
    // The term i / 251 breaks the 256-byte period that i * 7 alone would have: byte 0 is 0, but
    // byte 256 is 1792 + 1 = 1793, which is 1 in a byte. Blocks that are swapped or repeated at a
    // power-of-two distance therefore differ from what is expected.
    std::string data(bytes, 0);
    for (size_t i = 0; i < bytes; ++i)
        data[i] = static_cast<char>(i * 7 + i / 251);
    return data;
}

// --- The notification probe -------------------------------------------------------------

struct Probe {
    // Guards the recorded fields, which the socket thread writes while the test thread waits. The
    // behaviour fields are set before the connect starts.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<u32> codes;
    std::vector<std::string> presented; // each data notification's bytes
    std::vector<std::pair<unsigned_ptr, std::string>> sent; // send notifications
    // Set by the connected notification, so it is null until WaitFor has seen that code.
    ExeSocket *socket = nullptr;
    bool failedWithObject = false;
    ExeSocketConnectRecord connectRecord = {};

    // Behaviour.
    u32 connectResult = 1;
    int consumeNothingCalls = 0; // data calls that consume nothing first; -1: all
    bool refuseData = false;     // data calls answer 0 (the bytes make no sense)

    u32 Count(u32 code) {
        std::lock_guard<std::mutex> guard(lock);
        u32 count = 0;
        for (u32 c : codes)
            count += c == code;
        return count;
    }
    // Counts from the probe's beginning, not from the call: a notification that came before the
    // wait is found at once, and a count of 3 means the third ever. False means the time ran out.
    bool WaitFor(u32 code, u32 count = 1) {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, GIVE_UP, [&] {
            u32 seen = 0;
            for (u32 c : codes)
                seen += c == code;
            return seen >= count;
        });
    }
    // Hands out a copy made under the lock, so that the caller can compare it while notifications
    // may still arrive.
    std::vector<u32> Codes() {
        std::lock_guard<std::mutex> guard(lock);
        return codes;
    }
    std::vector<std::string> Presented() {
        std::lock_guard<std::mutex> guard(lock);
        return presented;
    }
};

u32 Notify(ExeSocket *socket, u32 code, void *record, unsigned_ptr *userWord) {
    Probe *probe;
    // The two connect outcomes carry the probe in the record's parameter. A successful connect
    // also stores it in the user word, which is where the later notifications, whose records are
    // of another type, find it.
    if (code == SOCKET_NOTIFY_CONNECT_FAILED || code == SOCKET_NOTIFY_CONNECTED) {
        auto *connect = static_cast<ExeSocketConnectRecord *>(record);
        probe = reinterpret_cast<Probe *>(connect->param);
        if (code == SOCKET_NOTIFY_CONNECTED)
            *userWord = connect->param;
    } else {
        probe = reinterpret_cast<Probe *>(*userWord);
    }
    // Held to the end, so a waiter that sees the code also sees the data recorded with it.
    std::lock_guard<std::mutex> guard(probe->lock);
    probe->codes.push_back(code);
    u32 result = 1;
    switch (code) {
    case SOCKET_NOTIFY_CONNECT_FAILED:
        probe->failedWithObject = socket != nullptr;
        probe->connectRecord = *static_cast<ExeSocketConnectRecord *>(record);
        break;
    case SOCKET_NOTIFY_CONNECTED:
        probe->socket = socket;
        probe->connectRecord = *static_cast<ExeSocketConnectRecord *>(record);
        result = probe->connectResult;
        break;
    case SOCKET_NOTIFY_DATA: {
        auto *data = static_cast<ExeSocketDataRecord *>(record);
        // The count comes in as 0, so a procedure that leaves it alone has consumed nothing.
        EXPECT_EQ(data->consumed, 0u);
        EXPECT_LE(data->bytes, SOCKET_RECV_BUFFER_BYTES);
        probe->presented.emplace_back(reinterpret_cast<const char *>(data->data), data->bytes);
        // With 1, the first call consumes nothing and lowers the counter to 0, and the next takes
        // all its bytes. With -1 neither branch applies, so the counter stays and nothing is ever
        // consumed.
        if (probe->consumeNothingCalls == 0)
            data->consumed = data->bytes;
        else if (probe->consumeNothingCalls > 0)
            --probe->consumeNothingCalls;
        // The bytes may already be marked as consumed here; the refusal lies in the result alone.
        if (probe->refuseData)
            result = 0;
        break;
    }
    case SOCKET_NOTIFY_SENT: {
        auto *data = static_cast<ExeSocketDataRecord *>(record);
        probe->sent.emplace_back(
            data->param, std::string(reinterpret_cast<const char *>(data->data), data->bytes));
        break;
    }
    default:
        break;
    }
    // Signalled with the lock still held: the waiter cannot return and destroy its probe, along
    // with this condition variable, before the call is done.
    probe->changed.notify_all();
    return result;
}

u32 Connect(Probe *probe, u16 port, const std::string &initial = std::string(), u32 buffers = 65535,
            u32 *id = nullptr) {
    ExeSockAddr addr = Loopback(port);
    u32 localId = 0;
    u32 result =
        SocketConnect(&localId, &addr, Notify, 0, reinterpret_cast<unsigned_ptr>(probe),
                      initial.data(), static_cast<u32>(initial.size()), 0, 0, buffers, buffers);
    // An id is expected whatever the result, also when the connect reports an error at once.
    EXPECT_NE(localId, 0u);
    if (id)
        *id = localId;
    return result;
}

// Connects the probe to the server and accepts: the peer's socket once the
// probe has seen the connect, -1 when either did not happen.
int ConnectPeer(Listener &server, Probe *probe, u32 buffers = 65535) {
    Connect(probe, server.Port(), std::string(), buffers);
    int peer = server.Accept();
    EXPECT_GE(peer, 0);
    EXPECT_TRUE(probe->WaitFor(SOCKET_NOTIFY_CONNECTED));
    // The checks above do not stop the function, so callers must test the result for -1 before
    // they use the probe's socket.
    return probe->Count(SOCKET_NOTIFY_CONNECTED) ? peer : -1;
}

// Waits until the socket thread has handled everything posted before: a
// refused connect's failure comes after it.
void SocketThreadBarrier() {
    // Uses a probe of its own, so the codes of the probe under test stay as they are.
    Probe barrier;
    Connect(&barrier, ClosedPort());
    ASSERT_TRUE(barrier.WaitFor(SOCKET_NOTIFY_CONNECT_FAILED));
}

// --- Log capture ------------------------------------------------------------------------------

std::atomic<u32> s_dropLogs;

// Other log lines may pass through here, so both severity and text must match. The counter is
// atomic because the handler may run on a thread other than the test's.
void CountDropLog(int severity, const char16_t *text) {
    if (severity == 2 && StrStr(text, u"dropping the connection"))
        s_dropLogs.fetch_add(1);
}

class Sockets : public testing::Test {
protected:
    // Runs after a failed assertion too, so a fault that a test armed but did not use up cannot
    // hit the next test.
    void TearDown() override { PlatformFaultReset(); }
};

// --- Tests -------------------------------------------------------------------------------------

TEST_F(Sockets, ConnectSendReceiveAndCloseByPeer) {
    Listener server;
    Probe probe;
    u32 id = 0;
    // A connect that has started well also returns a code other than zero; its outcome comes only
    // through the notification.
    EXPECT_EQ(Connect(&probe, server.Port(), "hello", 65535, &id), WOULD_BLOCK);
    int peer = server.Accept();
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(probe.WaitFor(SOCKET_NOTIFY_CONNECTED));
    EXPECT_EQ(probe.connectRecord.param, reinterpret_cast<unsigned_ptr>(&probe));
    EXPECT_EQ(probe.connectRecord.firstByte, static_cast<u32>('h'));
    ExeSockAddr expected = Loopback(server.Port());
    EXPECT_EQ(ExeAddrCompare(&probe.connectRecord.peer, &expected), 0);

    // Data given to the connect went out once it completed, then later sends.
    EXPECT_EQ(ReadBytes(peer, 5), "hello");
    ASSERT_TRUE(SocketSend(probe.socket, "more", 4));
    EXPECT_EQ(ReadBytes(peer, 4), "more");
    SocketSetOption(probe.socket, false);

    // A send notification runs on the socket thread with its param and data.
    static const char note[] = "note";
    // Unlike the two plain sends before it, this one is followed by a notification, which is why
    // the list of codes below holds a single SENT.
    ASSERT_TRUE(SocketSendNotifyOp(probe.socket, note, 4, 77));
    ASSERT_TRUE(probe.WaitFor(SOCKET_NOTIFY_SENT));
    EXPECT_EQ(probe.sent[0].first, 77u);
    EXPECT_EQ(probe.sent[0].second, "note");
    EXPECT_EQ(ReadBytes(peer, 4), "note");

    WriteAll(peer, "abc");
    // Waiting for the data before closing keeps the two events apart, so that the order checked
    // below is fixed.
    ASSERT_TRUE(probe.WaitFor(SOCKET_NOTIFY_DATA));
    ::close(peer);
    ASSERT_TRUE(probe.WaitFor(SOCKET_NOTIFY_DISCONNECTED));
    EXPECT_EQ(probe.Codes(), (std::vector<u32>{SOCKET_NOTIFY_CONNECTED, SOCKET_NOTIFY_SENT,
                                               SOCKET_NOTIFY_DATA, SOCKET_NOTIFY_DISCONNECTED}));
    EXPECT_EQ(probe.Presented()[0], "abc");

    // The socket object outlives its connection until SocketClose. In between a plain send just
    // returns false, while a send with notification ends the process, so that one runs in a child.
    EXPECT_FALSE(SocketSend(probe.socket, "late", 4));
    EXPECT_EXIT(SocketSendNotifyOp(probe.socket, note, 4, 0), testing::ExitedWithCode(1),
                "!IsDisconnected\\(\\)");
    SocketClose(probe.socket);
}

TEST_F(Sockets, RefusedConnectFailsOnce) {
    Probe probe;
    EXPECT_EQ(Connect(&probe, ClosedPort(), "x"), WOULD_BLOCK);
    ASSERT_TRUE(probe.WaitFor(SOCKET_NOTIFY_CONNECT_FAILED));
    EXPECT_FALSE(probe.failedWithObject);
    EXPECT_EQ(probe.connectRecord.param, reinterpret_cast<unsigned_ptr>(&probe));
    EXPECT_EQ(probe.connectRecord.firstByte, static_cast<u32>('x'));
    // A second failure would have been posted before the barrier's own and so would be in the list
    // by now.
    SocketThreadBarrier();
    EXPECT_EQ(probe.Codes(), std::vector<u32>{SOCKET_NOTIFY_CONNECT_FAILED});
}

TEST_F(Sockets, SetUpFailuresStillEndInOneConnectFailure) {
    struct Case {
        const char *fault;
        u32 result;
    };
    // The error is returned at once and the failure notification still follows, so a caller must
    // not release its connect parameter on the error return alone.
    for (Case c : {Case{"socket", TOO_MANY_SOCKETS}, Case{"connect", NET_UNREACHABLE}}) {
        SCOPED_TRACE(c.fault);
        Listener server;
        Probe probe;
        PlatformFaultSet(c.fault, 1);
        EXPECT_EQ(Connect(&probe, server.Port()), c.result);
        ASSERT_TRUE(probe.WaitFor(SOCKET_NOTIFY_CONNECT_FAILED));
        SocketThreadBarrier();
        EXPECT_EQ(probe.Codes(), std::vector<u32>{SOCKET_NOTIFY_CONNECT_FAILED});
    }
}

TEST_F(Sockets, CancelOfPendingConnectFailsOnce) {
    // A listener whose accept queue is full drops further connects' first
    // packets, so a connect to it stays pending.
    Listener full(0);
    // A backlog of 0 still admits one connection. This one takes that place and is not accepted,
    // which leaves the queue full.
    int filler = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in name = {};
    name.sin_family = AF_INET;
    name.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    name.sin_port = htons(full.Port());
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr *>(&name), sizeof(name)), 0);

    Probe probe;
    u32 id = 0;
    Connect(&probe, full.Port(), std::string(), 65535, &id);
    SocketThreadBarrier();
    // Neither connected nor failed: the connect really is pending when the cancel below arrives.
    EXPECT_TRUE(probe.Codes().empty());

    SocketCancel(Notify, id);
    ASSERT_TRUE(probe.WaitFor(SOCKET_NOTIFY_CONNECT_FAILED));
    SocketCancel(Notify, 0); // nothing of this procedure is left
    SocketThreadBarrier();
    EXPECT_EQ(probe.Codes(), std::vector<u32>{SOCKET_NOTIFY_CONNECT_FAILED});
    ::close(filler);
}

TEST_F(Sockets, UnconsumedBytesArePresentedAgainAndCloseByUs) {
    Listener server;
    Probe probe;
    // Makes the first call leave "abc" in the buffer, so the second presents "abcdef"; that one is
    // consumed whole, and the third starts afresh with "g".
    probe.consumeNothingCalls = 1;
    int peer = ConnectPeer(server, &probe);
    ASSERT_GE(peer, 0);

    WriteAll(peer, "abc");
    // Without a wait between the writes, TCP could deliver "abc" and "def" together and the
    // presented pieces would vary.
    ASSERT_TRUE(probe.WaitFor(SOCKET_NOTIFY_DATA, 1));
    WriteAll(peer, "def");
    ASSERT_TRUE(probe.WaitFor(SOCKET_NOTIFY_DATA, 2));
    WriteAll(peer, "g");
    ASSERT_TRUE(probe.WaitFor(SOCKET_NOTIFY_DATA, 3));
    EXPECT_EQ(probe.Presented(), (std::vector<std::string>{"abc", "abcdef", "g"}));

    // Closing from this side is notified as well, and just once, as the count after the barrier
    // shows.
    SocketDisconnect(probe.socket, true);
    ASSERT_TRUE(probe.WaitFor(SOCKET_NOTIFY_DISCONNECTED));
    EXPECT_TRUE(SeesEnd(peer));
    SocketThreadBarrier();
    EXPECT_EQ(probe.Count(SOCKET_NOTIFY_DISCONNECTED), 1u);
    SocketClose(probe.socket);
    ::close(peer);
}

TEST_F(Sockets, FullBufferWithNothingConsumedCloses) {
    Listener server;
    Probe probe;
    probe.consumeNothingCalls = -1;
    int peer = ConnectPeer(server, &probe);
    ASSERT_GE(peer, 0);

    // More than one buffer's worth, so the buffer is certain to fill while nothing is consumed and
    // there is no room left to receive into.
    std::string data = Pattern(SOCKET_RECV_BUFFER_BYTES + 500);
    WriteAll(peer, data);
    ASSERT_TRUE(probe.WaitFor(SOCKET_NOTIFY_DISCONNECTED));
    std::vector<std::string> presented = probe.Presented();
    ASSERT_FALSE(presented.empty());
    // Each presentation starts from the first byte; the last fills the buffer.
    for (const std::string &bytes : presented)
        EXPECT_EQ(bytes, data.substr(0, bytes.size()));
    EXPECT_EQ(presented.back().size(), SOCKET_RECV_BUFFER_BYTES);
    EXPECT_TRUE(SeesEnd(peer));
    SocketClose(probe.socket);
    ::close(peer);
}

// A procedure that refuses the bytes it was handed is not handed any again,
// though more had arrived behind them: the connection ends at once.
TEST_F(Sockets, RefusedBytesEndTheConnection) {
    Listener server;
    Probe probe;
    probe.refuseData = true;
    int peer = ConnectPeer(server, &probe);
    ASSERT_GE(peer, 0);

    WriteAll(peer, Pattern(8 * SOCKET_RECV_BUFFER_BYTES));
    ASSERT_TRUE(probe.WaitFor(SOCKET_NOTIFY_DISCONNECTED));
    EXPECT_TRUE(SeesEnd(peer));
    SocketThreadBarrier();
    // One data notification only, although eight buffers' worth was written.
    EXPECT_EQ(probe.Codes(), (std::vector<u32>{SOCKET_NOTIFY_CONNECTED, SOCKET_NOTIFY_DATA,
                                               SOCKET_NOTIFY_DISCONNECTED}));
    SocketClose(probe.socket);
    ::close(peer);
}

TEST_F(Sockets, ProcedureRefusingTheConnectShutsItDown) {
    Listener server;
    Probe probe;
    // Set before the connect, since the notification can arrive on the socket thread as soon as
    // the connect has begun.
    probe.connectResult = 0;
    Connect(&probe, server.Port());
    int peer = server.Accept();
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(probe.WaitFor(SOCKET_NOTIFY_DISCONNECTED));
    EXPECT_EQ(probe.Codes(),
              (std::vector<u32>{SOCKET_NOTIFY_CONNECTED, SOCKET_NOTIFY_DISCONNECTED}));
    EXPECT_TRUE(SeesEnd(peer));
    // Refusing the connect ends the connection but not the object, which still has to be closed
    // here.
    SocketClose(probe.socket);
    ::close(peer);
}

TEST_F(Sockets, QueuedBytesKeepTheirOrder) {
    // Small buffers on both ends let little data rest in the host's sockets, so the bulk has to go
    // through the send queue.
    Listener server(16, 4096);
    Probe probe;
    int peer = ConnectPeer(server, &probe, 4096);
    ASSERT_GE(peer, 0);

    // The peer reads nothing yet, so most of this is queued and sent by the
    // socket thread as the peer makes room.
    std::string data = Pattern(1 << 20);
    // Must divide the data's size, because each send passes a full chunk: 1048576 / 16384 gives 64
    // sends.
    constexpr size_t CHUNK = 16384;
    for (size_t at = 0; at < data.size(); at += CHUNK)
        ASSERT_TRUE(SocketSend(probe.socket, data.data() + at, CHUNK));
    // Compared inside EXPECT_TRUE so that a mismatch does not print a megabyte of bytes.
    EXPECT_TRUE(ReadBytes(peer, data.size()) == data);

    SocketDisconnect(probe.socket, true);
    ASSERT_TRUE(probe.WaitFor(SOCKET_NOTIFY_DISCONNECTED));
    SocketClose(probe.socket);
    ::close(peer);
}

TEST_F(Sockets, SendQueueLimitDropsTheConnection) {
    Listener server(16, 4096);
    Probe probe;
    int peer = ConnectPeer(server, &probe, 4096);
    ASSERT_GE(peer, 0);

    s_dropLogs = 0;
    LogHandlerAdd(CountDropLog);
    // The peer never reads: the queue grows until the limit drops the
    // connection.
    std::string chunk = Pattern(65536);
    u32 sends = 0;
    // Ends the loop should the limit not take effect: it allows twice the limit in 64 KiB sends.
    // Were the limit 1048576 bytes, that would be 32 sends, of which at least 15 would have to
    // succeed.
    constexpr u32 SENDS_MAX = 2 * SOCKET_SEND_QUEUE_MAX_BYTES / 65536;
    while (sends < SENDS_MAX &&
           SocketSend(probe.socket, chunk.data(), static_cast<u32>(chunk.size())))
        ++sends;
    EXPECT_LT(sends, SENDS_MAX);
    EXPECT_GE(sends, SOCKET_SEND_QUEUE_MAX_BYTES / 65536 - 1);
    ASSERT_TRUE(probe.WaitFor(SOCKET_NOTIFY_DISCONNECTED));
    LogHandlerRemove(CountDropLog);
    EXPECT_EQ(s_dropLogs.load(), 1u);
    // The connection stays unusable after the drop; the queue does not start again with smaller
    // data.
    EXPECT_FALSE(SocketSend(probe.socket, "x", 1));
    EXPECT_TRUE(SeesEnd(peer));
    SocketClose(probe.socket);
    ::close(peer);
}

TEST_F(Sockets, FailedSendDropsTheDataAndCloses) {
    Listener server;
    Probe probe;
    int peer = ConnectPeer(server, &probe);
    ASSERT_GE(peer, 0);

    PlatformFaultSet("send", 1);
    // True means only that the data was taken. The failure shows itself later, as the disconnect.
    EXPECT_TRUE(SocketSend(probe.socket, "lost", 4));
    ASSERT_TRUE(probe.WaitFor(SOCKET_NOTIFY_DISCONNECTED));
    EXPECT_EQ(ReadBytes(peer, 4), ""); // nothing arrived; the peer sees the end
    SocketClose(probe.socket);
    ::close(peer);
}

TEST_F(Sockets, ThreadStopsAndStartsAgain) {
    // Makes sure that the socket thread is running, so that the first stop really has one to end.
    SocketThreadBarrier();
    SocketThreadStop();
    SocketThreadStop(); // nothing left to stop
    Probe probe;
    // Nothing restarts the thread explicitly; the connect itself has to bring it back, or no
    // failure would be notified.
    Connect(&probe, ClosedPort());
    ASSERT_TRUE(probe.WaitFor(SOCKET_NOTIFY_CONNECT_FAILED));
}

} // namespace

} // namespace w9xsocket_threads_test
