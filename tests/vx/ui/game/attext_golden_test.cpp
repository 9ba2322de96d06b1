// Texts over a character standing in the game view, drawn on the asset
// pack's art and compared with reviewed golden pictures: its name with a
// second line, the same on its framed panel, a speech bubble pushed above
// the name, and damage numbers
// rising beside each other; the frames sit on whole pixels and never
// overlap. And what names and party icons do in the frames: the mouse over
// a name's line names the agent, a name that does not take the mouse lets
// it through, names fade with the camera's distance unless the preference
// keeps them opaque, and a party icon shows the icon and the size or, for a
// party of one, the portrait.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/agent/agent.h"
#include "engine/agent/agentlocal.h"
#include "engine/map/map.h"
#include "tests/support/camera_state.h"
#include "tests/support/mission_state.h"
#include "tests/vx/ui/screens/ui_screen_fixture.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avcharmodule.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/char/cli/chclimove.h"
#include "vx/mission/missioncli.h"
#include "tests/support/mission_state.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "engine/frame/frametext.h"
#include "vx/ui/game/atfloat.h"
#include "vx/ui/game/atmonolog.h"
#include "vx/ui/game/atname.h"
#include "vx/ui/game/gmcam.h"
#include "vx/ui/game/gmview.h"
#include "vx/ui/game/gmviewinput.h"
#include "vx/ui/game/hud/hud_standin.h"
#include "base/rtl/calltrace.h"
#include "vx/ui/game/gmcamctl.h"

