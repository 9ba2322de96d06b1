// The chat log fed by the game server's chat messages over the in-memory
// game channel: recycling of the oldest of 512 line frames and the scroll
// position that keeps a scrolled-up view on its lines, channel filters,
// fading while the chat window is closed, time stamps of arrival from the
// chat client's log, counted quotes and template links in the decoded
// lines, and clicks on a sender's name.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/os/win32/ostime.h"
#include "base/rtl/clock.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltextml.h"
#include "engine/controls/ctlview.h"
#include "engine/event/event.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/agent/agent.h"
#include "engine/agent/agentlocal.h"
#include "engine/frame/framekey.h"
#include "engine/map/map.h"
#include "engine/text/text.h"
#include "tests/support/frame_fixture.h"
#include "tests/support/game_channel.h"
#include "tests/platform/d3d9/conformance/golden.h"
#include "tests/support/mission_state.h"
#include "tests/vx/ui/screens/ui_screen_fixture.h"
#include "vx/account/cli/accounttemplate.h"
#include "vx/account/cli/accounttemplatecode.h"
#include "vx/agentview/agentview.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/chat/chatlog.h"
#include "vx/const/const.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/game/gmchatlog.h"
#include "vx/ui/game/gmfloatingdlg.h"

namespace gmchatlog_lines_test {

constexpr u32 SCREEN_W = 800, SCREEN_H = 600;
constexpr u32 CHANNEL_ALL = 3, CHANNEL_GUILD = 9, CHANNEL_TEAM = 11, CHANNEL_TRADE = 12, CHANNEL_PARTY = 0;
constexpr u32 CHANNEL_ALLIANCE = 1, CHANNEL_WHISPER = 14;
constexpr u32 PREF_FLAG_GUILD_FILTER = 7;
// The game's text of a player's words: one literal.
constexpr u32 TEXT_WORDS = 8;
constexpr float LOG_W = 400, LOG_H = 200;

std::u16string Words(const std::u16string &literal) {
    return TextEncodeIdParams(TEXT_WORDS, TEXT_PARAM_STR1, literal.c_str(), 0u);
}

// What the log's parent hears: the names the player clicked.
std::vector<std::u16string> s_whispers;
// The template code dialogs asked for: {type, code, name}.
struct Opened {
    u32 type;
    std::u16string code, name;
};
std::vector<Opened> s_opened;

int ParentProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_NOTIFY) {
        const FrameMsgNotify &notify = *(const FrameMsgNotify *)msg;
        if (notify.childCode == GM_CHAT_LOG_CODE && notify.notifyId == GM_CHAT_LOG_NOTIFY_WHISPER)
            s_whispers.push_back((const char16_t *)notify.param1);
    }
    if (hdr.msgId == UI_MSG_OPEN_TEMPLATES_CODE) {
        const GmChatOpenTemplateCode &open = *(const GmChatOpenTemplateCode *)msg;
        s_opened.push_back({open.templateType, open.code, open.name});
    }
    return 0;
}

std::u16string SkillCode() {
    AccountTemplateDataSkill data = {};
    data.profPrimary = 1;
    char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS];
    AccountCliTemplateEncodeSkill(data, code, ACCOUNT_TEMPLATE_CODE_CHARS);
    return code;
}
std::u16string EquipCode() {
    AccountTemplateDataEquip data = {};
    char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS];
    AccountCliTemplateEncodeEquip(data, code, ACCOUNT_TEMPLATE_CODE_CHARS);
    return code;
}

class ChatLogLines : public ui_screen::ScreenFixture {
protected:
    ChatLogLines() : ScreenFixture(SCREEN_W, SCREEN_H) {}

