// The agent name label over real agent views: the profession text (two
// abbreviations, one, or the level alone; the level left out with style
// 0x1000) and the name of a character, a player, a gadget; both follow the
// agent views' and the character client's messages unless frozen with
// message 72, and come back when shown again; server data the label cannot
// show (professions beyond the table, an id beyond the game's agents) is
// logged and changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerelation.h"
#include "engine/text/text.h"
#include "tests/support/item_records.h"
#include "tests/support/mission_state.h"
#include "tests/vx/agentview/av_fixture.h"
#include "tests/vx/ui/coded_dump.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avcharapi.h"
#include "vx/agentview/avmanager.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/gadget/gadgetcli.h"
#include "vx/item/itemquery.h"
#include "vx/ui/game/gmagentname.h"

namespace gm_agent_name_test {

using av_test::AvFixture;
using av_test::TestView;

constexpr u32 PLAYER = 4, OTHER_PLAYER = 5;
constexpr u32 AGENT = 10, OTHER = 11, GADGET = 40, LATE = 30;
constexpr u32 GADGET_TYPE = 3;
constexpr u32 ITEM_AGENT = 41, ITEM = 600;
// Coded names: text ids the tests' strings never hold.
constexpr u32 CHEST = 9103, RENAMED = 9104, RENAMED_AGAIN = 9105;
const u32 NO_LOOK[CHAR_APPEARANCE_WORDS] = {};
constexpr u32 NO_LEVEL = GM_AGENT_NAME_STYLE_NO_LEVEL, NO_NAME = GM_AGENT_NAME_STYLE_NO_NAME;

class GmAgentName : public AvFixture {
protected:
    void SetUp() override {
        AvFixture::SetUp();
        // Lines logged "once" by an earlier test are forgotten: each test
        // starts later than the last.
        static u32 s_later;
        s_later += LOG_ONCE_INTERVAL_MS;
        Pass(s_later);
        WithWorld();
        MissionStateSetMap(1, MISSION_MAP_GAME);
        MissionStateSetPlayerId(PLAYER);
        AddPlayer(PLAYER, AGENT, u"Ada", 50);
        AddPlayer(OTHER_PLAYER, OTHER, u"Bo", 100);
        SetCharacter(AGENT, 1, 2, 20);
        SetCharacter(OTHER, 3, 0, 7);
    }
    void TearDown() override {
        for (FrameId f : m_labels)
            FrameDestroy(f);
        AvFixture::TearDown();
    }
    static void AddPlayer(u32 player, u32 agent, const char16_t *name, float x) {
        CharCliOnPlayer(player, agent, NO_LOOK, name);
        ASSERT_EQ(Create(agent, CHAR_CLASS_PLAYER_BASE + player, x, 450), 1u);
        ASSERT_NE(View(agent), nullptr);
    }
    static void SetCharacter(u32 agent, u32 primary, u32 secondary, u32 level) {
        AvSetProfessions(agent, primary, secondary);
        AvCharSetLevel(agent, level);
    }
    FrameId Label(u32 styles = 0) {
        const FrameId f = FrameCreate(0, styles, (i32)m_labels.size() + 2, GmAgentNameProc, nullptr, nullptr);
        m_labels.push_back(f);
        return f;
    }
    FrameId LabelOf(u32 agent, u32 styles = 0) {
        const FrameId f = Label(styles);
        FrameSendMessage(f, GM_AGENT_NAME_MSG_SET_AGENT, (void *)(unsigned_ptr)agent, nullptr);
        return f;
    }
    // The coded text of a child as readable structure ("-" without the child).
    static std::string Text(FrameId label, i32 code) {
        const FrameId text = FrameGetChild(label, code);
        if (!text)
            return "-";
        CArray<char16_t> coded;
        CtlTextMlGetCodedText(text, &coded);
        std::u16string s(coded.m_data, coded.Count());
        return coded_dump::Dump(s.substr(0, s.find(u'\0')).c_str());
    }
    // {profession text, name}
    static std::vector<std::string> Shown(FrameId label) {
        return {Text(label, GM_AGENT_NAME_CHILD_PROFESSION), Text(label, GM_AGENT_NAME_CHILD_NAME)};
    }
    static std::string Id(u32 id) { return std::to_string(id); }
    // A player's name as the character client shows it.
    static std::string PlayerName(u32 player) {
        const char16_t *name = CharCliPlayerGetName(player);
        return name ? coded_dump::Dump(name) : "(none)";
    }
    // The lines the labels logged.
    static std::vector<std::string> NameLines() {
        std::vector<std::string> lines;
        for (const std::string &line : Logged())
            if (line.rfind("Agent name:", 0) == 0)
                lines.push_back(line);
        return lines;
    }
    std::vector<FrameId> m_labels;
};

// The profession texts: two abbreviations (professions 0, 1, 2 and 10 are
// texts 2049, 2050, 2051 and 31554 of the abbreviations) and the level, one and the level,
// the level alone; without the level number the empty text stands for no
// profession.
TEST_F(GmAgentName, ProfessionTextsWithAndWithoutTheLevel) {
    const struct {
        u32 primary, secondary, level;
        const char *withLevel, *without;
    } cases[] = {
        {1, 2, 20, "826{c1:2050 c2:2051 n1:20}", "826{c1:2050 c2:2051}"},
        {3, 0, 7, "825{c1:2052 n1:7}", "825{c1:2052}"},
        {0, 0, 5, "705{n1:5}", "1"},
        {0, 10, 3, "826{c1:2049 c2:31554 n1:3}", "826{c1:2049 c2:31554}"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.primary) + "/" + std::to_string(c.secondary));
        EXPECT_EQ(coded_dump::Dump(GmAgentGetProfessionText(c.primary, c.secondary, c.level)), c.withLevel);
        EXPECT_EQ(coded_dump::Dump(GmAgentGetProfessionText(c.primary, c.secondary, GM_AGENT_NAME_NO_LEVEL)),
                  c.without);
        // Through the label's message 76 and through an agent of these professions.
        const FrameId direct = Label();
        const GmAgentNameProfessions set = {c.primary, c.secondary, c.level};
        FrameSendMessage(direct, GM_AGENT_NAME_MSG_SET_PROFESSIONS, (void *)&set, nullptr);
        EXPECT_EQ(Text(direct, GM_AGENT_NAME_CHILD_PROFESSION), c.withLevel);
        SetCharacter(OTHER, c.primary, c.secondary, c.level);
        EXPECT_EQ(Text(LabelOf(OTHER), GM_AGENT_NAME_CHILD_PROFESSION), c.withLevel);
        EXPECT_EQ(Text(LabelOf(OTHER, NO_LEVEL), GM_AGENT_NAME_CHILD_PROFESSION), c.without);
        EXPECT_EQ(coded_dump::Dump(GmAgentGetDescription(OTHER, true)), c.withLevel);
        EXPECT_EQ(coded_dump::Dump(GmAgentGetDescription(OTHER, false)), c.without);
    }
}

