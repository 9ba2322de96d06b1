// The client's screens end to end against the loopback test peer: the
// automatic log-in from the log-in record, character select, entering the
// world through the peer's travel and game server, the loading screen, the
// map ready, the game view, leaving back to character select; the peer
// closing the game connection, which offers the reconnect dialog with its
// countdown; the account's settings at each log-in, and a log-in the server
// ends without them; the game server's world: the map it names loaded, its
// player's character made the controlled one, which opens the game view
// whose panel names it and follows it walking, and its chat lines heard
// once (an ignored player's not at all); the social round trips (a friend
// and its presence, whispers into the chat log with their sound, the
// player's chat line echoed back); the demo's own scenario giving the
// character its inventory; an account without characters making one
// through character creation and playing it into the demo's map; the
// demo's game view as a picture. The screens of later pieces are stand-ins.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/random.h"
#include "engine/controls/ctltext.h"
#include "engine/event/event.h"
#include "engine/frame/framekey.h"
#include "engine/frame/frametick.h"
#include "tests/support/composite_data.h"
#include "tests/platform/d3d9/conformance/golden.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grtex.h"
#include "platform/control/d3d9_control.h"
#include "vx/item/itemquery.h"
#include "vx/trade/tradecli.h"
#include "vx/ui/game/gmfloatingdlg.h"
#include "vx/ui/game/gmgoldedit.h"
#include "vx/ui/game/gmsplit.h"
#include "vx/ui/game/gmtradecart.h"
#include "vx/ui/game/window/gmtrade.h"
#include "vx/ui/game/atbase.h"
#include "tests/vx/ui/uigame_fixture.h"
#include "tools/assetpack/assets_composite.h"
#include "tools/mapwrite/mapwrite.h"
#include "tools/vxpeer/peer.h"
#include "tools/vxpeer/peer_world.h"
#include "vx/char/cli/chclichat.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/char/cli/chcliskillbar.h"
#include "vx/chat/chatlog.h"
#include "vx/comm/commcli.h"
#include "engine/sound/soundplay.h"
#include "vx/friend/friend.h"
#include "vx/item/itemcli.h"
#include "vx/mission/missioncli.h"
#include "vx/mission/missionresume.h"
#include "tests/support/clock_ticker.h"
#include "tests/support/demo_road.h"
#include "tests/support/mission_state.h"
#include "vx/composite/composite.h"
#include "vx/agentview/avcharanim.h"
#include "vx/agentview/avcharview.h"
#include "vx/agentview/avmanager.h"
#include "engine/model/mdlint.h"
#include "vx/composite/compositedata.h"
#include "vx/const/const.h"
#include "vx/download/dlfront.h"
#include "vx/net/cli/gcauthdefs.h"
#include "vx/net/cli/gcconn.h"
#include "vx/net/cli/gcgame.h"
#include "vx/net/cli/gclogin.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctldrop.h"
#include "engine/controls/ctledit.h"
#include "net/gamelib/gmname.h"
#include "vx/ui/char/uicharselect.h"
#include "vx/ui/char/uicharselectlist.h"
#include "vx/ui/char/uichmodel.h"
#include "vx/ui/game/charcreate/charcreate.h"
#include "vx/ui/game/charcreate/charcreatecontext.h"
#include "vx/ui/game/charcreate/charcreatedoll.h"
#include "vx/ui/game/charcreate/charcreatename.h"
#include "vx/ui/game/charcreate/charcreateprofession.h"
#include "vx/ui/game/gmview.h"
#include "vx/ui/uicardselect.h"
#include "vx/ui/game/gmviewinput.h"
#include "vx/ui/uichartype.h"
#include "vx/ui/uinamecreator.h"
#include "vx/ui/account/actfrlogin.h"
#include "vx/ui/uierror.h"
#include "vx/ui/uipregame.h"

namespace {

// The account logs in by its e-mail address, as the log-in dialog requires.
constexpr char ACCOUNT[] = "player@kestrane.test";
constexpr char16_t ACCOUNT16[] = u"player@kestrane.test";

constexpr u32 WAIT_MS = 300000;
// The stepped clock's time from which the demo's picture steps its frames:
// later than bringing the world in can take (each wait's frames move it 16
// ms, and the log-in's ticker with the real time).
constexpr u32 PICTURE_CLOCK_MS = 100000 + 24 * WAIT_MS;
// The interface's random seed for each of the picture's frames.
constexpr u32 PICTURE_SEED1 = 7, PICTURE_SEED2 = 11;
// The picture's second long pass: one whole frame time (the longest the
// event contexts pass on), longer than any character's idle delay.
constexpr u32 PICTURE_SETTLE_MS = 600000;

// The player's switch that shows allies' names over their heads.
constexpr u32 PREF_FLAG_NAMES_ALLIES = 89;
// The player's switches that mark the hostile ahead in combat, and the
// nearest interactable thing outside it, as the target.
constexpr u32 PREF_FLAG_AUTO_TARGET_COMBAT = 57;
constexpr u32 PREF_FLAG_AUTO_TARGET_OTHER = 58;

// Lines come from the client's and the network's threads.
std::mutex s_logLock;
std::vector<std::u16string> s_log;
void CaptureLog(int, const char16_t *text) {
    std::lock_guard<std::mutex> guard(s_logLock);
    s_log.push_back(text);
}
bool Logged(const std::u16string &part) {
    std::lock_guard<std::mutex> guard(s_logLock);
    for (const std::u16string &line : s_log)
        if (line.find(part) != std::u16string::npos)
            return true;
    return false;
}

// Account data as the server keeps it: the format's version, then a key
// record with the bindings that differ from the defaults.
std::vector<u8> AccountKeys(const std::vector<std::pair<u32, u32>> &bindings) {
    std::vector<u8> data = {(u8)PREF_ACCT_DATA_VERSION, (u8)(PREF_ACCT_DATA_VERSION >> 8), 'K'};
    auto put16 = [&](u32 v) {
        data.push_back((u8)v);
        data.push_back((u8)(v >> 8));
    };
    put16(2 + 4 * (u32)bindings.size());
    put16((u32)bindings.size());
    for (const auto &binding : bindings) {
        put16(binding.first);
        put16(binding.second);
    }
    return data;
}

// The same with the account's own order of its three characters, which the
// select screen finds whole and so does not write back.
std::vector<u8> WithSlotOrder(std::vector<u8> data) {
    const u8 strings[] = {'s', 7, 0, 3, 0x01, 0x02, 0x03, 0x00, 0x00, 0x00};
    data.insert(data.end(), strings, strings + sizeof(strings));
    return data;
}

// The map records and the chat lines the interface heard.
std::vector<UiMapFileReady> s_ready;
std::vector<std::u16string> s_chat;
int Listen(const FrameMsgHdr &hdr, void *msg, void *) {
    if (hdr.msgId == UI_MSG_MAP_FILE_READY) {
        UiMapFileReady ready = *(const UiMapFileReady *)msg;
        ready.mapFile = 0;
        ready.mapOut = nullptr;
        s_ready.push_back(ready);
    } else if (hdr.msgId == UI_MSG_CHAT_MESSAGE) {
        s_chat.push_back(((const CharUiChatMessage *)msg)->text);
    }
    return 0;
}

// A label in ASCII for a failure message.
std::string Utf8(const std::u16string &text) {
    return std::string(text.begin(), text.end());
}

// The game view's label: the name and position it shows, false when it
// names no one.
struct Shown {
    std::u16string name;
    long x = 0, y = 0;
};
bool ReadLabel(Shown *shown) {
    const std::u16string label = GmViewGetLabel();
    const size_t open = label.rfind(u" (");
    if (label.compare(0, 8, u"GmView: ") != 0 || open == std::u16string::npos)
        return false;
    shown->name = label.substr(8, open - 8);
    const std::string numbers(label.begin() + (long)open + 2, label.end());
    return sscanf(numbers.c_str(), "%ld, %ld)", &shown->x, &shown->y) == 2;
}

class UiGameFlow : public UiGameWorld {
protected:
    void SetUp() override {
        UiGameWorld::SetUp();
        {
            std::lock_guard<std::mutex> guard(s_logLock);
            s_log.clear();
        }
        LogHandlerAdd(CaptureLog);
        GcGameTestSetReason(0);
        GcRequestSetCounter(0);
        m_ticker.Start();
    }
    void TearDown() override {
        m_ticker.Stop();
        LogHandlerRemove(CaptureLog);
        Enter();
        if (m_started)
            UiShutdown();
        m_started = false;
        NetClientShutdown();
        NetClientSetAuthServer(nullptr);
        UiGameWorld::TearDown();
    }

