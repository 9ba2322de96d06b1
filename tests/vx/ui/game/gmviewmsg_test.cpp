// The game view's UI messages through the real view: a message broadcast as
// its module raises it reaches the view and ends in its action (a floating
// window opened or toggled, a text over an agent made, replaced or removed,
// the promotion window placed, the split dialog asked, a line in the chat),
// and payloads naming what the client does not hold change nothing.
#include "vx/ui/game/gmviewmsg.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/rtl/calltrace.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/text/text.h"
#include "tests/support/chat_posts.h"
#include "tests/support/item_records.h"
#include "tests/support/mission_state.h"
#include "tests/support/party_state.h"
#include "tests/vx/ui/screens/ui_screen_fixture.h"
#include "vx/account/cli/accountcli.h"
#include "vx/agentview/avitem.h"
#include "vx/agentview/avview.h"
#include "vx/char/cli/chcliattrib.h"
#include "vx/char/cli/chclichallenge.h"
#include "vx/char/cli/chclichat.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/char/cli/chclidialog.h"
#include "vx/char/cli/chclihero.h"
#include "vx/char/cli/chclistats.h"
#include "vx/char/cli/chcliupdate.h"
#include "vx/const/const.h"
#include "vx/friend/friend.h"
#include "vx/guild/guildcli.h"
#include "vx/item/itemcli.h"
#include "vx/mission/missioncli.h"
#include "vx/mission/missionmap.h"
#include "vx/party/partycli.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/game/atbase.h"
#include "vx/ui/game/gmapi.h"
#include "vx/ui/game/gmfloatingdlg.h"
#include "vx/ui/game/gmsplit.h"
#include "vx/ui/game/gmlabel.h"
#include "vx/ui/game/gmview.h"
#include "vx/ui/game/gmwalk.h"
#include "vx/ui/controls/uictldistrict.h"
#include "vx/ui/game/hud/gmviewmsg_standin.h"
#include "vx/ui/game/hud/hud_standin.h"
#include "vx/ui/game/inventory/gmitem.h"
#include "vx/ui/game/window/gmherocommander.h"
#include "vx/ui/game/window/person.h"
#include "vx/ui/uiicon.h"

namespace {

constexpr u32 VIEW_W = 800, VIEW_H = 600;
constexpr u32 MAP_GAME = 1, MAP_OUTPOST = 0;
constexpr u32 AGENT = 42;
// Texts of the pack (any coded text does).
constexpr u32 TEXT_SOME = 845, TEXT_OTHER = 734;

// Listens for the speech the view hands the chat when a queue is hidden.
std::vector<CharUiAgentChat> s_agentChat;
std::vector<std::u16string> s_agentChatText;
int AgentChatListener(const FrameMsgHdr &hdr, void *msg, void *) {
    if (hdr.msgId == UI_MSG_AGENT_CHAT) {
        s_agentChat.push_back(*(const CharUiAgentChat *)msg);
        s_agentChatText.emplace_back(((const CharUiAgentChat *)msg)->text);
    }
    return 0;
}

class GameViewMessages : public ui_screen::ScreenFixture {
protected:
    GameViewMessages() : ScreenFixture(VIEW_W, VIEW_H) {}

    void SetUp() override {
        ParamReset();
        PrefTestReset();
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        MissionStateReset();
        ScreenFixture::SetUp();
        MissionStateReset();
        s_agentChat.clear();
        s_agentChatText.clear();
    }
    void TearDown() override {
        m_posts.Stop();
        if (m_view)
            FrameDestroy(m_view);
        ScreenFixture::TearDown();
        MissionStateReset();
        PrefTestReset();
        ParamReset();
    }

