// The client's authentication connection against the loopback test peer:
// connect data, key exchange, hello, server hello, keep-alive on the stepped
// clock, the server data file pushed and stored, refusals and faults.
#include "base/rtl/clock.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "base/os/win32/ostime.h"
#include "engine/event/event.h"
#include "platform/control/platform_control.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tools/vxpeer/peer.h"
#include "net/msg/msgconn.h"
#include "net/msg/msgdhtest.h"
#include "vx/net/cli/gcauth.h"
#include "vx/net/cli/gcauthdefs.h"
#include "vx/net/cli/gcconn.h"
#include "vx/net/cli/gcrequest.h"
#include "platform/control/portal_control.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

// Real milliseconds, not stepped ones: it bounds RunUntil and the wait for the peer's closing
// line, so a hung session fails the test instead of blocking the run.
constexpr u32 WAIT_MS = 60000;

// Event kinds in order of arrival, repeats kept, so that a test can tell two session events from
// one. Unlike s_log it has no lock and relies on the handler running on the thread that reads it.
std::vector<u32> s_netEvents;
std::mutex s_logLock;
// Guarded by s_logLock, since a line may be logged from another thread than the test's.
std::vector<std::u16string> s_log;

void CaptureLog(int, const char16_t *text) {
    std::lock_guard<std::mutex> guard(s_logLock);
    s_log.push_back(text);
}

// Matches a substring, so a caller need not know the rest of the line. The lock is held for the
// whole scan because a push_back meanwhile could move the strings.
bool Logged(const std::u16string &part) {
    std::lock_guard<std::mutex> guard(s_logLock);
    for (const std::u16string &line : s_log)
        if (line.find(part) != std::u16string::npos)
            return true;
    return false;
}

void ObserveNet(const EventHdr *, const void *data) {
    const EventNet *net = static_cast<const EventNet *>(data);
    s_netEvents.push_back(net->kind);
}

// Undoes the NetClientInit of Start when the context is told to quit; TearDown counts on this to
// bring the contexts down.
void OnQuit(const EventHdr *, const void *) {
    NetClientShutdown();
}

// Set-up procedure of the client's context. The handlers are set before the client starts, so that
// no event raised during its start is missed, and the server address must already be set when the
// context is created.
void Start(const EventHdr *, const void *) {
    EventSetHandler(EVENT_NET, ObserveNet, 100);
    EventSetHandler(EVENT_QUIT, OnQuit, 0);
    GcAuthSetSendNames(false);
    NetClientInit(GC_DEFAULT_PORT);
}

