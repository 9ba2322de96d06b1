// The road to a game server step by step: redirects, the network client's
// events 29 to 31 as it posts them, the game server's messages through the
// in-memory game channel (the real codec), the UI messages the road raises,
// the ready request on the wire, the leave sequence as a call trace, and
// the resume record in the data archive on the stepped clock.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/calltrace.h"
#include "base/rtl/clock.h"
#include "base/rtl/exe/exefile.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/event/event.h"
#include "engine/frame/frame.h"
#include "engine/frame/framedispatch.h"
#include "platform/control/platform_control.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tests/support/frame_fixture.h"
#include "tests/support/game_channel.h"
#include "tests/support/mission_state.h"
#include "tests/vx/mission/resume_file.h"
#include "vx/guild/guildcli.h"
#include "vx/mission/missioncli.h"
#include "vx/mission/missionredirect.h"
#include "vx/mission/missionresume.h"
#include "vx/net/cli/gcaccount.h"
#include "vx/net/cli/gcgamedrop.h"
#include "vx/net/cli/gclogin.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/uigame.h"

namespace {

using Lines = std::vector<std::string>;

// Map 1 is an outpost, map 2 an explorable area, 900 has no map row.
constexpr u32 OUTPOST = 1;
constexpr u32 EXPLORABLE = 2;
constexpr u8 GUID[16] = {7, 7, 7};
// 2026-12-16 12:00 UTC in 100 ns units since 1601.
constexpr u64 ROAD_T0 = 134103888000000000ull;

ExeSockAddr Server(u8 last) {
    ExeSockAddr a = {};
    reinterpret_cast<u8 *>(&a)[0] = 2;
    reinterpret_cast<u8 *>(&a)[7] = last;
    return a;
}

class MissionRoad : public FrameFixture {
protected:
    void SetUp() override {
        // The resume record's file lives in the data archive (made the
        // default outside any context).
        m_path = m_dir.Path("Vx.dat");
        m_archive = ArchiveOpen(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        ArchiveSetDefault(m_archive);
        FrameFixture::SetUp();
        PlatformClockManualSystemTime(ROAD_T0);
        m_conn.Open(false);
        m_log = LogQueueCreate(0);
        s_heard.clear();
        m_listener = FrameCreate(0, 0, 1, Listen, nullptr, nullptr);
        for (u32 id : {UI_MSG_GAME_CONNECTING, UI_MSG_MISSION_REDIRECT_RESULT, UI_MSG_GAME_CONNECTION_CLOSED})
            FrameSubscribe(m_listener, id);
        ResetRoad();
        GcGameDropTestReset();
        ParamReset();
        PrefTestReset();
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        PrefSetValue(PREF_VALUE_LANGUAGE, 3);
        PrefSetValue(PREF_VALUE_LANGUAGE_AUDIO, 0);
        m_region = GcGetRegion();
        MissionCliStartup();
        CallTraceEnable(true);
    }
    void TearDown() override {
        CallTraceEnable(false);
        MissionCliShutdown();
        MissionStateReset();
        GuildCliReset();
        GcSetRegion(m_region);
        PrefTestReset();
        ParamReset();
        FrameDestroy(m_listener);
        LogQueueDestroy(m_log);
        m_conn.Close();
        FrameFixture::TearDown();
        ArchiveSetDefault(nullptr);
        ArchiveClose(m_archive);
        file_test::WaitClosed(m_path);
    }

    // No redirect, no connect, no game; the character of GUID selected.
    static void ResetRoad() {
        MissionStateReset();
        MissionCliSetCharacterGuid(GUID);
    }

    // The network client's events, as it posts them.
    void Post(u32 kind, const void *data, u32 bytes) {
        ASSERT_EQ(EventPost(m_context, 0, kind, data, bytes), 1u);
        Pass(0);
    }
    void Travel(u32 result, u32 gameType, u32 mapId, u8 server = 9) {
        GcTravelRecord r = {};
        r.error = result;
        r.a = gameType;
        r.b = mapId;
        r.address = Server(server);
        r.serverValue = 0x5e;
        Post(GC_EVENT_TRAVEL, &r, sizeof(r));
    }
    void Connected(u32 result) {
        GcGameEnterRecord r = {};
        r.error = result;
        r.address = Server(9);
        Post(GC_EVENT_GAME_ENTERED, &r, sizeof(r));
    }
    void Closed(u32 result) { Post(GC_EVENT_GAME_DISCONNECTED, &result, sizeof(result)); }

    // The game server's messages.
    static GameWire Msg(u32 id) { return GameWire().U16(id); }
    void Receive(const GameWire &wire) { ASSERT_EQ(m_conn.Receive(wire), 1u); }
    void JoinInfo(i32 mapId) { Receive(Msg(415).U32(4).U16((u32)mapId).U8(1).U32(3).U8(0).U8(0)); }
    void Redirect(i32 mapId, u32 explorable, u8 server) {
        GameWire w = Msg(427);
        const ExeSockAddr a = Server(server);
        for (u32 i = 0; i < sizeof(a); ++i)
            w.U8(reinterpret_cast<const u8 *>(&a)[i]);
        Receive(w.U32(1).U8(0xFF).U16((u32)mapId).U8(explorable).U32(77));
    }

    // What the client sent since the last call: its ids and bytes.
    std::vector<u8> Sent() { return m_conn.Sent(); }

    static Lines Heard() {
        Lines out;
        out.swap(s_heard);
        return out;
    }
    static std::string Trace() {
        CArray<char> text;
        CallTraceGet(&text);
        std::string out = text.m_data ? text.m_data : "";
        CallTraceEnable(true);
        return out;
    }
    // The severity-2 lines logged since the last call.
    Lines Failures() {
        Lines out;
        int severity = 0;
        while (const char16_t *text = LogQueueNext(m_log, &severity)) {
            if (severity != 2)
                continue;
            std::string line;
            for (const char16_t *p = text; *p; ++p)
                line += (char)(*p < 0x80 ? *p : '?');
            out.push_back(line);
        }
        return out;
    }
    static MissionRedirectTestState State() {
        MissionRedirectTestState s;
        MissionRedirectTestGetState(&s);
        return s;
    }
    static std::vector<u8> ResumeFile() {
        HFile file = FileOpenById(MISSION_RESUME_FILE_ID, FILE_OPEN_READ, nullptr);
        if (!file)
            return {};
        u32 bytes = 0;
        const u8 *data = static_cast<const u8 *>(FileLock(file, &bytes));
        std::vector<u8> out(data, data + bytes);
        FileUnlock(file, data);
        FileClose(file);
        return out;
    }

    // Into an explorable area: the redirect, its game server, the connect.
    void Enter() {
        MissionCliRedirectMission(1, EXPLORABLE, MISSION_REGION_CURRENT, 0, -1);
        Travel(0, 1, EXPLORABLE);
        Connected(0);
        ASSERT_TRUE(MissionCliIsConnected());
        Heard();
        Trace();
    }

    GameChannelDouble m_conn;

private:
    static int Listen(const FrameMsgHdr &hdr, void *msg, void *) {
        const u32 *w = static_cast<const u32 *>(msg);
        std::string line;
        switch (hdr.msgId) {
        case UI_MSG_GAME_CONNECTING:
            line = "connecting " + std::to_string(w[0]) + " " + std::to_string(w[1]) + " " + std::to_string(w[2]);
            break;
        case UI_MSG_MISSION_REDIRECT_RESULT: {
            const auto *r = static_cast<const UiRedirectResult *>(msg);
            line = "result " + std::to_string(r->result) + " " + std::to_string(r->address[7]) + " " +
                   std::to_string(r->value);
            break;
        }
        case UI_MSG_GAME_CONNECTION_CLOSED:
            line = "closed " + std::to_string(w[0]);
            break;
        default:
            return 0;
        }
        s_heard.push_back(line);
        return 1;
    }

    static inline Lines s_heard;
    file_test::TempDir m_dir;
    std::u16string m_path;
    HArchive m_archive = nullptr;
    LogQueue *m_log = nullptr;
    FrameId m_listener = 0;
    i32 m_region = 0;
};

// The whole road once: the redirect, its game server, the connect with its
// loading message, the join information before the connect's result (the
// ready request waits for it), the result, the ready request on the wire,
// 404 keeping the resume record, and the server's close leaving the game in
// the fixed order of resets.
TEST_F(MissionRoad, RedirectConnectReadyResumeAndLeave) {
    MissionCliRedirectMission(1, EXPLORABLE, MISSION_REGION_CURRENT, 0, -1);
    EXPECT_EQ(Trace(), "MissionCliRedirectMission 1 2 -3 0 -1 ");
    EXPECT_TRUE(MissionCliIsRedirecting());
    EXPECT_EQ(State().kind, (u32)MISSION_REDIRECT_MAP);

    Travel(0, 1, EXPLORABLE);
    EXPECT_EQ(Heard(), (Lines{"connecting 2 0 1"}));
    const MissionRedirectTestState s = State();
    EXPECT_EQ(s.connect.gameType, 1u);
    EXPECT_EQ(s.connect.mapId, EXPLORABLE);
    EXPECT_EQ(s.connect.explorable, 1u);
    EXPECT_EQ(s.connect.value, 0x5eu);
    ExeSockAddr server;
    MissionCliGetGameServer(&server);
    EXPECT_EQ(memcmp(&server, &s.connect.server, sizeof(server)), 0);
    EXPECT_EQ(reinterpret_cast<const u8 *>(&server)[7], 9);
    EXPECT_TRUE(MissionCliIsRedirecting()) << "the connect is being set up";

    // The join information before the connect's result: nothing goes out.
    JoinInfo(EXPLORABLE);
    EXPECT_TRUE(Sent().empty());
    Connected(0);
    EXPECT_EQ(Heard(), (Lines{"result 0 9 0"}));
    EXPECT_TRUE(MissionCliIsConnected());
    EXPECT_FALSE(MissionCliIsRedirecting());
    // Now the ready request: id 153, the text language and the second one.
    EXPECT_EQ(Sent(), (std::vector<u8>{153, 0, 3, 0}));

    // 404: the record is kept; it names the character and the server.
    EXPECT_FALSE(MissionCliHasResumeRecord(GUID));
    Receive(Msg(404));
    EXPECT_TRUE(MissionCliHasResumeRecord(GUID));
    const u8 other[16] = {8};
    EXPECT_FALSE(MissionCliHasResumeRecord(other));
    ExeSockAddr resume;
    MissionCliGetResumeServer(&resume);
    EXPECT_EQ(memcmp(&resume, &server, sizeof(server)), 0);

    // The server closes (7): the record stays, the game is left.
    Trace();
    Closed(7);
    EXPECT_EQ(Heard(), (Lines{"closed 7"}));
    EXPECT_EQ(Trace(), "MissionCliClosed 7 MissionCliWriteResume 2 MissionManifestStop MissionCliContextReset "
                       "AccountCliDisconnect CinematicCliReset CommCliReset PartyCliReset CharCliLeaveGame "
                       "ItemCliReset GuildCliOnGameEnd TradeCliReset ");
    EXPECT_FALSE(MissionCliIsConnected());
    EXPECT_TRUE(MissionCliHasResumeRecord(GUID));

    // Closing again, not connected: no resets, and any close but 7 of a
    // kept record deletes the record.
    Closed(7);
    EXPECT_EQ(Trace(), "MissionCliClosed 7 ");
    EXPECT_FALSE(MissionCliHasResumeRecord(GUID)) << "no longer kept: deleted";
    EXPECT_TRUE(Failures().empty());
}

// The travel answers: a game server starts the connect; result 20 falls
// back to the default map after a redirect that named a map or a key, and is
// reported after entering without one; a cancel says nothing; other results
// are reported; a map without a map row is logged and ignored.
TEST_F(MissionRoad, TravelAnswers) {
    const u8 key[16] = {1, 2, 3};
    const struct {
        const char *what;
        int redirect; // 1 enter, 2 by key, 3 to a map
        u32 result;
        u32 mapId;
        Lines heard;
        std::string trace;
    } rows[] = {
        {"a game server", 3, 0, OUTPOST, {"connecting 1 0 1"}, "MissionCliTravelDone 0 MissionCliConnect 1 1 0 "},
        {"no such game after a map", 3, 20, 0, {}, "MissionCliTravelDone 20 MissionCliRedirectMission 1 0 -3 0 -1 "},
        {"no such game after a key", 2, 20, 0, {}, "MissionCliTravelDone 20 MissionCliRedirectMission 1 0 -3 0 -1 "},
        {"no such game after entering", 1, 20, 0, {"result 20 9 94"}, "MissionCliTravelDone 20 "},
        {"cancelled", 3, 1, 0, {}, "MissionCliTravelDone 1 "},
        {"refused", 3, 7, 0, {"result 7 9 94"}, "MissionCliTravelDone 7 "},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        ResetRoad();
        if (row.redirect == 1)
            MissionCliEnterGame(nullptr);
        else if (row.redirect == 2)
            MissionCliEnterGameByKey(2, key);
        else
            MissionCliRedirectMission(1, OUTPOST, MISSION_REGION_CURRENT, 0, -1);
        EXPECT_TRUE(MissionCliIsRedirecting());
        Trace();
        Travel(row.result, 1, row.mapId);
        EXPECT_EQ(Heard(), row.heard);
        EXPECT_EQ(Trace(), row.trace);
    }

    // A game server for a map without a map row: logged once, nothing
    // starts, the redirect stays outstanding.
    ResetRoad();
    MissionCliRedirectMission(1, OUTPOST, MISSION_REGION_CURRENT, 0, -1);
    Trace();
    Travel(0, 1, 900);
    Travel(0, 1, 900);
    EXPECT_TRUE(Heard().empty());
    EXPECT_EQ(Trace(), "");
    EXPECT_TRUE(MissionCliIsRedirecting());
    EXPECT_EQ(Failures(), (Lines{"MissionCliOnTravel (map 900): Map id has no map row; ignored"}));

    // A retry repeats the last redirect; without one nothing is sent.
    MissionCliEnterGameByKey(2, key);
    Trace();
    EXPECT_EQ(MissionCliRetryRedirect(), (u32)MISSION_REDIRECT_KEY);
    EXPECT_EQ(Trace(), "MissionCliRetryRedirect MissionCliEnterGameByKey 2 ");
    MissionRedirectTestReset();
    EXPECT_EQ(MissionCliRetryRedirect(), (u32)MISSION_REDIRECT_NONE);
    EXPECT_EQ(Trace(), "MissionCliRetryRedirect ");
}

// A redirect from the game server while a connect is being set up waits for
// the connect's result, only the last one is kept, and it starts then
// instead of the ready request. Outside a connect it starts at once. A map
// without a map row is refused.
TEST_F(MissionRoad, RedirectDuringAConnectStartsAfterItsResult) {
    MissionCliRedirectMission(1, OUTPOST, MISSION_REGION_CURRENT, 0, -1);
    Travel(0, 1, OUTPOST);
    Heard();
    Trace();
    Redirect(OUTPOST, 0, 20);
    Redirect(EXPLORABLE, 1, 21);
    EXPECT_TRUE(Heard().empty());
    EXPECT_EQ(Trace(), "MissionCliRedirectKept 1 MissionCliRedirectKept 2 ");
    EXPECT_EQ(State().connect.mapId, OUTPOST) << "the first connect still sets up";
    EXPECT_EQ(GcGetRegion(), -1) << "the region is taken at once";

    JoinInfo(OUTPOST);
    Connected(0);
    // The result, then the kept redirect's connect; no ready request yet.
    EXPECT_EQ(Heard(), (Lines{"result 0 9 0", "connecting 2 0 1"}));
    const MissionRedirectTestState s = State();
    EXPECT_EQ(s.connect.mapId, EXPLORABLE);
    EXPECT_EQ(s.connect.explorable, 1u);
    EXPECT_EQ(s.connect.value, 77u);
    EXPECT_EQ(reinterpret_cast<const u8 *>(&s.connect.server)[7], 21);
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(MissionCliIsRedirecting());

    // The same server's redirect outside a connect starts at once; one to a
    // map without a row is refused.
    Closed(1);
    Connected(0);
    Heard();
    Redirect(OUTPOST, 0, 22);
    EXPECT_EQ(Heard(), (Lines{"connecting 1 0 1"}));
    Connected(5);
    Heard();
    Trace();
    Redirect(900, 1, 23);
    Redirect(-2, 1, 23);
    EXPECT_TRUE(Heard().empty());
    EXPECT_EQ(Trace(), "");
    EXPECT_EQ(Failures(), (Lines{"MissionCliOnRedirect (map 900): Map id has no map row; refused"}));
}

// Faults of the server: a second connection result while connected is
// logged and changes nothing; an error redirect names its map, one without
// a map row is logged; a repeated 404 keeps one refresh timer.
TEST_F(MissionRoad, ServerFaultsAreLoggedAndChangeNothing) {
    Enter();
    Connected(0);
    EXPECT_TRUE(Heard().empty());
    EXPECT_EQ(Trace(), "");
    EXPECT_TRUE(MissionCliIsConnected());
    EXPECT_EQ(Failures(), (Lines{"MissionCliOnConnected: A game connection came up while one is connected; ignored"}));

    Receive(Msg(407).U16(900));
    Receive(Msg(407).U16(0xFFFF));
    EXPECT_EQ(Trace(), "");
    EXPECT_EQ(Failures(), (Lines{"MissionCliOnErrorRedirect (map 900): Map id has no map row; ignored"}));
    Receive(Msg(407).U16(OUTPOST));
    EXPECT_EQ(Trace(), "MissionCliRedirectMission 5 1 -3 0 -1 ") << "an outpost's game type";

    // Two 404s, then a minute: one refresh.
    Receive(Msg(404));
    Receive(Msg(404));
    EXPECT_EQ(Trace(), "MissionCliWriteResume 2 MissionCliWriteResume 2 ");
    Pass(60 * 1000);
    Pass(0);
    EXPECT_EQ(Trace(), "MissionCliWriteResume 2 ");
    Pass(60 * 1000);
    Pass(0);
    EXPECT_EQ(Trace(), "MissionCliWriteResume 2 ");
    // A close other than the server's deletes it and the timer goes.
    Closed(1);
    EXPECT_FALSE(MissionCliHasResumeRecord(GUID));
    Trace();
    Pass(60 * 1000);
    Pass(0);
    EXPECT_EQ(Trace(), "");
}

// Only an explorable, non-PvP connect is resumed; PvP and outposts delete
// the record. The resume starts the connect from the record without the
// loading message's report; the shutdown leaves the game and deletes it.
TEST_F(MissionRoad, ResumeRecordFollowsTheConnect) {
    const struct {
        const char *what;
        u32 mapId;
        u32 pvp;
        bool kept;
    } rows[] = {
        {"outpost", OUTPOST, 0, false},
        {"PvP", EXPLORABLE, 1, false},
        {"explorable", EXPLORABLE, 0, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        resume_test::Write(resume_test::Record(GUID, Server(1)));
        MissionCliRedirectMission(1, (i32)row.mapId, MISSION_REGION_CURRENT, 0, -1);
        Travel(0, 1, row.mapId);
        Connected(0);
        MissionStateSetPvp(row.pvp);
        Receive(Msg(404));
        EXPECT_EQ(MissionCliHasResumeRecord(GUID), row.kept);
        Closed(7);
        EXPECT_EQ(MissionCliHasResumeRecord(GUID), row.kept);
        MissionStateSetPvp(0);
    }
    Heard();
    Trace();
    ASSERT_EQ(MissionCliResume(), 1u);
    EXPECT_EQ(Heard(), (Lines{"connecting 2 0 0"}));
    EXPECT_EQ(Trace(), "MissionCliResume GuildCliReset MissionCliConnect 1 2 1 ");
    const MissionRedirectTestState resumed = State();
    EXPECT_EQ(reinterpret_cast<const u8 *>(&resumed.connect.server)[7], 9);

    Connected(0);
    Trace();
    MissionCliShutdown();
    EXPECT_NE(Trace().find("MissionManifestStop"), std::string::npos);
    EXPECT_FALSE(MissionCliIsConnected());
    EXPECT_TRUE(ResumeFile().empty());
    EXPECT_EQ(MissionCliResume(), 0u);
    MissionCliStartup();
}

// The record's checks on hand-built bytes: minutes m to m + 10 are good,
// m + 11 and m - 1 not; a wrong length, version, build or CRC is no record.
TEST(MissionResumeDecode, MinuteLengthBuildAndCrc) {
    MissionResumeRecord record = {};
    record.build = 4242;
    record.gameType = 1;
    record.mapId = 2;
    record.explorable = 1;
    record.minute = 1000;
    record.characterGuid[0] = 7;
    u8 bytes[MISSION_RESUME_BYTES];
    MissionResumeEncode(record, bytes);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[65] | bytes[66] << 8, 1000);

    auto with = [&](u32 at, u8 value) {
        std::vector<u8> b(bytes, bytes + sizeof(bytes));
        b[at] = value;
        return b;
    };
    std::vector<u8> good(bytes, bytes + sizeof(bytes));
    std::vector<u8> longer = good;
    longer.push_back(0);
    const struct {
        const char *what;
        std::vector<u8> bytes;
        u32 build, now;
        u32 good;
    } rows[] = {
        {"written now", good, 4242, 1000, 1},
        {"ten minutes old", good, 4242, 1010, 1},
        {"eleven minutes old", good, 4242, 1011, 0},
        {"written a minute later", good, 4242, 999, 0},
        {"72 bytes", std::vector<u8>(bytes, bytes + 72), 4242, 1000, 0},
        {"74 bytes", longer, 4242, 1000, 0},
        {"version 2", with(0, 2), 4242, 1000, 0},
        {"another build", good, 4243, 1000, 0},
        {"a CRC bit flipped", with(69, bytes[69] ^ 1), 4242, 1000, 0},
        {"a content bit flipped", with(9, bytes[9] ^ 0x80), 4242, 1000, 0},
    };
    for (const auto &row : rows) {
        MissionResumeRecord out;
        memset(&out, 0xCC, sizeof(out));
        EXPECT_EQ(MissionResumeDecode(row.bytes.data(), (u32)row.bytes.size(), row.build, row.now, &out), row.good)
            << row.what;
        if (row.good) {
            EXPECT_EQ(out.mapId, 2u) << row.what;
            EXPECT_EQ(out.characterGuid[0], 7) << row.what;
        } else {
            EXPECT_EQ(out.mapId, 0u) << row.what;
        }
    }
}

// Through the file on the stepped clock: the record the client wrote is
// good for ten minutes; a damaged file is no record and stays as it is.
TEST_F(MissionRoad, ResumeFileAgesOnTheClockAndDamageIsLeftAlone) {
    Enter();
    Receive(Msg(404));
    Closed(7);
    const std::vector<u8> written = ResumeFile();
    ASSERT_EQ(written.size(), MISSION_RESUME_BYTES);
    const u32 minute = TimeGetMinutes();
    for (u32 m = 0; m < 10; ++m) {
        Pass(60 * 1000);
        EXPECT_TRUE(MissionCliHasResumeRecord(GUID)) << m + 1 << " minutes";
    }
    EXPECT_EQ(TimeGetMinutes(), minute + 10);
    Pass(60 * 1000);
    EXPECT_FALSE(MissionCliHasResumeRecord(GUID));
    EXPECT_EQ(MissionCliResume(), 0u);
    EXPECT_EQ(ResumeFile(), written) << "an old record is not deleted by reading it";

    std::vector<u8> damaged = written;
    damaged[20] ^= 0x10;
    resume_test::WriteBytes(damaged.data(), (u32)damaged.size());
    EXPECT_FALSE(MissionCliHasResumeRecord(GUID));
    ExeSockAddr server;
    const ExeSockAddr none = {};
    MissionCliGetResumeServer(&server);
    EXPECT_EQ(memcmp(&server, &none, sizeof(server)), 0);
    EXPECT_EQ(MissionCliResume(), 0u);
    EXPECT_EQ(ResumeFile(), damaged);
}

} // namespace
