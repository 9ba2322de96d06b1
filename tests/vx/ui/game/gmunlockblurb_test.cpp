// The unlock blurbs over the game view, fed the account and character
// clients' unlock messages: one at a time, each as long as its description
// takes to read and at least six seconds plus its fade-in, with a line in
// the chat when shown; a dismissed blurb fades without a line; a double
// click removes one; the queue goes with its last blurb; unlocks of things
// the client does not know are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "engine/event/event.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/text/text.h"
#include "tests/support/chat_posts.h"
#include "tests/support/frame_fixture.h"
#include "tests/support/mission_state.h"
#include "tests/vx/ui/screens/ui_screen_fixture.h"
#include "tools/assetpack/assetpack.h"
#include "vx/account/cli/accountcli.h"
#include "vx/char/cli/chclichallenge.h"
#include "vx/const/const.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/game/gmunlockblurb.h"
#include "vx/ui/game/gmview.h"
#include "vx/ui/game/gmviewmsg.h"
#include "vx/ui/uiplacement.h"

namespace gmunlockblurb_test {

constexpr u32 SCREEN_W = 800, SCREEN_H = 600;
constexpr u32 MAP_ID = 7, OUTPOST = 0;
constexpr u32 HERO = 3, SKILL = 1, ITEM_UNLOCK = 2;
// The game's text of one literal run.
constexpr u32 TEXT_LITERAL = 8;

class UnlockBlurbs : public ui_screen::ScreenFixture {
protected:
    UnlockBlurbs() : ScreenFixture(SCREEN_W, SCREEN_H) {}

    void SetUp() override {
        ParamReset();
        PrefTestReset();
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        MissionStateReset();
        ScreenFixture::SetUp();
        MissionStateReset();
        LogHandlerAdd(Collect);
        s_logged.clear();
    }
    void TearDown() override {
        LogHandlerRemove(Collect);
        m_posts.Stop();
        if (m_view)
            FrameDestroy(m_view);
        ScreenFixture::TearDown();
        MissionStateReset();
        PrefTestReset();
        ParamReset();
    }

    void Enter() {
        MissionStateSetMap(MAP_ID, OUTPOST);
        m_view = FrameCreate(0, 0, 6, GmViewProc, nullptr, u"GmView");
        ASSERT_NE(m_view, 0u);
        FrameSetRectEx(m_view, {0, 0}, {(float)SCREEN_W, (float)SCREEN_H}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        Frame(0);
        m_posts.Start();
    }
    FrameId Queue() const { return FrameGetChild(m_view, CONTROL_GMVIEW_UNLOCK_BLURB); }
    std::vector<FrameId> Blurbs() const {
        std::vector<FrameId> out;
        if (!Queue())
            return out;
        for (FrameId c = FrameGetRelative(Queue(), FRAME_RELATION_FIRST_CHILD, 0); c;
             c = FrameGetRelative(Queue(), FRAME_RELATION_NEXT_SIBLING, c))
            out.push_back(c);
        return out;
    }
    static void MapUnlocked(u32 map) {
        CharUiMissionExtra extra = {map, 1};
        FrameBroadcast(UI_MSG_MISSION_EXTRA_BIT, &extra, nullptr);
    }
    static void HeroUnlocked(u32 hero) {
        AccountUiFlag flag = {hero, 0, 0, 0};
        FrameBroadcast(UI_MSG_ACCOUNT_HERO_UNLOCKED, &flag, nullptr);
    }
    // Tenths until the blurb is no longer the shown one; its seconds.
    float SecondsShown(FrameId blurb, float limit = 30) {
        EXPECT_EQ(UiFrameQueueTestGetActive(), blurb);
        float seconds = 0;
        while (UiFrameQueueTestGetActive() == blurb && seconds < limit) {
            Frame(100);
            seconds += 0.1f;
        }
        return seconds;
    }

    static void Collect(int severity, const char16_t *text) {
        if (severity >= 2)
            s_logged.push_back(std::u16string(text));
    }
    static size_t LoggedWith(const char16_t *part) {
        size_t n = 0;
        for (const std::u16string &line : s_logged)
            n += line.find(part) != std::u16string::npos;
        return n;
    }

    FrameId m_view = 0;
    ChatPosts m_posts;
    static inline std::vector<std::u16string> s_logged;
};

// A map's description of 40 characters reads in 1 + 0.075 x 40 = 4 s,
// less than the least six: 6 s and the second of the fade-in. An item's
// description of 98 characters stays 1 + 7.35 + 1 s; an item without one six
// and one. Each posts its line to the chat when shown, the name as its
// parameter; the queue goes with the last blurb.
TEST_F(UnlockBlurbs, ABlurbStaysForItsDescriptionAndAtLeastSixSeconds) {
    Enter();
    const u32 map = assetpack::NOTICES_MAP_DESCRIBED;
    ASSERT_NE(ConstMissionGetClientData(map)->descText, TEXT_ID_NONE);
    MapUnlocked(map);
    const std::u16string longText =
        TextEncodeIdParams(TEXT_LITERAL, TEXT_PARAM_STR1,
                           u"A long shore of grey stones where the lake meets the hills; the old ferry still waits at its pier.",
                           0u);
    AccountUiPvpUnlock described = {ITEM_UNLOCK, longText.c_str(), 0, 0};
    FrameBroadcast(UI_MSG_ACCOUNT_PVP_ITEM_UNLOCKED, &described, nullptr);
    AccountUiPvpUnlock bare = {ITEM_UNLOCK, nullptr, 0, 0};
    FrameBroadcast(UI_MSG_ACCOUNT_PVP_ITEM_UNLOCKED, &bare, nullptr);
    ASSERT_EQ(Blurbs().size(), 3u);
    const std::vector<FrameId> blurbs = Blurbs();
    SettleUntil([&] { return ChatPosts::Count() == 1; });
    ASSERT_EQ(ChatPosts::Count(), 1u);
    EXPECT_EQ(ChatPosts::Last().channel, GM_UNLOCK_BLURB_CHAT_CHANNEL);
    const std::u16string mapLine =
        TextEncodeIdParams(GM_UNLOCK_BLURB_TEXTS[GM_UNLOCK_BLURB_MAP].chatLine, TEXT_PARAM_CODED1,
                           TextEncodeId(ConstMissionGetClientData(map)->nameText), 0);
    EXPECT_EQ(ChatPosts::Last().text, mapLine);

    const struct {
        const char *what;
        float low, high;
    } expected[] = {{"40 characters", 6.95f, 7.15f}, {"98 characters", 9.3f, 9.5f}, {"no description", 6.95f, 7.15f}};
    for (u32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].what);
        SettleUntil([&] { return UiFrameQueueTestGetActive() == blurbs[i]; });
        const float seconds = SecondsShown(blurbs[i]);
        EXPECT_GE(seconds, expected[i].low);
        EXPECT_LE(seconds, expected[i].high);
        EXPECT_EQ(ChatPosts::Count(), i == 2 ? 3u : i + 2);
    }
    for (u32 i = 0; i < 12; ++i)
        Frame(100);
    EXPECT_EQ(Queue(), 0u) << "the queue goes with its last blurb";
    EXPECT_EQ(ChatPosts::Count(), 3u);
}