namespace {

using ui_screen::H;
using ui_screen::W;

constexpr u32 PLAYER = 4;
constexpr u32 AGENT = 10;
const u32 NO_LOOK[CHAR_APPEARANCE_WORDS] = {};
// The texts' own string file.
constexpr u32 TEXT_BLOCK = 98;
constexpr u32 TEXT_NAME = TEXT_BLOCK * TEXT_STRINGS_PER_FILE + 40;
constexpr u32 TEXT_TITLE = TEXT_NAME + 1;
constexpr u32 TEXT_SPEECH = TEXT_NAME + 2;

class AtTextGolden : public ui_screen::ScreenFixture {
protected:
    void SetUp() override {
        ParamReset();
        PrefTestReset();
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        MissionStateResetTeams();
        MissionStateReset();
        ScreenFixture::SetUp();
        MissionStateReset();
        // Every test starts with the camera and the walking goal as a new
        // process has them: the texts' places and sizes follow from the
        // camera's distance.
        CameraStateReset();
        WriteStringFile(TEXT_BLOCK, {{TEXT_NAME, u"Ada Quill"},
                                     {TEXT_TITLE, u"Wayfarer"},
                                     {TEXT_SPEECH, u"See the [old bridge;77] over there?<p>"}});
        ASSERT_EQ(MapCreate(MAP_NULL_FILE_NAME, 0, nullptr, 0), 1u);
        AgentSetWorldBounds(MapGetCurrent()->params.rect);
        AvInit();
        MissionStateSetPlayerId(PLAYER);
        AddCharacter(PLAYER, AGENT, {0, 0});
        // The server's value: the controlled character, which the view follows.
        IAgent::IAgentGetContext()->notifyQueue.Queue(NOTIFY_VALUE, IAgent::IAgentFind(WORLD_SYNC, AGENT), nullptr, 3);
        IAgent::IAgentGetContext()->notifyQueue.Dispatch();
        ASSERT_EQ(AvGetFocusAgent(), AGENT);
        m_view = FrameCreate(0, 0, 6, GmViewProc, nullptr, u"GmView");
        ASSERT_NE(m_view, 0u);
        FrameSetRectEx(m_view, {0, 0}, {(float)W, (float)H}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        // The pictures hold the texts over the character alone: the HUD is
        // hidden as a cinematic hides it.
        GmViewSetHiddenRange(m_view, GMVIEW_SHOW_CINEMATIC, false);
    }
    void TearDown() override {
        if (m_view)
            FrameDestroy(m_view);
        EXPECT_EQ(AtAvoidGetCount(), 0u) << "every text went with its frame";
        EXPECT_EQ(AtFloatGetList(), nullptr);
        if (AvIsStarted())
            AvShutdown();
        MapDestroy();
        CharCliLeaveGame();
        ScreenFixture::TearDown();
        MissionStateResetTeams();
        MissionStateReset();
        PrefTestReset();
        ParamReset();
    }

    // A player's character standing at `at`.
    static void AddCharacter(u32 player, u32 agent, const MathVec2 &at) {
        CharCliOnPlayer(player, agent, NO_LOOK, u"Ada");
        IAgent::AgentCreateParams p = {};
        p.agent = agent;
        p.classValue = CHAR_CLASS_PLAYER_BASE + player;
        p.agentDef = VX_AGENTDEF_CHAR;
        p.point = {at, 0, 0};
        p.facing = {0, -1};
        p.facingMode = 1;
        p.baseSpeed = 100;
        p.moveSpeed = 1.0f;
        p.boundingRadius = 20;
        p.targetPoint = {AGENT_INVALID_POSITION, 0, 0};
        p.segmentPoint = {AGENT_INVALID_POSITION, 0, 0};
        ASSERT_EQ(IAgent::IAgentCreateInWorlds(p), 1u);
        IAgent::IAgentGetContext()->notifyQueue.Dispatch();
    }

    FrameId Number(i32 value, i32 n) {
        AtModelNumberCreate create = {AGENT, 0, nullptr, 0, 0, 0, 0, 0, 0, value};
        i32 code = 0;
        EXPECT_TRUE(AtChildCode(AT_CODE_FLOAT, (u32)n, &code));
        return FrameCreate(m_view, 0, code, AtModelNumberProc, &create, nullptr);
    }

    // One pass of the client's loop `ms` later (the frames' updates: the
    // game view places the texts, the numbers rise), then the frames drawn
    // over a dark screen (the scene under them is left out: the texts are
    // what is pinned here) and read back when asked.
    void Shot(u32 ms, golden::Image *picture = nullptr) {
        Pass(ms);
        Frame(0, picture);
    }

    static MathRect Rect(FrameId f) {
        MathRect r;
        FrameGetFrameRect(&r, f);
        return r;
    }

    FrameId m_view = 0;
};

TEST_F(AtTextGolden, ANameABubbleAndRisingNumbersOverAStandingCharacter) {
    i32 code = 0;
    ASSERT_TRUE(AtChildCode(AT_CODE_NAME, AGENT, &code));
    AtNameCreate name = {AGENT, 0, 1, TextEncodeId(TEXT_NAME), -7, 0xFFFFFFFF, 8, 0,
                         TextEncodeId(TEXT_TITLE), 0xFFC0C0C0, 0};
    const FrameId nameFrame = FrameCreate(m_view, 0x100, code, AtNameProc, &name, nullptr);
    ASSERT_NE(nameFrame, 0u);
    ASSERT_TRUE(AtChildCode(AT_CODE_MONOLOG, AGENT, &code));
    AtMonologCreate speech = {AGENT, TextEncodeId(TEXT_SPEECH), 0, 0};
    const FrameId bubble = FrameCreate(m_view, 0, code, AtMonologProc, &speech, nullptr);
    ASSERT_NE(bubble, 0u);
    // Until both texts are decoded (without time passing: the bubble's
    // clock starts with its text), then one frame places them.
    auto width = [](FrameId f) {
        MathVec2 size;
        FrameMeasureUnconstrained(&size, f);
        return size.x;
    };
    SettleUntil([&] { return width(nameFrame) > 20 && width(bubble) > 40; });
    EXPECT_FALSE(FrameIsShown(nameFrame)) << "hidden until placed";
    golden::Image picture;
    Shot(100, &picture);
    EXPECT_TRUE(golden::Match("attext_name_bubble", picture));
    const MathRect n = Rect(nameFrame), b = Rect(bubble);
    EXPECT_GE(b.y0, n.y1) << "the bubble was pushed above the name";
    EXPECT_EQ(n.x0, std::round(n.x0));
    EXPECT_EQ(b.y0, std::round(b.y0));

    // The name and the bubble go; three numbers in one frame step aside
    // right, then left.
    FrameDestroy(nameFrame);
    FrameDestroy(bubble);
    EXPECT_EQ(AtAvoidGetCount(), 0u);
    const FrameId hits[3] = {Number(-7, 1), Number(123456, 2), Number(0, 3)};
    for (FrameId hit : hits)
        ASSERT_NE(hit, 0u);
    for (int i = 0; i < 3; ++i)
        Shot(100);
    Shot(100, &picture);
    EXPECT_TRUE(golden::Match("attext_numbers", picture));
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j) {
            const MathRect a = Rect(hits[i]), c = Rect(hits[j]);
            EXPECT_FALSE(AtRectsOverlap(a, c)) << i << " and " << j;
        }
    EXPECT_LT(Rect(hits[2]).x1, Rect(hits[0]).x0 + 1) << "the third stepped left";
    EXPECT_GT(Rect(hits[1]).x0, Rect(hits[0]).x1 - 1) << "the second stepped right";