    // The network client against the peer, then the interface with the
    // log-in record of the demo account; without a character name the
    // record starts no log-in.
    void StartAgainst(VxPeer *peer, const std::u16string &character = u"Brom Kettle") {
        ASSERT_TRUE(peer->Start(0));
        const std::string port = std::to_string(peer->Port());
        const std::u16string address = u"127.0.0.1:" + std::u16string(port.begin(), port.end());
        NetClientSetAuthServer(address.c_str());
        // The switches are parsed once: the world's again, with the portal's
        // address, which the network client's start reads.
        ParamReset();
        ParamParseArguments((u"-prefresetlocal -portal=" + address).c_str());
        Enter();
        ASSERT_EQ(NetClientInit(peer->Port()), 1u);
        ClientLoginInfo info = {};
        Copy(info.m_email, ACCOUNT16);
        Copy(info.m_password, u"secret");
        Copy(info.m_characterName, character);
        Start(info);
    }
    // The player logs in on the log-in page, naming no character.
    void LogIn() {
        const FrameId pregame = Child(CONTROL_PREGAME);
        ASSERT_NE(pregame, 0u);
        ASSERT_EQ(UiGetState(), (u32)UI_STATE_PREGAME_LOGIN);
        const char16_t *triple[3] = {ACCOUNT16, u"secret", u""};
        FrameSendMessage(pregame, UI_PREGAME_MSG_AUTO_LOGIN, triple, nullptr);
        ASSERT_TRUE(RunUntilState(UI_STATE_PREGAME_CHAR_SELECT));
    }
    static u32 Count(const VxPeer &peer, const std::string &prefix) {
        u32 seen = 0;
        for (const std::string &line : peer.Transcript())
            seen += line.compare(0, prefix.size(), prefix) == 0;
        return seen;
    }
    template <size_t N>
    static void Copy(char16_t (&dest)[N], const std::u16string &text) {
        std::copy(text.begin(), text.end(), dest);
    }