// A character with two professions at level 20 shows both abbreviations and
// 20 beside its name; with style 0x1000 the abbreviations only; with style
// 0x2000 there is no name text. The label set by player shows the player's
// agent; nothing set shows nothing.
TEST_F(GmAgentName, ACharacterAPlayerAndNothing) {
    const std::string ada = coded_dump::Dump(CharCliGetName(AGENT));
    ASSERT_EQ(ada, PlayerName(PLAYER));
    ASSERT_NE(ada.find("\"Ada\""), std::string::npos) << ada;
    EXPECT_EQ(Shown(LabelOf(AGENT)), (std::vector<std::string>{"826{c1:2050 c2:2051 n1:20}", ada}));
    EXPECT_EQ(Shown(LabelOf(AGENT, NO_LEVEL)), (std::vector<std::string>{"826{c1:2050 c2:2051}", ada}));
    EXPECT_EQ(Shown(LabelOf(AGENT, NO_NAME)), (std::vector<std::string>{"826{c1:2050 c2:2051 n1:20}", "-"}));

    const FrameId byPlayer = Label();
    FrameSendMessage(byPlayer, GM_AGENT_NAME_MSG_SET_PLAYER, (void *)(unsigned_ptr)OTHER_PLAYER, nullptr);
    EXPECT_EQ(Shown(byPlayer), (std::vector<std::string>{"825{c1:2052 n1:7}", PlayerName(OTHER_PLAYER)}));
    // A new agent resets the label first.
    FrameSendMessage(byPlayer, GM_AGENT_NAME_MSG_SET_AGENT, (void *)(unsigned_ptr)0, nullptr);
    EXPECT_EQ(Shown(byPlayer), (std::vector<std::string>{"1", "1"}));
    FrameSendMessage(byPlayer, GM_AGENT_NAME_MSG_SET_PLAYER, (void *)(unsigned_ptr)77, nullptr);
    EXPECT_EQ(Shown(byPlayer), (std::vector<std::string>{"1", "1"})) << "a player the client does not know";
    CharCliOnPlayerName(8, u"Cy");
    FrameSendMessage(byPlayer, GM_AGENT_NAME_MSG_SET_PLAYER, (void *)(unsigned_ptr)8, nullptr);
    EXPECT_EQ(Shown(byPlayer), (std::vector<std::string>{"1", PlayerName(8)})) << "a player without an agent yet";
    EXPECT_EQ(Shown(Label()), (std::vector<std::string>{"", ""})) << "a label never set";

    // The name and the profession text may be set directly.
    FrameSendMessage(byPlayer, GM_AGENT_NAME_MSG_SET_NAME, (void *)TextEncodeId(RENAMED), nullptr);
    EXPECT_EQ(Text(byPlayer, GM_AGENT_NAME_CHILD_NAME), Id(RENAMED));
}

