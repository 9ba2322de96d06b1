// The movement control through the game view: keys and mouse buttons as the
// event context hands them to the frames, frames on the stepped clock, and
// the requests the character client sends on the game connection.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/event/eventcontext.h"
#include "engine/frame/framekey.h"
#include "engine/map/map.h"
#include "tests/engine/map/path/path_fixture.h"
#include "tests/engine/map/terrain_fixture.h"
#include "tests/support/game_channel.h"
#include "tests/vx/agentview/av_fixture.h"
#include "vx/pref/pref.h"
#include "vx/ui/game/gmcam.h"
#include "vx/ui/game/gmview.h"
#include "vx/ui/game/gmwalk.h"

namespace gmwalk_test {

using av_test::AvFixture;

constexpr u32 PLAYER = 4, AGENT = 10;
constexpr u32 PREF_DOUBLE_TAP = 66;
const u32 NO_LOOK[CHAR_APPEARANCE_WORDS] = {};

// One request of the character on the wire.
struct Sent {
    u32 id;
    std::vector<float> f; // the float fields
    std::vector<u32> u;   // the word fields
};

class GameViewWalk : public AvFixture {
protected:
    void SetUp() override {
        AvFixture::SetUp();
        // Flat ground under the corridor the characters walk.
        const std::u16string path = terrain_test::WriteTerrainMap(m_dir, "flat", [](float, float) { return 0.0f; });
        ASSERT_EQ(MapCreate(path.c_str(), 0, nullptr, 0), 1u);
        path_test::GiveMapPath(MapGetCurrent(), path_test::UCorridor());
        AgentSetWorldBounds(MapGetCurrent()->params.rect);
        AvInit();
        m_world = true;
        MissionStateSetMap(1, MISSION_MAP_GAME);
        MissionStateSetPlayerId(PLAYER);
        m_view = FrameCreate(0, 0, 6, GmViewProc, nullptr, u"GmView");
        ASSERT_NE(m_view, 0u);
        FrameSetRectEx(m_view, {0, 0}, {1024, 768}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        IFrameLayoutPass();
        FrameShow(m_view, true);
        CharCliOnPlayer(PLAYER, AGENT, NO_LOOK, u"Ada");
        ASSERT_EQ(Create(AGENT, CHAR_CLASS_PLAYER_BASE + PLAYER, 50, 500, {0, -1}), 1u);
        Value(AGENT, 0x3);
        ASSERT_EQ(CharCliAgentGetControlled(), AGENT);
        PrefSetFlag(PREF_DOUBLE_TAP, 1);
        m_conn.Open(false);
        Frames(2);
        m_conn.Sent();
    }
    void TearDown() override {
        m_conn.Close();
        FrameDestroy(m_view);
        AvFixture::TearDown();
        // The map's preferences as a new process has them.
        IMapResetPrefs();
    }
    // Keys as the event context hands them on: noted as held, then routed.
    // The first key the player's bindings give the command.
    static u32 KeyOf(u32 command) {
        u32 enumIndex = 0, key = 0;
        EXPECT_TRUE(FrameEnumOsKey(command, &enumIndex, &key)) << command;
        return key;
    }
    static void Down(u32 command) {
        EventKey ev = {KeyOf(command), 0, 0};
        EventNoteInput(EVENT_KEY_DOWN, &ev);
        int stop = 0;
        EventHdr hdr = {0, EVENT_KEY_DOWN, sizeof(ev), &stop, nullptr};
        FrameOnKeyDown(&hdr, &ev);
    }
    static void Up(u32 command) {
        EventKey ev = {KeyOf(command), 0, 0};
        EventNoteInput(EVENT_KEY_UP, &ev);
        int stop = 0;
        EventHdr hdr = {0, EVENT_KEY_UP, sizeof(ev), &stop, nullptr};
        FrameOnKeyUp(&hdr, &ev);
    }
    static void Tap(u32 key) {
        Down(key);
        Up(key);
    }
    // The mouse moves to the point, then the button changes there.
    void Mouse(u32 eventId, u32 button, float u, float v, u32 buttons) {
        const u32 held = (EventIsButtonDown(0) ? 1u : 0u) | (EventIsButtonDown(1) ? 2u : 0u) | (EventIsButtonDown(2) ? 4u : 0u);
        EventMouse move = {0, 0, u, v, held, 0};
        EventNoteInput(EVENT_MOUSE_MOVE, &move);
        FrameTestRaiseMouse(EVENT_MOUSE_MOVE, 0, u, v, move.buttons);
        Frames(1);
        Requests();
        EventMouse evt = {button, 0, u, v, buttons, 0};
        EventNoteInput(eventId, &evt);
        FrameTestRaiseMouse(eventId, button, u, v, buttons);
    }
    // `count` frames of 16 ms.
    void Frames(u32 count, u32 ms = 16) {
        for (u32 i = 0; i < count; ++i)
            Pass(ms);
    }
    static GmWalkTestState State() {
        GmWalkTestState state;
        GmWalkTestGetState(&state);
        return state;
    }
    // The character's requests since the last call.
    std::vector<Sent> Requests() {
        const std::vector<u8> bytes = m_conn.Sent();
        std::vector<Sent> out;
        size_t at = 0;
        auto word = [&](size_t p) {
            return (u32)bytes[p] | (u32)bytes[p + 1] << 8 | (u32)bytes[p + 2] << 16 | (u32)bytes[p + 3] << 24;
        };
        auto real = [&](size_t p) {
            const u32 w = word(p);
            float f;
            memcpy(&f, &w, 4);
            return f;
        };
        while (at + 2 <= bytes.size()) {
            Sent s = {(u32)bytes[at] | (u32)bytes[at + 1] << 8, {}, {}};
            at += 2;
            // Field layouts: f floats and w words in order.
            const char *layout = s.id == 68 ? "ffwffw" : s.id == 69 || s.id == 78 || s.id == 79 ? "ffw"
                                 : s.id == 71                                                ? "ff"
                                                                                             : nullptr;
            if (!layout) {
                ADD_FAILURE() << "request " << s.id << " not expected";
                break;
            }
            for (const char *c = layout; *c; ++c, at += 4) {
                if (at + 4 > bytes.size()) {
                    ADD_FAILURE() << "request " << s.id << " cut short";
                    return out;
                }
                if (*c == 'f')
                    s.f.push_back(real(at));
                else
                    s.u.push_back(word(at));
            }
            out.push_back(s);
        }
        return out;
    }
    // The direction requests (68) among them.
    std::vector<Sent> Walks() {
        std::vector<Sent> walks;
        for (const Sent &s : Requests())
            if (s.id == 68)
                walks.push_back(s);
        return walks;
    }

    file_test::TempDir m_dir;
    FrameId m_view = 0;
    GameChannelDouble m_conn;
};

// Facing code and vector of a direction request.
u32 Code(const Sent &s) {
    return s.u.at(1);
}
float Angle(const Sent &s, MathVec2 from) {
    const float cross = from.x * s.f.at(3) - from.y * s.f.at(2), dot = from.x * s.f.at(2) + from.y * s.f.at(3);
    return std::atan2(cross, dot) * 57.29578f;
}
float Length(const Sent &s) {
    return std::hypot(s.f.at(2), s.f.at(3));
}
bool HasStop(const std::vector<Sent> &sent) {
    for (const Sent &s : sent)
        if (s.id == 78)
            return true;
    return false;
}

// Two taps of forward within 0.2 seconds run on; backward, the auto-run key
// or another tap end it, and the tap after that opens a new window. Taps
// further apart, or without the player's preference, only walk.
TEST_F(GameViewWalk, DoubleTapForwardRunsOn) {
    Tap(GMWALK_KEY_FORWARD);
    Frames(1);
    Tap(GMWALK_KEY_FORWARD);
    Frames(2);
    EXPECT_EQ(State().autoRun, 1u);
    std::vector<Sent> walks = Walks();
    ASSERT_EQ(walks.size(), 1u) << "one request while it runs on";
    EXPECT_EQ(Code(walks[0]), 1u);
    EXPECT_NEAR(Angle(walks[0], {0, -1}), 0, 0.5f) << "ahead, where the camera looks";
    EXPECT_NEAR(Length(walks[0]), 768, 0.5f);

    Tap(GMWALK_KEY_FORWARD);
    Frames(2);
    EXPECT_EQ(State().autoRun, 0u) << "a third tap walks one step";
    EXPECT_TRUE(HasStop(Requests()));
    Tap(GMWALK_KEY_FORWARD);
    EXPECT_EQ(State().autoRun, 1u) << "and opened a new window";

    Tap(GMWALK_KEY_AUTO_RUN);
    EXPECT_EQ(State().autoRun, 0u);
    Frames(15); // the window has closed
    Tap(GMWALK_KEY_FORWARD);
    Frames(1);
    Tap(GMWALK_KEY_FORWARD);
    EXPECT_EQ(State().autoRun, 1u);
    Tap(GMWALK_KEY_BACKWARD);
    EXPECT_EQ(State().autoRun, 0u) << "backward ends it";

    Frames(15);
    Tap(GMWALK_KEY_FORWARD);
    Frames(14); // 224 ms: the window ran out
    Tap(GMWALK_KEY_FORWARD);
    EXPECT_EQ(State().autoRun, 0u) << "taps too far apart";

    PrefSetFlag(PREF_DOUBLE_TAP, 0);
    Frames(15);
    Tap(GMWALK_KEY_FORWARD);
    Frames(1);
    Tap(GMWALK_KEY_FORWARD);
    EXPECT_EQ(State().autoRun, 0u) << "the player turned double taps off";
}

// Two taps of backward within 0.2 seconds turn the character round: a
// 2-unit step away from the camera, and the camera follows its back for
// half a second.
TEST_F(GameViewWalk, DoubleTapBackwardTurnsRound) {
    Tap(GMWALK_KEY_BACKWARD);
    Frames(1);
    Tap(GMWALK_KEY_BACKWARD);
    Frames(1);
    const std::vector<Sent> walks = Walks();
    ASSERT_EQ(walks.size(), 1u);
    EXPECT_NEAR(Angle(walks[0], {0, 1}), 0, 0.5f) << "towards the camera";
    EXPECT_NEAR(Length(walks[0]), 2, 0.01f);
    EXPECT_EQ(GmCamGetModeValue(GMCAM_MODE_FOLLOW), 1u);
    Frames(23); // 384 ms after the turn
    EXPECT_EQ(GmCamGetModeValue(GMCAM_MODE_FOLLOW), 1u);
    Frames(10); // 544 ms
    EXPECT_EQ(GmCamGetModeValue(GMCAM_MODE_FOLLOW), 0u);
}

// Strafe right held over strafe left wins; released while left is still
// held, the character strafes left again; both released, it stops.
TEST_F(GameViewWalk, StrafeHeldAndReleased) {
    struct Step {
        bool down;
        u32 key;
        u32 code;    // 0: a stop
        float angle; // off the facing, degrees (positive to the left)
    } steps[] = {
        {true, GMWALK_KEY_STRAFE_LEFT, 7, 90},
        {true, GMWALK_KEY_STRAFE_RIGHT, 8, -90},
        {false, GMWALK_KEY_STRAFE_RIGHT, 7, 90},
        {false, GMWALK_KEY_STRAFE_LEFT, 0, 0},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.key * 10 + step.down);
        if (step.down)
            Down(step.key);
        else
            Up(step.key);
        Frames(5);
        const std::vector<Sent> sent = Requests();
        ASSERT_FALSE(sent.empty());
        if (!step.code) {
            EXPECT_TRUE(HasStop(sent));
            continue;
        }
        ASSERT_EQ(sent.back().id, 68u);
        EXPECT_EQ(Code(sent.back()), step.code);
        EXPECT_NEAR(Angle(sent.back(), {0, -1}), step.angle, 0.5f);
    }
}

// Turning on the spot is at full rate at once; turning while running
// starts at 42.5 percent and reaches full rate after a second.
TEST_F(GameViewWalk, TurnRatesRampWhileRunning) {
    Down(GMWALK_KEY_TURN_LEFT);
    Frames(1);
    EXPECT_FLOAT_EQ(State().lastRate, 1.0f) << "standing";
    Up(GMWALK_KEY_TURN_LEFT);
    Frames(1);
    EXPECT_FLOAT_EQ(State().lastRate, 0.0f);

    Down(GMWALK_KEY_FORWARD);
    Frames(2);
    Down(GMWALK_KEY_TURN_RIGHT);
    struct Sample {
        u32 frames; // of 16 ms since the key went down
        float rate;
    } samples[] = {{1, -0.425f}, {20, -0.425f}, {40, -0.565f}, {55, -0.752f}, {70, -1.0f}, {90, -1.0f}};
    u32 done = 0;
    for (const Sample &sample : samples) {
        Frames(sample.frames - done);
        done = sample.frames;
        EXPECT_FLOAT_EQ(State().lastRate, sample.rate) << sample.frames << " frames";
    }
    const std::vector<Sent> walks = Walks();
    ASSERT_FALSE(walks.empty());
    Up(GMWALK_KEY_TURN_RIGHT);
    Up(GMWALK_KEY_FORWARD);
    Frames(1);
    EXPECT_FLOAT_EQ(State().lastRate, 0.0f);
    EXPECT_TRUE(HasStop(Requests()));
}

// Forward and strafe go about 26.6 degrees off the facing, backward and
// strafe 45 degrees off the way back.
TEST_F(GameViewWalk, DiagonalsOffTheFacing) {
    struct Case {
        u32 ahead, side;
        u32 code;
        MathVec2 from; // the way the angle is measured from
        float angle;
    } cases[] = {
        {GMWALK_KEY_FORWARD, GMWALK_KEY_STRAFE_RIGHT, 3, {0, -1}, -26.57f},
        {GMWALK_KEY_FORWARD, GMWALK_KEY_STRAFE_LEFT, 2, {0, -1}, 26.57f},
        {GMWALK_KEY_BACKWARD, GMWALK_KEY_STRAFE_RIGHT, 6, {0, 1}, 45.0f},
        {GMWALK_KEY_BACKWARD, GMWALK_KEY_STRAFE_LEFT, 5, {0, 1}, -45.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        Down(c.ahead);
        Down(c.side);
        Frames(1);
        const std::vector<Sent> walks = Walks();
        ASSERT_FALSE(walks.empty());
        EXPECT_EQ(Code(walks.back()), c.code);
        EXPECT_NEAR(Angle(walks.back(), c.from), c.angle, 0.5f);
        Frames(5);
        Up(c.side);
        Up(c.ahead);
        Frames(1);
        EXPECT_TRUE(HasStop(Requests()));
        Frames(15); // past the double-tap window
        Requests();
    }
}

// The left button on the ground walks to the point at once; held, it
// walks towards the cursor from 750 ms on, re-aimed every 100 ms or more,
// with the mouse-walk camera; the right button or the release stops it.
TEST_F(GameViewWalk, LeftButtonHeldWalksTowardsTheCursor) {
    for (const bool byRightButton : {false, true}) {
        SCOPED_TRACE(byRightButton ? "right button" : "release");
        Mouse(EVENT_MOUSE_DOWN, 0, 0.45f, 0.4f, 0x1);
        const std::vector<Sent> click = Requests();
        ASSERT_EQ(click.size(), 1u);
        EXPECT_EQ(click[0].id, 69u) << "the clicked point";
        std::vector<u32> sentAt;
        std::vector<Sent> walks;
        for (u32 ms = 16; ms <= 1400; ms += 16) {
            Frames(1);
            const std::vector<Sent> sent = Walks();
            if (!sent.empty())
                sentAt.push_back(ms);
            walks.insert(walks.end(), sent.begin(), sent.end());
        }
        ASSERT_GE(sentAt.size(), 4u);
        EXPECT_EQ(Code(walks[0]), 1u);
        EXPECT_NEAR(Length(walks[0]), 768, 0.5f);
        EXPECT_GE(sentAt[0], 750u);
        EXPECT_LT(sentAt[0], 800u);
        for (size_t i = 1; i < sentAt.size(); ++i)
            EXPECT_GE(sentAt[i] - sentAt[i - 1], 100u);
        EXPECT_EQ(GmCamGetModeValue(GMCAM_MODE_MOUSE_WALK), 1u);
        EXPECT_EQ(State().mouseWalking, 1u);
        if (byRightButton) {
            Mouse(EVENT_MOUSE_DOWN, 2, 0.45f, 0.4f, 0x5);
            EXPECT_TRUE(HasStop(Requests()));
            Mouse(EVENT_MOUSE_UP, 2, 0.45f, 0.4f, 0x1);
            Mouse(EVENT_MOUSE_UP, 0, 0.45f, 0.4f, 0x0);
        } else {
            Mouse(EVENT_MOUSE_UP, 0, 0.45f, 0.4f, 0x0);
            EXPECT_TRUE(HasStop(Requests()));
        }
        EXPECT_EQ(GmCamGetModeValue(GMCAM_MODE_MOUSE_WALK), 0u);
        EXPECT_EQ(State().mouseWalking, 0u);
        Frames(5);
        EXPECT_TRUE(Walks().empty()) << "nothing more";
    }
}

// Both buttons held walk forward like the forward key; letting the left
// one go stops.
TEST_F(GameViewWalk, BothButtonsWalkForward) {
    Mouse(EVENT_MOUSE_DOWN, 0, 0.45f, 0.4f, 0x1);
    Mouse(EVENT_MOUSE_DOWN, 2, 0.45f, 0.4f, 0x5);
    Requests();
    Frames(1);
    const std::vector<Sent> walks = Walks();
    ASSERT_EQ(walks.size(), 1u);
    EXPECT_EQ(Code(walks[0]), 1u);
    EXPECT_NEAR(Angle(walks[0], {0, -1}), 0, 1.0f);
    Frames(5);
    Mouse(EVENT_MOUSE_UP, 0, 0.45f, 0.4f, 0x4);
    Frames(1);
    EXPECT_TRUE(HasStop(Requests()));
    Mouse(EVENT_MOUSE_UP, 2, 0.45f, 0.4f, 0x0);
}

} // namespace gmwalk_test