    // Frames of the client until `done`, in real time at most WAIT_MS.
    template <class F>
    bool RunUntil(F done) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_MS);
        while (!done()) {
            if (std::chrono::steady_clock::now() > giveUp)
                return false;
            Pass(16);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    bool RunUntilState(u32 state) {
        return RunUntil([&] { return UiGetState() == state; });
    }

    // The world lines of a scenario.
    static void World(PeerScenario *scenario, std::initializer_list<const char *> lines) {
        for (const char *text : lines) {
            std::istringstream words(text);
            std::string key;
            words >> key;
            ASSERT_EQ(PeerWorldSetting(key, words, &scenario->world), 1) << text;
        }
    }
    // The peer's transcript from the keyed game connection to its last
    // world line's message, without the clock steps and the client's timing
    // reports (their count follows the machine's speed), against the golden
    // file; with VX_GOLDEN_WRITE set it
    // writes the file instead (for a reviewed change).
    static bool MatchSession(const VxPeer &peer, const char *name) {
        const std::vector<std::string> transcript = peer.Transcript();
        std::string actual;
        bool keyed = false;
        size_t last = 0;
        for (size_t i = 0; i < transcript.size(); ++i)
            last = transcript[i].compare(0, 11, "game S>C 94") == 0 ? i : last;
        for (size_t i = 0; i <= last && i < transcript.size(); ++i) {
            const std::string &line = transcript[i];
            keyed = keyed || line == "-- game keyed";
            const bool timing = line.compare(0, 12, "game S>C 31 ") == 0 || line == "game C>S 12" ||
                                line == "game C>S 13" || line.compare(0, 12, "game C>S 11 ") == 0;
            // The account connection's lines (the settings' upload whenever
            // their flush delay ends) are no part of the game session.
            const bool account = line.compare(0, 5, "game ") != 0 && line.compare(0, 2, "--") != 0;
            if (!keyed || timing || account)
                continue;
            // A character's creation carries the server time of the step
            // the world resumed on.
            std::istringstream words(line);
            std::vector<std::string> fields{std::istream_iterator<std::string>(words), {}};
            if (fields.size() > 20 && fields[2] == "33" && fields[1] == "S>C")
                fields[20] = "<time>";
            for (size_t f = 0; f < fields.size(); ++f)
                actual += (f ? " " : "") + fields[f];
            actual += "\n";
        }
        const std::string path = std::string(VX_PEER_GOLDEN_DIR "/") + name;
        if (getenv("VX_GOLDEN_WRITE")) {
            std::ofstream(path) << actual;
            return true;
        }
        std::ifstream golden(path);
        const std::string expected((std::istreambuf_iterator<char>(golden)), std::istreambuf_iterator<char>());
        EXPECT_EQ(actual, expected);
        return actual == expected;
    }
    // A map of the default rect (-3072 to 3072 both ways), no ground, as
    // map file `id` of the archive.
    static void StoreMap(u32 id) {
        char16_t name[ARCHIVE_FILE_NAME_CHARS];
        FormatArchiveFileId(id, name);
        MapwMap map;
        map.fileName = name;
        const std::vector<uint8_t> bytes = MapwWriteStripped(map);
        HFile file = FileOpenInArchive(nullptr, id, 0, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        ASSERT_TRUE(FileWrite(file, bytes.data(), (u32)bytes.size()));
        FileClose(file);
    }

    // The demo's scenario for an account without characters, whose game
    // server plays creation's server.
    static void CreationScenario(PeerScenario *scenario) {
        std::string error;
        ASSERT_TRUE(PeerScenarioLoad(VX_DEMO_DIR "/demo.scenario", scenario, &error)) << error;
        scenario->characters.clear();
        scenario->gameCreation = true;
    }
    // The player logs in naming no character; character select, finding
    // none, offers the creation of one (its button) or goes on to it at
    // once; the character type page goes on to creation's server.
    void OpenCreation(VxPeer *peer) {
        ASSERT_NO_FATAL_FAILURE(StartAgainst(peer, u""));
        const char16_t *triple[3] = {ACCOUNT16, u"secret", u""};
        FrameSendMessage(Child(CONTROL_PREGAME), UI_PREGAME_MSG_AUTO_LOGIN, triple, nullptr);
        auto pageChild = [this](i32 page, i32 code) -> FrameId {
            const FrameId pregame = Child(CONTROL_PREGAME);
            const FrameId frame = pregame ? FrameGetChild(pregame, page) : 0;
            return frame ? FrameGetChild(frame, code) : 0;
        };
        auto click = [](FrameId button) { FrameSendMessage(button, CTLBTN_MSG_CLICK, nullptr, nullptr); };
        FrameId button = 0;
        ASSERT_TRUE(RunUntil([&] {
            button = pageChild(UI_PREGAME_CHILD_CHAR_SELECT, UI_CHAR_SELECT_CHILD_CREATE_NO_CHAR);
            return UiGetState() == UI_STATE_PREGAME_CHAR_CREATE_PREPARE || (button && FrameIsEnabledInTree(button));
        }));
        if (UiGetState() != UI_STATE_PREGAME_CHAR_CREATE_PREPARE)
            click(button);
        ASSERT_TRUE(
            RunUntil([&] { return (button = pageChild(UI_PREGAME_CHILD_CHAR_TYPE, UI_CHAR_TYPE_NEXT)) != 0; }));
        click(button);
        ASSERT_TRUE(RunUntilState(UI_STATE_CHAR_CREATE));
        EXPECT_TRUE(peer->WaitFor("game S>C 400", 1, 0));
        ASSERT_NE(Child(CONTROL_CHAR_CREATE), 0u);
    }

    SteppedClockTicker m_ticker;
    std::string m_trace; // the call trace gathered so far
};

TEST_F(UiGameFlow, AutomaticLogInEntersTheWorldAndLeavesBackToCharacterSelect) {
    StoreMap(300001);
    PeerScenario scenario;
    scenario.portalUser = ACCOUNT;
    scenario.gameCloseOnFarewell = true;
    // The game server names the player in its map information.
    World(&scenario, {"world-clock 100", "world-map 300001 1 500 -250", "world-player 4 \"Brom Kettle\" 0"});
    VxPeer peer(scenario);
    StartAgainst(&peer);
    // The log-in record had the three strings: the log-in page starts the
    // log-in at once and the password is gone from the record.
    EXPECT_EQ(UiGetState(), (u32)UI_STATE_PREGAME_LOGIN);
    EXPECT_EQ(UiGetLoginInfo()->m_password[0], 0);

    ASSERT_TRUE(RunUntilState(UI_STATE_PREGAME_CHAR_SELECT));
    EXPECT_TRUE(peer.WaitFor("C>S 56", 1, 0)) << "the portal's log-in reached the server";
    GcCharacterInfo third;
    EXPECT_EQ(GcGetCharacterInfoByIndex(2, &third), 1u) << "the account's three characters";
    EXPECT_EQ(std::u16string(MissionCliGetAccountName()), ACCOUNT16);
    // The character-select page puts the three characters in the scene,
    // and the account's fourth slot (two extra) stays free.
    UiPregameCamera pregame = {};
    EXPECT_TRUE(RunUntil([&] { return UiPregameTestGetCamera(&pregame) && pregame.slotCount == 4; }));

    // The named character enters the world: travel, the game server's
    // connect with the loading screen, the connection.
    ASSERT_TRUE(RunUntilState(UI_STATE_LOADING));
    EXPECT_EQ(std::u16string(MissionCliGetPlayerName()), u"Brom Kettle");
    EXPECT_EQ(Children(), "0");
    ASSERT_TRUE(RunUntil([] { return MissionCliIsConnected() != 0; }));
    EXPECT_TRUE(peer.WaitFor("-- game keyed", 1, 0));

    // The game server's map information loads the map, and the client
    // tells the server it is ready, once.
    ASSERT_TRUE(RunUntil([&] { return MapIsCreated() && Count(peer, "game C>S 153 ") == 1; }));
    EXPECT_EQ(MissionCliGetMapId(), 1u);
    EXPECT_EQ(Count(peer, "game C>S 153 "), 1u);
    // The agents report: the game view.
    FrameBroadcast(UI_MSG_CONTROLLED_RESET, nullptr, nullptr);
    EXPECT_EQ(UiGetState(), (u32)UI_STATE_GAME);

    // The game server asks for the character's summary: it goes up to the
    // authentication server with the character's name.
    CompositeTestLoadItems({{501, 9001}});
    CompositeTestSetCurrent(2u << 20, {{501, 7, 8}});
    const u32 summaryRequest[3] = {(u32)MissionCliGetMapId(), 0, 42};
    FrameBroadcast(UI_MSG_SUMMARY_REQUEST, (void *)summaryRequest, nullptr);
    const std::string upload = "C>S " + std::to_string(GC_AUTH_CLI_CREATE_CHARACTER) + " ";
    EXPECT_TRUE(RunUntil([&] { return Count(peer, upload) == 1; }));
    for (const std::string &line : peer.Transcript()) {
        if (line.compare(0, upload.size(), upload) == 0) {
            EXPECT_NE(line.find("\"Brom Kettle\""), std::string::npos) << line;
        }
    }
    CompositeReleaseAll();
    CompositeTestLoadItems({});
    item_test::Reset();

    // Exit to character select: the leave marks the game, the game view
    // leaves the server, the server closes, the pregame comes back.
    UiRootOnKey(m_root, UI_KEY_EXIT);
    const FrameId box = FrameGetChild(m_root, UI_ROOT_CHILD_EXIT_BOX);
    ASSERT_NE(box, 0u);
    FrameNotifyParent(box, 9, 0, 0);
    EXPECT_EQ(UiGetState(), (u32)UI_STATE_GAME_LEAVING);
    FrameBroadcast(UI_MSG_GAME_DISCONNECT, nullptr, nullptr);
    ASSERT_TRUE(RunUntilState(UI_STATE_PREGAME_CHAR_SELECT));
    EXPECT_EQ(Children(), "5");
    EXPECT_FALSE(MissionCliIsConnected());
    EXPECT_EQ(MapIsCreated(), 0u) << "the map went with the game";
    EXPECT_TRUE(GcIsLoggedIn()) << "leaving to character select keeps the log-in";
}

// The server closes the game as soon as the player enters (reason 7). It
// never told the client to keep a resume record (message 404 in an
// explorable area), so nothing may be rejoined: the game frame returns to
// character select with the closed error, and no resume record is left.
TEST_F(UiGameFlow, ServerClosingTheGameWithoutAResumeRecordReturnsToCharacterSelect) {
    PeerScenario scenario;
    scenario.portalUser = ACCOUNT;
    scenario.gameReason = 7;
    VxPeer peer(scenario);
    StartAgainst(&peer);
    ASSERT_TRUE(RunUntilState(UI_STATE_PREGAME_CHAR_SELECT));
    ASSERT_TRUE(RunUntil([&] { return peer.WaitFor("-- game keyed", 1, 0); }));
    ASSERT_TRUE(RunUntil([&] { return Children() == "5 17"; })) << Children();
    EXPECT_EQ(Child(CONTROL_RECONNECT), 0u);
    EXPECT_EQ(UiGetState(), (u32)UI_STATE_PREGAME_CHAR_SELECT);
    EXPECT_FALSE(MissionCliIsConnected());
    EXPECT_FALSE(MissionCliHasResumeRecord(MissionCliGetCharacterGuid()));
}

// Each log-in starts from the account's own settings: a key binding the
// previous session held, which the account's stored data no longer has (it
// was changed on another computer meanwhile), is gone after the next log-in,
// and nothing of the previous session is uploaded to the account.
TEST_F(UiGameFlow, ALogInStartsFromTheAccountsOwnSettings) {
    PeerScenario scenario;
    scenario.portalUser = ACCOUNT;
    scenario.accountData = WithSlotOrder(AccountKeys({{u32('G'), 0x8d}}));
    VxPeer peer(scenario);
    StartAgainst(&peer, u"");
    LogIn();
    const u32 *defaults = ConstKeyGetDefaultBindings();
    const u32 key = 'G';
    ASSERT_NE(defaults[key], 0x8du);
    ASSERT_EQ(PrefGetKeys()[key], 0x8du);

    // Another computer stores the account's settings without the binding.
    const std::vector<u8> elsewhere = WithSlotOrder(AccountKeys({}));
    // Other requests of the character-select screen get results too: the
    // wait is for the result carrying the upload's own transaction.
    const u32 starts = Count(peer, "C>S 33 ");
    ASSERT_EQ(GcSetAuthData((u32)elsewhere.size(), elsewhere.data()), 1u);
    ASSERT_TRUE(RunUntil([&] { return Count(peer, "C>S 33 ") > starts; }));
    std::string trans;
    for (const std::string &line : peer.Transcript())
        if (line.compare(0, 7, "C>S 33 ") == 0)
            trans = line.substr(7, line.find(' ', 7) - 7);
    ASSERT_TRUE(RunUntil([&] { return Count(peer, "S>C 3 " + trans + " ") > 0; }));

    UiGameLogout(m_game);
    LogIn();
    EXPECT_EQ(PrefGetKeys()[key], defaults[key]);
    u32 remap[KEYS];
    FrameGetKeyRemapTable(KEYS, remap);
    EXPECT_EQ(remap[key], defaults[key]);
    // The settings' flush delay passes: nothing goes up.
    const u32 uploads = Count(peer, "C>S 33 ");
    for (u32 ms = 0; ms < 2 * PREF_FLUSH_DELAY_MS; ms += 100)
        Pass(100);
    EXPECT_EQ(Count(peer, "C>S 33 "), uploads);
}

// A server that ends the log-in without the account data block: the log-in
// fails with its error and a log line, the server's session is ended, and
// the log-in page stays.
TEST_F(UiGameFlow, ALogInWithoutTheAccountDataFailsWithItsError) {
    PeerScenario scenario;
    scenario.portalUser = ACCOUNT;
    scenario.noAccountData = true;
    VxPeer peer(scenario);
    StartAgainst(&peer);
    ASSERT_TRUE(RunUntil([&] { return Logged(u"the server sent no account data"); }));
    // The log line may come before the client's own thread has handled the
    // failure: its frames run on until the session's end goes out.
    EXPECT_TRUE(RunUntil([&] { return Count(peer, "C>S 13 ") == 1; })) << "the session is ended";
    EXPECT_FALSE(GcIsLoggedIn());
    EXPECT_EQ(UiGetState(), (u32)UI_STATE_PREGAME_LOGIN);
}

// An account that has not accepted the current agreement and has a matrix
// card, through the socket: the automatic log-in stops at the agreement;
// accepting it tells the server the version and opens the card on the
// server's cells; a wrong answer is refused with the error, the right one
// completes the log-in.
TEST_F(UiGameFlow, AgreementAndMatrixCardStandBetweenTheLogInAndCharacterSelect) {
    PeerScenario scenario;
    scenario.portalUser = ACCOUNT;
    scenario.loginEula = PeerCurrentEula() + 1;
    scenario.matrixCard = true;
    scenario.matrixCells[1] = 40;
    scenario.matrixCells[2] = 80;
    scenario.matrixAnswer = "314";
    VxPeer peer(scenario);
    StartAgainst(&peer);
    const FrameId login = FrameGetChild(Child(CONTROL_PREGAME), UI_PREGAME_CHILD_LOGIN);
    ASSERT_NE(login, 0u);
    const auto dialog = [&](u32 d) { return FrameGetChild(login, (i32)d + LOGIN_FRAME_DIALOG_FIRST); };
    const auto notify = [&](u32 d, u32 id, unsigned_ptr param) {
        const i32 code = (i32)d + LOGIN_FRAME_DIALOG_FIRST;
        FrameMsgNotify n = {dialog(d), code, id, param, 0};
        IFrameSendMessage(IFrameFromId(login), FRAME_MSG_NOTIFY, &n, nullptr);
    };
    ASSERT_TRUE(RunUntil([&] { return dialog(DLG_EULA) != 0; }));
    EXPECT_FALSE(dialog(DLG_MATRIX_CARD));
    notify(DLG_EULA, 6, PeerCurrentEula());
    ASSERT_NE(dialog(DLG_MATRIX_CARD), 0u);
    EXPECT_EQ(dialog(DLG_EULA), 0u);
    ASSERT_TRUE(RunUntil([&] { return Count(peer, "C>S 38 ") == 1; }));
    const std::string accepted = "C>S 38 " + std::to_string(PeerCurrentEula());
    EXPECT_EQ(Count(peer, accepted), 1u) << "the version accepted";

    notify(DLG_MATRIX_CARD, 7, (unsigned_ptr)u"271");
    ASSERT_TRUE(RunUntil([&] { return FrameGetChild(login, LOGIN_FRAME_CHILD_MATRIX_ERROR) != 0; }));
    EXPECT_EQ(UiGetState(), (u32)UI_STATE_PREGAME_LOGIN);
    notify(DLG_MATRIX_CARD, 7, (unsigned_ptr)u"314");
    ASSERT_TRUE(RunUntilState(UI_STATE_PREGAME_CHAR_SELECT));
    EXPECT_EQ(Count(peer, "C>S 50 "), 2u);
}

// The game server's world through the socket: a map id without a map row
// is logged and kept as none, its map still loads, as does a map file the
// archive lacks (the default map stands in); the map informations load the
// map with their start, heading and value and tell the player's id, name
// and map. The client's ready request goes out once, after the loading
// screen is up and the peer's 415 came, with the text language the
// server knows (17 is none of them: 0) and the second language; the world
// after it: the player's character, made the controlled one (twice: the
// view stays), opens the game view, whose label names it and follows it
// walking on the client's stepped clock; the player's chat line is heard
// once, the ignored player's not at all. The peer's transcript of the
// session, without its clock steps and the client's timing reports, is a
// golden file.
TEST_F(UiGameFlow, ThePeersWorldLoadsItsMapAndOpensTheGameView) {
    StoreMap(300001);
    s_ready.clear();
    s_chat.clear();
    PeerScenario scenario;
    scenario.portalUser = ACCOUNT;
    scenario.gameCloseOnFarewell = true;
    World(&scenario, {
                         "world-clock 100",
                         "game-send 426 4 900 0 1 0 0 300001 0 0 0 0 0 Bad",
                         "game-send 426 4 1 0 1 0 0 300002 0 0 0 0 0 Bad",
                         "game-send 426 4 2 1 1 0 0 300001 400 -200 0 51 7 \"Brom Kettle\"",
                         "world-map 300001 1 500 -250",
                         "world-player 4 \"Brom Kettle\" 0",
                         "world-player 5 Ann 0",
                         "world-agent 1 4 500 -250 300",
                         "world-control 1",
                         "world-control 1",
                         "world-route 1 1000 -250 1000 250",
                         "world-chat 5 0 \"you will not hear me\"",
                         "world-chat 4 0 \"well met\"",
                     });
    VxPeer peer(scenario);
    StartAgainst(&peer);
    // The player ignores Ann: the request is queued before the road into the
    // game, so the server's answer comes before any chat of the world.
    FriendAdd(u"Ann", u"Ann", FRIEND_CATEGORY_IGNORED);
    PrefSetValue(PREF_VALUE_LANGUAGE, 17);
    PrefSetValue(PREF_VALUE_LANGUAGE_AUDIO, 4);
    const FrameId listener = FrameCreate(0, 0, 1, Listen, nullptr, nullptr);
    FrameSubscribe(listener, UI_MSG_MAP_FILE_READY);
    FrameSubscribe(listener, UI_MSG_CHAT_MESSAGE);

    ASSERT_TRUE(RunUntilState(UI_STATE_GAME));
    EXPECT_TRUE(Logged(u"Mission message 426 (map 900): No such map; kept as none"));
    EXPECT_FALSE(Logged(u"while there was no load screen"));
    ASSERT_EQ(s_ready.size(), 4u);
    EXPECT_EQ(s_ready[0].mapId, 877u) << "a map without a row still loads";
    EXPECT_EQ(s_ready[1].mapId, 1u) << "a map file the archive lacks: the default map stands in";
    const float heading = 51 * (2 * 3.1415927f) / 255;
    EXPECT_EQ(s_ready[2].mapId, 2u);
    EXPECT_EQ(s_ready[2].flag, 1u);
    EXPECT_EQ(s_ready[2].start[0], 400.0f);
    EXPECT_EQ(s_ready[2].start[1], -200.0f);
    EXPECT_EQ(s_ready[2].startHeading, heading);
    EXPECT_EQ(s_ready[2].connectFlags, 7u);
    EXPECT_EQ(s_ready[3].mapId, 1u);
    EXPECT_EQ(s_ready[3].flag, 0u);
    EXPECT_EQ(s_ready[3].start[0], 500.0f);
    EXPECT_EQ(s_ready[3].start[1], -250.0f);
    EXPECT_EQ(s_ready[3].startHeading, 0.0f);
    EXPECT_EQ(MissionCliGetPlayerId(), 4u);
    EXPECT_EQ(MissionCliGetMapId(), 1u);
    EXPECT_EQ(MissionCliGetMap(), 0u);
    EXPECT_EQ(std::u16string(MissionCliGetPlayerName()), u"Brom Kettle");
    EXPECT_EQ(MapIsCreated(), 1u);

    // The label names the controlled character on its route (east from
    // its start, then north), then follows it as the stepped clock moves.
    Shown first;
    ASSERT_TRUE(RunUntil([&] { return ReadLabel(&first); })) << Utf8(GmViewGetLabel());
    EXPECT_EQ(first.name, u"Brom Kettle");
    auto onRoute = [](const Shown &at) {
        return (at.y == -250 && at.x >= 500 && at.x <= 1000) || (at.x == 1000 && at.y >= -250 && at.y <= 250);
    };
    EXPECT_TRUE(onRoute(first)) << first.x << " " << first.y;
    Shown later;
    ASSERT_TRUE(RunUntil([&] { return ReadLabel(&later) && (later.x != first.x || later.y != first.y); }))
        << Utf8(GmViewGetLabel());
    EXPECT_EQ(later.name, u"Brom Kettle");
    EXPECT_TRUE(onRoute(later)) << later.x << " " << later.y;
    EXPECT_EQ(UiGetState(), (u32)UI_STATE_GAME) << "the view stayed open";

    // The chat: the ignored player's line came first and was dropped.
    EXPECT_TRUE(FriendIsIgnored(u"Ann"));
    ASSERT_TRUE(RunUntil([&] { return !s_chat.empty(); }));
    Pass(16);
    ASSERT_EQ(s_chat.size(), 1u);
    EXPECT_NE(s_chat[0].find(u"well met"), std::u16string::npos);

    // One ready request, after the map information of 415, before the world.
    EXPECT_EQ(Count(peer, "game C>S 153 "), 1u);
    EXPECT_EQ(Count(peer, "game C>S 144"), 0u);
    EXPECT_TRUE(MatchSession(peer, "world_character_session.txt"));

    FrameDestroy(listener);
}

// The whisper sounds asked for.
std::vector<std::u16string> s_sounds;
void HearSound(const char16_t *fileName, const SoundInfo &) {
    s_sounds.push_back(fileName);
}

// The chat log's lines of a channel, as stored.
std::vector<std::u16string> LogLines(u32 channel) {
    std::vector<std::u16string> lines;
    u32 index = 0, at = 0;
    u64 time = 0;
    while (const char16_t *text = ChatLogGetEntry(&index, &at, &time))
        if (at == channel)
            lines.push_back(text);
    return lines;
}

bool Holds(const std::vector<std::u16string> &lines, const std::u16string &part) {
    for (const std::u16string &line : lines)
        if (line.find(part) != std::u16string::npos)
            return true;
    return false;
}

// The social round trips through the sockets. The player adds the peer's
// friend: the authentication server answers with the friend and its
// presence, so the list holds it online, playing its character. As the
// player enters the world the server sends two whispers from that friend:
// held back until the game view shows, they go into the chat log on the
// whisper channel, with the whisper sound once (the second comes within the
// quiet time). The player's chat line on the "!" channel comes back from the
// game server as the player's own line of that channel and goes into the
// chat log; a command is not echoed.
TEST_F(UiGameFlow, FriendWhispersAndChatLinesMakeTheirRoundTrips) {
    StoreMap(300001);
    PeerScenario scenario;
    scenario.portalUser = ACCOUNT;
    scenario.gameCloseOnFarewell = true;
    scenario.friends = {{"Ann Vale", "Cyra Moss", 1}};
    scenario.whispers = {{"Ann Vale", "Meet me by the lake"}, {"Ann Vale", "Bring the lantern"}};
    World(&scenario, {"world-clock 100", "world-map 300001 1 500 -250", "world-player 4 \"Brom Kettle\" 0",
                      "world-agent 1 4 500 -250 300", "world-control 1"});
    VxPeer peer(scenario);
    s_sounds.clear();
    SoundTestObservePlays(HearSound);
    StartAgainst(&peer);
    FriendAdd(u"Ann Vale", u"Ann Vale", 1);
    ASSERT_TRUE(RunUntil([] {
        const FriendEntry *entry = FriendFindByName(u"Ann Vale");
        return entry && entry->category == 1;
    }));

    ASSERT_TRUE(RunUntilState(UI_STATE_GAME));
    // Her presence came with the answer and again as the player went
    // online: she is online, playing Cyra Moss.
    ASSERT_TRUE(RunUntil([] { return FriendFindByCharacter(u"Cyra Moss") != nullptr; }));
    const FriendEntry *entry = FriendFindByName(u"Ann Vale");
    EXPECT_EQ(FriendFindByCharacter(u"Cyra Moss"), entry);
    EXPECT_EQ(entry->status, 1u);
    EXPECT_EQ(entry->category, 1u);
    EXPECT_EQ(Count(peer, "S>C 11 "), 2u);
    EXPECT_EQ(Count(peer, "C>S 14 "), 1u);
    ASSERT_TRUE(RunUntil([] { return LogLines(CHAT_CHANNEL_WHISPER).size() == 2; }));
    const std::vector<std::u16string> whispers = LogLines(CHAT_CHANNEL_WHISPER);
    EXPECT_TRUE(Holds(whispers, u"Meet me by the lake"));
    EXPECT_TRUE(Holds(whispers, u"Bring the lantern"));
    EXPECT_TRUE(Holds(whispers, u"Ann Vale"));
    char16_t sound[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(CHAT_WHISPER_SOUND_FILE, sound);
    EXPECT_EQ(std::count(s_sounds.begin(), s_sounds.end(), std::u16string(sound)), 1);
    HFile chime = FileOpenInArchive(nullptr, CHAT_WHISPER_SOUND_FILE, 0, FILE_OPEN_READ, nullptr);
    EXPECT_NE(chime, nullptr) << "the asset pack has the whisper sound";
    if (chime)
        FileClose(chime);
    EXPECT_EQ(Count(peer, "S>C 12 "), 2u) << "the whispers go once";
    EXPECT_EQ(Count(peer, "S>C 12 0 \"Ann Vale\" \"Meet me by the lake\""), 1u);

    CommCliSendChat(u"/bow", 0);
    CommCliSendChat(u"!Well met again", 0);
    ASSERT_TRUE(RunUntil([] { return Holds(LogLines(3), u"Well met again"); }));
    EXPECT_EQ(Count(peer, "game C>S 107 "), 2u);
    EXPECT_EQ(Count(peer, "game S>C 94 4 3"), 1u) << "the player's line, on the channel of \"!\", once";
    SoundTestObservePlays(nullptr);
}

// A trade through the sockets with the peer's other trader: Cyra Moss,
// standing by the player's character, asks to trade; the game view opens the
// trade window with her request, the player views it, puts five of the bag's
// stack into the cart (the cart asks the amount of a stack; five are chosen)
// and offers 100 gold; the peer checks both, offers its pearl and 250 gold,
// and completes
// on the acceptance. The window closes with the completion sound, and the
// goods have changed hands: the pearl lies in the bag, the stack holds 20,
// the gold is 1234 - 100 + 250.
TEST_F(UiGameFlow, ATradeWithThePeersTraderMovesItemsAndGold) {
    StoreMap(300001);
    PeerScenario scenario;
    scenario.portalUser = ACCOUNT;
    scenario.gameCloseOnFarewell = true;
    World(&scenario, {"world-clock 100", "world-map 300001 1 500 -250", "world-player 4 \"Brom Kettle\" 0",
                      "world-player 5 \"Cyra Moss\" 0", "world-agent 1 4 500 -250 300", "world-control 1",
                      "world-items", "world-agent 2 5 600 -250 300", "world-trade \"Cyra Moss\" 250 111"});
    VxPeer peer(scenario);
    s_sounds.clear();
    SoundTestObservePlays(HearSound);
    StartAgainst(&peer);
    ASSERT_TRUE(RunUntilState(UI_STATE_GAME));
    FrameId window = 0;
    ASSERT_TRUE(RunUntil([&] {
        const FrameId view = Child(CONTROL_GAME_VIEW);
        window = view ? DialogGetFrame(view, DLG_TRADE) : 0;
        return window && ItemCliHasInventory() && ItemCliValidate(PEER_WORLD_ITEM_STACK);
    }));
    EXPECT_EQ(Count(peer, "game C>S 0 "), 1u) << "the client answers the request";
    FrameSendMessage(window, GM_TRADE_MSG_VIEW, nullptr, nullptr);
    const FrameId cart = FrameGetChild(window, GM_TRADE_CHILD_CART_PLAYER);
    ASSERT_NE(cart, 0u);
    // The bag's stack offered: the cart asks the amount; five are chosen.
    const u32 stack = PEER_WORLD_ITEM_STACK;
    const FrameId slot = FrameGetChild(FrameGetChild(cart, GM_TRADE_CART_CHILD_LIST), 0);
    FrameNotifyParent(slot, GM_TRADE_SLOT_ASK_SET, stack, 0);
    const FrameId split = FrameGetChild(cart, GM_TRADE_CART_CHILD_SPLIT);
    ASSERT_NE(split, 0u) << "a stack of 25 asks";
    const GmItemSplitChosen five = {stack, 5};
    FrameNotifyParent(split, GM_SPLIT_NOTIFY_CHOSEN, (unsigned_ptr)&five, 0);
    FrameDestroy(split);
    ASSERT_TRUE(RunUntil([&] { return Count(peer, "-- trade item 103 x5") == 1; }));
    ASSERT_TRUE(RunUntil([&] { return !TradeCliIsPending(); }));
    FrameSendMessage(FrameGetChild(window, GM_TRADE_CHILD_GOLD_EDIT_PLAYER), GM_GOLD_EDIT_MSG_SET_VALUE, (void *)100,
                     nullptr);
    FrameSendMessage(FrameGetChild(window, GM_TRADE_CHILD_BTN_MODIFY), CTLBTN_MSG_CLICK, nullptr, nullptr);
    ASSERT_TRUE(RunUntil([&] { return FrameIsEnabled(FrameGetChild(window, GM_TRADE_CHILD_BTN_ACCEPT)); }))
        << "the trader's offer came";
    EXPECT_EQ(Count(peer, "-- trade offer of 100 gold and 1 items"), 1u);
    FrameSendMessage(FrameGetChild(window, GM_TRADE_CHILD_BTN_ACCEPT), CTLBTN_MSG_CLICK, nullptr, nullptr);
    ASSERT_TRUE(RunUntil([&] { return ItemCliIsInInventory(111); })) << "the pearl changed hands";
    ASSERT_TRUE(RunUntil([&] { return ItemCliGetGold() == 1234u - 100u + 250u; }));
    EXPECT_EQ(ItemCliGetQuantity(stack), 20u);
    EXPECT_EQ(DialogGetFrame(Child(CONTROL_GAME_VIEW), DLG_TRADE), 0u) << "the window closed";
    EXPECT_EQ(Count(peer, "-- trade completed: 1 items and 100 gold for 1 items and 250 gold"), 1u);
    char16_t completed[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(GM_TRADE_SOUND_COMPLETED, completed);
    EXPECT_EQ(std::count(s_sounds.begin(), s_sounds.end(), std::u16string(completed)), 1);
    SoundTestObservePlays(nullptr);
}

// The demo's own scenario (tools/demo/demo.scenario) against the client,
// with the demo's map and the files of its manifest in the archive: once
// the client is ready, the peer's world gives the demo character its
// inventory, and the client holds it whole: the player's inventory with
// the carried bag, the sword and the dyed armour in the equipment (the
// armour a composite record of the asset pack, whose files it asks for
// without a word in the log), the stack of 25 in the bag, 1234 gold and
// the sword as the first weapon set's; and its skill bar of eight skills.
TEST_F(UiGameFlow, TheDemosScenarioGivesTheCharacterItsInventory) {
    StoreMap(300001);
    for (u32 file : {300101u, 300102u, 300103u, 300111u, 300112u, 300113u, 300114u, 300115u}) {
        HFile out = FileOpenInArchive(nullptr, file, 0, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(out, nullptr);
        ASSERT_TRUE(FileWrite(out, "demo", 4));
        FileClose(out);
    }
    PeerScenario scenario;
    std::string error;
    ASSERT_TRUE(PeerScenarioLoad(VX_DEMO_DIR "/demo.scenario", &scenario, &error)) << error;
    ASSERT_EQ(scenario.portalUser, ACCOUNT);
    // The composite set's data, as the client's start reads it.
    CompositeInit();
    VxPeer peer(scenario);
    StartAgainst(&peer);
    ASSERT_TRUE(RunUntilState(UI_STATE_GAME));

    struct Held {
        bool inventory = false;
        u32 gold = 0, sword = 0, armour = 0, stack = 0, stackCount = 0, bagItem = 0, setMain = 0;
    } held;
    auto read = [&held] {
        ItemCliContext *context = (ItemCliContext *)PropContextGetSlot(PROP_SLOT_ITEM);
        const ItemClient::CInventory *inventory =
            context ? context->inventoryTable.HashFindDword(PEER_WORLD_ITEMS_INVENTORY, &ItemClient::CInventory::id)
                    : nullptr;
        if (!inventory)
            return false;
        auto idOf = [](const ItemClient::CItem *item) { return item ? item->id : 0u; };
        held.inventory = context->playerInventory == inventory;
        held.gold = inventory->gold;
        held.sword = idOf(inventory->GetEquippedItem(0));
        held.armour = idOf(inventory->GetEquippedItem(2));
        held.stack = inventory->m_bag[0] ? idOf(inventory->m_bag[0]->GetItem(0)) : 0;
        held.bagItem = inventory->m_bag[0] ? idOf(inventory->m_bag[0]->item) : 0;
        held.setMain = idOf(inventory->equipSets[0].main);
        const ItemClient::CItem *stack = context->itemTable.Get(PEER_WORLD_ITEM_STACK);
        held.stackCount = stack ? stack->quantity : 0;
        return held.setMain != 0; // the last message of the inventory
    };
    ASSERT_TRUE(RunUntil(read));
    EXPECT_EQ(Count(peer, "game S>C 327 "), 1u);
    EXPECT_EQ(Count(peer, "game S>C 357 "), 4u);
    EXPECT_TRUE(held.inventory) << "the player's own";
    EXPECT_EQ(held.gold, 1234u);
    EXPECT_EQ(held.sword, PEER_WORLD_ITEM_SWORD);
    EXPECT_EQ(held.armour, PEER_WORLD_ITEM_ARMOUR);
    EXPECT_EQ(held.stack, PEER_WORLD_ITEM_STACK);
    EXPECT_EQ(held.stackCount, 25u);
    EXPECT_EQ(held.bagItem, PEER_WORLD_ITEM_BAG);
    EXPECT_FALSE(Logged(u"ItemCli message"));
    EXPECT_FALSE(Logged(u"Unknown composite"));
    // The character's skill bar came before the inventory: the demo's eight
    // skills, one copy each.
    const u32 character = CharCliAgentGetControlled();
    ASSERT_NE(character, 0u);
    for (u32 hotKey = 0; hotKey < CHAR_SKILL_HOTKEYS; ++hotKey) {
        u32 skill = 0, copy = 9;
        CharCliGetSkillBarSkill(character, hotKey, &skill, &copy);
        EXPECT_EQ(skill, 301 + hotKey) << hotKey;
        EXPECT_EQ(copy, 0u) << hotKey;
    }
    EXPECT_EQ(Count(peer, "game S>C 219 "), 1u);
    CompositeDataClear();
}

// An account without characters on the demo's servers: character select
// offers creation, the character type page travels to a game server that
// plays creation's server, the creation screen walks its six states with
// its buttons, gets a name typed and creates the character, which the
// authentication server then makes the current one; the game frame plays
// it into the demo's map on a connection of its own.
TEST_F(UiGameFlow, AnAccountWithoutCharactersCreatesOneAndPlaysItIntoTheDemosMap) {
    StoreMap(300001);
    for (u32 file : {300101u, 300102u, 300103u, 300111u, 300112u, 300113u, 300114u, 300115u}) {
        HFile out = FileOpenInArchive(nullptr, file, 0, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(out, nullptr);
        ASSERT_TRUE(FileWrite(out, "demo", 4));
        FileClose(out);
    }
    PeerScenario scenario;
    ASSERT_NO_FATAL_FAILURE(CreationScenario(&scenario));
    CompositeInit();
    VxPeer peer(scenario);
    ASSERT_NO_FATAL_FAILURE(OpenCreation(&peer));
    auto click = [](FrameId button) { FrameSendMessage(button, CTLBTN_MSG_CLICK, nullptr, nullptr); };
    FrameId button = 0;

    const FrameId create = Child(CONTROL_CHAR_CREATE);
    ASSERT_NE(create, 0u);
    // The creation model the pre-game prepared, which the doll dresses.
    i32 slot = -1;
    UiChModel *model = nullptr;
    auto creationModel = [&]() -> UiChModel * {
        FrameSendMessage(Child(CONTROL_PREGAME), UI_PREGAME_MSG_QUERY_CREATE_SLOT, nullptr, &slot);
        const char16_t *slotName = nullptr;
        model = nullptr;
        if (slot < 0 || !UiPregameTestGetSlot((u32)slot, &model, &slotName))
            return nullptr;
        return model && model->GetComposite() && model->GetModel() ? model : nullptr;
    };
    // Every starter item's files are in the asset pack: on the body page
    // the doll waits for none, the pieces are drawn as parts of the
    // character and the sword and the shield are in its hands.
    const u32 pieces = assetpack::CompositeSetItemId(assetpack::COMPOSITE_SET_VEST_PROFESSION);
    const u32 worn[][2] = {{3, assetpack::COMPOSITE_SET_VEST},
                           {5, pieces + assetpack::COMPOSITE_SET_LEGGINGS},
                           {6, pieces + assetpack::COMPOSITE_SET_BOOTS},
                           {4, pieces + assetpack::COMPOSITE_SET_GLOVES}};
    auto dressed = [&] {
        CompositePlayerState state = {};
        if (!creationModel() || !ICompositeGetPlayerState(model->GetComposite(), &state))
            return false;
        for (const auto &[component, record] : worn)
            if (state.itemIds[component] != record)
                return false;
        return true;
    };
    const FrameId doll = FrameGetChild(create, CHAR_CREATE_CHILD_DOLL);
    ASSERT_NE(doll, 0u);
    for (u32 state = 0; state < 5; ++state) {
        if (state == 4) {
            EXPECT_TRUE(RunUntil([&] {
                return dressed() && CompositeGetSlotModel(model->GetComposite(), 0) &&
                       CompositeGetSlotModel(model->GetComposite(), 1);
            })) << "the pieces and the weapons of the starter items";
            EXPECT_EQ(ICrDollGetDownloading(doll), 0u);
        }
        button = FrameGetChild(create, CHAR_CREATE_CHILD_NEXT);
        ASSERT_TRUE(button && FrameIsShown(button)) << state;
        click(button);
        Pass(16);
    }
    // The doll shows the creation model the pre-game prepared, dressed in
    // the pieces the server put on (once their dyed copies came): the
    // pre-game draws it while its slot is highlighted.
    ASSERT_NE(creationModel(), nullptr);
    ASSERT_GE(slot, 0);
    UiPregameCamera camera = {};
    ASSERT_TRUE(UiPregameTestGetCamera(&camera));
    EXPECT_EQ(camera.highlighted, slot);
    EXPECT_TRUE(RunUntil([&] { return CompositeGetSlotItem(model->GetComposite(), 2) != 0 && dressed(); }));
    EXPECT_EQ(ICrDollGetDownloading(doll), 0u) << "no slot waits for a file";
    const FrameId name = FrameGetChild(create, CHAR_CREATE_CHILD_NAME);
    ASSERT_TRUE(name && FrameIsShown(name));
    const FrameId entry = FrameGetChild(name, CR_NAME_CHILD_ENTRY);
    const FrameId edit = entry ? FrameGetChild(entry, NAME_CREATOR_CHILD_EDIT) : 0;
    ASSERT_NE(edit, 0u);
    // The account's region offers its own script first: the name is
    // written in English.
    const FrameId modes = FrameGetChild(entry, NAME_CREATOR_CHILD_MODES);
    ASSERT_NE(modes, 0u);
    for (u32 i = 0; i < CtlDropListGetCount(modes); ++i)
        if (CtlDropListGetItemData(modes, i) == NAME_MODE_ENGLISH)
            CtlDropListSelect(modes, (i32)i);
    CtlEditSetText(edit, u"Cid Arl");
    FrameMsgChar last = {u'o', 0, 0};
    IFrameSendMessage(IFrameFromId(edit), FRAME_MSG_CHAR, &last, nullptr);
    // The profession the chapter chose is confirmed and the starter items
    // dyed: the create button waits for no answer any more.
    button = FrameGetChild(create, CHAR_CREATE_CHILD_CREATE);
    ASSERT_TRUE(RunUntil([&] { return FrameIsEnabledInTree(button); }));
    EXPECT_GE(Count(peer, "game S>C 184 "), 1u);
    EXPECT_GE(Count(peer, "game S>C 353 "), 1u);
    click(button);
    // The account lists no one else: the custom order holds the new
    // character alone, at the slot its model took.
    const u8 order[1] = {(u8)(slot + 1)};
    char16_t orderText[PREF_STRING_CHARS];
    CharSelectOrderToText(order, 1, orderText, PREF_STRING_CHARS);
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SLOT_ORDER)), std::u16string(orderText));

    ASSERT_TRUE(RunUntilState(UI_STATE_GAME));
    EXPECT_EQ(Count(peer, "game C>S 146 name=\"Cid Arlo\""), 1u);
    EXPECT_EQ(Count(peer, "game S>C 398 "), 1u);
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SECURITY_CHARACTER_NAME)), u"Cid Arlo");
    // Creation's connection named no character; the one the game server
    // sent the new character on to names it (the first after an empty
    // list), and is no creation connection.
    std::vector<std::string> connects;
    for (const std::string &line : peer.Transcript())
        if (line.compare(0, 15, "-- game connect") == 0)
            connects.push_back(line);
    ASSERT_EQ(connects.size(), 2u);
    EXPECT_EQ(connects[0].find("c401"), std::string::npos);
    EXPECT_NE(connects[1].find("c4010000000000000000000000000000"), std::string::npos) << connects[1];
    EXPECT_EQ(Count(peer, "game S>C 400"), 1u);
    EXPECT_EQ(Count(peer, "game S>C 427 "), 1u);
    EXPECT_TRUE(MapIsCreated());
    EXPECT_EQ(Child(CONTROL_CHAR_CREATE), 0u);
    // The sex page dressed its figures in the chapter's starting items, which
    // the pack holds for the profession.
    EXPECT_FALSE(Logged(u"is not compatible with character profession"));
    EXPECT_FALSE(Logged(u"has no record"));
    CompositeDataClear();
}