// A gadget shows its name and an empty profession text; style 0x8000 takes
// any agent for a character; an item shows its item's name.
TEST_F(GmAgentName, AGadgetAndAnItemShowTheirNamesWithoutProfessions) {
    ASSERT_TRUE(GadgetCliSetType(GADGET_TYPE, 0, GADGET_TYPE_NO_VIEW, 100, TextEncodeId(CHEST)));
    ASSERT_TRUE(CreateAgent(GADGET, 300, 450, {1, 0}, VX_AGENTDEF_GADGET, GADGET_TYPE));
    ManagerAddAgent(new TestView(GADGET));
    ASSERT_EQ(AvGetKind(GADGET), 512u);
    const FrameId label = LabelOf(GADGET);
    EXPECT_EQ(Shown(label), (std::vector<std::string>{"1", Id(CHEST)}));
    // A label that showed a character shows the gadget as a gadget.
    const FrameId sure = LabelOf(AGENT);
    FrameSendMessage(sure, GM_AGENT_NAME_MSG_SET_AGENT, (void *)(unsigned_ptr)GADGET, nullptr);
    EXPECT_EQ(Shown(sure), Shown(label)) << "the character's texts are gone";
    EXPECT_EQ(Text(LabelOf(GADGET, GM_AGENT_NAME_STYLE_ANY_CHAR), GM_AGENT_NAME_CHILD_PROFESSION), "705{n1:255}")
        << "as a character: no professions, the unknown level";

    // An item on the ground shows the item's name once its details are
    // known, and nothing before.
    item_test::Set(ITEM, ItemData{1000, 2, 0, 0, 10, 0});
    ASSERT_NE(AddItemView(ITEM_AGENT, 320, 450, ITEM), nullptr);
    EXPECT_EQ(Shown(LabelOf(ITEM_AGENT)), (std::vector<std::string>{"1", "1"}));
    item_test::Detail(ITEM, 3, TextEncodeId(CHEST));
    EXPECT_EQ(Shown(LabelOf(ITEM_AGENT)),
              (std::vector<std::string>{"1", coded_dump::Dump(ItemCliGetName(ITEM, 255, 0))}));
    EXPECT_NE(Text(LabelOf(ITEM_AGENT), GM_AGENT_NAME_CHILD_NAME), "1");
    item_test::Reset();
}