// Runs the real client in an event context on a clock that the test steps by hand, against a peer
// on real loopback sockets. A test fills a PeerScenario, calls Connect, drives the client with
// RunUntil and then judges by the events, the log and the peer's transcript.
class GcAuthPeerTest : public testing::Test {
protected:
    void SetUp() override {
        PlatformClockManual(100000, 5000000000ll);
        EventTestReset(EVENT_TEST_MANUAL_SCHEDULER);
        u32 error = 0;
        m_archive = ArchiveOpen(m_dir.Path("Vx.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_NE(m_archive, nullptr);
        ArchiveSetDefault(m_archive);
        // Both lists are static and outlive the fixture: a server file event left from one test
        // would satisfy the next one's wait at once. They are emptied before the log handler is
        // added, so no captured line is lost.
        s_netEvents.clear();
        s_log.clear();
        LogHandlerAdd(CaptureLog);
        // The network client's start looks the portal library up: it finds none.
        PortalControlSetRegistered(false);
    }
    void TearDown() override {
        // The contexts must be gone before the log handler, the server address and the archive are
        // taken away, because a client still running may use them. A peer declared in the test
        // body is already destroyed by now, so the client shuts down without its server.
        EventQuitAll();
        // At most 20 passes, 320 ms of the stepped clock. A context that will not end then fails
        // the count check below rather than looping forever.
        for (int i = 0; i < 20 && EventContextGetCount(); ++i)
            Pass(16);
        PortalControlSetRegistered(true);
        EXPECT_EQ(EventContextGetCount(), 0u);
        LogHandlerRemove(CaptureLog);
        NetClientSetAuthServer(nullptr);
        // Cleared before the close, so that the default never names a closed archive.
        ArchiveSetDefault(nullptr);
        ArchiveClose(m_archive);
        PlatformClockLive();
    }

    // Starts the peer on a port of its own choosing, points the client there and creates the
    // context; nothing runs until the first Pass. A failed assertion in here returns from Connect
    // alone, and the test body goes on.
    void Connect(VxPeer *peer) {
        ASSERT_TRUE(peer->Start(0));
        std::string port = std::to_string(peer->Port());
        std::u16string address = u"127.0.0.1:" + std::u16string(port.begin(), port.end());
        NetClientSetAuthServer(address.c_str());
        EventContextCreate(Start, 0, nullptr, nullptr);
    }

    // One step of the client: the clock moves first, so timers due at the new time can run in this
    // pass. Pass(0) runs the contexts without moving the clock.
    static void Pass(u32 ms) {
        PlatformClockAdvance(ms);
        EventRunContexts(TimeGetSystemMs(), 1);
    }
    // Runs the client until `done` holds; real sockets deliver meanwhile.
    template <class F>
    static bool RunUntil(F done) {
        // The limit is taken from the real clock, as the stepped one runs far ahead of it: a round
        // adds 16 stepped ms for at least 1 real ms. A 120 second keep-alive thus takes 7500
        // rounds. A condition that already holds returns true without a pass.
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_MS);
        while (!done()) {
            if (std::chrono::steady_clock::now() > giveUp)
                return false;
            Pass(16);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Counts transcript lines that begin with the prefix; a line shorter than the prefix does not
    // match. The trailing space matters: "C>S 2" would also count message 23 or 25, "C>S 2 " does
    // not.
    static u32 Count(const VxPeer &peer, const std::string &prefix) {
        u32 seen = 0;
        for (const std::string &line : peer.Transcript())
            seen += line.compare(0, prefix.size(), prefix) == 0;
        return seen;
    }
    static bool PeerSaw(const VxPeer &peer, const std::string &prefix) { return Count(peer, prefix) > 0; }
    static bool Saw(u32 kind) { return std::find(s_netEvents.begin(), s_netEvents.end(), kind) != s_netEvents.end(); }

    // Outlives TearDown, so the archive inside the directory is closed before the directory object
    // goes.
    file_test::TempDir m_dir;
    HArchive m_archive = nullptr;
};

TEST_F(GcAuthPeerTest, SessionKeysSaysHelloKeepsAliveAndStoresTheServerFile) {
    PeerScenario scenario;
    // Noise, so that the transfer takes many chunks.
    u32 state = 12345;
    // A fixed seed gives the same bytes on every run. The byte is taken from bits 16 to 23 because
    // the low bits of such a generator repeat after very few steps.
    for (u32 i = 0; i < 20000; ++i) {
        state = state * 1103515245u + 12345u;
        scenario.serverFile.push_back((u8)(state >> 16));
    }
    scenario.chunkBytes = 1000;
    VxPeer peer(scenario);
    Connect(&peer);

    // This event marks the end of the transfer, which comes after the key exchange and both sides'
    // hellos, so one wait covers the whole start of the session.
    ASSERT_TRUE(RunUntil([&] { return Saw(GC_EVENT_SERVER_FILE); }));
    u32 id = 0;
    EXPECT_EQ(GcAuthGetState(&id), 0);
    EXPECT_NE(id, 0u);
    EXPECT_TRUE(Saw(GC_EVENT_SESSION));

    std::vector<std::string> lines = peer.Transcript();
    ASSERT_GE(lines.size(), 6u);
    char connect[64];
    u32 build = ProductGetBuild(), program = ProductGetId();
    // The numbers go out low byte first: a build of 0x00012345 prints as 45230100. The leading
    // 00040c00 is 0x000C0400, the authentication role's value in the key exchange test below. The
    // text takes 43 characters and its terminator, within the 64.
    snprintf(connect, sizeof(connect), "-- connect 00040c00%02x%02x%02x%02x%02x%02x%02x%02x04000000", build & 0xFF,
             (build >> 8) & 0xFF, (build >> 16) & 0xFF, build >> 24, program & 0xFF, (program >> 8) & 0xFF,
             (program >> 16) & 0xFF, program >> 24);
    EXPECT_EQ(lines[0], connect);
    EXPECT_TRUE(PeerSaw(peer, "C>S 1 \"\" \"\""));
    EXPECT_TRUE(PeerSaw(peer, "C>S 2 " + std::to_string(ProductGetBuild()) + " "));
    EXPECT_EQ(Count(peer, "C>S 0 "), 1u);
    EXPECT_EQ(Count(peer, "C>S 35 0"), 1u);
    // The empty chunk ends the transfer, so there is exactly one; the line below shows that full
    // chunks came too.
    EXPECT_EQ(Count(peer, "S>C 23 [0]"), 1u);
    EXPECT_GT(Count(peer, "S>C 23 [1000]"), 0u);

    // The file is stored as it was sent.
    HFile file = FileOpenInArchive(nullptr, GC_SERVER_FILE_ID, 0, FILE_OPEN_READ, nullptr);
    ASSERT_NE(file, nullptr);
    u32 bytes = 0;
    const u8 *data = static_cast<const u8 *>(FileLock(file, &bytes));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::vector<u8>(data, data + bytes), scenario.serverFile);
    FileUnlock(file, data);
    FileClose(file);

    // The keep-alive comes again after 120 seconds of the stepped clock, not
    // before, counted from the first one (its value is the clock it went at;
    // the waits above have stepped the clock on meanwhile).
    u32 firstAt = 0;
    // The prefix is six characters long, and what follows is the clock value. The count above has
    // shown that there is one such line, so 0 afterwards means that none was found.
    for (const std::string &line : peer.Transcript())
        if (line.compare(0, 6, "C>S 0 ") == 0)
            firstAt = (u32)std::stoul(line.substr(6));
    ASSERT_NE(firstAt, 0u);
    // Moves the clock to 119 seconds after the first keep-alive: if that went at 100500 and it is
    // now 102000, the step is 117500 and the clock reads 219500. The sum is unsigned, so the waits
    // above must not have passed that point already.
    PlatformClockAdvance(firstAt + 119000 - TimeGetMs());
    Pass(0);
    // Small steps up to 119020 ms after the first keep-alive, still 980 short of the next. The
    // wait below crosses the rest in about 62 passes.
    for (int i = 0; i < 20; ++i)
        Pass(1);
    EXPECT_EQ(Count(peer, "C>S 0 "), 1u);
    ASSERT_TRUE(RunUntil([&] { return Count(peer, "C>S 0 ") == 2; }));
}

// The deciphered transcript of a whole session, with the two values that
// differ from run to run (the machine id and the keep-alive's clock) masked.
TEST_F(GcAuthPeerTest, TranscriptEqualsItsGoldenFile) {
    PeerScenario scenario;
    std::string text = "ember tower moss lantern gate river stone ember tower moss lantern gate river stone";
    scenario.serverFile.assign(text.begin(), text.end());
    scenario.chunkBytes = 40;
    scenario.challenge = 0xC0FFEE;
    scenario.session = 3;
    VxPeer peer(scenario);
    Connect(&peer);
    ASSERT_TRUE(RunUntil([&] { return Saw(GC_EVENT_SERVER_FILE); }));
    // The client quits here rather than in TearDown, so that the closing line is in the transcript
    // before it is compared. Without the wait the comparison would race with the peer's thread or
    // socket.
    EventQuitAll();
    for (int i = 0; i < 20 && EventContextGetCount(); ++i)
        Pass(16);
    ASSERT_TRUE(peer.WaitFor("-- closed", 1, WAIT_MS));

    std::string actual;
    for (std::string line : peer.Transcript()) {
        if (line.compare(0, 6, "C>S 0 ") == 0)
            line = "C>S 0 <clock>";
        // Cuts at the last space, so the machine id alone is replaced: "C>S 2 7 ab12" becomes "C>S
        // 2 7 <machine id>". The build number stays, and the golden file has to follow it.
        if (line.compare(0, 6, "C>S 2 ") == 0)
            line = line.substr(0, line.rfind(' ')) + " <machine id>";
        // The connect data holds the build and program numbers, which the first test checks byte
        // by byte.
        if (line.compare(0, 10, "-- connect") == 0)
            line = "-- connect";
        actual += line + "\n";
    }
    // A golden file that cannot be opened reads as empty text, so the test fails and prints the
    // whole transcript.
    std::ifstream golden(VX_GOLDEN_DIR "/auth_session.txt");
    std::string expected((std::istreambuf_iterator<char>(golden)), std::istreambuf_iterator<char>());
    EXPECT_EQ(actual, expected);
}

// What the server sent in a whole session, enciphered, decoded by the
// client's receive table whole and cut at every byte position.
std::vector<std::vector<u8>> s_replayed;
// Receive handler of every row in the replay table. It finds the message's definition by the id in
// its first four bytes and keeps a copy of the full decoded size, since the message need not
// outlive the call. Comparing whole structures also catches a stray byte outside the fields in
// use.
u32 Replayed(const void *msg, void *) {
    u32 id;
    memcpy(&id, msg, 4);
    for (u32 i = 0; i < GC_AUTH_SERVER_DEF_COUNT; ++i) {
        if (GC_AUTH_SERVER_DEFS[i].cmds[0] == id) {
            u32 bytes = MsgDefCalcBytes(GC_AUTH_SERVER_DEFS[i].cmds, GC_AUTH_SERVER_DEFS[i].count, MSG_FIELD_LIMIT_LARGE);
            const u8 *p = static_cast<const u8 *>(msg);
            s_replayed.emplace_back(p, p + bytes);
        }
    }
    return 1;
}

TEST_F(GcAuthPeerTest, SessionCutAtEveryBytePositionDecodesIdentically) {
    PeerScenario scenario;
    std::string text(3000, 'x');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = "moss gate ember "[i % 16];
    scenario.serverFile.assign(text.begin(), text.end());
    scenario.chunkBytes = 100;
    scenario.helloTwice = true;
    VxPeer peer(scenario);
    Connect(&peer);
    ASSERT_TRUE(RunUntil([&] { return Saw(GC_EVENT_SERVER_FILE); }));
    std::vector<u8> key, sent;
    peer.LastSession(&key, &sent);
    ASSERT_EQ(key.size(), 20u);

    // Static, as the channel's registration lasts longer than one run of the test body. The rows
    // must be filled before the registration below, which happens once per process even when the
    // test is repeated.
    static MsgRecvEntry rows[64];
    for (u32 i = 0; i < GC_AUTH_SERVER_DEF_COUNT; ++i)
        rows[i] = {GC_AUTH_SERVER_DEFS[i].cmds, GC_AUTH_SERVER_DEFS[i].count, Replayed};
    static bool registered = (MsgChannelRegister(0x53, nullptr, nullptr, 0, rows, GC_AUTH_SERVER_DEF_COUNT), true);
    ASSERT_TRUE(registered);

    // The uncut decode is the reference for the cuts below; the size check keeps them from
    // comparing nothing with nothing.
    s_replayed.clear();
    MsgConn *whole = MsgConnCreateServer(0x53, nullptr, key.data(), nullptr, nullptr);
    ASSERT_EQ(MsgConnReceive(whole, sent.data(), (u32)sent.size(), nullptr), 1u);
    MsgConnDestroy(whole, false, 0);
    std::vector<std::vector<u8>> expected = s_replayed;
    ASSERT_GE(expected.size(), 4u); // two hellos, chunks, the empty chunk
    // Both ends are included, so the first and last rounds feed an empty piece. A fresh connection
    // is needed for each cut because the cipher's keystream advances with the bytes received; a
    // used one would decipher the replay wrongly.
    for (size_t cut = 0; cut <= sent.size(); ++cut) {
        s_replayed.clear();
        MsgConn *mc = MsgConnCreateServer(0x53, nullptr, key.data(), nullptr, nullptr);
        ASSERT_EQ(MsgConnReceive(mc, sent.data(), (u32)cut, nullptr), 1u);
        ASSERT_EQ(MsgConnReceive(mc, sent.data() + cut, (u32)(sent.size() - cut), nullptr), 1u);
        MsgConnDestroy(mc, false, 0);
        ASSERT_EQ(s_replayed, expected) << "cut at " << cut;
    }
}

// The event tells that the transfer ended, not that a file was stored: it comes here too, though
// the 40000 bytes are dropped. A missing file and the log line show the difference.
TEST_F(GcAuthPeerTest, ServerFileBeyondItsLargestSizeIsDroppedAndTheTransferStillEnds) {
    PeerScenario scenario;
    u32 state = 777;
    for (u32 i = 0; i < 40000; ++i) {
        state = state * 1103515245u + 12345u;
        scenario.serverFile.push_back((u8)(state >> 16));
    }
    VxPeer peer(scenario);
    Connect(&peer);
    ASSERT_TRUE(RunUntil([&] { return Saw(GC_EVENT_SERVER_FILE); }));
    EXPECT_FALSE(FileExists(nullptr, GC_SERVER_FILE_ID, 0));
    EXPECT_TRUE(Logged(u"Server data file transfer too large; dropped"));
    // The connection lives on.
    u32 id = 0;
    EXPECT_EQ(GcAuthGetState(&id), 0);
}

// Each hello raises a session event, but messages 35 and 0 go out once. Waiting for the file is
// enough, as the chunks follow both hellos.
TEST_F(GcAuthPeerTest, SecondServerHelloSendsNoSecondCrcNorKeepAlive) {
    PeerScenario scenario;
    scenario.helloTwice = true;
    scenario.challenge = 77;
    VxPeer peer(scenario);
    Connect(&peer);
    ASSERT_TRUE(RunUntil([&] { return Saw(GC_EVENT_SERVER_FILE); }));
    EXPECT_EQ(std::count(s_netEvents.begin(), s_netEvents.end(), GC_EVENT_SESSION), 2);
    EXPECT_EQ(Count(peer, "C>S 35 "), 1u);
    EXPECT_EQ(Count(peer, "C>S 0 "), 1u);
}

TEST_F(GcAuthPeerTest, CartLinesOfDifferentLengthsBreakTheConnection) {
    PeerScenario scenario;
    scenario.cartListsDiffer = true;
    VxPeer peer(scenario);
    Connect(&peer);
    ASSERT_TRUE(RunUntil([&] { return PeerSaw(peer, "-- closed"); }));
    u32 id = 0;
    // The client may notice the end some passes after the peer has logged it, so the state is
    // waited for and not read once.
    ASSERT_TRUE(RunUntil([&] { return GcAuthGetState(&id) != 0; }));
}

TEST_F(GcAuthPeerTest, ServerThatRefusesTwiceIsRetriedOnceThenReported) {
    // A port where nothing listens: the attempt and its one retry fail.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port is left 0, so the system picks a free one, which getsockname then reports. The
    // socket never listens and is closed before the client connects, so the loopback connection is
    // refused.
    sockaddr_in name = {};
    name.sin_family = AF_INET;
    name.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&name), sizeof(name));
    socklen_t length = sizeof(name);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&name), &length);
    std::string port = std::to_string(ntohs(name.sin_port));
    ::close(fd);
    std::u16string address = u"127.0.0.1:" + std::u16string(port.begin(), port.end());
    NetClientSetAuthServer(address.c_str());
    EventContextCreate(Start, 0, nullptr, nullptr);
    ASSERT_TRUE(RunUntil([&] { return Saw(GC_EVENT_CONNECT_FAILED); }));
    // Logged tells only whether a line exists; the exact number is needed here, so the lines are
    // counted under the lock. The block frees it before the client is called again, as CaptureLog
    // takes the same mutex.
    u32 retries = 0;
    {
        std::lock_guard<std::mutex> guard(s_logLock);
        for (const std::u16string &line : s_log)
            retries += line.find(u"Retrying auth server connection") != std::u16string::npos;
    }
    EXPECT_EQ(retries, 1u);
    u32 id = 0;
    EXPECT_EQ(GcAuthGetState(&id), 58);
    ExeSockAddr last;
    // Family 0 means that no address was kept: a server that could not be reached is not
    // remembered.
    GcAuthLoadLastAddress(&last);
    EXPECT_EQ(last.family, 0);
}

