// The hints of the heads-up display in the game view: the server's hints
// through the in-memory game channel and the client's own through their UI
// message. How long a hint stays (from its text when it has no time of its
// own), what it shows beside its text (a picture, a skill bar slot's skill,
// nothing when the picture's file is missing or the slot is empty), the side
// its icon takes near either screen edge, one hint per id, withdrawn hints,
// the queue's cap, and server ids that cannot key the queue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/text/text.h"
#include "tests/support/game_channel.h"
#include "tests/support/mission_state.h"
#include "tests/vx/ui/screens/ui_screen_fixture.h"
#include "tools/assetpack/assetpack.h"
#include "vx/char/cli/chclichat.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/game/gmhint.h"
#include "vx/ui/game/gmskbar.h"
#include "vx/ui/game/gmview.h"
#include "vx/ui/game/gmviewmsg.h"
#include "vx/ui/uiplacement.h"

namespace gmhint_test {

constexpr u32 SCREEN_W = 800, SCREEN_H = 600;
constexpr u32 MAP_ID = 7, OUTPOST = 0;
constexpr u32 PLAYER = 4, AGENT = 10;
constexpr u32 SKILL = 1;
constexpr u32 MISSING_FILE = 0x7FFFF1;
constexpr u32 CLIENT = UiMsgHint::HINT_ID_BIT_CLIENT;

// The kinds of the hints shown, as the skill bar hears them.
std::vector<u32> s_shownKinds;
int ListenerProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == UI_MSG_HINT_SHOWN)
        s_shownKinds.push_back(*(const u32 *)msg);
    return FrameDefProc(hdr, msg, out);
}

class GameViewHints : public ui_screen::ScreenFixture {
protected:
    GameViewHints() : ScreenFixture(SCREEN_W, SCREEN_H) {}

    void SetUp() override {
        ParamReset();
        PrefTestReset();
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        MissionStateReset();
        ScreenFixture::SetUp();
        MissionStateReset();
        m_server.Open(false);
        LogHandlerAdd(Collect);
        s_logged.clear();
        s_shownKinds.clear();
    }
    void TearDown() override {
        LogHandlerRemove(Collect);
        if (m_listener)
            FrameDestroy(m_listener);
        if (m_view)
            FrameDestroy(m_view);
        CharCliLeaveGame();
        m_server.Close();
        ScreenFixture::TearDown();
        MissionStateReset();
        PrefTestReset();
        ParamReset();
    }

