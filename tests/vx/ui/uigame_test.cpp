// The game frame's tables: which child answers the UI state, which screens
// the notifications and UI messages open, how travel messages go out, where
// a chosen character enters the world, the deferred download mode, the
// root's exit and options keys, and the server values it stores.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/model/mdlformat.h"
#include "engine/model/mdlpreload.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framenc.h"
#include "engine/text/text.h"
#include "tests/vx/ui/uigame_fixture.h"
#include "engine/agent/agentlocal.h"
#include "engine/sound/sound.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avmanager.h"
#include "vx/agentview/avcharapi.h"
#include "vx/agentview/avshadow.h"
#include "engine/frame/framemodel.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/char/cli/chclistats.h"
#include "tests/support/mission_state.h"
#include "tests/support/guild_state.h"
#include "vx/guild/guildcli.h"
#include "tests/support/composite_data.h"
#include "vx/composite/composite.h"
#include "vx/const/const.h"
#include "vx/const/constdistrict.h"
#include "tests/support/mission_state.h"
#include "vx/mission/missioncli.h"
#include "vx/mission/missionredirect.h"
#include "vx/mission/missionsummary.h"
#include "vx/ui/char/uichsummary.h"
#include "vx/net/cli/gclogin.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/param/param.h"
#include "tests/vx/mission/resume_file.h"
#include "vx/pref/pref.h"
#include "vx/store/storeroot_standin.h"
#include "vx/ui/game/controls/gmctltexturecache.h"
#include "vx/ui/game/gmapi.h"
#include "vx/ui/game/gmview.h"
#include "vx/ui/char/uicharselect.h"
#include "vx/ui/uipregame.h"
#include "vx/ui/game/charcreate/charcreate.h"

namespace {

// The bytes of a record, for comparing whole records.
template <class T>
std::vector<u8> Bytes(const T *record, size_t bytes = sizeof(T)) {
    return std::vector<u8>((const u8 *)record, (const u8 *)record + bytes);
}

std::vector<std::u16string> s_log;
void CaptureLog(int, const char16_t *text) {
    s_log.push_back(text);
}

// Counts the broadcasts of one UI message it subscribes to.
u32 s_declined;
int CounterProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == UI_MSG_TRAVEL_DECLINED)
        ++s_declined;
    return FrameCallBaseProc(hdr, msg, out);
}

// A character-creation screen that asks the UI state while it is being
// destroyed.
u32 s_stateWhileGoing;
int GoingProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_DESTROY)
        s_stateWhileGoing = UiGetState();
    return FrameCallBaseProc(hdr, msg, out);
}

class UiGame : public UiGameWorld {
protected:
    void SetUp() override {
        UiGameWorld::SetUp();
        s_log.clear();
        LogHandlerAdd(CaptureLog);
        // A character on the account keeps the select page up: an empty
        // account goes on to character creation.
        ArrayClear(GcGetAccountState()->characters);
        GcFindOrAddCharacter(u"Fixture Hero");
    }
    void TearDown() override {
        ArrayClear(GcGetAccountState()->characters);
        LogHandlerRemove(CaptureLog);
        ParamReset();
        UiGameWorld::TearDown();
    }
    void Notify(i32 code, u32 notifyId, unsigned_ptr p1 = 0) {
        const FrameId child = Child(code);
        ASSERT_NE(child, 0u) << "child " << code;
        FrameNotifyParent(child, notifyId, p1, 0);
    }
    // The pregame's character type page, as the character-select page's
    // creation button opens it on an empty slot.
    static void ShowCharType(FrameId pregame) {
        const FrameId select = FrameGetChild(pregame, UI_PREGAME_CHILD_CHAR_SELECT);
        ASSERT_NE(select, 0u);
        UiPregameCharacterEntry empty = {};
        FrameNotifyParent(select, 7, (unsigned_ptr)&empty, 0);
        FrameNotifyParent(select, UI_CHAR_SELECT_NOTIFY_CREATE, 0, 0);
    }
    static bool Logged(const std::u16string &part) {
        for (const std::u16string &line : s_log)
            if (line.find(part) != std::u16string::npos)
                return true;
        return false;
    }
};

TEST_F(UiGame, StartsOnThePregameAndCountsItsInstance) {
    Start();
    EXPECT_EQ(UiGameTestGetInstanceCount(), 1u);
    EXPECT_EQ(Children(), "5");
    // Without an account name the pregame goes straight to character select.
    EXPECT_EQ(UiGetState(), (u32)UI_STATE_PREGAME_CHAR_SELECT);
    EXPECT_EQ(Controls::SkillImage::s_iconTextureCacheReferenceCount, 1u);
    ASSERT_NE(Controls::SkillImage::s_iconTextureCache, nullptr);
    // A map's list of skill icons (count, then the file ids) loads them ahead.
    u32 icons[] = {2, 210001, 210002};
    FrameBroadcast(UI_MSG_PRELOAD_SKILL_ICONS, icons, nullptr);
    EXPECT_TRUE(Controls::SkillImage::s_iconTextureCache->Contains(210001));
    EXPECT_TRUE(Controls::SkillImage::s_iconTextureCache->Contains(210002));
    UiShutdown();
    m_started = false;
    EXPECT_EQ(UiGameTestGetInstanceCount(), 0u);
    EXPECT_EQ(Controls::SkillImage::s_iconTextureCacheReferenceCount, 0u);
    EXPECT_EQ(Controls::SkillImage::s_iconTextureCache, nullptr) << "the last reference frees the cache";
}