// A character wears only pieces of its own profession: a creation of the
// pack's other profession gets its starters from the server, and the doll
// dresses the creation model in them on the body page.
TEST_F(UiGameFlow, ACreationOfThePacksOtherProfessionWearsItsStarters) {
    PeerScenario scenario;
    ASSERT_NO_FATAL_FAILURE(CreationScenario(&scenario));
    CompositeInit();
    VxPeer peer(scenario);
    ASSERT_NO_FATAL_FAILURE(OpenCreation(&peer));
    const FrameId create = Child(CONTROL_CHAR_CREATE);
    auto next = [&] {
        const FrameId button = FrameGetChild(create, CHAR_CREATE_CHILD_NEXT);
        ASSERT_TRUE(RunUntil([&] { return button && FrameIsShown(button) && FrameIsEnabledInTree(button); }));
        FrameSendMessage(button, CTLBTN_MSG_CLICK, nullptr, nullptr);
        Pass(16);
    };
    ASSERT_NO_FATAL_FAILURE(next());
    // Professions 1, 2 and 3 lead every chapter's cards.
    const FrameId page = FrameGetChild(create, CHAR_CREATE_CHILD_PROFESSION);
    const FrameId cards = page ? FrameGetChild(page, CR_PROFESSION_CHILD_CARDS) : 0;
    ASSERT_NE(cards, 0u);
    FrameNotifyParent(cards, CARDSELECT_NOTIFY_SELECT, 0, 2);
    ASSERT_TRUE(RunUntil([&] { return Count(peer, "game S>C 184 90 3 ") == 1; }));
    for (u32 state = CR_STATE_PROFESSION; state < CR_STATE_BODY; ++state)
        ASSERT_NO_FATAL_FAILURE(next());

    const u32 pieces = assetpack::CompositeSetItemId(3);
    const u32 worn[][2] = {{3, pieces + assetpack::COMPOSITE_SET_ARMOUR},
                           {5, pieces + assetpack::COMPOSITE_SET_LEGGINGS},
                           {6, pieces + assetpack::COMPOSITE_SET_BOOTS},
                           {4, pieces + assetpack::COMPOSITE_SET_GLOVES}};
    EXPECT_TRUE(RunUntil([&] {
        i32 slot = -1;
        FrameSendMessage(Child(CONTROL_PREGAME), UI_PREGAME_MSG_QUERY_CREATE_SLOT, nullptr, &slot);
        UiChModel *model = nullptr;
        const char16_t *name = nullptr;
        CompositePlayerState state = {};
        if (slot < 0 || !UiPregameTestGetSlot((u32)slot, &model, &name) || !model || !model->GetComposite() ||
            !ICompositeGetPlayerState(model->GetComposite(), &state))
            return false;
        for (const auto &[component, record] : worn)
            if (state.itemIds[component] != record)
                return false;
        return true;
    })) << "the other profession's pieces";
    CompositeDataClear();
}