TEST_F(GcAuthPeerTest, RefusedKeyExchangeDropsTheConnection) {
    PeerScenario scenario;
    scenario.refuseCode = 7;
    VxPeer peer(scenario);
    Connect(&peer);
    ASSERT_TRUE(RunUntil([&] { return PeerSaw(peer, "-- closed"); }));
    u32 id = 0;
    EXPECT_NE(GcAuthGetState(&id), 0);
    EXPECT_FALSE(Saw(GC_EVENT_SESSION));
}

// The peer's half of the key exchange over a raw socket, in its
// authentication and its game role: a client value from which the session
// key would follow (0, 1, p - 1, or p itself, which reduces to 0) gets no key
// reply and the connection ends; a proper value gets the 22-byte reply.
TEST(VxPeerKeyExchange, ValuesTheSessionKeyFollowsFromAreRefused) {
    const std::vector<u8> prime(MSG_DH_TEST_PRIME, MSG_DH_TEST_PRIME + MSG_DH_KEY_BYTES);
    std::vector<u8> primeLess1 = prime;
    primeLess1[0] -= 1; // the prime is odd
    // Values are low byte first, as is the prime, so {2, 0, 0, 0} is two, and taking one off the
    // odd prime's first byte needs no borrow. Powers of 1 are 1 and powers of p - 1 are 1 or p -
    // 1, which would give the key away.
    const struct {
        const char *name;
        std::vector<u8> value;
        bool keyed;
    } cases[] = {
        {"no value", {}, false},       {"zero", {0, 0, 0, 0}, false}, {"one", {1, 0, 0, 0}, false},
        {"p - 1", primeLess1, false}, {"p", prime, false},           {"two", {2, 0, 0, 0}, true},
    };
    VxPeer peer{PeerScenario()};
    ASSERT_TRUE(peer.Start(0));
    const struct {
        u32 magic;
        u32 connectBytes;
    } roles[] = {{0x000C0400, GC_AUTH_CONNECT_BYTES}, {0x000C0500, 64}};
    for (const auto &role : roles) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << role.magic << " " << c.name);
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            ASSERT_GE(fd, 0);
            // Keeps a peer that neither answers nor closes from blocking recv forever.
            timeval wait = {60, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
            sockaddr_in name = {};
            name.sin_family = AF_INET;
            name.sin_port = htons(peer.Port());
            name.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&name), sizeof(name)), 0);
            std::vector<u8> out(role.connectBytes, 0);
            memcpy(out.data(), &role.magic, 4);
            out.push_back(MSG_HANDSHAKE_PUBLIC);
            // The length byte counts itself and the type byte before it: a four-byte value gives
            // 6, no value gives 2.
            out.push_back((u8)(c.value.size() + 2));
            out.insert(out.end(), c.value.begin(), c.value.end());
            ASSERT_EQ(::send(fd, out.data(), out.size(), MSG_NOSIGNAL), (ssize_t)out.size());
            // Everything until the key reply is whole, or the peer closes.
            std::vector<u8> in;
            u8 chunk[256];
            ssize_t n;
            // The size is tested first, so recv is not called again once the reply is whole. TCP
            // may deliver it in pieces, hence the loop. A close, an error and the timeout all end
            // it, so for a refused value the transcript count below is what proves the refusal.
            while (in.size() < MSG_HANDSHAKE_KEY_BYTES && (n = ::recv(fd, chunk, sizeof(chunk), 0)) > 0)
                in.insert(in.end(), chunk, chunk + n);
            ::close(fd);
            if (c.keyed) {
                ASSERT_GE(in.size(), (size_t)MSG_HANDSHAKE_KEY_BYTES);
                EXPECT_EQ(in[0], MSG_HANDSHAKE_KEY);
            } else {
                EXPECT_TRUE(in.empty()) << in.size() << " bytes";
            }
        }
    }
    u32 refused = 0;
    for (const std::string &line : peer.Transcript())
        refused += line.find("key exchange refused") != std::string::npos;
    // Five of the six values are refused in each of the two roles.
    EXPECT_EQ(refused, 10u);
}

TEST_F(GcAuthPeerTest, KeyReplyInTwoPiecesStillKeysTheConnection) {
    PeerScenario scenario;
    scenario.splitKeyReply = true;
    VxPeer peer(scenario);
    Connect(&peer);
    ASSERT_TRUE(RunUntil([&] { return Saw(GC_EVENT_SERVER_FILE); }));
    // The peer could decipher the client's hello, so both sides derived the same key although the
    // reply came in parts.
    EXPECT_TRUE(PeerSaw(peer, "C>S 1 "));
}

TEST_F(GcAuthPeerTest, UnknownMessageFromTheServerBreaksTheConnection) {
    PeerScenario scenario;
    scenario.unknownId = true;
    VxPeer peer(scenario);
    Connect(&peer);
    ASSERT_TRUE(RunUntil([&] { return PeerSaw(peer, "-- closed"); }));
    // The client breaks off before it sends message 35, which a normal session does send.
    EXPECT_FALSE(PeerSaw(peer, "C>S 35"));
}

} // namespace