    void Enter(u32 mapId = 7, u32 mapKind = MAP_OUTPOST) {
        MissionStateSetMap(mapId, mapKind);
        m_view = FrameCreate(0, 0, 6, GmViewProc, nullptr, u"GmView");
        ASSERT_NE(m_view, 0u);
        FrameSetRectEx(m_view, {0, 0}, {(float)VIEW_W, (float)VIEW_H}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        Frame(0);
        m_posts.Start();
    }
    FrameId Child(i32 code) const { return FrameGetChild(m_view, code); }
    // The view's children with a code.
    u32 Children(i32 code) const {
        u32 count = 0;
        for (FrameId child = FrameGetRelative(m_view, FRAME_RELATION_FIRST_CHILD, 0); child;
             child = FrameGetRelative(m_view, FRAME_RELATION_NEXT_SIBLING, child))
            count += FrameGetControlCode(child) == code;
        return count;
    }
    u32 AllChildren() const {
        u32 count = 0;
        for (FrameId child = FrameGetRelative(m_view, FRAME_RELATION_FIRST_CHILD, 0); child;
             child = FrameGetRelative(m_view, FRAME_RELATION_NEXT_SIBLING, child))
            ++count;
        return count;
    }
    static void *Value(u32 value) { return (void *)(uintptr_t)value; }

    FrameId m_view = 0;
    ChatPosts m_posts;
};

// Messages that open, replace or toggle a floating window.
TEST_F(GameViewMessages, ClientMessagesOpenAndToggleTheirWindows) {
    Enter();
    CharUiVote vote = {3, u"vote"};
    struct Case {
        const char *what;
        u32 msgId;
        void *payload;
        u32 dialog;
        bool open; // after the message
    } cases[] = {
        {"announcement", UI_MSG_OPEN_ANNOUNCEMENT, (void *)u"news", DLG_ANNOUNCEMENT, true},
        {"hair style, second message", UI_MSG_OPEN_HAIR_STYLE_2, nullptr, DLG_HAIR_STYLE, true},
        {"mercenary roster", UI_MSG_OPEN_MERCENARY_ROSTER, nullptr, DLG_MERCENARY_ROSTER, true},
        {"vote", UI_MSG_OPEN_VOTE, &vote, DLG_VOTE, true},
        {"help guide", UI_MSG_OPEN_HELP_GUIDE, nullptr, DLG_HELP_GUIDE, true},
        {"party search toggled open", UI_MSG_TOGGLE_PARTY_SEARCH, nullptr, DLG_PARTY_SEARCH, true},
        {"party search toggled shut", UI_MSG_TOGGLE_PARTY_SEARCH, nullptr, DLG_PARTY_SEARCH, false},
        {"auto tournament toggled open", UI_MSG_TOGGLE_AUTO_TOURN, nullptr, DLG_AUTO_TOURN, true},
        {"auto tournament toggled shut", UI_MSG_TOGGLE_AUTO_TOURN, nullptr, DLG_AUTO_TOURN, false},
        {"item upgrade", UI_MSG_OPEN_ITEM_UPGRADE, nullptr, DLG_INV_UPGRADE, true},
        {"item upgrade closed", UI_MSG_ITEM_RELAY_367, nullptr, DLG_INV_UPGRADE, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FrameBroadcast(c.msgId, c.payload, nullptr);
        EXPECT_EQ(DialogGetFrame(m_view, c.dialog) != 0, c.open);
    }
    // A locked party closes its search for good; an unlocked one leaves it.
    FrameBroadcast(UI_MSG_TOGGLE_PARTY_SEARCH, nullptr, nullptr);
    u32 locked = 0;
    FrameBroadcast(UI_MSG_PARTY_MEMBERSHIP_LOCK, &locked, nullptr);
    EXPECT_NE(DialogGetFrame(m_view, DLG_PARTY_SEARCH), 0u);
    locked = 1;
    FrameBroadcast(UI_MSG_PARTY_MEMBERSHIP_LOCK, &locked, nullptr);
    EXPECT_EQ(DialogGetFrame(m_view, DLG_PARTY_SEARCH), 0u);
    EXPECT_EQ(PrefIsWindowOpen(GmViewGetFloatingDialogs()[DLG_PARTY_SEARCH].windowPref), 0u);
    // A skill tome only for an item the client holds.
    u32 tome[3] = {77, 1, 2};
    FrameBroadcast(UI_MSG_OPEN_SKILL_TOME, tome, nullptr);
    EXPECT_EQ(DialogGetFrame(m_view, DLG_SKILL_TOME), 0u);
    // A new announcement replaces the window.
    const FrameId first = DialogGetFrame(m_view, DLG_ANNOUNCEMENT);
    FrameBroadcast(UI_MSG_OPEN_ANNOUNCEMENT, (void *)u"more news", nullptr);
    EXPECT_NE(DialogGetFrame(m_view, DLG_ANNOUNCEMENT), 0u);
    EXPECT_FALSE(FrameIsValid(first));
}

// Messages handed to a frame of the HUD or a module that stands in for one,
// seen in the call trace: the skill list contexts and the completion
// window.
TEST_F(GameViewMessages, ClientMessagesReachTheirFrames) {
    CharUiServerMessage notice = {TextEncodeId(TEXT_SOME), nullptr, 0, -1.0f, 0xff00ff00};
    CharUiAttribValue removed = {AGENT, 3};
    AttribEntry entry = {5, 1, 1, 0, 0};
    CharUiAttribChanged changed = {AGENT, &entry};
    u32 completion[16] = {};
    u32 chapter = 2;
    // Another party's hero: the skill list contexts hear of it, the
    // commander slots do not.
    const PartyHero hero = {61, 9, 3, {}, 0};
    PartyUiHero heroAdded = {5, &hero};
    struct Case {
        const char *what;
        u32 msgId;
        void *payload;
        const char *note; // in the trace
        bool noted;
        i32 child; // made once by the message; 0: none
    } cases[] = {
        {"attribute removed", UI_MSG_ATTRIB_REMOVED, &removed, "SkillListContextNotify 42 3", true, 0},
        {"attribute changed", UI_MSG_ATTRIB_CHANGED, &changed, "SkillListContextNotify 42 5", true, 0},
        {"hero added", UI_MSG_PARTY_HERO_ADDED, &heroAdded, "SkillListContextSyncAgent 61 9", true, 0},
        {"entries 78", UI_MSG_ENTRY78, completion, "Completion 10000150", true, CONTROL_GMVIEW_COMPLETION},
        {"entries 108", UI_MSG_ENTRY108, completion, "Completion 10000151", true, CONTROL_GMVIEW_COMPLETION},
        {"record list", UI_MSG_RECORD_LIST, completion, "Completion 10000152", true, CONTROL_GMVIEW_COMPLETION},
        {"entries 151", UI_MSG_ENTRY151, completion, "Completion 10000153", true, CONTROL_GMVIEW_COMPLETION},
        {"extra bits", UI_MSG_EXTRA_BIT, completion, "Completion 10000154", true, CONTROL_GMVIEW_COMPLETION},
        {"credits roll", UI_MSG_CREATE_VALUE, &chapter, "Credits 46", true, CONTROL_GMVIEW_CREDITS_ROLL},
        {"credits window", UI_MSG_OPEN_CREDITS, nullptr, "Credits 46", true, CONTROL_GMVIEW_CREDITS},
        {"battle elsewhere, made anew", UI_MSG_PARTY_BATTLE_STARTABLE, nullptr, "DlgRedirect destroy", true,
         CONTROL_GMVIEW_REDIRECT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Enter();
        CallTraceEnable(true);
        FrameBroadcast(c.msgId, c.payload, nullptr);
        FrameBroadcast(c.msgId, c.payload, nullptr);
        CArray<char> trace;
        CallTraceGet(&trace);
        CallTraceEnable(false);
        const std::string told(trace.m_data, trace.Count());
        const size_t first = told.find(c.note);
        EXPECT_EQ(first != std::string::npos, c.noted) << told;
        if (c.noted && c.msgId != UI_MSG_PARTY_BATTLE_STARTABLE)
            EXPECT_NE(told.find(c.note, first + 1), std::string::npos) << "each message is handed on";
        if (c.child)
            EXPECT_EQ(Children(c.child), 1u) << "made by the first message only";
        m_posts.Stop();
        FrameDestroy(m_view);
        m_view = 0;
    }
    // The server's notice: one label in its colour, whose default time
    // stands for the notice's "always -1".
    Enter();
    FrameBroadcast(UI_MSG_SERVER_MESSAGE, &notice, nullptr);
    FrameBroadcast(UI_MSG_SERVER_MESSAGE, &notice, nullptr);
    ASSERT_EQ(GmLabelTestCount(), 1u) << "the second notice's label replaces the first";
    const FrameId text = FrameGetChild(GmLabelTestGet(0), GM_LABEL_CHILD_TEXT);
    u32 colour = 0;
    FrameSendMessage(text, CTLTEXT_MSG_GET_COLOR, nullptr, &colour);
    EXPECT_EQ(colour, 0xff00ff00u);
    EXPECT_EQ(FrameGetParent(GmLabelTestGet(0)), m_view);
    m_posts.Stop();
    FrameDestroy(m_view);
    m_view = 0;
    // The controlled player is the one who walks.
    Enter();
    FrameBroadcast(UI_MSG_CONTROLLED_CHANGED, Value(7), nullptr);
    GmWalkTestState walk;
    GmWalkTestGetState(&walk);
    EXPECT_EQ(walk.playerId, 7u);
    m_posts.Stop();
    FrameDestroy(m_view);
    m_view = 0;
}

// The district picker follows the district the player is in, with the
// map, the region and the district's language.
TEST_F(GameViewMessages, TheDistrictPickerFollowsTheDistrict) {
    MissionStateSetDistrictNumber(2);
    MissionStateSetDistrictLanguage(3);
    Enter(7, MAP_OUTPOST);
    const FrameId picker = Child(CONTROL_GMVIEW_DISTRICT);
    ASSERT_NE(picker, 0u);
    static std::vector<UiDistrict> s_told;
    s_told.clear();
    FrameSubclass(picker,
                  [](const FrameMsgHdr &hdr, void *msg, void *out) {
                      if (hdr.msgId == GMVIEW_DISTRICT_MSG_SET)
                          s_told.push_back(*(const UiDistrict *)msg);
                      return FrameCallBaseProc(hdr, msg, out);
                  },
                  0);
    FrameBroadcast(UI_MSG_DISTRICT_NUMBER, Value(5), nullptr);
    ASSERT_EQ(s_told.size(), 1u);
    EXPECT_EQ(s_told[0].mission, 7u);
    EXPECT_EQ(s_told[0].territory, GcGetRegion());
    EXPECT_EQ(s_told[0].language, 3u);
    EXPECT_EQ(s_told[0].instance, 5u);
}

// A hero with many unspent attribute points is a reminder in the chat; the
// hero with the notice has its line on maps with the flag.
TEST_F(GameViewMessages, HeroesWithUnspentPointsAreReminded) {
    u32 noticeMap = 0;
    for (u32 id = 1; id < MISSIONS && !noticeMap; ++id) {
        const ConstMissionClientData *row = ConstMissionGetClientData(id);
        if (row && (row->mapFlags & 0x40000))
            noticeMap = id;
    }
    ASSERT_NE(noticeMap, 0u);
    Enter(noticeMap, MAP_GAME);
    CharAttribOnCreate(AGENT, 0, 0);
    const struct {
        u32 hero, unspent, total;
        std::vector<u32> channels;
    } cases[] = {
        {1, 10, 19, {11}},   // more than 9 and more than half
        {1, 10, 20, {}},     // no more than half
        {1, 9, 0, {}},       // no more than 9
        {1, 30, 40, {11}},
        {16, 0, 0, {10}},    // the notice alone
        {16, 12, 0, {11, 10}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.hero << ": " << c.unspent << " of " << c.total);
        CharAttribOnPointsTotal(AGENT, c.total);
        CharAttribOnPointsAvail(AGENT, c.unspent);
        const size_t before = ChatPosts::Count();
        CharHeroActive hero = {};
        hero.hero = c.hero;
        hero.agent = AGENT;
        FrameBroadcast(UI_MSG_HERO_ACTIVATED, &hero, nullptr);
        std::vector<u32> channels;
        for (size_t i = before; i < ChatPosts::Count(); ++i)
            channels.push_back(ChatPosts::Posts()[i].channel);
        EXPECT_EQ(channels, c.channels);
    }
    // A hero whose attributes the server has not described yet.
    const size_t before = ChatPosts::Count();
    CharHeroActive unknown = {};
    unknown.hero = 1;
    unknown.agent = AGENT + 1;
    FrameBroadcast(UI_MSG_HERO_ACTIVATED, &unknown, nullptr);
    EXPECT_EQ(ChatPosts::Count(), before);
    CharAttribClearAll(&CharCliGetContext()->attribStateArray);
}

// Entering a map reminds of each hero's unspent points; on game maps also
// of an empty skill bar and a missing weapon; the hero with the notice has
// its line on maps with the flag.
TEST_F(GameViewMessages, HeroesAreRemindedAtEntry) {
    u32 noticeMap = 0;
    for (u32 id = 1; id < MISSIONS && !noticeMap; ++id) {
        const ConstMissionClientData *row = ConstMissionGetClientData(id);
        if (row && (row->mapFlags & 0x40000))
            noticeMap = id;
    }
    ASSERT_NE(noticeMap, 0u);
    HeroDataAdd(16, 10, 1, 0, 0, 0, 0, 0, 0, nullptr, nullptr);
    HeroActivate(16, AGENT, 0, 0);
    CharAttribOnCreate(AGENT, 12, 0);
    const struct {
        u32 kind;
        std::vector<u32> channels;
    } cases[] = {
        {MAP_GAME, {11, 11, 11, 10}}, // points, skills, weapon, notice
        {MAP_OUTPOST, {11, 10}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        m_posts.Start();
        MissionStateSetMap(noticeMap, c.kind);
        m_view = FrameCreate(0, 0, 6, GmViewProc, nullptr, u"GmView");
        ASSERT_NE(m_view, 0u);
        std::vector<u32> channels;
        for (const ChatPosts::Post &post : ChatPosts::Posts())
            channels.push_back(post.channel);
        EXPECT_EQ(channels, c.channels);
        FrameDestroy(m_view);
        m_view = 0;
        m_posts.Stop();
    }
    HeroDeactivate(AGENT);
    CharAttribClearAll(&CharCliGetContext()->attribStateArray);
}

// A challenge the character client learns of is told in the notice line by
// its name; one without a name is not.
std::vector<std::u16string> s_notices;
int NoticeListener(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == UI_MSG_NOTIFY_TEXT)
        s_notices.emplace_back((const char16_t *)msg);
    return FrameCallBaseProc(hdr, msg, out);
}

TEST_F(GameViewMessages, ANamedChallengeIsToldInTheNoticeLine) {
    Enter();
    s_notices.clear();
    const FrameId listener = FrameCreate(0, 0, 91, NoticeListener, nullptr, nullptr);
    FrameSubscribe(listener, UI_MSG_NOTIFY_TEXT);
    const CharMapPosition at = {10, 20};
    CharCliOnChallenge(31, &at, 7, 0, u"The Old Well", u"", u"", 0);
    CharCliOnChallenge(32, &at, 7, 0, u"", u"", u"", 0);
    const std::u16string named(TextEncodeIdParams(1735, 7, u"The Old Well", 0));
    EXPECT_EQ(s_notices, std::vector<std::u16string>{named});
    FrameDestroy(listener);
    CharCliOnChallengeRemoved(31);
    CharCliOnChallengeRemoved(32);
}

// Players met in the own party are remembered in the friend list (as local
// entries), the local player and a player without a name are not; the
// party window is made anew for the own party.
TEST_F(GameViewMessages, PartyMembersAreRememberedAsMet) {
    FriendClear();
    const u32 self = MissionCliGetPlayerId();
    const u32 appearance[CHAR_APPEARANCE_WORDS] = {};
    CharCliOnPlayer(self + 1, 0, appearance, u"Ally Name");
    CharCliOnPlayer(self + 2, 0, appearance, u"Later Ally");
    Enter();
    PartyStateOwnParty(3, {self, self + 1});
    ASSERT_NE(FriendFindByName(u"Ally Name"), nullptr);
    EXPECT_EQ(FriendFindByName(u"Ally Name")->category, (u32)GMVIEW_MET_IN_PARTY);
    EXPECT_NE(Child(CONTROL_FLOATING_PARTY), 0u) << "the party window for the own party";
    PartyStateReceive(PARTY_MSG_PLAYER, {3, self + 2, 0});
    ASSERT_NE(FriendFindByName(u"Later Ally"), nullptr);
    EXPECT_EQ(FriendFindByName(u"Later Ally")->category, (u32)GMVIEW_MET_IN_PARTY);
    u32 cursor = 0, entries = 0;
    while (FriendEnum(&cursor))
        ++entries;
    PartyStateReceive(PARTY_MSG_PLAYER, {3, self + 40, 0}); // no name known
    u32 after = 0;
    cursor = 0;
    while (FriendEnum(&cursor))
        ++after;
    EXPECT_EQ(after, entries);
    EXPECT_EQ(entries, 2u);
    FriendClear();
}

// The player's heroes in the own party get commander slots in the order
// they join; one leaving closes its window, frees its slot and moves the
// later heroes up the roster; the next hero takes the free slot; a new own
// party opens again the commander windows the player left open.
std::vector<std::pair<u32, u32>> s_commanderNews;
int CommanderListener(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == UI_MSG_HERO_COMMANDER_RENUMBERED)
        s_commanderNews.push_back({hdr.msgId, FrameMsgValue(msg)});
    else if (hdr.msgId == UI_MSG_CLOSE_HERO_COMMANDER)
        s_commanderNews.push_back({hdr.msgId, *(const u32 *)msg});
    return FrameCallBaseProc(hdr, msg, out);
}

TEST_F(GameViewMessages, ThePlayersHeroesKeepTheirCommanderSlots) {
    GmContextCreate();
    const u32 self = MissionCliGetPlayerId();
    Enter();
    PartyStateOwnParty(3, {self, self + 1});
    const u32 heroes[] = {5, 6, 7, 8};
    for (u32 hero : heroes) {
        HeroDataAdd(hero, 10, 1, 0, 0, 0, 0, 0, 0, nullptr, nullptr);
        HeroActivate(hero, 70 + hero, 0, 0);
    }
    s_commanderNews.clear();
    const FrameId listener = FrameCreate(0, 0, 92, CommanderListener, nullptr, nullptr);
    FrameSubscribe(listener, UI_MSG_HERO_COMMANDER_RENUMBERED);
    FrameSubscribe(listener, UI_MSG_CLOSE_HERO_COMMANDER);
    // {party, owner, agent, hero, value}
    PartyStateReceive(456, {3, self, 75, 5, 0});
    PartyStateReceive(456, {3, self + 1, 90, 9, 0}); // another player's hero
    PartyStateReceive(456, {3, self, 76, 6, 0});
    PartyStateReceive(456, {3, self, 77, 7, 0});
    auto slots = [] {
        std::vector<std::pair<u32, u32>> held; // {hero, roster} by slot
        for (u32 slot = 0; slot < GM_HERO_COMMANDER_SLOTS; ++slot) {
            const GmHeroCommander *entry = GmHeroCommanderGet(slot);
            held.push_back(entry ? std::make_pair(entry->heroId, entry->rosterIndex) : std::make_pair(0u, 0u));
        }
        held.resize(4);
        return held;
    };
    using Slots = std::vector<std::pair<u32, u32>>;
    EXPECT_EQ(slots(), (Slots{{5, 0}, {6, 1}, {7, 2}, {0, 0}}));
    PartyStateReceive(457, {3, 0, 76}); // hero 6 leaves
    EXPECT_EQ(slots(), (Slots{{5, 0}, {0, 0}, {7, 1}, {0, 0}}));
    const std::vector<std::pair<u32, u32>> told = {{UI_MSG_CLOSE_HERO_COMMANDER, 6},
                                                   {UI_MSG_HERO_COMMANDER_RENUMBERED, 77}};
    EXPECT_EQ(s_commanderNews, told);
    PartyStateReceive(456, {3, self, 78, 8, 0});
    EXPECT_EQ(slots(), (Slots{{5, 0}, {8, 2}, {7, 1}, {0, 0}}));
    std::vector<u32> bySlot;
    for (u32 cursor = 0; const GmHeroCommander *entry = GmHeroCommanderEnum(&cursor);)
        bySlot.push_back(entry->heroId);
    EXPECT_EQ(bySlot, (std::vector<u32>{5, 8, 7}));
    // Slot 0's window was left open: the next own party opens it again.
    PrefSetWindowOpen(GmViewGetFloatingDialogs()[DLG_AGENT_COMMANDER_FIRST].windowPref, 1);
    EXPECT_EQ(DialogGetFrame(m_view, DLG_AGENT_COMMANDER_FIRST), 0u);
    PartyStateReceive(PARTY_MSG_OWN_PARTY, {3, 1});
    EXPECT_EQ(slots(), (Slots{{5, 0}, {8, 2}, {7, 1}, {0, 0}})) << "the heroes that stay keep their slots";
    EXPECT_NE(DialogGetFrame(m_view, DLG_AGENT_COMMANDER_FIRST), 0u);
    FrameDestroy(listener);
    FrameDestroy(m_view);
    m_view = 0;
    GmContextDestroy();
}

// Friends and guild members coming online or going offline become person
// notifications, one per character and change, after their wait.
TEST_F(GameViewMessages, FriendsAndGuildMembersComingAndGoingAreNoted) {
    GmContextCreate();
    Enter();
    FriendEntry friendEntry = {};
    StrCopy(friendEntry.friendName, u"Pal", FRIEND_NAME_CHARS);
    StrCopy(friendEntry.characterName, u"Pal Char", FRIEND_NAME_CHARS);
    GuildMember member = {};
    StrCopy(member.name, u"Member", GUILD_PLAYER_NAME_CHARS);
    StrCopy(member.characterName, u"pal char", GUILD_PLAYER_NAME_CHARS);
    const struct {
        const char *what;
        bool guild;
        u32 category, before, now;
        int noted; // the notification's type, -1: none
    } cases[] = {
        {"friend online", false, FRIEND_CATEGORY_FRIEND, 0, 1, PERSON_CAME_ONLINE},
        {"friend offline", false, FRIEND_CATEGORY_FRIEND, 2, 0, PERSON_WENT_OFFLINE},
        {"status not known before", false, FRIEND_CATEGORY_FRIEND, FRIEND_STATUS_UNKNOWN, 0, -1},
        {"still online", false, FRIEND_CATEGORY_FRIEND, 1, 3, -1},
        {"ignored", false, FRIEND_CATEGORY_IGNORED, 0, 1, -1},
        {"guild member online", true, 0, 0, 1, PERSON_CAME_ONLINE},
        {"guild member offline", true, 0, 1, 0, PERSON_WENT_OFFLINE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PersonInvalidate();
        if (c.guild) {
            member.status = c.now;
            GuildUiMemberUpdate update = {&member, 0, c.before};
            FrameBroadcast(UI_MSG_GUILD_MEMBER_UPDATED, &update, nullptr);
        } else {
            friendEntry.category = c.category;
            friendEntry.status = c.now;
            FriendUiChanged change = {&friendEntry, c.category, c.before};
            FrameBroadcast(UI_MSG_FRIEND_CHANGED, &change, nullptr);
        }
        ASSERT_EQ(PersonGetCount(), c.noted < 0 ? 0u : 1u);
        if (c.noted >= 0)
            EXPECT_EQ(PersonGet(0)->type, (u32)c.noted);
    }
    // A friend who is also a guild member coming online: one notification
    // with both names, dispatched on the view's frames after its wait.
    PersonInvalidate();
    friendEntry.category = FRIEND_CATEGORY_FRIEND;
    friendEntry.status = 1;
    FriendUiChanged change = {&friendEntry, FRIEND_CATEGORY_FRIEND, 0};
    FrameBroadcast(UI_MSG_FRIEND_CHANGED, &change, nullptr);
    member.status = 1;
    GuildUiMemberUpdate update = {&member, 0, 0};
    FrameBroadcast(UI_MSG_GUILD_MEMBER_UPDATED, &update, nullptr);
    ASSERT_EQ(PersonGetCount(), 1u);
    EXPECT_EQ(std::u16string(PersonGet(0)->friendName), u"Pal");
    EXPECT_EQ(std::u16string(PersonGet(0)->guildMemberName), u"Member");
    auto advance = [this](float seconds) {
        u32 check[2] = {};
        const FrameMsgUpdate frame = {seconds, seconds, check};
        IFrameSendMessage(IFrameFromId(m_view), FRAME_MSG_UPDATE, (void *)&frame, nullptr);
    };
    advance(1.5f);
    EXPECT_EQ(PersonGetCount(), 1u);
    advance(0.5f);
    EXPECT_EQ(PersonGetCount(), 0u);
    FrameDestroy(m_view);
    m_view = 0;
    GmContextDestroy();
}

// An item given on an agent: the player's character uses it, a hero of the
// player is given it, and any other agent gets nothing. Items that went
// drop their cached icons; changed ones have theirs made again.
TEST_F(GameViewMessages, ItemsGivenToAgentsAndTheirCachedIcons) {
    Enter();
    HeroDataAdd(5, 10, 1, 0, 0, 0, 0, 0, 0, nullptr, nullptr);
    HeroActivate(5, 75, 0, 0);
    EXPECT_TRUE(GmItemGiveToAgent(600, 75));
    EXPECT_FALSE(GmItemGiveToAgent(600, 99)) << "neither the player's character nor a hero";
    u32 give[2] = {600, 99};
    FrameBroadcast(UI_MSG_USE_ITEM_ON_AGENT, give, nullptr); // logged, nothing sent

    static std::vector<u32> s_released;
    s_released.clear();
    const FrameId listener = FrameCreate(
        0, 0, 93,
        [](const FrameMsgHdr &hdr, void *msg, void *out) {
            if (hdr.msgId == UI_MSG_MODEL_ICON_RELEASED)
                s_released.push_back(*(const u32 *)msg);
            return FrameCallBaseProc(hdr, msg, out);
        },
        nullptr, nullptr);
    FrameSubscribe(listener, UI_MSG_MODEL_ICON_RELEASED);
    UiIconShutdown();
    for (u32 item = 601; item <= 604; ++item)
        HandleRelease(UiIconGetItem(item));
    ASSERT_EQ(UiIconTestCacheCount(0), 4u);
    u32 removed[4] = {1, 601, 0, 0}, destroyed[1] = {602}, changed[1] = {603}, ready[1] = {604};
    FrameBroadcast(UI_MSG_ITEM_REMOVED, removed, nullptr);
    FrameBroadcast(UI_MSG_ITEM_DESTROYED, destroyed, nullptr);
    EXPECT_EQ(UiIconTestCacheCount(0), 2u);
    EXPECT_TRUE(s_released.empty()) << "an item that went is dropped quietly";
    FrameBroadcast(UI_MSG_ITEM_CHANGED, changed, nullptr);
    FrameBroadcast(UI_MSG_ITEM_FILES_READY, ready, nullptr);
    EXPECT_EQ(UiIconTestCacheCount(0), 0u);
    EXPECT_EQ(s_released, (std::vector<u32>{603, 604}));
    FrameDestroy(listener);
}

// A skill dragged over the world: in an outpost one dragged off its bar slot
// is taken (the bar then lets it go), one from a skill list is not; in a
// game map the world takes none.
TEST_F(GameViewMessages, TheWorldTakesASkillDraggedOffItsBarInAnOutpost) {
    Enter();
    const struct {
        const char *what;
        u32 mapKind, slot, accept;
    } cases[] = {
        {"off bar slot 2 in an outpost", MAP_OUTPOST, 2, 5},
        {"from a skill list in an outpost", MAP_OUTPOST, MOUSE_OP_DRAG_SKILL_NO_SLOT, 0},
        {"off bar slot 2 in a game map", MAP_GAME, 2, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MissionStateSetMap(7, c.mapKind);
        const u32 payload[3] = {312, AGENT, c.slot};
        u32 accept = 0;
        FrameMsgDrag drag = {10, 10, MOUSE_OP_DRAG_SKILL, payload, (unsigned_ptr)&accept, 0, 0};
        IFrameSendMessage(IFrameFromId(m_view), FRAME_MSG_DRAG_OVER, &drag, nullptr);
        EXPECT_EQ(accept, c.accept);
    }
}

// The party's battle windows are its leader's: shown and hidden on request,
// the answers to its requests in a message box, and an unlocked party's
// leader stops its search; the deck builder opens with its stat.
TEST_F(GameViewMessages, PartyBattleAndDeckBuilderWindows) {
    Enter();
    u32 on = 1, off = 0;
    PartyUiBattleAnswer answer = {PARTY_REASONS, PARTY_ANSWER_REASON, TextEncodeId(TEXT_SOME)};
    FrameBroadcast(UI_MSG_SHOW_PARTY_BATTLE, &on, nullptr);
    EXPECT_EQ(DialogGetFrame(m_view, DLG_PARTY_BATTLE), 0u) << "no leader";
    FrameBroadcast(UI_MSG_PARTY_BATTLE_ANSWER, &answer, nullptr);
    EXPECT_EQ(Child(CONTROL_GMVIEW_MESSAGE), 0u) << "no leader";
    FrameBroadcast(UI_MSG_TOGGLE_PARTY_SEARCH, nullptr, nullptr);
    FrameBroadcast(UI_MSG_PARTY_LOCK_CHANGED, &off, nullptr);
    EXPECT_NE(DialogGetFrame(m_view, DLG_PARTY_SEARCH), 0u) << "no leader";

    PartyStateOwnParty(3, {MissionCliGetPlayerId()});
    ASSERT_TRUE(PartyCliIsLeader());
    FrameBroadcast(UI_MSG_SHOW_PARTY_BATTLE, &on, nullptr);
    EXPECT_NE(DialogGetFrame(m_view, DLG_PARTY_BATTLE), 0u);
    FrameBroadcast(UI_MSG_SHOW_PARTY_BATTLE, &off, nullptr);
    EXPECT_EQ(DialogGetFrame(m_view, DLG_PARTY_BATTLE), 0u);
    FrameBroadcast(UI_MSG_PARTY_LOCK_CHANGED, &on, nullptr);
    EXPECT_NE(DialogGetFrame(m_view, DLG_PARTY_SEARCH), 0u) << "locked";
    FrameBroadcast(UI_MSG_PARTY_LOCK_CHANGED, &off, nullptr);
    EXPECT_EQ(DialogGetFrame(m_view, DLG_PARTY_SEARCH), 0u);
    // The leader's answers: a notice of another kind shows no box.
    answer.index = 3;
    FrameBroadcast(UI_MSG_PARTY_BATTLE_ANSWER, &answer, nullptr);
    EXPECT_EQ(Child(CONTROL_GMVIEW_MESSAGE), 0u);
    answer.index = PARTY_ANSWER_REASON;
    FrameBroadcast(UI_MSG_PARTY_BATTLE_ANSWER, &answer, nullptr);
    EXPECT_NE(Child(CONTROL_GMVIEW_MESSAGE), 0u);
    PartyCliReset();

    u32 stats[CHAR_STATS] = {};
    for (const u32 value : {1u, 2u}) {
        stats[GMVIEW_DECK_BUILDER_STAT] = value;
        CharCliOnStats(stats);
        FrameBroadcast(UI_MSG_STAT, Value(GMVIEW_DECK_BUILDER_STAT), nullptr);
        EXPECT_EQ(DialogGetFrame(m_view, DLG_DECK_BUILDER) != 0, value == GMVIEW_DECK_BUILDER_STAT_VALUE) << value;
    }
    stats[GMVIEW_DECK_BUILDER_STAT] = 0;
    CharCliOnStats(stats);
}

// A guild's invitations are told in the chat by their kind; a kind the
// client does not know is not.
TEST_F(GameViewMessages, GuildInvitationsAreToldInTheChat) {
    Enter();
    for (const auto &[kind, told] : {std::pair{0u, true}, {1u, true}, {2u, true}, {3u, false}}) {
        SCOPED_TRACE(kind);
        GuildInvitation invitation = {};
        std::char_traits<char16_t>::copy(invitation.guildName, u"Order", 6);
        std::char_traits<char16_t>::copy(invitation.characterName, u"Ada", 4);
        invitation.kind = kind;
        const size_t before = ChatPosts::Count();
        FrameBroadcast(UI_MSG_GUILD_INVITE_ADDED, &invitation, nullptr);
        ASSERT_EQ(ChatPosts::Count() - before, told ? 1u : 0u);
        if (told)
            EXPECT_EQ(ChatPosts::Last().channel, 10u);
    }
}

// Texts over agents: names made, on the layer their agent's view chose,
// and removed, speech bubbles replacing the agent's last one, floaters
// removed together; an agent id beyond the texts' codes makes nothing.
TEST_F(GameViewMessages, TextsOverAgentsComeReplaceAndGo) {
    Enter();
    AvNameTagMsg tag = {AGENT, 0, 0, TextEncodeId(TEXT_SOME), -4, 0, 0, 0, nullptr, 0, 0};
    FrameBroadcast(UI_MSG_AGENT_NAME_SHOW, &tag, nullptr);
    EXPECT_EQ(Children(AT_CODE_NAME + AGENT), 1u);
    const FrameId name = FrameGetChild(m_view, AT_CODE_NAME + AGENT);
    ASSERT_NE(name, 0u);
    EXPECT_EQ(IFrameGetLayer(IFrameFromId(name)), -4) << "a highlighted name over the others";
    FrameBroadcast(UI_MSG_AGENT_NAME_HIDE, Value(AGENT), nullptr);
    EXPECT_EQ(Children(AT_CODE_NAME + AGENT), 0u);

    struct {
        u32 agent;
        const char16_t *text;
    } said = {AGENT, TextEncodeId(TEXT_SOME)};
    FrameBroadcast(UI_MSG_AGENT_MONOLOGUE, &said, nullptr);
    const FrameId bubble = Child(AT_CODE_MONOLOG + AGENT);
    ASSERT_NE(bubble, 0u);
    FrameBroadcast(UI_MSG_AGENT_MONOLOGUE, &said, nullptr);
    EXPECT_EQ(Children(AT_CODE_MONOLOG + AGENT), 1u) << "the new bubble replaces the old one";
    EXPECT_FALSE(FrameIsValid(bubble));
    FrameBroadcast(UI_MSG_AGENT_MONOLOGUE_END, Value(AGENT), nullptr);
    EXPECT_EQ(Children(AT_CODE_MONOLOG + AGENT), 0u);

    AvFloatTextMsg floater = {AGENT, 0, TextEncodeId(TEXT_SOME), 0xffffffff, 0, 0};
    FrameBroadcast(UI_MSG_AGENT_FLOAT_TEXT, &floater, nullptr);
    FrameBroadcast(UI_MSG_AGENT_FLOAT_TEXT, &floater, nullptr);
    EXPECT_EQ(Children(AT_CODE_FLOAT + AGENT), 2u);
    FrameBroadcast(UI_MSG_AGENT_FLOAT_TEXT_END, Value(AGENT), nullptr);
    EXPECT_EQ(Children(AT_CODE_FLOAT + AGENT), 0u);

    // An id of the texts' range or more would take another kind's codes.
    const u32 before = AllChildren();
    tag.agent = AT_CODE_RANGE;
    FrameBroadcast(UI_MSG_AGENT_NAME_SHOW, &tag, nullptr);
    said.agent = AT_CODE_RANGE + 5;
    FrameBroadcast(UI_MSG_AGENT_MONOLOGUE, &said, nullptr);
    EXPECT_EQ(AllChildren(), before);
}

// Chat speech becomes a bubble on the chat channels, unless quiet or on a
// game map that shows no speech over heads.
TEST_F(GameViewMessages, ChatSpeechBubblesFollowChannelAndMap) {
    u32 quietMap = 0;
    for (u32 id = 1; id < MISSIONS && !quietMap; ++id) {
        const ConstMissionClientData *row = ConstMissionGetClientData(id);
        if (row && (row->mapFlags & 0x40000))
            quietMap = id;
    }
    ASSERT_NE(quietMap, 0u);
    struct Case {
        const char *what;
        u32 mapId, mapKind, channel, quiet;
        bool bubble;
    } cases[] = {
        {"all, outpost", 7, MAP_OUTPOST, 1, 0, true},
        {"emote, outpost", 7, MAP_OUTPOST, 11, 0, true},
        {"quiet", 7, MAP_OUTPOST, 1, 1, false},
        {"guild channel", 7, MAP_OUTPOST, 9, 0, false},
        {"game map without speech over heads", quietMap, MAP_GAME, 1, 0, false},
        {"the same map as an outpost", quietMap, MAP_OUTPOST, 1, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Enter(c.mapId, c.mapKind);
        CharUiAgentChat chat = {c.channel, TextEncodeId(TEXT_SOME), nullptr, AGENT, c.quiet};
        FrameBroadcast(UI_MSG_AGENT_CHAT, &chat, nullptr);
        EXPECT_EQ(Child(AT_CODE_MONOLOG + AGENT) != 0, c.bubble);
        m_posts.Stop();
        FrameDestroy(m_view);
        m_view = 0;
    }
}

// A person's speech goes to its dialogue queue, or to the chat when the
// player hid that queue.
TEST_F(GameViewMessages, PersonSpeechGoesToTheChatWhenItsQueueIsHidden) {
    Enter();
    const FrameId listener = FrameCreate(0, 0, 1, AgentChatListener, nullptr, nullptr);
    FrameSubscribe(listener, UI_MSG_AGENT_CHAT);
    CharUiAgentSpeech speech = {AGENT, TextEncodeId(TEXT_SOME), TextEncodeId(TEXT_OTHER), 0, 1};
    FrameBroadcast(UI_MSG_AGENT_SPEECH, &speech, nullptr);
    EXPECT_NE(FrameGetRelative(Child(CONTROL_GMVIEW_NPC_DIALOGUE1), FRAME_RELATION_FIRST_CHILD, 0), 0u);
    // The box itself posts the line, flagged, once it is shown.
    for (const CharUiAgentChat &chat : s_agentChat)
        EXPECT_EQ(chat.reserved, 1u);
    const size_t posted = s_agentChat.size();

    GmViewSetHidden(m_view, CONTROL_GMVIEW_NPC_DIALOGUE1, false, GMVIEW_SHOW_PREFERENCE);
    FrameBroadcast(UI_MSG_AGENT_SPEECH, &speech, nullptr);
    ASSERT_EQ(s_agentChat.size(), posted + 1);
    EXPECT_EQ(s_agentChat[posted].channel, 11u);
    EXPECT_EQ(s_agentChat[posted].agent, AGENT);
    EXPECT_EQ(s_agentChat[posted].reserved, 0u);
    EXPECT_EQ(s_agentChatText[posted], std::u16string(TextEncodeId(TEXT_OTHER)));
    FrameDestroy(listener);
}

// Examine mode is a game master's: it toggles with a line in the chat and
// ends when the server takes the rights away.
TEST_F(GameViewMessages, ExamineModeIsForGameMastersOnly) {
    Enter();
    ASSERT_FALSE(GmViewGetFlags() & GMVIEW_FLAG_EXAMINE);
    FrameBroadcast(UI_MSG_EXAMINE_TOGGLE, nullptr, nullptr);
    EXPECT_FALSE(GmViewGetFlags() & GMVIEW_FLAG_EXAMINE);
    EXPECT_EQ(ChatPosts::Count(), 0u);
    MissionStateSetGameMaster(1);
    FrameBroadcast(UI_MSG_EXAMINE_TOGGLE, nullptr, nullptr);
    EXPECT_TRUE(GmViewGetFlags() & GMVIEW_FLAG_EXAMINE);
    ASSERT_EQ(ChatPosts::Count(), 1u);
    EXPECT_EQ(ChatPosts::Last().channel, 10u);
    MissionStateSetGameMaster(0);
    FrameBroadcast(UI_MSG_PLAYER_FLAGS_CHANGED, nullptr, nullptr);
    EXPECT_FALSE(GmViewGetFlags() & GMVIEW_FLAG_EXAMINE);
}

// The promotion window: one at a time, of the kind its message names.
TEST_F(GameViewMessages, PromotionWindowsReplaceEachOther) {
    Enter();
    AccountUiValue removed = {1};
    AccountUiPromotion active = {2, 60, 600};
    const struct {
        u32 msgId;
        void *payload;
        u32 kind;
    } cases[] = {
        {UI_MSG_ACCOUNT_PROMOTION_REMOVED, &removed, 0},
        {UI_MSG_ACCOUNT_PROMOTION_ACTIVE, &active, 1},
    };
    FrameId last = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        FrameBroadcast(c.msgId, c.payload, nullptr);
        EXPECT_EQ(Children(CONTROL_GMVIEW_PROMOTION), 1u);
        EXPECT_EQ(GmPromotionGetLastKind(), c.kind);
        EXPECT_NE(Child(CONTROL_GMVIEW_PROMOTION), last);
        EXPECT_FALSE(last && FrameIsValid(last));
        last = Child(CONTROL_GMVIEW_PROMOTION);
    }
}

// Moving a stack with the ask flag opens the split dialog, which keeps the
// target bag and slot; a single item moves at once.
TEST_F(GameViewMessages, MovingWithTheAskFlagOpensTheSplitDialog) {
    Enter();
    constexpr u32 STACK = 5, SINGLE = 6, INVENTORY = 9;
    item_test::Inventory(INVENTORY);
    item_test::Set(STACK, {});
    item_test::Detail(STACK, 4);
    item_test::Set(SINGLE, {});
    item_test::Detail(SINGLE, 1);
    GmViewMoveItemMsg move = {STACK, 1, 3, 1};
    FrameBroadcast(UI_MSG_MOVE_ITEM, &move, nullptr);
    const FrameId split = Child(CONTROL_GMVIEW_SPLIT);
    ASSERT_NE(split, 0u);
    u32 place[2] = {};
    FrameSendMessage(split, GM_ITEM_SPLIT_MSG_GET_SLOT, nullptr, place);
    EXPECT_EQ(place[0], 1u);
    EXPECT_EQ(place[1], 3u);
    FrameDestroy(split);
    move.item = SINGLE;
    FrameBroadcast(UI_MSG_MOVE_ITEM, &move, nullptr);
    EXPECT_EQ(Child(CONTROL_GMVIEW_SPLIT), 0u);
    item_test::Reset();
}

// Salvage by the item's formula and data flags and the kit: refused with a
// line in the chat, confirmed at once, asked about in one of two boxes, or
// handed to the salvage dialog; a box's answer closes it.
TEST_F(GameViewMessages, SalvageFollowsTheItemAndTheKit) {
    Enter();
    constexpr u32 ITEM = 500, KIT = 501, NO_FORMULA = 0, FORMULA = 6;
    constexpr u32 EXPERT = 3, OTHER = 1;
    const auto kit = [](u32 tool) {
        item_test::Set(KIT, {});
        const u32 code = (ITEM_KIND_TOOL << ITEM_CODE_KIND_SHIFT) | (tool << 8);
        item_test::Detail(KIT, 1, nullptr, 1, &code);
    };
    struct Case {
        const char *what;
        u32 formulaPlusOne, dataFlags, tool;
        bool refused;
        i32 box; // 0: none
        bool dialog;
    } cases[] = {
        {"no formula and nothing that allows it", NO_FORMULA, 0, OTHER, true, 0, false},
        {"not plain and nothing that allows it", FORMULA, 0x100, OTHER, true, 0, false},
        {"plain, expert kit", FORMULA, 0, EXPERT, false, 0, false},
        {"plain, expert kit, to confirm", FORMULA, 0x20000, EXPERT, false, CONTROL_GMVIEW_SALVAGE_CONFIRM, false},
        {"plain, rare", FORMULA, 0x800000, OTHER, false, CONTROL_GMVIEW_SALVAGE_RARE, false},
        {"not plain but allowed", FORMULA, 0x1000 | 0x10000, OTHER, false, 0, true},
        {"plain", FORMULA, 0, OTHER, false, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ItemCliContext *context = item_test::Context();
        u32 existed;
        context->itemTable.SetSummary(context, ITEM, 1, 0, 0, 0, (u16)c.formulaPlusOne, 0, c.dataFlags, 0, &existed);
        item_test::Detail(ITEM, 1);
        kit(c.tool);
        const size_t posts = ChatPosts::Count();
        u32 chosen[2] = {ITEM, KIT};
        FrameBroadcast(UI_MSG_SALVAGE_CHOSEN, chosen, nullptr);
        u32 salvage[5] = {0, ITEM, 1, 2, 3};
        FrameBroadcast(UI_MSG_ITEM_RELAY_359, salvage, nullptr);
        EXPECT_EQ(ChatPosts::Count() - posts, c.refused ? 1u : 0u);
        for (i32 box : {CONTROL_GMVIEW_SALVAGE_CONFIRM, CONTROL_GMVIEW_SALVAGE_RARE})
            EXPECT_EQ(Child(box) != 0, box == c.box) << box;
        EXPECT_EQ(DialogGetFrame(m_view, DLG_SALVAGE) != 0, c.dialog);
        if (c.box) {
            FrameMsgNotify yes = {Child(c.box), c.box, GMVIEW_SALVAGE_NOTIFY_YES, 0, 0};
            EXPECT_TRUE(GmViewOnSalvageNotify(m_view, yes));
            EXPECT_EQ(Child(c.box), 0u);
        }
        FrameBroadcast(UI_MSG_ITEM_RELAY_360, nullptr, nullptr);
        EXPECT_EQ(DialogGetFrame(m_view, DLG_SALVAGE), 0u);
    }
    // An item the client does not hold is no salvage.
    u32 salvage[5] = {0, 999, 1, 2, 3};
    const size_t posts = ChatPosts::Count();
    FrameBroadcast(UI_MSG_ITEM_RELAY_359, salvage, nullptr);
    EXPECT_EQ(ChatPosts::Count(), posts);
    item_test::Reset();
}

// The player's switches reach the view's flags.
TEST_F(GameViewMessages, PlayerSwitchesSetTheViewsFlags) {
    Enter();
    const struct {
        u32 pref, value, flag;
        bool set;
    } cases[] = {
        {21, 0, GMVIEW_FLAG_NO_CLICK_ACTION, true},  {21, 1, GMVIEW_FLAG_NO_CLICK_ACTION, false},
        {23, 0, GMVIEW_FLAG_NO_CLICK_MOVE, true},    {23, 1, GMVIEW_FLAG_NO_CLICK_MOVE, false},
        {89, 1, GMVIEW_FLAG_NAMES_ALLIES, true},     {89, 0, GMVIEW_FLAG_NAMES_ALLIES, false},
        {90, 1, GMVIEW_FLAG_NAMES_FOES, true},       {90, 0, GMVIEW_FLAG_NAMES_FOES, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.pref << " = " << c.value);
        UiMsgPrefChanged changed = {c.pref, c.value};
        FrameBroadcast(UI_MSG_PREF_FLAG_CHANGED, &changed, nullptr);
        EXPECT_EQ((GmViewGetFlags() & c.flag) != 0, c.set);
    }
    // The switch that shows the first item picked up is spent by it, even
    // where it shows nothing (an item the client does not hold).
    PrefSetFlag(48, 1);
    FrameBroadcast(UI_MSG_ITEM_PICKED_UP, Value(77), nullptr);
    EXPECT_EQ(PrefGetFlag(48), 0u);
    EXPECT_EQ(DialogGetFrame(m_view, DLG_INVENTORY), 0u);
}

// A book opens once in the view and is told what to show each time.
TEST_F(GameViewMessages, BooksOpenOnceAndAreToldWhatToShow) {
    Enter();
    CallTraceEnable(true);
    u32 book[2] = {4, 1};
    FrameBroadcast(UI_MSG_OPEN_BOOK, book, nullptr);
    FrameBroadcast(UI_MSG_OPEN_BOOK, book, nullptr);
    CArray<char> trace;
    CallTraceGet(&trace);
    CallTraceEnable(false);
    EXPECT_EQ(Children(CONTROL_GMVIEW_BOOK), 1u);
    const std::string told(trace.m_data, trace.Count());
    EXPECT_NE(told.find("Book 46"), std::string::npos) << told;
    EXPECT_NE(told.find("Book 46", told.find("Book 46") + 1), std::string::npos) << told;
}

// Payloads a server may send out of range: no chat line, no window, no
// crash; the good ones post their line.
TEST_F(GameViewMessages, OutOfRangePayloadsAreIgnored) {
    Enter();
    AccountUiFeature feature = {ACCOUNT_FEATURES, 3, 1};
    FrameBroadcast(UI_MSG_ACCOUNT_FEATURE, &feature, nullptr);
    CharHeroActive hero = {};
    hero.hero = 5;
    hero.aiMode = 3;
    FrameBroadcast(UI_MSG_HERO_AI_MODE, &hero, nullptr);
    u32 agent = AGENT, heroWithoutCommander = 99;
    FrameBroadcast(UI_MSG_TRADE_REQUEST, &agent, nullptr);
    FrameBroadcast(UI_MSG_OPEN_HERO_COMMANDER, &heroWithoutCommander, nullptr);
    u32 searchRequest[2] = {77, 78};
    FrameBroadcast(UI_MSG_PARTY_SEARCH_REQUEST_IN, searchRequest, nullptr);
    EXPECT_EQ(ChatPosts::Count(), 0u);

    feature.feature = ACCOUNT_FEATURES - 1;
    FrameBroadcast(UI_MSG_ACCOUNT_FEATURE, &feature, nullptr);
    hero.aiMode = 2;
    FrameBroadcast(UI_MSG_HERO_AI_MODE, &hero, nullptr);
    ASSERT_EQ(ChatPosts::Count(), 2u);
    EXPECT_EQ(ChatPosts::Posts()[0].channel, 10u);
    EXPECT_EQ(ChatPosts::Posts()[1].channel, 11u);

    // An upgrade answer after its upgrade item went asks for nothing.
    u32 ask[4] = {0, 1, 600, 601};
    FrameBroadcast(UI_MSG_UPGRADE_ASK, ask, nullptr);
    u32 answer[5] = {0, 9, 0, 0, 0};
    FrameBroadcast(UI_MSG_ITEM_RELAY_366, answer, nullptr);

    u32 suppressing = 7;
    FrameBroadcast(UI_MSG_QUERY_SUPPRESSING_ACTIONS, nullptr, &suppressing);
    EXPECT_EQ(suppressing, 0u);
}

} // namespace