TEST_F(UiGame, UiStateIsAnsweredByTheFirstPresentChild) {
    Start();
    enum Pregame { NONE, LOGIN, SELECT, TYPE };
    const struct {
        std::vector<i32> codes;
        Pregame pregame;
        u32 flags;
        u32 state;
    } rows[] = {
        {{}, NONE, 0, UI_STATE_NONE},
        {{}, LOGIN, 0, UI_STATE_PREGAME_LOGIN},
        {{}, SELECT, 0, UI_STATE_PREGAME_CHAR_SELECT},
        {{}, TYPE, 0, UI_STATE_PREGAME_CHAR_CREATE_PREPARE},
        {{CONTROL_ACCOUNT_EDIT}, SELECT, 0, UI_STATE_ACCOUNT_EDIT},
        {{CONTROL_LOADING, CONTROL_ACCOUNT_EDIT}, SELECT, 0, UI_STATE_LOADING},
        {{CONTROL_GAME_VIEW, CONTROL_LOADING}, NONE, 0, UI_STATE_GAME},
        {{CONTROL_GAME_VIEW}, NONE, UI_GAME_FLAG_LEAVE, UI_STATE_GAME_LEAVING},
        {{CONTROL_STORE, CONTROL_GAME_VIEW}, SELECT, 0, UI_STATE_STORE},
        {{CONTROL_CHAR_CREATE, CONTROL_STORE, CONTROL_GAME_VIEW, CONTROL_LOADING, CONTROL_ACCOUNT_EDIT}, SELECT, 0,
         UI_STATE_CHAR_CREATE},
        // Children that answer nothing leave the preset.
        {{CONTROL_TRAVEL_WAIT, CONTROL_SERVER_MSG_BOX}, NONE, 0, UI_STATE_NONE},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << "state " << row.state);
        FrameDestroyChildren(m_game);
        UiGameTestSetFlags(row.flags);
        for (i32 code : row.codes)
            FrameCreate(m_game, 0, code, GmViewProc, nullptr, nullptr);
        if (row.pregame != NONE) {
            const char16_t *name = row.pregame == LOGIN ? u"player" : nullptr;
            const FrameId pregame = FrameCreate(m_game, 0, CONTROL_PREGAME, UiPregameProc, (void *)name, nullptr);
            if (row.pregame == TYPE)
                ShowCharType(pregame);
        }
        EXPECT_EQ(UiGetState(), row.state);
    }

    // A character-creation screen on its way out counts as absent: the
    // pregame answers.
    FrameDestroyChildren(m_game);
    UiGameTestSetFlags(0);
    const FrameId going = FrameCreate(m_game, 0, CONTROL_CHAR_CREATE, GoingProc, nullptr, nullptr);
    FrameCreate(m_game, 0, CONTROL_PREGAME, UiPregameProc, nullptr, nullptr);
    FrameDestroy(going);
    EXPECT_EQ(s_stateWhileGoing, (u32)UI_STATE_PREGAME_CHAR_SELECT);
}

TEST_F(UiGame, NotificationsAndMessagesOpenTheirScreens) {
    Start();
    const char16_t *text = TextEncodeId(1145);
    u32 storeWords[3] = {1, 2, 3};
    const struct {
        const char *what;
        std::function<void()> act;
        const char *children;
        u32 state;
    } rows[] = {
        {"pregame 6: account creation", [&] { Notify(CONTROL_PREGAME, 6); }, "1 5", UI_STATE_PREGAME_CHAR_SELECT},
        {"pregame 7: account edit", [&] { Notify(CONTROL_PREGAME, 7); }, "2 5", UI_STATE_ACCOUNT_EDIT},
        {"pregame 9: account edit", [&] { Notify(CONTROL_PREGAME, 9); }, "2 5", UI_STATE_ACCOUNT_EDIT},
        {"pregame 10: the store", [&] { Notify(CONTROL_PREGAME, 10, (unsigned_ptr)storeWords); }, "4 5",
         UI_STATE_STORE},
        {"pregame 14: creation wait", [&] { Notify(CONTROL_PREGAME, 14, 1); }, "5 8", UI_STATE_PREGAME_CHAR_SELECT},
        {"connecting: only the loading screen",
         [&] {
             UiGameConnecting c = {3, 0, 0};
             FrameBroadcast(UI_MSG_GAME_CONNECTING, &c, nullptr);
         },
         "0", UI_STATE_LOADING},
        {"server message box",
         [&] {
             const char16_t *msg[1] = {text};
             FrameBroadcast(UI_MSG_SERVER_MESSAGE_BOX, msg, nullptr);
         },
         "5 11", UI_STATE_PREGAME_CHAR_SELECT},
        {"server message box without a text",
         [&] {
             const char16_t *msg[1] = {nullptr};
             FrameBroadcast(UI_MSG_SERVER_MESSAGE_BOX, msg, nullptr);
         },
         "5", UI_STATE_PREGAME_CHAR_SELECT},
        {"travel confirmation",
         [&] {
             unsigned_ptr msg[2] = {0, (unsigned_ptr)text};
             FrameBroadcast(UI_MSG_TRAVEL_CONFIRM, msg, nullptr);
         },
         "5 12", UI_STATE_PREGAME_CHAR_SELECT},
        {"redirect result 106: account edit with its message",
         [&] {
             UiRedirectResult r = {106, {}, 0};
             FrameBroadcast(UI_MSG_MISSION_REDIRECT_RESULT, &r, nullptr);
         },
         "2 5 14", UI_STATE_ACCOUNT_EDIT},
        {"redirect result 9: the travel error",
         [&] {
             UiRedirectResult r = {9, {}, 0};
             FrameBroadcast(UI_MSG_MISSION_REDIRECT_RESULT, &r, nullptr);
         },
         "5 16", UI_STATE_PREGAME_CHAR_SELECT},
        {"connection closed with reason 9: pregame and the error",
         [&] {
             u32 reason = 9;
             FrameBroadcast(UI_MSG_GAME_CONNECTION_CLOSED, &reason, nullptr);
         },
         "5 17", UI_STATE_PREGAME_CHAR_SELECT},
        {"agent init: the game view", [&] { FrameBroadcast(UI_MSG_CONTROLLED_RESET, nullptr, nullptr); }, "6",
         UI_STATE_GAME},
        {"a second controlled reset keeps the one game view",
         [&] {
             FrameBroadcast(UI_MSG_CONTROLLED_RESET, nullptr, nullptr);
             FrameBroadcast(UI_MSG_CONTROLLED_RESET, nullptr, nullptr);
         },
         "6", UI_STATE_GAME},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // Without a network client a redirect stays outstanding: each row
        // starts with none.
        MissionStateClearConnection();
        UiGameShowPregame(m_game);
        ASSERT_EQ(Children(), "5");
        row.act();
        EXPECT_EQ(Children(), row.children);
        EXPECT_EQ(UiGetState(), row.state);
    }
}