    // The game view of an outpost with the player's character controlled,
    // its bar holding the skill in slot `skillSlot` (none when beyond 7).
    void Enter(u32 skillSlot = 8) {
        MissionStateSetMap(MAP_ID, OUTPOST);
        MissionStateSetPlayerId(PLAYER);
        CharCliLeaveGame();
        const u32 noLook[CHAR_APPEARANCE_WORDS] = {};
        CharCliOnPlayer(PLAYER, AGENT, noLook, u"Ada");
        GameWire bar;
        bar.U16(219).U32(AGENT).U16(CHAR_SKILL_HOTKEYS);
        for (u32 slot = 0; slot < CHAR_SKILL_HOTKEYS; ++slot)
            bar.U32(slot == skillSlot ? SKILL : 0);
        bar.U16(CHAR_SKILL_HOTKEYS);
        for (u32 slot = 0; slot < CHAR_SKILL_HOTKEYS; ++slot)
            bar.U32(0);
        bar.U8(1);
        ASSERT_EQ(m_server.Receive(bar), 1u);
        m_view = FrameCreate(0, 0, 6, GmViewProc, nullptr, u"GmView");
        ASSERT_NE(m_view, 0u);
        FrameSetRectEx(m_view, {0, 0}, {(float)SCREEN_W, (float)SCREEN_H}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        m_listener = FrameCreate(0, 0, 60, ListenerProc, nullptr, nullptr);
        FrameSubscribe(m_listener, UI_MSG_HINT_SHOWN);
        Frame(0);
    }
    FrameId Queue() const { return FrameGetChild(m_view, CONTROL_GMVIEW_HINT); }
    FrameId Hint(u32 id) const { return FrameGetChild(Queue(), (i32)id); }
    // The server's hint (message 122): its text, seconds, picture and kind.
    void ServerHint(u32 id, u32 textId, u32 seconds, u32 file, u32 kind) {
        ASSERT_EQ(m_server.Receive(GameWire().U16(122).U32(id).Text(TextEncodeId(textId)).U32(seconds).U32(file).U32(kind)),
                  1u);
    }
    void ServerRemove(u32 id) { ASSERT_EQ(m_server.Receive(GameWire().U16(123).U32(id)), 1u); }
    // The client's own hint, as the game view's input makes them.
    static void ClientHint(u32 id, u32 textId, u32 ms, u32 file, u32 kind) {
        UiMsgHint hint = {id, TextEncodeId(textId), file, ms, kind};
        FrameBroadcast(UI_MSG_HINT_ADD, &hint, nullptr);
    }
    void SettleText(u32 id) {
        SettleUntil([&] { return Hint(id) && FrameGetChild(Hint(id), GM_HINT_CHILD_TEXT); });
    }
    // Steps the clock in tenths of a second until the hint is no longer the
    // shown one; the seconds it stayed.
    float SecondsShown(u32 id, float limit = 30) {
        const FrameId hint = Hint(id);
        EXPECT_EQ(UiFrameQueueTestGetActive(), hint);
        float seconds = 0;
        while (UiFrameQueueTestGetActive() == hint && seconds < limit) {
            Frame(100);
            seconds += 0.1f;
        }
        return seconds;
    }
    static MathRect Rect(FrameId f) {
        MathRect r;
        FrameGetFrameRect(&r, f);
        return r;
    }
    static MathRect ClientRect(FrameId f) {
        MathRect r;
        FrameGetClientRect(&r, f);
        return r;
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

    FrameId m_view = 0, m_listener = 0;
    GameChannelDouble m_server;
    static inline std::vector<std::u16string> s_logged;
};

// A hint without a time of its own stays as long as its text takes to
// read, plus the second of its fade-in: 20 characters, 1 + 0.075 x 20 =
// 2.5 s, then it fades out over a second and the next one is shown. A
// server's hint of 3 s comes with half a second more: 4.5 s in all.
TEST_F(GameViewHints, AHintStaysForItsTimeOrItsTextsPlusTheFadeIn) {
    Enter();
    ClientHint(CLIENT | 1, assetpack::NOTICES_TEXT_HINT_SHORT, 0, 0, 0);
    ServerHint(2, assetpack::NOTICES_TEXT_HINT_PICTURE, 3, 0, 0);
    SettleText(CLIENT | 1);
    SettleText(2);
    const FrameId first = Hint(CLIENT | 1), second = Hint(2);
    ASSERT_EQ(UiFrameQueueTestGetActive(), first);
    EXPECT_FALSE(FrameIsShown(second));

    const float firstSeconds = SecondsShown(CLIENT | 1);
    EXPECT_GE(firstSeconds, 3.45f);
    EXPECT_LE(firstSeconds, 3.65f);
    // Fading out, it is still there; the next one is shown at once.
    ASSERT_TRUE(FrameIsValid(first));
    EXPECT_LT(FrameGetOpacity(first), 1.0f);
    EXPECT_EQ(UiFrameQueueTestGetActive(), second);
    const float secondSeconds = SecondsShown(2);
    EXPECT_GE(secondSeconds, 4.45f);
    EXPECT_LE(secondSeconds, 4.65f);
    for (u32 i = 0; i < 12; ++i)
        Frame(100);
    EXPECT_FALSE(FrameIsValid(first));
    EXPECT_FALSE(FrameIsValid(second));
    EXPECT_EQ(s_shownKinds, (std::vector<u32>{0, 0}));
}

// What a hint shows beside its text: the picture of its file; nothing when
// the file is missing (logged); for kinds 6 to 13 the skill in that bar
// slot, or nothing when the slot is empty. Each is shown, and its kind
// told to the skill bar.
TEST_F(GameViewHints, AHintShowsItsPictureOrItsSlotsSkillBesideItsText) {
    struct Case {
        const char *what;
        u32 skillSlot, file, kind;
        bool picture, skill;
        const char16_t *logged;
    } cases[] = {
        {"picture", 8, assetpack::NOTICES_HINT_PICTURE_FILE, 2, true, false, nullptr},
        {"missing picture", 8, MISSING_FILE, 2, false, false, u"is missing"},
        {"slot 3 with a skill", 3, assetpack::NOTICES_HINT_PICTURE_FILE, 9, false, true, nullptr},
        {"slot 3 empty", 2, 0, 9, false, false, nullptr},
        {"slot 0 of kind 6", 0, 0, 6, false, true, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Enter(c.skillSlot);
        ServerHint(5, assetpack::NOTICES_TEXT_HINT_PICTURE, 2, c.file, c.kind);
        SettleText(5);
        const FrameId hint = Hint(5);
        ASSERT_NE(hint, 0u);
        EXPECT_EQ(FrameGetChild(hint, GM_HINT_CHILD_PICTURE) != 0, c.picture);
        EXPECT_EQ(FrameGetChild(hint, GM_HINT_CHILD_SKILL) != 0, c.skill);
        EXPECT_NE(FrameGetChild(hint, GM_HINT_CHILD_TEXT), 0u);
        if (c.logged) {
            EXPECT_EQ(LoggedWith(c.logged), 1u);
        }
        for (u32 i = 0; i < 15; ++i)
            Frame(100);
        EXPECT_FLOAT_EQ(FrameGetOpacity(hint), 1.0f);
        EXPECT_EQ(s_shownKinds, (std::vector<u32>{c.kind}));
        FrameDestroy(m_view);
        FrameDestroy(m_listener);
        m_view = m_listener = 0;
        s_shownKinds.clear();
        s_logged.clear();
    }
}

// The picture takes the top corner of the side of the screen the hint is
// on, inside the panel's frame: the right near the right edge, the left near
// the left one; the text the rest.
TEST_F(GameViewHints, APictureTakesTheSideOfTheScreenTheHintIsOn) {
    for (bool right : {true, false}) {
        SCOPED_TRACE(right ? "right" : "left");
        Enter();
        const float x = right ? SCREEN_W - 8 - 300 : 8;
        FrameSetRectEx(Queue(), {x, 240}, {300, 120}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        Frame(0);
        ServerHint(6, assetpack::NOTICES_TEXT_HINT_PICTURE, 2, assetpack::NOTICES_HINT_PICTURE_FILE, 0);
        SettleText(6);
        Frame(100);
        const FrameId hint = Hint(6);
        const MathRect picture = Rect(FrameGetChild(hint, GM_HINT_CHILD_PICTURE));
        const MathRect text = Rect(FrameGetChild(hint, GM_HINT_CHILD_TEXT));
        const MathRect whole = ClientRect(hint);
        EXPECT_FLOAT_EQ(picture.x1 - picture.x0, GM_HINT_PICTURE_SIZE);
        EXPECT_FLOAT_EQ(picture.y1, whole.y1);
        if (right) {
            EXPECT_FLOAT_EQ(picture.x1, whole.x1);
            EXPECT_LE(text.x1, picture.x0 - GM_HINT_GAP + 0.01f);
        } else {
            EXPECT_FLOAT_EQ(picture.x0, whole.x0);
            EXPECT_GE(text.x0, picture.x1 + GM_HINT_GAP - 0.01f);
        }
        FrameDestroy(m_view);
        FrameDestroy(m_listener);
        m_view = m_listener = 0;
    }
}

// One hint per id; a withdrawn hint that waits goes at once, a shown one
// fades out and the next is shown; once the player hid the hints, none is
// queued.
TEST_F(GameViewHints, HintsAreKeyedByIdAndWithdrawnByIt) {
    Enter();
    ServerHint(1, assetpack::NOTICES_TEXT_HINT_SHORT, 5, 0, 0);
    ServerHint(1, assetpack::NOTICES_TEXT_HINT_PICTURE, 5, 0, 0);
    ServerHint(2, assetpack::NOTICES_TEXT_HINT_SHORT, 5, 0, 0);
    ServerHint(3, assetpack::NOTICES_TEXT_HINT_SHORT, 5, 0, 0);
    u32 children = 0;
    for (FrameId c = FrameGetRelative(Queue(), FRAME_RELATION_FIRST_CHILD, 0); c;
         c = FrameGetRelative(Queue(), FRAME_RELATION_NEXT_SIBLING, c))
        ++children;
    EXPECT_EQ(children, 3u);
    const FrameId first = Hint(1);
    ASSERT_EQ(UiFrameQueueTestGetActive(), first);
    ServerRemove(2);
    EXPECT_EQ(Hint(2), 0u);
    for (u32 i = 0; i < 15; ++i)
        Frame(100);
    ServerRemove(1);
    EXPECT_EQ(UiFrameQueueTestGetActive(), Hint(3));
    ASSERT_TRUE(FrameIsValid(first));
    for (u32 i = 0; i < 12; ++i)
        Frame(100);
    EXPECT_FALSE(FrameIsValid(first));

    GmViewSetHidden(m_view, CONTROL_GMVIEW_HINT, false, GMVIEW_SHOW_PREFERENCE);
    ServerHint(4, assetpack::NOTICES_TEXT_HINT_SHORT, 5, 0, 0);
    EXPECT_EQ(Hint(4), 0u);
}

// A flood of hints keeps 64 waiting behind the shown one: the oldest
// waiting ones go, logged once; ids that cannot key the queue are refused.
TEST_F(GameViewHints, TheQueueKeepsAtMostSixtyFourWaitingHints) {
    Enter();
    for (u32 id = 1; id <= 70; ++id)
        ServerHint(id, assetpack::NOTICES_TEXT_HINT_SHORT, 5, 0, 0);
    const FrameId shown = UiFrameQueueTestGetActive();
    EXPECT_EQ(shown, Hint(1));
    for (u32 id = 2; id <= 6; ++id)
        EXPECT_EQ(Hint(id), 0u) << id;
    for (u32 id = 7; id <= 70; ++id)
        EXPECT_NE(Hint(id), 0u) << id;
    EXPECT_EQ(LoggedWith(u"waiting frames"), 1u);

    ServerHint(0x80000001, assetpack::NOTICES_TEXT_HINT_SHORT, 5, 0, 0);
    EXPECT_EQ(Hint(0x80000001), 0u);
    EXPECT_EQ(LoggedWith(u"beyond the hint ids"), 1u);
}

} // namespace gmhint_test