// The demo's game view, through the peer's servers with the demo's own
// scenario and map (written by the map tool with the demo's arguments) and
// the asset pack: the world, cut before its first wait (before the fight),
// comes in; the view's label names the character at its start point, the
// wolf, the player's target, has its name over it, and with the player's
// switch for allies' names on, so has the lever: a gadget's name goes to
// its name tag as coded text.
TEST_F(UiGameFlow, TheDemosGameViewNamesTheCharacterTheTargetAndTheLever) {
    PeerScenario scenario;
    std::string error;
    ASSERT_TRUE(DemoBeforeTheFight(&scenario, &error)) << error;
    ASSERT_TRUE(DemoStoreMap(m_dir.host));
    CompositeInit();
    VxPeer peer(scenario);
    StartAgainst(&peer);
    ASSERT_TRUE(RunUntilState(UI_STATE_GAME));
    Shown shown;
    ASSERT_TRUE(RunUntil([&] { return ReadLabel(&shown); })) << Utf8(GmViewGetLabel());
    EXPECT_EQ(shown.name, u"Brom Kettle");
    EXPECT_EQ(shown.x, 1500);
    EXPECT_EQ(shown.y, 0);
    const FrameId view = Child(CONTROL_GAME_VIEW);
    ASSERT_NE(view, 0u);
    ASSERT_TRUE(RunUntil([&] { return DemoNameShown(view, 2); })) << "the target's name";
    // Every world line played (the character's attack speed the last).
    ASSERT_TRUE(RunUntil([&] { return Count(peer, "game S>C 54 1 ") == 1; }));
    // Every item of the inventory has its files in the asset pack (a worn
    // piece those of its composite record), and the character holds its
    // sword and wears its vest.
    for (u32 item : {PEER_WORLD_ITEM_BAG, PEER_WORLD_ITEM_SWORD, PEER_WORLD_ITEM_STACK, PEER_WORLD_ITEM_ARMOUR}) {
        ASSERT_TRUE(ItemCliValidate(item)) << item;
        const ItemData *data = ItemCliGetData(item);
        CArray<u32> files;
        if (data->dataFlags & ITEM_FLAG_COMPOSITE)
            CompositeGetManifestFiles(1, &data->fileId, &files);
        else
            ArrayAdd(files, data->fileId);
        EXPECT_GT(files.Count(), 0u) << item;
        for (u32 file : files) {
            char16_t path[ARCHIVE_FILE_NAME_CHARS];
            CompositeDataFormatPath(file, path, ARCHIVE_FILE_NAME_CHARS);
            EXPECT_TRUE(FileExistsByPath(path)) << "item " << item << ", file " << file;
        }
    }
    CompositePlayerState worn = {};
    ASSERT_TRUE(RunUntil([&] {
        CCharView *character = ManagerFindCharAgent(1);
        return character && character->m_composite && CompositeGetSlotModel(character->m_composite, 0) &&
               ICompositeGetPlayerState(character->m_composite, &worn) && worn.itemIds[3] != 0;
    })) << "the sword in the hand, the vest on the chest";
    EXPECT_EQ(worn.itemIds[3], assetpack::COMPOSITE_SET_VEST);
    EXPECT_FALSE(DemoNameShown(view, 9));
    PrefSetFlag(PREF_FLAG_NAMES_ALLIES, 1);
    ASSERT_TRUE(RunUntil([&] { return DemoNameShown(view, 9); })) << "the lever's name";
    EXPECT_FALSE(Logged(u"Name is not coded text"));
    CompositeDataClear();
}