TEST_F(UiGame, CharacterCreationOpensOnlyFromTheCharacterTypePage) {
    Start();
    // A connection while the pregame is on character select changes
    // nothing but the wait dialog.
    Notify(CONTROL_PREGAME, 14, 1);
    EXPECT_EQ(UiGameTestGetFlags(), UI_GAME_FLAG_CREATE_REQUESTED | UI_GAME_FLAG_CREATE_PVP);
    FrameBroadcast(UI_MSG_CHAR_CREATE_CONNECTED, nullptr, nullptr);
    EXPECT_EQ(Children(), "5");

    // A game connection meanwhile is not this one's: ignored.
    Notify(CONTROL_PREGAME, 14, 0);
    EXPECT_EQ(UiGameTestGetFlags(), UI_GAME_FLAG_CREATE_REQUESTED);
    UiGameConnecting c = {3, 0, 0};
    FrameBroadcast(UI_MSG_GAME_CONNECTING, &c, nullptr);
    EXPECT_EQ(Children(), "5 8");

    ShowCharType(Child(CONTROL_PREGAME));
    Trace();
    FrameBroadcast(UI_MSG_CHAR_CREATE_CONNECTED, nullptr, nullptr);
    EXPECT_EQ(Children(), "3 5");
    EXPECT_EQ(UiGetState(), (u32)UI_STATE_CHAR_CREATE);
    // The creation screen starts on its first state, the chapter page.
    const FrameId chapter = FrameGetChild(Child(CONTROL_CHAR_CREATE), CHAR_CREATE_CHILD_CHAPTER);
    EXPECT_TRUE(chapter && FrameIsShown(chapter));

    // Cancelling returns to the pregame; the request flag goes.
    Notify(CONTROL_CHAR_CREATE, 7);
    EXPECT_EQ(UiGameTestGetFlags(), 0u);
}

TEST_F(UiGame, TravelMessagesGoToTheGameServerOrAsARedirect) {
    Start();
    const u8 key[16] = {9, 8, 7};
    i32 district[4] = {30, 2, 3, 4}; // map, territory, language, district
    const struct {
        u32 msgId;
        void *payload;
        u32 connected;
        i32 ownMap;
        const char *trace; // "" for none
        const char *children;
    } rows[] = {
        {UI_MSG_TRAVEL_TO_MAP_549, nullptr, 1, 877, "PartyCliTravelToMap 549 253 0 255 1 ", "5"},
        {UI_MSG_TRAVEL_TO_GAME, (void *)key, 1, 877, "PartyCliTravelToKey 1 ", "5"},
        {UI_MSG_TRAVEL_TO_OWN_MAP, nullptr, 1, 877, "", "5"},
        {UI_MSG_TRAVEL_TO_OWN_MAP, nullptr, 1, 12, "PartyCliTravelToMap 12 253 0 255 0 ", "5"},
        {UI_MSG_TRAVEL_RETURN, nullptr, 1, 877, "PartyCliTravelOther 1 ", "5"},
        {UI_MSG_TRAVEL_TO_DISTRICT, district, 1, 877, "PartyCliTravelToMap 30 2 4 3 1 ", "5"},
        // Outside a game: the wait dialog over the disabled screens and a
        // redirect.
        // Map 30 has no mission data: of map type 0, an outpost's game type.
        {UI_MSG_TRAVEL_TO_DISTRICT, district, 0, 877, "MissionCliRedirectMission 5 30 2 4 3 ", "5 13"},
        {UI_MSG_TRAVEL_TO_GAME, (void *)key, 0, 877, "MissionCliEnterGameByKey 2 ", "5 13"},
        {UI_MSG_TRAVEL_RETURN, nullptr, 0, 877, "MissionCliRedirectMission 1 0 -3 0 -1 ", "5 13"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.msgId << " connected " << row.connected);
        UiGameShowPregame(m_game);
        MissionStateSetConnected(row.connected);
        MissionStateSetOwnMap(row.ownMap);
        Trace();
        FrameBroadcast(row.msgId, row.payload, nullptr);
        std::string trace = Trace();
        const size_t at = trace.find(row.trace[0] ? row.trace : "Party");
        if (row.trace[0])
            EXPECT_NE(at, std::string::npos) << trace;
        else
            EXPECT_EQ(at, std::string::npos) << trace;
        EXPECT_EQ(Children(), row.children);
        EXPECT_EQ(FrameIsEnabled(Child(CONTROL_PREGAME)), row.connected != 0);
    }
    const TravelRequest last = UiGameTestGetLastTravel();
    EXPECT_EQ(last.m_kind, (u32)TRAVEL_KIND_RETURN);
    EXPECT_EQ(last.m_mapId, MAP_ID_NONE);
}