// Dismissed by its queue (the view going, another taking its place) a
// shown blurb fades out without a line; a double click with the first
// button removes one at once.
TEST_F(UnlockBlurbs, ADismissedBlurbFadesWithoutALineAndADoubleClickRemovesIt) {
    Enter();
    HeroUnlocked(HERO);
    HeroUnlocked(HERO + 1);
    const std::vector<FrameId> blurbs = Blurbs();
    ASSERT_EQ(blurbs.size(), 2u);
    Frame(0);
    ASSERT_EQ(ChatPosts::Count(), 1u);
    for (u32 i = 0; i < 15; ++i)
        Frame(100);
    FrameSendMessage(Queue(), FRAMEQUEUE_MSG_REMOVE, (void *)(unsigned_ptr)0, nullptr);
    ASSERT_EQ(UiFrameQueueTestGetActive(), blurbs[1]);
    EXPECT_EQ(ChatPosts::Count(), 2u) << "the next one's line, none for the dismissed";
    Frame(300);
    ASSERT_TRUE(FrameIsValid(blurbs[0]));
    EXPECT_LT(FrameGetOpacity(blurbs[0]), 1.0f) << "fading out";
    for (u32 i = 0; i < 15; ++i)
        Frame(100);
    EXPECT_FALSE(FrameIsValid(blurbs[0]));

    MathRect rect;
    FrameGetFrameRect(&rect, blurbs[1]);
    MathVec2 screen;
    FrameGetScreenSize(&screen);
    const float u = (rect.x0 + rect.x1 * 3) / 4 / screen.x, v = (rect.y0 + rect.y1) / 2 / screen.y;
    FrameTestRaiseMouse(EVENT_MOUSE_MOVE, 0, u, v, 0);
    FrameTestRaiseMouse(EVENT_MOUSE_DOWN, 0, u, v, 1, EVENT_MOUSE_FLAG_DOUBLE_CLICK);
    FrameTestRaiseMouse(EVENT_MOUSE_UP, 0, u, v, 0);
    Frame(0);
    EXPECT_FALSE(FrameIsValid(blurbs[1]));
    EXPECT_EQ(Queue(), 0u);
}

// Unlocks of heroes, items, maps and skills beyond what the client knows
// make no blurb (logged once each); a known skill makes one with its image.
TEST_F(UnlockBlurbs, UnknownUnlocksAreRefused) {
    Enter();
    AccountUiFlag hero = {CONST_HEROES, 0, 0, 0};
    AccountUiPvpUnlock item = {ITEM_PVP_UNLOCK_COUNT, nullptr, 0, 0};
    CharUiMissionExtra map = {5000, 1};
    AccountUiValue skill = {CONST_SKILLS};
    FrameBroadcast(UI_MSG_ACCOUNT_HERO_UNLOCKED, &hero, nullptr);
    FrameBroadcast(UI_MSG_ACCOUNT_PVP_ITEM_UNLOCKED, &item, nullptr);
    FrameBroadcast(UI_MSG_MISSION_EXTRA_BIT, &map, nullptr);
    FrameBroadcast(UI_MSG_ACCOUNT_SKILL_UNLOCKED, &skill, nullptr);
    EXPECT_EQ(Queue(), 0u);
    EXPECT_EQ(LoggedWith(u"beyond the"), 4u);

    skill.value = SKILL;
    FrameBroadcast(UI_MSG_ACCOUNT_SKILL_UNLOCKED, &skill, nullptr);
    ASSERT_EQ(Blurbs().size(), 1u);
    EXPECT_NE(FrameGetChild(Blurbs()[0], GM_UNLOCK_BLURB_CHILD_SKILL), 0u);
}

} // namespace gmunlockblurb_test