// The label follows its agent: level, professions and name as the game
// changes them, and a view made after the label was set. Message 72 with 0
// freezes both texts; with 1 they are refreshed to the agent's present state.
TEST_F(GmAgentName, FollowsItsAgentUnlessFrozen) {
    // The server names the agent on display (its name message needs it).
    CharCliOnDisplay(AGENT, 0, CHAR_CLASS_PLAYER_BASE + PLAYER);
    const FrameId label = LabelOf(AGENT), other = LabelOf(OTHER);
    const std::vector<std::string> otherShown = Shown(other);
    AvCharSetLevel(AGENT, 21);
    EXPECT_EQ(Text(label, GM_AGENT_NAME_CHILD_PROFESSION), "826{c1:2050 c2:2051 n1:21}");
    AvSetProfessions(AGENT, 4, 0);
    EXPECT_EQ(Text(label, GM_AGENT_NAME_CHILD_PROFESSION), "825{c1:2053 n1:21}");
    CharCliOnAgentName(AGENT, TextEncodeId(RENAMED));
    EXPECT_EQ(Text(label, GM_AGENT_NAME_CHILD_NAME), Id(RENAMED));
    EXPECT_EQ(Shown(other), otherShown) << "another agent's changes are not its";

    // Frozen: nothing follows.
    FrameSendMessage(label, GM_AGENT_NAME_MSG_SHOW_DETAILS, (void *)(unsigned_ptr)0, nullptr);
    const std::vector<std::string> frozen = Shown(label);
    AvCharSetLevel(AGENT, 22);
    AvSetProfessions(AGENT, 5, 6);
    CharCliOnAgentName(AGENT, TextEncodeId(RENAMED_AGAIN));
    EXPECT_EQ(Shown(label), frozen);
    FrameSendMessage(label, GM_AGENT_NAME_MSG_SHOW_DETAILS, (void *)(unsigned_ptr)0, nullptr);
    EXPECT_EQ(Shown(label), frozen) << "still frozen";
    FrameSendMessage(label, GM_AGENT_NAME_MSG_SHOW_DETAILS, (void *)(unsigned_ptr)1, nullptr);
    EXPECT_EQ(Shown(label), (std::vector<std::string>{"826{c1:2054 c2:2055 n1:22}", Id(RENAMED_AGAIN)}));

    // A label set before its agent's view exists fills in when the view is made.
    CharCliOnPlayer(9, LATE, NO_LOOK, u"Cy");
    const FrameId late = LabelOf(LATE);
    const std::vector<std::string> before = Shown(late);
    ASSERT_EQ(Create(LATE, CHAR_CLASS_PLAYER_BASE + 9, 200, 450), 1u);
    ASSERT_NE(View(LATE), nullptr);
    EXPECT_NE(Shown(late), before);
    EXPECT_EQ(Text(late, GM_AGENT_NAME_CHILD_NAME), PlayerName(9));
}

// Server data the label cannot show: professions beyond the table leave the
// profession text as it was (no assertion), an id beyond the game's agents
// shows nothing; each logged once however many labels hear it.
TEST_F(GmAgentName, ServerDataItCannotShowIsLoggedAndChangesNothing) {
    const FrameId label = LabelOf(AGENT), second = LabelOf(AGENT);
    const std::vector<std::string> before = Shown(label);
    AvSetProfessions(AGENT, 12, 0);
    EXPECT_EQ(Shown(label), before);
    EXPECT_EQ(Shown(second), before);
    AvCharSetLevel(AGENT, 30);
    EXPECT_EQ(Shown(label), before);
    EXPECT_EQ(coded_dump::Dump(GmAgentGetDescription(AGENT, true)), "705{n1:30}") << "taken as none";
    EXPECT_EQ(NameLines().size(), 1u) << testing::PrintToString(Logged());

    FrameSendMessage(label, GM_AGENT_NAME_MSG_SET_AGENT, (void *)(unsigned_ptr)(0x1000000 + AGENT), nullptr);
    EXPECT_EQ(Shown(label), (std::vector<std::string>{"1", "1"}));
    AvSetProfessions(AGENT, 1, 0);
    EXPECT_EQ(Shown(label), (std::vector<std::string>{"1", "1"})) << "the agent whose id it matches is not its";
    EXPECT_EQ(NameLines().size(), 2u) << testing::PrintToString(Logged());
}

} // namespace gm_agent_name_test