TEST_F(UiGame, OnlyTheTravelWaitDeclinesTheTravelWhenClosed) {
    Start();
    const FrameId counter = FrameCreate(0, 0, 90, CounterProc, nullptr, nullptr);
    FrameSubscribe(counter, UI_MSG_TRAVEL_DECLINED);
    const struct {
        i32 code;
        u32 declined;
    } rows[] = {{CONTROL_TRAVEL_WAIT, 1}, {CONTROL_CREATE_WAIT, 0}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.code);
        UiGameShowPregame(m_game);
        if (row.code == CONTROL_TRAVEL_WAIT) {
            TravelRequest request;
            request.SetMap(5);
            UiGameTravel(m_game, request, 0);
        } else {
            Notify(CONTROL_PREGAME, 14, 0);
        }
        ASSERT_NE(Child(row.code), 0u);
        EXPECT_FALSE(FrameIsEnabled(Child(CONTROL_PREGAME)));
        s_declined = 0;
        Trace();
        Notify(row.code, DLG_MSG_NOTIFY_BTN_2);
        EXPECT_EQ(Child(row.code), 0u);
        EXPECT_TRUE(FrameIsEnabled(Child(CONTROL_PREGAME)));
        EXPECT_NE(Trace().find("MissionCliCancelRedirect"), std::string::npos);
        EXPECT_EQ(s_declined, row.declined);
    }
    // A redirect result 0 only closes the wait dialogs.
    TravelRequest request;
    request.SetMap(5);
    UiGameTravel(m_game, request, 0);
    UiRedirectResult ok = {0, {}, 0};
    FrameBroadcast(UI_MSG_MISSION_REDIRECT_RESULT, &ok, nullptr);
    EXPECT_EQ(Children(), "5");
    FrameDestroy(counter);
}