// A key pressed and released as the window's input brings it: the frame
// system routes it to the key's binding.
void PressBound(u32 command) {
    u32 index = 0, osKey = 0;
    ASSERT_TRUE(FrameEnumOsKey(command, &index, &osKey)) << "no key is bound to command " << command;
    EventKey key = {osKey, 0, 0};
    int stop = 0;
    EventHdr down = {0, EVENT_KEY_DOWN, sizeof(key), &stop, nullptr};
    FrameOnKeyDown(&down, &key);
    EventHdr up = {0, EVENT_KEY_UP, sizeof(key), &stop, nullptr};
    FrameOnKeyUp(&up, &key);
}

// The character's own name is left out of the allies' names; the key that
// makes the character its own target puts its name over its head, and the
// key that clears the target takes it away again.
TEST_F(UiGameFlow, TheCharacterAsItsOwnTargetHasItsNameOverItsHead) {
    constexpr u32 KEY_TARGET_SELF = 160, KEY_TARGET_CLEAR = 227;
    PeerScenario scenario;
    std::string error;
    ASSERT_TRUE(DemoBeforeTheFight(&scenario, &error)) << error;
    ASSERT_TRUE(DemoStoreMap(m_dir.host));
    CompositeInit();
    VxPeer peer(scenario);
    StartAgainst(&peer);
    ASSERT_TRUE(RunUntilState(UI_STATE_GAME));
    const FrameId view = Child(CONTROL_GAME_VIEW);
    ASSERT_NE(view, 0u);
    ASSERT_TRUE(RunUntil([&] { return Count(peer, "game S>C 54 1 ") == 1; }));
    ASSERT_TRUE(RunUntil([&] { return ManagerFindCharAgent(1) != nullptr; }));
    PrefSetFlag(PREF_FLAG_NAMES_ALLIES, 1);
    ASSERT_TRUE(RunUntil([&] { return DemoNameShown(view, 9); })) << "the allies' names are on";
    EXPECT_FALSE(DemoNameShown(view, 1)) << "the character's own name is no ally's";
    PressBound(KEY_TARGET_SELF);
    ASSERT_TRUE(RunUntil([&] { return DemoNameShown(view, 1); })) << "the character's name";
    // No key is bound to clearing the target by default: the command as the
    // view takes it from a key the player bound.
    const FrameMsgKey clear = {KEY_TARGET_CLEAR, 0, 0};
    GmViewOnKeyCommand(view, clear);
    ASSERT_TRUE(RunUntil([&] { return !DemoNameShown(view, 1); })) << "the name goes with the target";
    CompositeDataClear();
}