    void SetUp() override {
        ParamReset();
        PrefTestReset();
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        MissionStateReset();
        ScreenFixture::SetUp();
        MissionStateReset();
        m_server.Open(false);
        ChatLogInit();
        s_whispers.clear();
        s_opened.clear();
        m_parent = FrameCreate(0, 0, 50, ParentProc, nullptr, u"Chat");
        ASSERT_NE(m_parent, 0u);
        FrameSubscribe(m_parent, UI_MSG_OPEN_TEMPLATES_CODE);
        FrameSetRectEx(m_parent, {10, 10}, {LOG_W, LOG_H}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    }
    void TearDown() override {
        if (m_parent)
            FrameDestroy(m_parent);
        ChatLogClear();
        m_server.Close();
        ScreenFixture::TearDown();
        MissionStateReset();
        PrefTestReset();
        ParamReset();
    }

    void CreateLog() {
        m_log = FrameCreate(m_parent, 0, GM_CHAT_LOG_CODE, GmChatLogProc, nullptr, u"Log");
        ASSERT_NE(m_log, 0u);
        FrameSetRectEx(m_log, {0, 0}, {LOG_W, LOG_H}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        Frame(0);
    }
    void Interactive(bool on) {
        FrameSendMessage(m_log, GM_CHAT_LOG_MSG_INTERACTIVE, (void *)(unsigned_ptr)(on ? 1 : 0), nullptr);
        Frame(0);
    }

    // A named sender's line (message 96 after the text's piece, 93).
    void Named(u32 channel, const std::u16string &name, const std::u16string &coded, const std::u16string &tag = u"") {
        EXPECT_EQ(m_server.Receive(GameWire().U16(93).Text(coded)), 1u);
        EXPECT_EQ(m_server.Receive(GameWire().U16(96).U8(channel).Text(name).Text(tag)), 1u);
    }
    void Say(u32 channel, const std::u16string &literal) { Named(channel, u"Ann Vale", Words(literal)); }

    FrameId View() const { return FrameGetChild(m_log, 0); }
    FrameId List() const { return CtlViewGetPage(View()); }
    std::vector<FrameId> Lines() const {
        std::vector<FrameId> lines;
        const FrameId list = List();
        for (FrameId l = FrameGetRelative(list, FRAME_RELATION_FIRST_CHILD, 0); l;
             l = FrameGetRelative(list, FRAME_RELATION_NEXT_SIBLING, l))
            lines.push_back(l);
        return lines;
    }
    static std::u16string Decoded(FrameId line) {
        CArray<char16_t> text;
        CtlTextMlGetDecodedText(FrameGetChild(line, 0), &text);
        return text.Count() ? std::u16string(text.m_data) : std::u16string();
    }
    static bool Old(FrameId line) {
        u32 old = 0;
        FrameSendMessage(line, GM_CHAT_LOG_LINE_MSG_GET_OLD, nullptr, &old);
        return old != 0;
    }
    // Until every line has its decoded text.
    void Settle() {
        SettleUntil([&] {
            for (FrameId line : Lines()) {
                if (Decoded(line).empty())
                    return false;
            }
            return true;
        });
    }
    // Frames of `ms` until `total` ms of the frame clock went by.
    void Run(u32 total, u32 ms = 100) {
        for (u32 t = 0; t < total; t += ms)
            Frame(ms);
    }
    CtlViewScrollData Scroll() const {
        CtlViewScrollData data = {};
        CtlViewGetScrollData3(View(), &data);
        return data;
    }

    GameChannelDouble m_server;
    FrameId m_parent = 0;
    FrameId m_log = 0;
};

// The first line makes one frame; 512 lines make 512; the 513th takes the
// oldest line's frame and code and moves it to the end. In interactive
// mode a view scrolled up keeps its lines in place (its position moves up
// by the recycled line's height), and a view at its end follows the newest
// line.
TEST_F(ChatLogLines, The513thLineTakesTheOldestFrameAndAScrolledUpViewKeepsItsLines) {
    CreateLog();
    Say(CHANNEL_GUILD, u"line 0");
    Settle();
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_EQ(Decoded(Lines()[0]), u"<a=1>Ann Vale</a>: <quote=6>line 0");

    for (u32 i = 1; i < CHAT_LOG_SIZE; ++i)
        Say(CHANNEL_GUILD, u"line " + std::u16string(1, u'0' + (char16_t)(i % 10)));
    Settle();
    std::vector<FrameId> lines = Lines();
    ASSERT_EQ(lines.size(), (size_t)CHAT_LOG_SIZE);
    const FrameId oldest = lines[0];

    Say(CHANNEL_PARTY, u"the newest");
    Settle();
    lines = Lines();
    ASSERT_EQ(lines.size(), (size_t)CHAT_LOG_SIZE) << "no 513th frame";
    EXPECT_EQ(lines.back(), oldest) << "the oldest frame is reused at the end";
    EXPECT_EQ(FrameGetControlCode(lines.back()), 0);
    EXPECT_EQ(Decoded(lines.back()), u"<a=1>Ann Vale</a>: <quote=10>the newest");
    EXPECT_EQ(FrameGetUserData(lines.back()), (unsigned_ptr)CHANNEL_PARTY);

    // Interactive, at the end: the view follows a new line.
    Interactive(true);
    Run(300);
    CtlViewScrollData at = Scroll();
    ASSERT_GT(at.page, 0) << "the lines overflow the view";
    EXPECT_GE(at.position, at.max - at.page + 1) << "a new view starts at its end";
    Say(CHANNEL_GUILD, u"follows");
    Settle();
    Run(300);
    at = Scroll();
    EXPECT_GE(at.position, at.max - at.page + 1) << "a view at its end follows the newest line";

    // Scrolled up: the recycled oldest line's height comes off the position.
    CtlViewSetScroll3(View(), at.max / 2);
    Run(300);
    const CtlViewScrollData up = Scroll();
    ASSERT_LT(up.position, up.max - up.page + 1);
    MathVec2 size;
    FrameGetRects(Lines()[0], nullptr, &size, nullptr, nullptr);
    Say(CHANNEL_GUILD, u"scrolled");
    Settle();
    Run(300);
    EXPECT_EQ(Scroll().position, up.position - (i32)std::lround(size.y)) << "the shown lines stay in place";
}

// A line on a filtered channel is added hidden; clearing the filter shows
// it at full opacity even after it went old and faded.
TEST_F(ChatLogLines, AFilteredChannelIsHiddenAndShownAgainAtFullOpacity) {
    CreateLog();
    PrefSetFlag(PREF_FLAG_GUILD_FILTER, 1);
    Say(CHANNEL_GUILD, u"for the guild");
    Say(CHANNEL_PARTY, u"for the party");
    Settle();
    std::vector<FrameId> lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_FALSE(FrameIsShown(lines[0])) << "guild filtered";
    EXPECT_TRUE(FrameIsShown(lines[1]));
    Run(21000);
    EXPECT_TRUE(Old(lines[0]));
    EXPECT_FLOAT_EQ(FrameGetOpacity(lines[1]), 0.0f) << "faded while the window is closed";
    PrefSetFlag(PREF_FLAG_GUILD_FILTER, 0);
    for (FrameId line : lines) {
        EXPECT_TRUE(FrameIsShown(line));
        EXPECT_FLOAT_EQ(FrameGetOpacity(line), 1.0f);
    }
}

// Lines that came while the window was closed are gone 21 s later; opening
// the window with its tabs shows them all; closing it hides the old ones
// at once, while a new line stays.
TEST_F(ChatLogLines, LinesOfAClosedWindowFadeAndComeBackWhenItOpens) {
    CreateLog();
    Say(CHANNEL_GUILD, u"one");
    Say(CHANNEL_ALL, u"two");
    Settle();
    const std::vector<FrameId> lines = Lines();
    Run(18000);
    EXPECT_FALSE(Old(lines[0])) << "not yet 18.5 s";
    EXPECT_FLOAT_EQ(FrameGetOpacity(lines[0]), 1.0f);
    Run(3000);
    for (FrameId line : lines) {
        EXPECT_TRUE(Old(line));
        EXPECT_FLOAT_EQ(FrameGetOpacity(line), 0.0f);
    }
    Interactive(true);
    for (FrameId line : lines) {
        EXPECT_TRUE(FrameIsShown(line));
        EXPECT_FLOAT_EQ(FrameGetOpacity(line), 1.0f);
    }
    Run(25000);
    EXPECT_FLOAT_EQ(FrameGetOpacity(lines[0]), 1.0f) << "an open window keeps old lines";
    Say(CHANNEL_GUILD, u"three");
    Settle();
    Interactive(false);
    const std::vector<FrameId> now = Lines();
    EXPECT_FALSE(FrameIsShown(now[0]));
    EXPECT_FALSE(FrameIsShown(now[1]));
    EXPECT_TRUE(FrameIsShown(now[2])) << "a new line stays";
}

// A new log starts with the chat client's lines, out of sight; switching
// time stamps on writes each line with the time at which it arrived.
TEST_F(ChatLogLines, TimeStampsShowTheTimeOfArrival) {
    // The context's clock, stepped: 34 minutes between the lines, two hours
    // before the log is made.
    const u64 first = TimeGetRealTime();
    ChatLogAdd(Words(u"early").c_str(), CHANNEL_GUILD);
    TimeAdvance(34 * 60 * 1000);
    const u64 second = TimeGetRealTime();
    ChatLogAdd(Words(u"later").c_str(), CHANNEL_GUILD);
    TimeAdvance(2 * 3600 * 1000);
    CreateLog();
    Settle();
    std::vector<FrameId> lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    for (FrameId line : lines) {
        EXPECT_TRUE(Old(line));
        EXPECT_FLOAT_EQ(FrameGetOpacity(line), 0.0f) << "the client's lines start out of sight";
    }
    EXPECT_EQ(Decoded(lines[0]), u"early");

    // The expected times of day, decoded as the lines decode them.
    std::u16string times[2];
    const u64 at[2] = {first, second};
    for (u32 i = 0; i < 2; ++i) {
        TextDecode(ConstTimeFormatTimeOfDay(at[i], OsGetTimeFormatFlags()),
                   [](void *param, const char16_t *text) { *(std::u16string *)param = text; }, &times[i]);
    }
    SettleUntil([&] { return !times[0].empty() && !times[1].empty(); });
    ASSERT_NE(times[0], times[1]);

    PrefSetFlag(GM_CHAT_LOG_PREF_TIME_STAMPS, 1);
    SettleUntil([&] { return Decoded(Lines()[1]).find(u"later") != std::u16string::npos &&
                             Decoded(Lines()[1]).size() > 5; });
    lines = Lines();
    EXPECT_EQ(Decoded(lines[0]), u"<c=3372220415>" + times[0] + u"</c> early");
    EXPECT_EQ(Decoded(lines[1]), u"<c=3372220415>" + times[1] + u"</c> later");
}

std::u16string Num(u64 value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}
// Text shown as it stands: a counted quote.
std::u16string Counted(const std::u16string &text) {
    return text.empty() ? text : u"<quote=" + Num(text.size()) + u">" + text;
}
// A template link of link id 2 with the guild's text colour on its name.
std::u16string Link(const std::u16string &disclaimer, const std::u16string &name) {
    return u"<a=2 color=@Quest>[" + disclaimer + u"</a><a=2 color=" + Num(0xFFE0E0E0u) + u">" + Counted(name) +
           u"</a><a=2 color=@Quest>]</a>";
}

// The decoded line as it is shown, by channel: a line without a quote
// stays as it is (a "<" typed in it already reads as text); after the
// quote everything a player typed is counted quotes, so no tag of theirs
// is read; a bracketed name and code make a link only with a name and a
// code that decodes, and never on channels 3 and 12; channel 11's
// paragraph tags split the quote.
TEST_F(ChatLogLines, QuotesAndTemplateLinksByChannel) {
    const std::u16string skill = SkillCode();
    const std::u16string equip = EquipCode();
    ASSERT_EQ(AccountCliTemplateDecode(skill.c_str()), (u32)ACCOUNT_TEMPLATE_TYPE_SKILL);
    ASSERT_EQ(AccountCliTemplateDecode(equip.c_str()), (u32)ACCOUNT_TEMPLATE_TYPE_EQUIP);
    const std::u16string sender = u"<a=1>Ann Vale</a>: ";
    struct Case {
        const char *what;
        bool named; // a named sender's line, else a line without speaker (message 94)
        u32 channel;
        std::u16string words;
        std::u16string shown;
    };
    const Case cases[] = {
        {"no quote", false, 10, u"Template saved.", u"Template saved."},
        {"no quote, a tag typed", false, 10, u"a<b>c", u"a<quote=1><b>c"},
        {"plain words", true, CHANNEL_GUILD, u"hello", sender + Counted(u"hello")},
        {"markup typed", true, CHANNEL_GUILD, u"<b>bold</b> <quote=3>x", sender + Counted(u"<b>bold</b> <quote=3>x")},
        {"a skill code", true, CHANNEL_GUILD, u"see [Fire;" + skill + u"] now",
         sender + Counted(u"see ") + Link(u"Skills: ", u"Fire") + Counted(u" now")},
        {"an equipment code", true, CHANNEL_ALLIANCE, u"[Kit;" + equip + u"]", sender + Link(u"Equipment: ", u"Kit")},
        {"an invalid code ends the scan", true, CHANNEL_GUILD, u"[Fire;QQQQ] [Kit;" + equip + u"]",
         sender + Counted(u"[Fire;QQQQ] [Kit;" + equip + u"]")},
        {"an empty name", true, CHANNEL_GUILD, u"[;" + skill + u"]", sender + Counted(u"[;" + skill + u"]")},
        {"an empty code", true, CHANNEL_GUILD, u"[Fire;]", sender + Counted(u"[Fire;]")},
        {"channel 3", true, CHANNEL_ALL, u"[Fire;" + skill + u"]", sender + Counted(u"[Fire;" + skill + u"]")},
        {"channel 12", true, CHANNEL_TRADE, u"[Fire;" + skill + u"]", sender + Counted(u"[Fire;" + skill + u"]")},
        {"channel 11 paragraphs", true, CHANNEL_TEAM, u"one<p>two<p>three",
         sender + Counted(u"one") + Counted(u"two") + Counted(u"three")},
        {"channel 9 paragraphs", true, CHANNEL_GUILD, u"one<p>two", sender + Counted(u"one<p>two")},
    };
    CreateLog();
    for (const Case &c : cases) {
        if (c.named) {
            Named(c.channel, u"Ann Vale", Words(c.words));
        } else {
            EXPECT_EQ(m_server.Receive(GameWire().U16(93).Text(Words(c.words))), 1u);
            EXPECT_EQ(m_server.Receive(GameWire().U16(94).U16(0).U8(c.channel)), 1u);
        }
    }
    Settle();
    const std::vector<FrameId> lines = Lines();
    ASSERT_EQ(lines.size(), arrsize(cases));
    for (u32 i = 0; i < arrsize(cases); ++i)
        EXPECT_EQ(Decoded(lines[i]), cases[i].shown) << cases[i].what;
}

std::vector<std::u16string> s_logged;
void CollectLog(int, const char16_t *text) {
    s_logged.push_back(text);
}

// A server's line on a channel the log does not know is logged once and
// changes nothing; the next good line shows as usual.
TEST_F(ChatLogLines, ALineOnAnUnknownChannelIsLoggedAndLeftOut) {
    CreateLog();
    s_logged.clear();
    LogHandlerAdd(CollectLog);
    Named(200, u"Ann Vale", Words(u"lost"));
    LogHandlerRemove(CollectLog);
    u32 mentions = 0;
    for (const std::u16string &line : s_logged)
        mentions += line.find(u"chat channel 200 out of range") != std::u16string::npos;
    EXPECT_EQ(mentions, 1u);
    Say(CHANNEL_GUILD, u"found");
    Settle();
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_EQ(Decoded(Lines()[0]), u"<a=1>Ann Vale</a>: <quote=5>found");
}

// The log as the player sees it with the chat window open (a process of
// its own, as the texts' pictures: see tests/CMakeLists.txt): each line in
// its channel's colours with the sender's name as a link, a template link
// in the quest colour around the name, a player's markup shown as typed,
// and the scroll bar of the open window.
class ChatLogGolden : public ChatLogLines {};

TEST_F(ChatLogGolden, TheOpenLog) {
    const std::u16string skill = SkillCode();
    CreateLog();
    Say(CHANNEL_GUILD, u"For the Oak Ward!");
    Say(CHANNEL_PARTY, u"Party up at the lake.");
    Named(CHANNEL_TRADE, u"Tam Reed", Words(u"Selling bones, 2 gold each"));
    Say(CHANNEL_ALLIANCE, u"Allies, to the gate");
    Say(CHANNEL_TEAM, u"Team, hold here<p>and wait");
    Say(CHANNEL_GUILD, u"Try my build [Fire Kit;" + skill + u"] tonight");
    Named(CHANNEL_WHISPER, u"Ann Vale", Words(u"Well met, Brom! <b>Meet</b> me by the lake."));
    Settle();
    Interactive(true);
    Run(300);
    FrameUntilTexturesArrive();
    golden::Image picture;
    Frame(0, &picture);
    EXPECT_TRUE(golden::Match("chatlog_open", picture));
}

// With a world: a player's character that a double click on the player's
// name targets.
class ChatLogClicks : public ChatLogLines {
protected:
    static constexpr u32 PLAYER = 5, AGENT = 20;

    void SetUp() override {
        ChatLogLines::SetUp();
        ASSERT_EQ(MapCreate(MAP_NULL_FILE_NAME, 0, nullptr, 0), 1u);
        AgentSetWorldBounds(MapGetCurrent()->params.rect);
        AvInit();
        const u32 noLook[CHAR_APPEARANCE_WORDS] = {};
        CharCliOnPlayer(PLAYER, AGENT, noLook, u"Cyra Moss");
        IAgent::AgentCreateParams p = {};
        p.agent = AGENT;
        p.classValue = CHAR_CLASS_PLAYER_BASE + PLAYER;
        p.agentDef = VX_AGENTDEF_CHAR;
        p.point = {{0, 0}, 0, 0};
        p.facing = {0, -1};
        p.facingMode = 1;
        p.baseSpeed = 100;
        p.moveSpeed = 1.0f;
        p.boundingRadius = 20;
        p.targetPoint = {AGENT_INVALID_POSITION, 0, 0};
        p.segmentPoint = {AGENT_INVALID_POSITION, 0, 0};
        ASSERT_EQ(IAgent::IAgentCreateInWorlds(p), 1u);
        IAgent::IAgentGetContext()->notifyQueue.Dispatch();
        ASSERT_TRUE(AvValidate(AGENT));
    }
    void TearDown() override {
        if (m_parent)
            FrameDestroy(m_parent);
        m_parent = 0;
        if (AvIsStarted())
            AvShutdown();
        MapDestroy();
        CharCliLeaveGame();
        ChatLogLines::TearDown();
    }

    // The link piece of `anchor` on a line's text.
    static FrameId LinkPiece(FrameId line, u32 anchor) {
        const FrameId text = FrameGetChild(line, 0);
        for (FrameId c = FrameGetRelative(text, FRAME_RELATION_FIRST_CHILD, 0); c;
             c = FrameGetRelative(text, FRAME_RELATION_NEXT_SIBLING, c)) {
            const CtlTextMlAnchorParam *param = (const CtlTextMlAnchorParam *)FrameGetUserData(c);
            if (FrameGetControlCode(c) == CTLTEXT_ML_CODE_LINK && param && param->anchorId == anchor)
                return c;
        }
        return 0;
    }
    // A press and release of the left button in the middle of the frame.
    void Click(FrameId f, bool doubleClick) {
        MathRect r;
        FrameGetFrameRect(&r, f);
        MathVec2 screen = {0, 0};
        FrameGetScreenSize(&screen);
        const float u = (r.x0 + r.x1) / 2 / screen.x, v = (r.y0 + r.y1) / 2 / screen.y;
        FrameTestRaiseMouse(EVENT_MOUSE_MOVE, 0, u, v, 0);
        FrameTestRaiseMouse(EVENT_MOUSE_DOWN, 0, u, v, 1, doubleClick ? EVENT_MOUSE_FLAG_DOUBLE_CLICK : 0);
        FrameTestRaiseMouse(EVENT_MOUSE_UP, 0, u, v, 0);
        Frame(0);
    }
};

// A click on a sender's name asks the chat window to whisper to it; a
// double click targets the sender's character when the sender is a player
// with a character in the world, and does nothing for a stranger; a click
// on a template link asks for the template code dialog with the link's
// type, code and name.
TEST_F(ChatLogClicks, SenderAndTemplateLinks) {
    const std::u16string skill = SkillCode();
    CreateLog();
    Interactive(true);
    EXPECT_EQ(m_server.Receive(GameWire().U16(93).Text(Words(u"take [Fire;" + skill + u"]"))), 1u);
    EXPECT_EQ(m_server.Receive(GameWire().U16(97).U16(PLAYER).U8(CHANNEL_GUILD)), 1u);
    Named(CHANNEL_GUILD, u"Nobody Here", Words(u"hello"));
    Settle();
    Run(300);
    const std::vector<FrameId> lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    const FrameId cyra = LinkPiece(lines[0], 1);
    const FrameId stranger = LinkPiece(lines[1], 1);
    const FrameId fire = LinkPiece(lines[0], 2);
    ASSERT_NE(cyra, 0u);
    ASSERT_NE(stranger, 0u);
    ASSERT_NE(fire, 0u);

    Click(cyra, false);
    EXPECT_EQ(s_whispers, std::vector<std::u16string>{u"Cyra Moss"});
    EXPECT_EQ(AvSelectGetManualTarget(), 0u);

    s_whispers.clear();
    Click(stranger, true);
    EXPECT_EQ(AvSelectGetManualTarget(), 0u) << "no player of that name";
    Click(cyra, true);
    EXPECT_EQ(AvSelectGetManualTarget(), AGENT);
    EXPECT_EQ(FrameGetFocus(), 0u);
    EXPECT_TRUE(s_whispers.empty()) << "a double click does not whisper";

    Click(fire, false);
    ASSERT_EQ(s_opened.size(), 1u);
    EXPECT_EQ(s_opened[0].type, (u32)ACCOUNT_TEMPLATE_TYPE_SKILL);
    EXPECT_EQ(s_opened[0].code, skill);
    EXPECT_EQ(s_opened[0].name, u"Fire");
}

} // namespace gmchatlog_lines_test