    // The numbers end after their 1.25 seconds.
    for (int i = 0; i < 10; ++i)
        Shot(100);
    EXPECT_EQ(AtFloatGetList(), nullptr);
    for (FrameId hit : hits)
        EXPECT_FALSE(FrameIsValid(hit));
}

// What the texts tell the interface: {message, value} in order.
std::vector<std::pair<u32, u32>> s_heard;
u32 s_clickFlags;
int Listen(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == UI_MSG_AT_AGENT_HOVER)
        s_heard.push_back({hdr.msgId, FrameMsgValue(msg)});
    else if (hdr.msgId == UI_MSG_GAME_SELECT_AGENT) {
        s_heard.push_back({hdr.msgId, ((const UiMsgGameSelect *)msg)->id});
        s_clickFlags = ((const UiMsgGameSelect *)msg)->flags;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

TEST_F(AtTextGolden, TheMouseOverANamesLineNamesItsAgentAndPassesThroughOthers) {
    s_heard.clear();
    const FrameId listener = FrameCreate(0, 0, 90, Listen, nullptr, nullptr);
    FrameSubscribe(listener, UI_MSG_AT_AGENT_HOVER);
    FrameSubscribe(listener, UI_MSG_GAME_SELECT_AGENT);
    i32 code = 0;
    ASSERT_TRUE(AtChildCode(AT_CODE_NAME, AGENT, &code));
    AtNameCreate name = {AGENT, 1, 1, TextEncodeId(TEXT_NAME), -7, 0, 8, 0, TextEncodeId(TEXT_TITLE), 0, 0};
    const FrameId nameFrame = FrameCreate(m_view, 0x100, code, AtNameProc, &name, nullptr);
    ASSERT_NE(nameFrame, 0u);
    SettleUntil([&] {
        MathVec2 size;
        FrameMeasureUnconstrained(&size, nameFrame);
        return size.y > 25; // both lines
    });
    // With the box and a second line the name sits on the framed panel.
    golden::Image picture;
    Shot(100, &picture);
    EXPECT_TRUE(golden::Match("attext_name_panel", picture));
    ASSERT_TRUE(FrameIsShown(nameFrame));
    const MathRect r = Rect(nameFrame);
    auto move = [](float x, float y) {
        FrameTestRaiseMouse(EVENT_MOUSE_MOVE, 0, x / (float)W, y / (float)H, 0);
    };
    // On the name line: its agent; on the second line the name does not
    // take the mouse: none again; a click on the name line selects.
    move(r.x0 + 4, r.y1 - 3);
    move(r.x0 + 4, r.y0 + 3);
    FrameTestRaiseMouse(EVENT_MOUSE_MOVE, 0, (r.x0 + 4) / (float)W, (r.y1 - 3) / (float)H, 0);
    FrameTestRaiseMouse(EVENT_MOUSE_DOWN, 0, (r.x0 + 4) / (float)W, (r.y1 - 3) / (float)H, 1);
    FrameTestRaiseMouse(EVENT_MOUSE_UP, 0, (r.x0 + 4) / (float)W, (r.y1 - 3) / (float)H, 0);
    move(5, 5);
    const std::vector<std::pair<u32, u32>> expected = {{UI_MSG_AT_AGENT_HOVER, AGENT},
                                                       {UI_MSG_AT_AGENT_HOVER, 0},
                                                       {UI_MSG_AT_AGENT_HOVER, AGENT},
                                                       {UI_MSG_GAME_SELECT_AGENT, AGENT},
                                                       {UI_MSG_AT_AGENT_HOVER, 0}};
    EXPECT_EQ(s_heard, expected);
    // A plain click, as one in the world.
    EXPECT_EQ(s_clickFlags, (u32)UiMsgGameSelect::FLAG_DUE_TO_CLICK);

    // The update for another agent changes nothing; the one for this name
    // makes it one the mouse passes through.
    s_heard.clear();
    AtNameCreate other = name;
    other.agent = AGENT + 1;
    other.clickable = 0;
    FrameBroadcast(UI_MSG_AT_NAME_UPDATE, &other, nullptr);
    move(r.x0 + 4, r.y1 - 3);
    move(5, 5);
    EXPECT_EQ(s_heard.size(), 2u) << "still taking the mouse";
    s_heard.clear();
    name.clickable = 0;
    FrameBroadcast(UI_MSG_AT_NAME_UPDATE, &name, nullptr);
    move(r.x0 + 4, r.y1 - 3);
    FrameTestRaiseMouse(EVENT_MOUSE_DOWN, 0, (r.x0 + 4) / (float)W, (r.y1 - 3) / (float)H, 1);
    FrameTestRaiseMouse(EVENT_MOUSE_UP, 0, (r.x0 + 4) / (float)W, (r.y1 - 3) / (float)H, 0);
    EXPECT_TRUE(s_heard.empty());
    FrameDestroy(nameFrame);
    FrameDestroy(listener);
}

TEST_F(AtTextGolden, NamesFadeWithTheCamerasDistanceUnlessThePreferenceKeepsThemOpaque) {
    constexpr u32 FAR_PLAYER = 5, FAR_AGENT = 11;
    AddCharacter(FAR_PLAYER, FAR_AGENT, {0, -1400});
    i32 nearCode = 0, farCode = 0;
    ASSERT_TRUE(AtChildCode(AT_CODE_NAME, AGENT, &nearCode));
    ASSERT_TRUE(AtChildCode(AT_CODE_NAME, FAR_AGENT, &farCode));
    AtNameCreate name = {AGENT, 0, 0, TextEncodeId(TEXT_NAME), -7, 0, 8, 0, nullptr, 0, 0};
    const FrameId nearName = FrameCreate(m_view, 0x100, nearCode, AtNameProc, &name, nullptr);
    name.agent = FAR_AGENT;
    const FrameId farName = FrameCreate(m_view, 0x100, farCode, AtNameProc, &name, nullptr);
    ASSERT_NE(nearName, 0u);
    ASSERT_NE(farName, 0u);
    Shot(100);
    Shot(100);
    // The opacity follows the squared distance from the camera's eye (as
    // the names' tick saw it: the camera still glides a little within a
    // frame).
    auto expected = [](u32 agent) {
        MathVec3 eye, lookAt, at;
        float fov;
        GmCamGetPosition(&eye, &lookAt, &fov);
        AvGetPosition(&at, agent);
        const float dx = at.x - eye.x, dy = at.y - eye.y, dz = at.z - eye.z;
        return AtNameFadeOpacity(dx * dx + dy * dy + dz * dz);
    };
    EXPECT_FLOAT_EQ(FrameGetOpacity(nearName), 1.0f);
    const float faded = expected(FAR_AGENT);
    ASSERT_LT(faded, 0.9f) << "the far character stands beyond the fade's start";
    EXPECT_NEAR(FrameGetOpacity(farName), faded, 1e-3f);

    // The preference: opaque at once, and fading again from the next tick.
    PrefSetFlag(AT_NAME_FADE_PREF, 1);
    EXPECT_FLOAT_EQ(FrameGetOpacity(farName), 1.0f);
    Shot(100);
    EXPECT_FLOAT_EQ(FrameGetOpacity(farName), 1.0f);
    PrefSetFlag(AT_NAME_FADE_PREF, 0);
    EXPECT_FLOAT_EQ(FrameGetOpacity(farName), 1.0f);
    Shot(100);
    EXPECT_NEAR(FrameGetOpacity(farName), expected(FAR_AGENT), 1e-3f);

    FrameDestroy(nearName);
    FrameDestroy(farName);
}

TEST_F(AtTextGolden, APartyIconShowsTheSizeOrForOneThePortrait) {
    constexpr u32 LEADER = 5, LEADER_AGENT = 11;
    AddCharacter(LEADER, LEADER_AGENT, {100, 0});
    CallTraceEnable(true);
    i32 code = 0;
    ASSERT_TRUE(AtChildCode(AT_CODE_PARTY, LEADER_AGENT, &code));
    AtPartyCreate one = {LEADER, 1, 0xFF00FFFF};
    FrameId icon = FrameCreate(m_view, 0x100, code, AtPartyProc, &one, nullptr);
    ASSERT_NE(icon, 0u);
    const FrameId portrait = FrameGetChild(icon, AT_PARTY_CHILD_PORTRAIT);
    ASSERT_NE(portrait, 0u);
    CArray<char> trace;
    CallTraceGet(&trace);
    const std::string told(trace.m_data, trace.Count());
    EXPECT_NE(told.find("GmAgentDoll 4a"), std::string::npos) << told;
    EXPECT_NE(told.find("GmAgentDoll 47"), std::string::npos) << told;
    EXPECT_NE(told.find("GmAgentDoll 49"), std::string::npos) << told;
    Shot(100);
    EXPECT_TRUE(FrameIsShown(icon));
    MathVec2 size;
    FrameMeasureUnconstrained(&size, icon);
    MathVec2 doll;
    FrameMeasureUnconstrained(&doll, portrait);
    const MathVec2 alone = AtPartyMeasure(doll, false);
    EXPECT_FLOAT_EQ(size.x, alone.x);
    EXPECT_FLOAT_EQ(size.y, alone.y);
    FrameDestroy(icon);

    // A party of three: the number and the icon beside it, no portrait.
    WriteStringFile(0, {{AT_PARTY_SIZE_TEXT, u"%num1%"}});
    AtPartyCreate three = {LEADER, 3, 0xFF00FFFF};
    icon = FrameCreate(m_view, 0x100, code, AtPartyProc, &three, nullptr);
    ASSERT_NE(icon, 0u);
    EXPECT_EQ(FrameGetChild(icon, AT_PARTY_CHILD_PORTRAIT), 0u);
    const MathVec2 iconAlone = AtPartyMeasure({0, 0}, true);
    SettleUntil([&] {
        FrameMeasureUnconstrained(&size, icon);
        return size.x > iconAlone.x;
    });
    Shot(100);
    EXPECT_TRUE(FrameIsShown(icon));
    FrameMeasureUnconstrained(&size, icon);
    EXPECT_GT(size.x, iconAlone.x) << "the number beside the icon";
    EXPECT_LT(size.x, iconAlone.x + 20) << "one digit";
    EXPECT_GE(size.y, AT_PARTY_ICON_SIZE + 4);
    FrameDestroy(icon);
    CallTraceEnable(false);
}


// The seconds the frames' updates handed out so far.
float s_updated;
int CountUpdates(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_UPDATE)
        s_updated += ((const FrameMsgUpdate *)msg)->seconds;
    return FrameCallBaseProc(hdr, msg, out);
}

// Two text floaters started together: shown from their first update, they
// rise 40 (fast) and 25 (slow) units a second, the fast one gone after its
// 1.25 seconds, the slow one after its 2.
TEST_F(AtTextGolden, TextFloatersRiseForTheirRowsTime) {
    const FrameId clock = FrameCreate(0, 0, 91, CountUpdates, nullptr, nullptr);
    FrameSubscribe(clock, FRAME_MSG_UPDATE);
    i32 code = 0;
    ASSERT_TRUE(AtChildCode(AT_CODE_FLOAT, 7, &code));
    AtFloatCreate fast = {AGENT, 0, TextEncodeId(TEXT_NAME), 0xFFFFD040, 0, 1};
    const FrameId first = FrameCreate(m_view, 0, code, AtFloatProc, &fast, nullptr);
    AtFloatCreate slow = fast;
    slow.fast = 0;
    const FrameId second = FrameCreate(m_view, 0, code + 1, AtFloatProc, &slow, nullptr);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    SettleUntil([&] {
        MathVec2 a, b;
        FrameMeasureUnconstrained(&a, first);
        FrameMeasureUnconstrained(&b, second);
        return a.x > 20 && b.x > 20;
    });
    EXPECT_FALSE(FrameIsShown(first)) << "shown from its first update";
    s_updated = 0;
    Shot(100);
    ASSERT_TRUE(FrameIsShown(first));
    const float y0 = Rect(first).y0, y1 = Rect(second).y0, t0 = s_updated;
    for (int i = 0; i < 3; ++i)
        Shot(100);
    EXPECT_NEAR(Rect(first).y0 - y0, 40 * (s_updated - t0), 1);
    EXPECT_NEAR(Rect(second).y0 - y1, 25 * (s_updated - t0), 1);
    // The time each was last there and first gone.
    float lastFirst = 0, lastSecond = 0;
    while (FrameIsValid(second) && s_updated < 5) {
        if (FrameIsValid(first))
            lastFirst = s_updated;
        lastSecond = s_updated;
        Shot(100);
    }
    EXPECT_FALSE(FrameIsValid(first));
    EXPECT_FALSE(FrameIsValid(second));
    EXPECT_LE(lastFirst, 1.25f + 1e-3f);
    EXPECT_GT(lastFirst, 1.0f);
    EXPECT_LE(lastSecond, 2.0f + 1e-3f);
    EXPECT_GT(lastSecond, 1.75f);
    EXPECT_GT(s_updated, 2.0f - 1e-3f);
    EXPECT_EQ(AtFloatGetList(), nullptr);
    FrameDestroy(clock);
}

// A text model: nothing shows until its text is decoded; then it is laid out
// in its font 32 units high, its frame that size times its factor, shown
// from its first update, growing along curve set 2 and gone after 1.25 s.
TEST_F(AtTextGolden, ATextModelShowsInItsFontOnceDecoded) {
    const FrameId clock = FrameCreate(0, 0, 91, CountUpdates, nullptr, nullptr);
    FrameSubscribe(clock, FRAME_MSG_UPDATE);
    i32 code = 0;
    ASSERT_TRUE(AtChildCode(AT_CODE_FLOAT, 9, &code));
    AtModelTextCreate create = {AGENT, 0, TextEncodeId(TEXT_TITLE), 16, 8, {}, 0};
    const FrameId text = FrameCreate(m_view, 0, code, AtModelTextProc, &create, nullptr);
    ASSERT_NE(text, 0u);
    MathVec2 size = {0, 0};
    SettleUntil([&] {
        FrameMeasureUnconstrained(&size, text);
        return size.x > 0;
    });
    AtModelText *model = (AtModelText *)AtFloatGetList();
    ASSERT_NE(model, nullptr);
    const float box[4] = {0, 0, 8 * AT_MODEL_TEXT_HEIGHT, AT_MODEL_TEXT_HEIGHT};
    const MathVec2 laid = FrameMeasureTextSized(text, u"Wayfarer", 8, box, FRAME_TEXT_SINGLE_LINE, {16, 8, 32});
    EXPECT_FLOAT_EQ(size.x, laid.x * model->m_factor);
    EXPECT_FLOAT_EQ(size.y, laid.y * model->m_factor);

    s_updated = 0;
    Shot(100);
    ASSERT_TRUE(FrameIsValid(text));
    const float y0 = Rect(text).y0, size0 = model->m_size;
    Shot(100);
    EXPECT_GT(Rect(text).y0, y0 - 1) << "it does not sink";
    EXPECT_GT(model->m_size, size0) << "it grows";
    float last = 0;
    while (FrameIsValid(text) && s_updated < 3) {
        last = s_updated;
        Shot(100);
    }
    EXPECT_FALSE(FrameIsValid(text));
    EXPECT_LE(last, 1.25f + 1e-3f);
    EXPECT_GT(last, 1.0f);
    EXPECT_EQ(AtFloatGetList(), nullptr);
    FrameDestroy(clock);
}

} // namespace
