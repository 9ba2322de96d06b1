// The loading screen while the real file client downloads the destination's
// files from the test peer's file role over loopback, drawn on the software
// device and compared with a reviewed golden frame. The peer holds its
// sending at two points (after a number of files until the client cancels,
// then on a file it announces and never sends), and the program's clock is
// stepped only while both sides stand still, so the amount, rate, files
// left and percentage on the screen come out the same on every run.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

#include "platform/control/platform_control.h"
#include "platform/control/socket_control.h"
#include "tests/vx/ui/screens/ui_screen_fixture.h"
#include "tools/depwrite/depwrite.h"
#include "tools/vxpeer/peer_file.h"
#include "engine/controls/ctltext.h"
#include "engine/map/map.h"
#include "vx/download/dlclient.h"
#include "vx/download/dlfind.h"
#include "vx/download/dlfront.h"
#include "vx/download/dlstore.h"
#include "tests/support/mission_state.h"
#include "vx/mission/missioncli.h"
#include "vx/mission/missionredirect.h"
#include "vx/ui/loading/ldframe.h"

namespace {

using ui_screen::ScreenFixture;

constexpr u32 DEP_FILE_ID = 100001;
constexpr u32 FILES = 20;
constexpr u32 FILE_BYTES = 100000;
constexpr u32 FIRST_BASE = 5000;
// The table and six files, then nothing until the client cancels; after
// that eight more files and the header of the next.
constexpr u32 PAUSE_AFTER_SENDS = 7;
constexpr u32 STALL_SEND = 16;
const char *const SERVER = "127.0.0.2";
constexpr auto GIVE_UP = std::chrono::seconds(120);

class LoadingLive : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        MissionRedirectTestSetGameServer(nullptr);
        MapDestroy();
        IMapResetPrefs();
        download_feed::Reset();
        // The file client's own progress from here on.
        DownloadTestSetProgress(FILECLI_STATE_LOOKUP, nullptr);
        // Only the first server name leads anywhere: to the peer.
        for (u32 n = 1; n <= FILESRV_NAMES; ++n) {
            char16_t wide[128];
            FileSrvGetHostName(n, 0, wide, 128);
            const std::string name(wide, wide + std::char_traits<char16_t>::length(wide));
            in_addr address = {};
            inet_pton(AF_INET, SERVER, &address);
            u32 value = address.s_addr;
            PlatformLookupMapName(name.c_str(), &value, n == 1 ? 1 : 0);
        }
    }
    void TearDown() override {
        // What the end of the client's context does: the storing stage
        // lets go of the context, then the file client stops.
        if (m_clientStarted)
            FileStoreQuit();
        FileCliDestroy();
        if (m_peer)
            m_peer->Stop();
        PlatformLookupMapClear();
        PlatformSocketMapClear();
        MissionRedirectTestSetGameServer(nullptr);
        download_feed::Done();
        ScreenFixture::TearDown();
    }

    void StartPeer() {
        PeerFileScenario scenario;
        scenario.depFileId = DEP_FILE_ID;
        std::vector<DepRecord> records;
        std::mt19937 rng(44);
        for (u32 i = 0; i < FILES; ++i) {
            const u32 base = FIRST_BASE + i;
            scenario.files.push_back({0x01000000 + base, base, file_test::MakeData(rng, FILE_BYTES, false)});
            records.push_back({0x01000000 + base, base, {}});
            m_bases.push_back(base);
        }
        scenario.files.push_back({DEP_FILE_ID, 4097, DepTableWrite(records)});
        PeerFileAddress address;
        address.address = SERVER;
        address.pauseAfterSends = PAUSE_AFTER_SENDS;
        address.stallSend = STALL_SEND;
        // Nothing moves before the screen tracks: the server answers the
        // client's first contact only when the test lets it.
        address.holdInfo = true;
        scenario.addresses = {address};
        m_peer = std::make_unique<VxFilePeer>(scenario);
        ASSERT_TRUE(m_peer->Start(0));
        PlatformSocketMapPort(FILESRV_PORT, m_peer->Port());
    }

    // The payload bytes of every file the peer sent whole so far, from its
    // transcript ("S>C header ID whole SIZE PACKED", then "S>C done ID").
    u32 SentBytes() const {
        u32 bytes = 0;
        std::map<std::string, u32> packed;
        for (const std::string &line : m_peer->Transcript()) {
            std::istringstream in(line);
            std::string address, direction, what, id, kind;
            u32 size = 0, length = 0;
            in >> address >> direction >> what >> id;
            if (what == "header" && (in >> kind >> size >> length))
                packed[id] = length;
            else if (what == "done")
                bytes += packed[id];
        }
        return bytes;
    }

    // The packed size the peer announced for the file it has begun and not
    // finished ("S>C header ID whole SIZE PACKED" without its "S>C done
    // ID"), 0 when none.
    u32 AnnouncedBytes() const {
        std::string open;
        u32 packed = 0;
        for (const std::string &line : m_peer->Transcript()) {
            std::istringstream in(line);
            std::string address, direction, what, id, kind;
            u32 size = 0, length = 0;
            in >> address >> direction >> what >> id;
            if (what == "header" && (in >> kind >> size >> length)) {
                open = id;
                packed = length;
            } else if (what == "done" && id == open) {
                packed = 0;
            }
        }
        return packed;
    }

    // Runs the file client (never the screen, which would read the status
    // and move its rate) until the peer stands still at `doneFiles` files sent
    // whole and the client has received and stored everything it was sent,
    // and has taken in the announcement of a file begun and not sent.
    void WaitStill(u32 doneFiles) {
        const auto end = std::chrono::steady_clock::now() + GIVE_UP;
        FileCliProgress p = {};
        u64 seen = ~0ull;
        auto seenSince = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < end) {
            FileCliUpdate();
            FileCliGetProgress(&p);
            if (m_peer->Count("S>C done") == doneFiles && p.totalBytes == SentBytes() &&
                p.bloatIndex == p.downloadIndex && p.fileCompressed == AnnouncedBytes() && !p.fileBytes)
                return;
            // A pass that found an archive read unfinished (a loaded machine)
            // tries again a millisecond later on the program's clock, which
            // only the test moves: when nothing has moved for half a second,
            // give it that millisecond. How many it takes depends on the
            // machine, so the test counts them and takes them off the time
            // it lets pass between the two rests.
            const auto now = std::chrono::steady_clock::now();
            const u64 state = (u64)p.totalBytes << 32 ^ (u64)p.downloadIndex << 16 ^ p.bloatIndex;
            if (state != seen) {
                seen = state;
                seenSince = now;
            } else if (now - seenSince > std::chrono::milliseconds(500)) {
                PlatformClockAdvance(1);
                ++m_nudgedMs;
                seenSince = now;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ADD_FAILURE() << "the transfer never came to rest at " << doneFiles << " files: " << p.totalBytes
                      << " bytes, " << p.downloadIndex << " downloaded, " << p.bloatIndex << " stored, "
                      << p.fileCompressed << " announced";
    }

    // Runs the file client until it has nothing left to do (the cancel's
    // answer taken in).
    static void WaitComplete() {
        const auto end = std::chrono::steady_clock::now() + GIVE_UP;
        FileCliProgress p = {};
        while (std::chrono::steady_clock::now() < end) {
            FileCliUpdate();
            if (FileCliGetProgress(&p) == FILECLI_STATE_COMPLETE)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ADD_FAILURE() << "the cancel was never taken in";
    }

    // The program's loop for `ms`: the scheduler's pass and the frame's tick,
    // both of which reach the screen, which reads the download status.
    void Tick(u32 ms) {
        Pass(ms);
        Frame(ms);
    }

    static bool Decoded(FrameId text) {
        CArray<char16_t> decoded;
        CtlTextGetDecodedText(text, &decoded);
        return decoded.Count() > 1 && decoded.m_data[0];
    }
    static std::u16string Shown(FrameId text) {
        CArray<char16_t> decoded;
        CtlTextGetDecodedText(text, &decoded);
        return decoded.Count() ? std::u16string(decoded.m_data) : std::u16string();
    }

    std::unique_ptr<VxFilePeer> m_peer;
    std::vector<u32> m_bases;
    bool m_clientStarted = false;
    u32 m_nudgedMs = 0; // the program's clock moved by WaitStill
};

ExeSockAddr GameServer() {
    ExeSockAddr addr = {};
    addr.family = EXE_ADDR_FAMILY_INET;
    const u16 port = 6112;
    addr.port = (u16)((port >> 8) | (port << 8));
    const u8 bytes[4] = {127, 0, 0, 5};
    memcpy(&addr.address, bytes, 4);
    return addr;
}

TEST_F(LoadingLive, ProgressFromThePeersFileRole) {
    StartPeer();
    const ExeSockAddr server = GameServer();
    MissionRedirectTestSetGameServer(&server);
    FileCliInitialize(DownloadArchiveGetInterface(), 0);
    m_clientStarted = true;

    // The screen starts tracking; the game asks for the destination's files.
    LdFrameCreate create = {2, 0, 0};
    const FrameId f = FrameCreate(0, 0x80, 0, LdFrameProc, &create, nullptr);
    ASSERT_TRUE(FrameIsValid(f));
    DownloadRequestFiles((u32)m_bases.size(), m_bases.data(), DOWNLOAD_FLAG_CANCELABLE);
    m_peer->ReleaseInfo(SERVER);

    // First rest: the table and six files arrived; the screen reads 600 kB.
    WaitStill(PAUSE_AFTER_SENDS);
    const u32 first = SentBytes();
    Tick(200);
    const u32 nudgedAtFirst = m_nudgedMs;

    // The requests are cancelled and made again: the peer goes on with the
    // files not yet stored and rests on the ninth of them, announced but
    // never sent, ten seconds of the program's clock later. The estimate
    // counts the announced file as begun, so the rest is reached only once
    // the client has its announcement, whatever the order in which the two
    // sides get there.
    DownloadCancelAll();
    ASSERT_TRUE(m_peer->WaitFor("S>C cancel", 1, 60000));
    WaitComplete();
    DownloadRequestFiles((u32)m_bases.size(), m_bases.data(), DOWNLOAD_FLAG_CANCELABLE);
    ASSERT_TRUE(m_peer->WaitFor("-- fault stall", 1, 60000));
    WaitStill(STALL_SEND - 1);
    EXPECT_EQ(m_peer->Count("-- fault stall"), 1u);
    EXPECT_NE(AnnouncedBytes(), 0u);
    const u32 second = SentBytes();
    Pass(10000 - (m_nudgedMs - nudgedAtFirst));
    Tick(200);

    SettleUntil([&] {
        return Decoded(FrameGetChild(f, LD_CHILD_PHASE)) && Decoded(FrameGetChild(f, LD_CHILD_FILES)) &&
               Decoded(FrameGetChild(f, LD_CHILD_MISSION)) && Decoded(FrameGetChild(f, LD_CHILD_SERVER));
    });
    // What the screen says is what came over the socket: the amount since
    // the screen started (MB with one decimal), the rate over the ten
    // seconds between the two rests, and the files neither stored nor
    // arrived (the announced one and the five after it).
    const u32 kbps = (u32)((((u64)(second - first) * 1000 + 10000 / 2) / 10000 + 512) / 1024);
    std::ostringstream expected;
    expected << second / 1024000 << "." << (second / 102400) % 10 << " MB";
    const std::u16string phase = Shown(FrameGetChild(f, LD_CHILD_PHASE));
    const std::string amount = expected.str();
    EXPECT_NE(phase.find(std::u16string(amount.begin(), amount.end())), std::u16string::npos)
        << std::string(phase.begin(), phase.end());
    const std::string rate = std::to_string(kbps);
    EXPECT_NE(phase.find(std::u16string(rate.begin(), rate.end())), std::u16string::npos)
        << std::string(phase.begin(), phase.end()) << " (" << kbps << " kB/s)";
    const std::u16string files = Shown(FrameGetChild(f, LD_CHILD_FILES));
    EXPECT_NE(files.find(u"6"), std::u16string::npos) << std::string(files.begin(), files.end());

    golden::Image picture;
    Frame(300, nullptr, false);
    Frame(0, &picture);
    EXPECT_TRUE(golden::Match("loading_live", picture));
    FrameDestroy(f);
}

} // namespace