// The characters' poses for a picture. Their idle loops and fidgets run on
// the agent views' trigger clock, which carries every frame the world took
// to come in, and the loops' variants and delays are drawn from the shared
// generator in the order the characters' triggers fall due: after any number
// of frames, the poses still follow the order and times at which the threads
// brought the world. So each character settles its queues (as the views do
// when the sequence queue congests), takes up its idle animation with a
// variant drawn from the picture's seed, and starts its model's sequence from
// the beginning without a cross-fade; one frame applies the change, and the
// sequence is started once more, so that the picture's frame shows every
// model one frame into its idle sequence, whatever it played before.
void SettleCharacterPoses(const std::function<void(u32)> &pass) {
    CArray<u32> ids;
    ManagerEnumAgents(AV_KIND_CHAR, &ids);
    auto restart = [&] {
        for (u32 id : ids) {
            CCharView *character = ManagerFindCharAgent(id);
            if (character && character->m_model && character->m_seqIndex >= 0)
                ModelPlaySequence(character->m_model, (u32)character->m_seqIndex, SEQ_FLAG_NO_BLEND);
        }
    };
    for (u32 id : ids) {
        CCharView *character = ManagerFindCharAgent(id);
        if (!character)
            continue;
        character->FlushQueues();
        RandomSeed(PICTURE_SEED1, PICTURE_SEED2);
        character->PlayAnimation(CHAR_ANIM_IDLE);
    }
    restart();
    pass(16);
    restart();
}