TEST_F(UiGame, EnteringTheWorldChoosesTheFirstMatchingDestination) {
    Start();
    GcTestSetHomeRegion(0);
    PrefSetValue(PREF_VALUE_DISTRICT_LAST_TERRITORY, 2);
    PrefSetValue(PREF_VALUE_DISTRICT_LAST_LANGUAGE, 3);
    const u8 zero[16] = {};
    const u8 key[16] = {1, 2, 3};
    struct Summary {
        u32 map;
        u8 key[16];
    };
    // The summary as its current-version blob: the map and the location.
    auto blob = [](const Summary &summary) {
        MissionCliSummary record = {};
        record.mapId = summary.map;
        for (u32 i = 0; i < 16; ++i)
            record.location[i / 4] |= (u32)summary.key[i] << (8 * (i % 4));
        CArray<u8> out;
        MissionCliSummaryEncode(record, &out);
        return std::vector<u8>(out.m_data, out.m_data + out.Count());
    };
    const struct {
        const char *what;
        i32 map;
        const u8 *key;
        bool resetMap;
        bool known;
        Summary summary;
        u32 kind;
        i32 mapId;
        i32 district;
        i32 language;
        i32 territory;
        u8 keyByte;
    } rows[] = {
        {"a given map", 40, key, true, true, {50, {7}}, TRAVEL_KIND_MAP, 40, 0, -1, -3, 0},
        {"a given key", 877, key, true, true, {50, {7}}, TRAVEL_KIND_GAME_KEY, 877, 0, -1, -3, 1},
        {"resetmap", 877, zero, true, true, {50, {7}}, TRAVEL_KIND_MAP, 0, 0, -1, -3, 0},
        {"no summary", 877, zero, false, false, {}, TRAVEL_KIND_MAP, 0, 0, -1, -3, 0},
        {"the summary's game", 877, zero, false, true, {50, {7}}, TRAVEL_KIND_GAME_KEY, 877, 0, -1, -3, 7},
        {"the summary's map in the preferred district", 877, zero, false, true, {50, {}}, TRAVEL_KIND_MAP, 50, 0,
         (i32)DistrictLanguageGet(2, 3), 2, 0},
        {"a map beyond the table goes to map 0", 900, zero, false, false, {}, TRAVEL_KIND_MAP, 0, 0, -1, -3, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        ParamSetFlag(PARAM_FLAG_RESETMAP, row.resetMap);
        const std::vector<u8> bytes = blob(row.summary);
        UiGameTestSetSummary(row.known ? (u32)bytes.size() : 0, bytes.data());
        const TravelRequest r = UiGameChooseTravel(row.map, row.key);
        EXPECT_EQ(r.m_kind, row.kind);
        EXPECT_EQ(r.m_mapId, row.mapId);
        EXPECT_EQ(r.m_district, row.district);
        EXPECT_EQ(r.m_language, row.language);
        EXPECT_EQ(r.m_territory, row.territory);
        EXPECT_EQ(r.m_gameKey[0], row.keyByte);
    }

    // The whole entry: playing, the friend status (4 shown as 1), the
    // summary kept, the request remembered.
    ParamSetFlag(PARAM_FLAG_RESETMAP, 0);
    const std::vector<u8> summary = blob({50, {7}});
    Trace();
    ASSERT_GT(IFrameArtGetCount(), 0u) << "the pregame's art is cached";
    UiGameEnterWorld(m_game, MAP_ID_NONE, zero, 4, (u32)summary.size(), summary.data());
    EXPECT_NE(Trace().find("FriendSetStatus 1 FrameReleaseAllModels MissionCliEnterGameByKey 2"), std::string::npos);
    EXPECT_EQ(IFrameArtGetCount(), 0u) << "travel from the pregame lets its art go";
    EXPECT_EQ(UiGameTestGetLastTravel().m_gameKey[0], 7);
    EXPECT_EQ(Children(), "5 13");
}

TEST_F(UiGame, DownloadModeSwitchesOnTheSecondTickAfterTheLastArming) {
    Start();
    u32 mode = 0, frames = 0;
    Pass(16);
    Pass(16);
    UiGameTestGetDownloadMode(&mode, &frames);
    EXPECT_EQ(mode, 1u);
    EXPECT_EQ(frames, 2u);

    // Armed twice in one frame: only the last mode, two ticks later.
    UiGameShowPregame(m_game);
    Notify(CONTROL_PREGAME, 10, (unsigned_ptr)"\0\0\0\0\0\0\0\0\0\0\0");
    UiGameTestGetDownloadMode(&mode, &frames);
    EXPECT_EQ(mode, 2u);
    EXPECT_EQ(frames, 0u);
    Pass(16);
    UiGameTestGetDownloadMode(&mode, &frames);
    EXPECT_EQ(frames, 1u);
    Pass(16);
    UiGameTestGetDownloadMode(&mode, &frames);
    EXPECT_EQ(frames, 2u);
    Pass(16);
    UiGameTestGetDownloadMode(&mode, &frames);
    EXPECT_EQ(frames, 2u) << "the tick is no longer followed";

    // The map being ready between arming and the second tick keeps mode 4.
    UiGameConnecting c = {3, 0, 0};
    FrameBroadcast(UI_MSG_GAME_CONNECTING, &c, nullptr);
    UiGameTestGetDownloadMode(&mode, &frames);
    EXPECT_EQ(mode, 3u);
    Pass(16);
    u32 mapOut = 9;
    UiMapFileReady ready = {};
    // A map file the archive lacks: the default map stands in.
    char16_t mapName[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(4000, mapName);
    ready.mapFile = (unsigned_ptr)mapName;
    ready.mapId = 3;
    ready.connectFlags = 1;
    ready.mapOut = &mapOut;
    FrameBroadcast(UI_MSG_MAP_FILE_READY, &ready, nullptr);
    EXPECT_EQ(mapOut, 1u);
    EXPECT_EQ(UiGameTestGetConnectFlags(), 1u);
    Pass(16);
    Pass(16);
    UiGameTestGetDownloadMode(&mode, &frames);
    EXPECT_EQ(mode, 4u);
    EXPECT_EQ(frames, 2u);
}

TEST_F(UiGame, ExitAndOptionsKeysDependOnTheState) {
    Start();
    struct Row {
        const char *what;
        std::function<void()> setUp;
        u32 state;
        bool exitBox;
        bool options;     // key 0x8d opens the options
        bool optionsGame; // key 0xc1 opens the options
    };
    const Row rows[] = {
        {"character select", [] {}, UI_STATE_PREGAME_CHAR_SELECT, true, true, false},
        {"account edit", [&] { Notify(CONTROL_PREGAME, 7); }, UI_STATE_ACCOUNT_EDIT, false, true, false},
        {"log-in page",
         [&] {
             FrameDestroyChildren(m_game);
             FrameCreate(m_game, 0, CONTROL_PREGAME, UiPregameProc, (void *)u"player", nullptr);
         },
         UI_STATE_PREGAME_LOGIN, false, true, false},
        {"loading",
         [&] {
             UiGameConnecting c = {3, 0, 0};
             FrameBroadcast(UI_MSG_GAME_CONNECTING, &c, nullptr);
         },
         UI_STATE_LOADING, false, false, false},
        {"game", [&] { FrameBroadcast(UI_MSG_CONTROLLED_RESET, nullptr, nullptr); }, UI_STATE_GAME, true, true,
         true},
        {"leaving the game",
         [&] {
             FrameBroadcast(UI_MSG_CONTROLLED_RESET, nullptr, nullptr);
             UiGameTestSetFlags(UI_GAME_FLAG_LEAVE);
         },
         UI_STATE_GAME_LEAVING, false, true, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        UiGameShowPregame(m_game);
        row.setUp();
        ASSERT_EQ(UiGetState(), row.state);
        UiRootOnKey(m_root, UI_KEY_EXIT);
        EXPECT_EQ(FrameGetChild(m_root, UI_ROOT_CHILD_EXIT_BOX) != 0, row.exitBox);
        if (const FrameId box = FrameGetChild(m_root, UI_ROOT_CHILD_EXIT_BOX))
            FrameDestroy(box);
        UiRootOnKey(m_root, UI_KEY_OPTIONS);
        EXPECT_EQ(FrameGetChild(m_root, UI_ROOT_CHILD_OPTIONS) != 0, row.options);
        // A second press closes it.
        UiRootOnKey(m_root, UI_KEY_OPTIONS);
        EXPECT_EQ(FrameGetChild(m_root, UI_ROOT_CHILD_OPTIONS), 0u);
        UiRootOnKey(m_root, UI_KEY_OPTIONS_GAME);
        EXPECT_EQ(FrameGetChild(m_root, UI_ROOT_CHILD_OPTIONS) != 0, row.optionsGame);
        if (const FrameId options = FrameGetChild(m_root, UI_ROOT_CHILD_OPTIONS))
            FrameDestroy(options);
        UiGameTestSetFlags(0);
    }
}

// The options dialog's title bar names the first keyboard key bound to the
// options key command, and nothing when no key is.
TEST_F(UiGame, OptionsDialogNamesTheKeyThatOpensIt) {
    Start();
    const u32 f11 = 42;
    ASSERT_EQ(ConstKeyGetDefaultBindings()[f11], (u32)UI_KEY_OPTIONS);
    u32 keys[KEYS];
    memcpy(keys, PrefGetKeys(), sizeof(keys));
    // F11's own name is not among the asset pack's texts: the command moves
    // to a key named by its character.
    const struct {
        u32 key; // bound to the options command in place of F11, or none
        const char16_t *text;
    } rows[] = {{u32('G'), u"G"}, {0, u""}};
    for (const auto &row : rows) {
        SCOPED_TRACE(&row - rows);
        u32 table[KEYS];
        memcpy(table, keys, sizeof(table));
        table[f11] = CONST_KEY_UNBOUND;
        if (row.key)
            table[row.key] = UI_KEY_OPTIONS;
        PrefSetKeys(KEYS, table);
        UiRootOnKey(m_root, UI_KEY_OPTIONS);
        const FrameId options = FrameGetChild(m_root, UI_ROOT_CHILD_OPTIONS);
        ASSERT_NE(options, 0u);
        for (int i = 0; i < 20 && !FrameGetHotkeyText(options)[0]; ++i)
            Pass(16);
        EXPECT_EQ(std::u16string(FrameGetHotkeyText(options)), row.text);
        UiRootOnKey(m_root, UI_KEY_OPTIONS);
        EXPECT_EQ(FrameGetChild(m_root, UI_ROOT_CHILD_OPTIONS), 0u);
    }
}

TEST_F(UiGame, ExitBoxInTheGameLeavesToCharacterSelectOrQuits) {
    Start();
    const struct {
        u32 notifyId;
        u32 flags;
    } rows[] = {
        {DLG_MSG_NOTIFY_BTN_4, UI_GAME_FLAG_LEAVE},                  // to character select
        {DLG_MSG_NOTIFY_BTN_6, UI_GAME_FLAG_LEAVE | UI_GAME_FLAG_QUIT}, // log out
        {DLG_MSG_NOTIFY_BTN_2, 0},                                   // keep playing
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.notifyId);
        UiGameShowPregame(m_game);
        FrameBroadcast(UI_MSG_CONTROLLED_RESET, nullptr, nullptr);
        UiRootOnKey(m_root, UI_KEY_EXIT);
        const FrameId box = FrameGetChild(m_root, UI_ROOT_CHILD_EXIT_BOX);
        ASSERT_NE(box, 0u);
        FrameNotifyParent(box, row.notifyId, 0, 0);
        EXPECT_EQ(FrameGetChild(m_root, UI_ROOT_CHILD_EXIT_BOX), 0u);
        EXPECT_EQ(UiGameTestGetFlags(), row.flags);
    }
}

TEST_F(UiGame, ServerDistrictValuesAreClampedAndAMissingLoadingScreenIsLogged) {
    Start();
    const struct {
        u32 language;
        i32 region;
        u32 storedLanguage;
        i32 storedTerritory;
        bool nonInternational;
    } rows[] = {
        {3, 2, 3, 2, true},
        {3, TERRITORY_INTERNATIONAL, 3, TERRITORY_INTERNATIONAL, false},
        {40, 12, 0, TERRITORY_INTERNATIONAL, false},
        {17, -7, 17, TERRITORY_INTERNATIONAL, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << row.language << " " << row.region);
        PrefSetValue(PREF_VALUE_DISTRICT_LAST_NON_INTL_LANGUAGE, 99);
        UiGameShowPregame(m_game);
        MissionStateSetMap(5, 0);
        MissionStateSetDistrictLanguage(row.language);
        GcSetRegion(row.region);
        s_log.clear();
        // No loading screen: the game view still comes, with a log line.
        FrameBroadcast(UI_MSG_CONTROLLED_RESET, nullptr, nullptr);
        EXPECT_EQ(Children(), "6");
        EXPECT_TRUE(Logged(u"no load screen"));
        EXPECT_EQ(PrefGetValue(PREF_VALUE_DISTRICT_LAST_LANGUAGE), row.storedLanguage);
        EXPECT_EQ((i32)PrefGetValue(PREF_VALUE_DISTRICT_LAST_TERRITORY), row.storedTerritory);
        EXPECT_EQ(PrefGetValue(PREF_VALUE_DISTRICT_LAST_NON_INTL_LANGUAGE), row.nonInternational ? 3u : 99u);
    }
    MissionStateSetDistrictLanguage(0);
    GcSetRegion(0);
}

TEST_F(UiGame, ConnectionClosedReturnsToCharacterSelectOrOffersReconnect) {
    Start();
    const u8 key[16] = {4, 4};
    MissionCliSetCharacterGuid(key);
    const struct {
        const char *what;
        u32 reason;
        const u8 *record;
        u32 flags;
        const char *children;
        bool logout;
    } rows[] = {
        {"left", 1, nullptr, 0, "5", false},
        {"closed without a record", 7, nullptr, 0, "5 17", false},
        {"closed with the character's record", 7, key, 0, "9", false},
        {"leaving to log out", 1, nullptr, UI_GAME_FLAG_QUIT | UI_GAME_FLAG_LEAVE, "5", true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        MissionStateClearConnection();
        UiGameShowPregame(m_game);
        FrameBroadcast(UI_MSG_CONTROLLED_RESET, nullptr, nullptr);
        UiGameTestSetFlags(row.flags);
        if (row.record)
            resume_test::Write(resume_test::Record(row.record, ExeSockAddr{}));
        else
            MissionCliDeleteResumeRecord();
        Trace();
        // The character played is the current player composite until the game is left.
        CompositeTestSetCurrent(5u << 20);
        CompositeSummary played;
        ASSERT_TRUE(CompositeGetSummary(nullptr, &played));
        u32 reason = row.reason;
        FrameBroadcast(UI_MSG_GAME_CONNECTION_CLOSED, &reason, nullptr);
        EXPECT_EQ(Children(), row.children);
        EXPECT_FALSE(CompositeGetSummary(nullptr, &played)) << "the played character's composite stays current";
        const std::string trace = Trace();
        EXPECT_EQ(trace.find("ChatLogClear") != std::string::npos, row.logout) << trace;
        EXPECT_EQ(UiGameTestGetFlags(), 0u);
    }
}

// The map ready creates the map and readies the game on it: the sound
// context takes the map and its outpost flag, the agents the map's world,
// the agent views their reset, and from the camera at the start point the
// map is updated and drawn once. A start point off the map (or no number)
// is logged and the map's centre taken.
TEST_F(UiGame, MapReadyReadiesTheSceneFromTheStartPoint) {
    Start();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char *what;
        u32 mapId;
        u32 flag;
        float start[2];
        float heading;
        bool centre;
    } rows[] = {
        {"outpost", 12, 0, {0, 0}, 0.5f, false},
        {"game map", 13, 1, {0, 0}, 2.0f, false},
        {"start off the map", 14, 1, {1e9f, 0}, 0, true},
        {"start no number", 15, 0, {nan, 0}, 0, true},
    };
    char16_t mapName[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(4000, mapName); // not in the archive: the default map
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        Trace();
        s_log.clear();
        u32 map = 0;
        UiMapFileReady ready = {};
        ready.mapFile = (unsigned_ptr)mapName;
        ready.mapId = row.mapId;
        ready.flag = row.flag;
        ready.start[0] = row.start[0];
        ready.start[1] = row.start[1];
        ready.startHeading = row.heading;
        ready.mapOut = &map;
        FrameBroadcast(UI_MSG_MAP_FILE_READY, &ready, nullptr);
        ASSERT_EQ(map, 1u);
        EXPECT_NE(Trace().find("AgentSetWorldBounds AvInit GmApiCamPlaceAtMapPoint"),
                  std::string::npos);
        EXPECT_EQ(SoundGetValue(SND_KEY_CONTEXT_C), (i32)row.mapId);
        EXPECT_EQ(SoundGetValue(SND_KEY_CONTEXT_A), 0);
        EXPECT_EQ(SoundGetValue(SND_KEY_CONTEXT_B), row.flag == 0 ? 1 : 0);
        MathRect rect;
        MapGetRect(&rect);
        // The agents' world is the map rect grown by 1024 on every side.
        const MathRect bounds = IAgent::IAgentGetContext()->worldDims;
        const MathRect grown = {rect.x0 - 1024, rect.y0 - 1024, rect.x1 + 1024, rect.y1 + 1024};
        EXPECT_EQ(Bytes(&bounds), Bytes(&grown));
        // One update, from the camera over the start point (or the centre).
        const MapData *data = MapGetCurrent();
        EXPECT_EQ(data->frameCounter, 1u);
        const MathVec2 at = row.centre ? MathVec2{(rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2}
                                       : MathVec2{row.start[0], row.start[1]};
        EXPECT_FLOAT_EQ(data->cameraTarget.x, at.x);
        EXPECT_FLOAT_EQ(data->cameraTarget.y, at.y);
        const float dx = data->cameraEye.x - data->cameraTarget.x, dy = data->cameraEye.y - data->cameraTarget.y,
                    dz = data->cameraEye.z - data->cameraTarget.z;
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 400.0f, 0.01f);
        EXPECT_LT(dz, 0.0f) << "the eye is above the target";
        EXPECT_EQ(Logged(u"start point off map"), row.centre);
    }
}

// A model preloaded in the last frame, whose file is still open for its
// read when the interface shuts down, lets the archive close with the
// client's shut-down: the fixture's tear-down waits for that close.
TEST_F(UiGame, AModelPreloadStillReadingAtTheEndLetsTheArchiveClose) {
    Start();
    // A model's loadable stream, as its first load leaves it.
    constexpr u32 MODEL_FILE = 4001;
    HFile written = FileOpenInArchive(nullptr, MODEL_FILE, MDL_STREAM_LOADABLE, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(written, nullptr);
    const u8 bytes[64] = {1, 2, 3};
    ASSERT_TRUE(FileWrite(written, bytes, sizeof(bytes)));
    FileClose(written);
    ASSERT_EQ(ArchiveCommitWait(nullptr), 0u);
    // The read goes to a worker, which is held at it: the preload cannot
    // finish at once and keeps its file open, as one asked for in the last
    // frame does.
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(MODEL_FILE, name);
    const bool readNow = ArchiveIoSetReadNow(false);
    PlatformHoldSet("ReadFile", 0);
    const u32 preloaded = ModelPreload(name);
    PlatformHoldRelease("ReadFile");
    ArchiveIoSetReadNow(readNow);
    EXPECT_EQ(preloaded, 0u);
    CArray<char> holders;
    DiskFileDescribe(m_path.c_str(), &holders);
    ASSERT_TRUE(holders.Count());
    char stream[64];
    snprintf(stream, sizeof(stream), "stream 0x%x:0x%x ", MODEL_FILE, (u32)MDL_STREAM_LOADABLE);
    EXPECT_NE(std::string(holders.m_data).find(stream), std::string::npos) << holders.m_data;
}

// The character's summary goes to the authentication server whenever it
// changed: made from the player composite, the map (the given one, or the
// current one with the game server's location value and, in a hall of the
// own guild, the guild's key) and the controlled character.
TEST_F(UiGame, SummaryUpdateUploadsTheCharacterWhenItChanged) {
    Start();
    GcRequestTestHold(true);
    const u32 queued = GcRequestQueueCount();
    const u32 itemA = 501, itemB = 502;
    CompositeTestLoadItems({{itemA, 9001}, {itemB, 9002}});
    const u32 monk = 5u << 20; // profession 5 in appearance slot 3
    const u8 characterKey[16] = {9, 9, 9};
    MissionCliSetCharacterGuid(characterKey);
    MissionCliSetPlayerName(u"Brom Kettle");
    auto request = [](i32 mapId, u32 location) {
        const u32 words[3] = {(u32)mapId, 0, location};
        FrameBroadcast(UI_MSG_SUMMARY_REQUEST, (void *)words, nullptr);
    };
    auto sent = [&] { return GcRequestQueueCount() - queued; };

    // No player composite, a profession or an item no table knows: nothing.
    request(7, 99);
    EXPECT_EQ(sent(), 0u);
    CompositeTestSetCurrent(11u << 20, {{itemA, 1, 2}, {itemB, 3, 4}});
    request(7, 99);
    EXPECT_TRUE(Logged(u"Character summary profession invalid"));
    CompositeTestSetCurrent(monk | 0x41, {{itemA, 1, 2}, {777, 3, 4}});
    request(7, 99);
    EXPECT_TRUE(Logged(u"Character summary item invalid"));
    EXPECT_EQ(sent(), 0u);

    // A given map: its id and location with a zero key; once, while nothing
    // changes. The chapter is that of the map the client is on.
    CompositeTestSetCurrent(monk | 0x41, {{itemA, 1, 2}, {itemB, 3, 4}});
    MissionStateSetMap(39, 0);
    CharCliOnStatVisibility(1u << 3, 0xFF);
    request(7, 99);
    request(7, 99);
    ASSERT_EQ(sent(), 1u);
    GcRequest *upload = GcRequestTestGet(queued);
    ASSERT_NE(upload, nullptr);
    EXPECT_EQ(upload->m_kind & GC_KIND_ID_MASK, (u32)GC_KIND_CREATE_CHARACTER);
    const UiChSummary &summary = UiGameTestGetSummary();
    EXPECT_EQ(summary.m_mapId, 7u);
    EXPECT_EQ(summary.m_tag, 99u);
    EXPECT_FALSE(summary.HasLocation());
    EXPECT_EQ(summary.m_appearance, monk | 0x41);
    EXPECT_EQ(summary.m_chapter, 5u);
    EXPECT_EQ(summary.m_showAll, 1u);
    u32 id = 0, a = 0, b = 0;
    ASSERT_TRUE(summary.GetComposite(1, &id, &a, &b));
    EXPECT_EQ(id, itemB);
    EXPECT_EQ(a, 3u);
    EXPECT_EQ(b, 4u);
    EXPECT_EQ(summary.m_level, 0u) << "no controlled character";

    // The current map: a guild hall of the own guild, entered by its members.
    const u8 guildKey[16] = {0xAB, 0xCD};
    const u8 ownerKey[16] = {0x33};
    GuildStateGuild(7, guildKey, u"Own", u"OW", GUILD_STATUS_HALL, {});
    GuildStateOwn(7, guildKey, 3);
    GuildStateGuild(33, ownerKey, u"Owner", u"OR", GUILD_STATUS_HALL, {}, 0x2);
    MissionStateSetMap(4, 0);
    MissionStateSetLocationValue(0x5150);
    // Player 3 of the game controls agent 8, a character of level 20.
    const u32 appearance[CHAR_APPEARANCE_WORDS] = {0, 0, 0, 0, 0, 0, 0, 20};
    MissionStateSetPlayerId(3);
    CharCliOnPlayer(3, 8, appearance, u"Ada");
    // The map, with agent 8's character view showing professions 5 and 6.
    char16_t mapName[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(4000, mapName); // not in the archive: the default map
    UiMapFileReady ready = {};
    ready.mapFile = (unsigned_ptr)mapName;
    ready.mapId = 4;
    FrameBroadcast(UI_MSG_MAP_FILE_READY, &ready, nullptr);
    IAgent::AgentCreateParams agent = {};
    agent.agent = 8;
    agent.classValue = CHAR_CLASS_PLAYER_BASE + 3;
    agent.agentDef = VX_AGENTDEF_CHAR;
    agent.facing = {1, 0};
    agent.baseSpeed = 100;
    agent.moveSpeed = 1.0f;
    agent.boundingRadius = 20;
    agent.targetPoint = {AGENT_INVALID_POSITION, 0, 0};
    agent.segmentPoint = {AGENT_INVALID_POSITION, 0, 0};
    ASSERT_EQ(IAgent::IAgentCreateInWorlds(agent), 1u);
    IAgent::IAgentGetContext()->notifyQueue.Dispatch();
    ASSERT_TRUE(AvValidate(8));
    AvSetProfessions(8, 5, 6);
    request(MAP_ID_NONE, 1);
    ASSERT_EQ(sent(), 2u);
    EXPECT_EQ(summary.m_mapId, 4u);
    EXPECT_EQ(summary.m_tag, 0x5150u);
    EXPECT_EQ(Bytes(summary.m_location, 16), Bytes(guildKey, 16));
    EXPECT_EQ(summary.m_secondary, 6u);
    EXPECT_EQ(summary.m_level, 20u) << "the level of the character's record";
    EXPECT_EQ(summary.m_chapter, 1u) << "map 4's chapter";
    // A flagged guild's hall keeps no key; the location moves with it.
    GuildStateGuild(33, ownerKey, u"Owner", u"OR", GUILD_STATUS_HALL, {}, 0x3);
    request(MAP_ID_NONE, 1);
    ASSERT_EQ(sent(), 3u);
    EXPECT_FALSE(summary.HasLocation());
    // Without a current map nothing is sent.
    MissionStateSetMap(MAP_ID_NONE, 0);
    CharCliOnStatVisibility(0, 0xFF);
    request(MAP_ID_NONE, 1);
    EXPECT_EQ(sent(), 3u);

    GcCancelMatching(0xFFFFFFFF);
    GcRequestTestHold(false);
    GcRunCompletions();
    CompositeReleaseAll();
    CompositeTestLoadItems({});
    item_test::Reset();
    MissionStateResetTeams();
    ManagerResetHideCounter();
    AvShadowSetQuality(2);
    GuildCliReset();
}

} // namespace