// The same game view as a picture, on the screen the interface's forms are
// laid out for: the camera behind the character at its start point, the
// wolf ahead, the HUD's labelled stand-ins. Once the world is in, two long
// passes take the stepped clock to a time of the picture's own, however long
// the threads took to bring the world, and just under two seconds of frames
// are stepped; then the characters' poses are settled and the picture is the
// next frame. Nothing is marked as the target: a mark's ring turns with the
// map's overlay clock, which runs from the first shadow on the ground, and so
// from how many frames the world took to come in.
TEST_F(UiGameFlow, TheDemosGameViewPicture) {
    PeerScenario scenario;
    std::string error;
    ASSERT_TRUE(DemoBeforeTheFight(&scenario, &error)) << error;
    std::vector<PeerWorldLine> &lines = scenario.world.lines;
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const PeerWorldLine &line) {
                                   return line.kind == PeerWorldLine::SEND && line.words.at(0) == 173;
                               }),
                lines.end());
    ASSERT_TRUE(DemoStoreMap(m_dir.host));
    CompositeInit();
    VxPeer peer(scenario);
    PrefSetValue(PREF_VALUE_SCREEN_SIZE_X, 800);
    PrefSetValue(PREF_VALUE_SCREEN_SIZE_Y, 600);
    WindowControlSetScreenSize(800, 600);
    StartAgainst(&peer);
    ASSERT_TRUE(RunUntilState(UI_STATE_GAME));
    const FrameId view = Child(CONTROL_GAME_VIEW);
    ASSERT_NE(view, 0u);
    PrefSetFlag(PREF_FLAG_AUTO_TARGET_COMBAT, 0);
    PrefSetFlag(PREF_FLAG_AUTO_TARGET_OTHER, 0);
    ASSERT_TRUE(RunUntil([&] { return Count(peer, "game S>C 54 1 ") == 1; }));
    ASSERT_TRUE(RunUntil([] { return IGrTextureFileGetReadingCount() == 0; }));
    m_ticker.Stop(); // from here on only the frames move the clock
    // Two long passes to a time of the picture's own: everything the world's
    // arrival left pending runs out in them.
    uint32_t ms = 0;
    ASSERT_TRUE(PlatformClockManualMs(&ms));
    ASSERT_LT(ms, PICTURE_CLOCK_MS - PICTURE_SETTLE_MS) << "the world took longer than the picture's clock allows";
    // The frame time's smoothing starts again as at the interface's start:
    // its running average would carry the frames the world took into the
    // last bits of every frame time after.
    IFrameTickStart();
    // Whatever draws from the interface's generator in a pass or frame from
    // here draws from the same seed.
    RandomSeed(PICTURE_SEED1, PICTURE_SEED2);
    Pass(PICTURE_CLOCK_MS - PICTURE_SETTLE_MS - ms);
    RandomSeed(PICTURE_SEED1, PICTURE_SEED2);
    Pass(PICTURE_SETTLE_MS);
    for (u32 i = 0; i < 120; ++i) {
        RandomSeed(PICTURE_SEED1, PICTURE_SEED2);
        Pass(16);
    }
    SettleCharacterPoses([this](u32 ms) { Pass(ms); });
    D3d9ControlSetFrameRecord(true);
    RandomSeed(PICTURE_SEED1, PICTURE_SEED2);
    Pass(16);
    EXPECT_FALSE(DemoNameShown(view, 2)) << "the wolf is not marked";
    golden::Image picture;
    const bool drawn = D3d9ControlLastFrame(GrDeviceGetWindow(nullptr), &picture.argb, &picture.width, &picture.height);
    D3d9ControlSetFrameRecord(false);
    ASSERT_TRUE(drawn);
    EXPECT_TRUE(golden::Match("game_view_demo", picture));
    CompositeDataClear();
}

} // namespace
