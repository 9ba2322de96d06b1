// The camera's controllers: each one follows a character along the same
// scripted walk on the stepped clock and writes its view of every frame
// (eye, look-at point, field of view) as a reviewed trace; and the
// behaviours the traces do not show: first person by the wheel, the
// controllers that ignore the wheel, the orbit stopped by input, the
// automatic observer's crowd and the free camera's keys. The cinematic
// controller's trace follows a server's cinematic from its start to its
// end, when the camera follows the walk again.
#include "tests/vx/ui/game/gmcam_fixture.h"

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/platform/d3d9/conformance/golden.h"
#include "vx/cinematic/cli/cinecli.h"
#include "vx/ui/game/gmview.h"

namespace gmcam_test {
namespace {

constexpr float DT = 1.0f / 30;
constexpr u32 FRAMES = 90;

class GmCamControllers : public GmCamFixture {
protected:
    // The walk: 100 units a second along x for 1.5 seconds, then a quarter
    // turn and along y, which the player asked for (the move goal and a walk
    // input, as the walking code gives them); a wheel notch in at frame 20
    // and a drag to the side at frame 30. Returns the trace.
    std::string Walk(av_test::TestView *view, void (*setup)(), void (*perFrame)(u32 frame) = nullptr) {
        Move(view, {0, 0, -100}, {1, 0});
        setup();
        std::string trace;
        for (u32 f = 0; f < FRAMES; ++f) {
            const float t = (float)f * DT;
            if (t < 1.5f)
                Move(view, {100 * t, 0, -100}, {1, 0});
            else
                Move(view, {150, 100 * (t - 1.5f), -100}, {0, 1});
            if (f == 20)
                GmCamWheel(1);
            if (f == 30)
                GmCamInput(GMCAM_INPUT_ROTATE, {40, 0});
            if (f == 45) {
                CharCliSetMoveGoal({0, 1});
                GmCamNoteWalk();
            }
            if (perFrame)
                perFrame(f);
            trace += std::to_string(f) + "  " + Frame(DT) + "\n";
        }
        return trace;
    }
};

TEST_F(GmCamControllers, EachControllerFollowsTheWalkAsItsTraceShows) {
    const struct {
        const char *name;
        void (*setup)();
        void (*perFrame)(u32);
    } cases[] = {
        {"camera_follow", [] { GmCamSetAgent(AGENT); }, nullptr},
        {"camera_orbit",
         [] {
             GmCamSetAgent(AGENT);
             GmCamSetMode(GMCAM_MODE_ORBIT, 1);
         },
         nullptr},
        {"camera_free",
         [] {
             GmCamSetAgent(AGENT);
             Frame(DT); // the free camera starts from a view
             GmCamSetMode(GMCAM_MODE_FREE, 1);
         },
         [](u32 f) {
             if (f == 10)
                 GmCamFreeKeyDown(0x57);
             if (f == 40)
                 GmCamFreeKeyUp(0x57);
             if (f == 50)
                 GmCamFreeKeyDown(0x51);
         }},
        {"camera_follow_lock",
         [] {
             GmCamSetAgent(AGENT);
             GmCamSetMode(GMCAM_MODE_FOLLOW_LOCK, 1);
         },
         nullptr},
        {"camera_follow_goal",
         [] {
             GmCamSetAgent(AGENT);
             GmCamSetMode(GMCAM_MODE_FOLLOW, 1);
         },
         [](u32 f) {
             if (f == 70)
                 CharCliSetMoveGoal({-1, 0});
         }},
        {"camera_mouse_walk",
         [] {
             GmCamSetAgent(AGENT);
             GmCamSetMode(GMCAM_MODE_MOUSE_WALK, 1);
         },
         nullptr},
        {"camera_observer",
         [] {
             GmCamSetMode(GMCAM_MODE_OBSERVER, 1);
             GmCamSetAgent(AGENT);
         },
         nullptr},
        {"camera_observer_auto",
         [] {
             GmCamSetMode(GMCAM_MODE_OBSERVER_AUTO, 1);
             GmCamSetAgent(AGENT);
         },
         nullptr},
        {"camera_pair",
         [] {
             GmCamSetAgent(AGENT);
             GmCamSetMode(GMCAM_MODE_PAIR, 1);
         },
         nullptr},
    };
    av_test::TestView *view = Place(AGENT, {0, 0, -100});
    ASSERT_NE(view, nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string trace = Walk(view, c.setup, c.perFrame);
        EXPECT_TRUE(golden::MatchText(c.name, trace));
        // Every controller gives a view in every frame of the walk.
        EXPECT_EQ(trace.find("  -\n"), std::string::npos) << "a frame without a view";
        // The next controller starts on a new rig (the rig keeps what a
        // controller set, such as the orbit's curve).
        GmCamReset();
        GmCamConstruct();
        GmCamControllersReset();
        CharCliMoveReset();
    }
}

// Hands a decoded server message (32-bit slots, the id first, then the
// bytes of a block) to the cinematic client's row of its id.
void Cinematic(std::initializer_list<u32> words, std::initializer_list<u8> bytes = {}) {
    std::vector<u8> record;
    for (u32 word : words)
        for (u32 i = 0; i < 4; ++i)
            record.push_back((u8)(word >> (8 * i)));
    record.insert(record.end(), bytes.begin(), bytes.end());
    u32 count = 0;
    const MsgRecvEntry *rows = CinematicCliGetRecvRows(&count);
    for (u32 i = 0; i < count; ++i) {
        if (rows[i].cmds[0] == *words.begin())
            rows[i].dispatch(record.data(), nullptr);
    }
}

// The game view's part: the cinematic starts from the camera's view.
int AnswerCamera(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == UI_MSG_CAMERA_QUERY) {
        const GmCameraQuery &query = *(const GmCameraQuery *)msg;
        GmCamGetPosition(query.position, query.lookAt, query.fov);
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// A cinematic starts after the first frame: its script sets the camera 300
// units from the followed point, to its north, 30 degrees above it (group 1
// at 0 ms, no blend); the server ends it at frame 60 and the camera follows
// the walk again.
TEST_F(GmCamControllers, TheCinematicControllerHoldsTheScriptsViewUntilItEnds) {
    const FrameId camera = FrameCreate(0, 0, 2, AnswerCamera, nullptr, nullptr);
    FrameSubscribe(camera, UI_MSG_CAMERA_QUERY);
    av_test::TestView *view = Place(AGENT, {0, 0, -100});
    ASSERT_NE(view, nullptr);
    const std::string trace = Walk(
        view,
        [] {
            GmCamSetAgent(AGENT);
            Frame(DT);
            const std::initializer_list<u8> script = {1, 23, 0, 1, 0, 0, 0, 0, 0x2C, 0x01, 90, 0, 30, 0};
            Cinematic({262, (u32)script.size()}, script);
            Cinematic({262, 0});
            Cinematic({261});
            Cinematic({258, 1});
            GmCamSetMode(GMCAM_MODE_CINEMATIC, 1);
        },
        [](u32 f) {
            if (f == 60)
                Cinematic({256});
        });
    EXPECT_TRUE(golden::MatchText("camera_cinematic", trace));
    EXPECT_EQ(trace.find("  -\n"), std::string::npos) << "a frame without a view";
    EXPECT_FALSE(CinematicCliIsRunning());
    EXPECT_EQ(GmCamGetModeValue(GMCAM_MODE_CINEMATIC), 0u) << "the cinematic's end left the mode";
    CinematicCliReset();
    FrameDestroy(camera);
}

TEST_F(GmCamControllers, TheWheelEntersAndLeavesFirstPerson) {
    Place(AGENT, {0, 0, -100});
    GmCamSetAgent(AGENT);
    Frame(DT);
    u32 notches = 0;
    while (!GmCamIsFirstPerson() && notches < 20) {
        GmCamWheel(1);
        ++notches;
    }
    ASSERT_TRUE(GmCamIsFirstPerson());
    EXPECT_EQ(GmCamGetRig().m_targetDistance, 25.0f);
    EXPECT_EQ(notches, 4u) << "375 units in notches of 93.75";
    Frame(DT);
    EXPECT_EQ(GmCamGetRig().m_minDistance, 1.0f);
    EXPECT_EQ(GmCamGetRig().m_maxDistance, 2.0f);
    GmCamWheel(1); // inwards: ignored
    GmCamWheel(-1);
    GmCamWheel(-1);
    Frame(DT);
    EXPECT_TRUE(GmCamIsFirstPerson()) << "an intent of 2 is not enough";
    GmCamWheel(-1);
    Frame(DT);
    EXPECT_FALSE(GmCamIsFirstPerson());
    EXPECT_EQ(GmCamGetRig().m_minDistance, 25.0f);
    EXPECT_GE(GmCamGetRig().m_targetDistance, 25.0f);
}

TEST_F(GmCamControllers, TheLockAndMouseWalkControllersIgnoreTheWheel) {
    Place(AGENT, {0, 0, -100});
    GmCamSetAgent(AGENT);
    for (u32 mode : {GMCAM_MODE_FOLLOW_LOCK, GMCAM_MODE_MOUSE_WALK}) {
        GmCamSetMode(mode, 1);
        Frame(DT);
        const float before = GmCamGetRig().m_targetDistance;
        GmCamWheel(2);
        GmCamWheel(-1);
        EXPECT_EQ(GmCamGetRig().m_targetDistance, before) << mode;
        GmCamSetMode(mode, 0);
    }
}

TEST_F(GmCamControllers, TheOrbitTurnsUntilTheFirstInput) {
    Place(AGENT, {0, 0, -100});
    GmCamSetAgent(AGENT);
    Frame(DT);
    GmCamSetMode(GMCAM_MODE_ORBIT, 1);
    float yaw = GmCamGetRig().m_targetYaw;
    for (int i = 0; i < 10; ++i) {
        Frame(0.5f);
        EXPECT_NEAR(std::fabs(GmCamGetRig().m_targetYaw - yaw), 0.02f, 1e-5) << "0.04 radian a second";
        yaw = GmCamGetRig().m_targetYaw;
    }
    EXPECT_EQ(GmCamGetRig().m_minDistance, 150.0f);
    GmCamInput(GMCAM_INPUT_ZOOM, {0, 0.1f});
    yaw = GmCamGetRig().m_targetYaw;
    for (int i = 0; i < 10; ++i)
        Frame(0.5f);
    EXPECT_EQ(GmCamGetRig().m_targetYaw, yaw) << "never again";
    GmCamSetMode(GMCAM_MODE_ORBIT, 0);
    EXPECT_EQ(GmCamGetRig().m_minDistance, 25.0f) << "the orbit's leave";
}

TEST_F(GmCamControllers, TheAutomaticObserverAimsAtTheCrowdItself) {
    // Nobody between 1000 and 2000 units: the camera aims at the crowd
    // (here the observed agent alone, 100 over its feet) and zooms to 500.
    Place(AGENT, {400, 0, -100});
    GmCamSetMode(GMCAM_MODE_OBSERVER_AUTO, 1);
    GmCamSetAgent(AGENT);
    for (int i = 0; i < 600; ++i)
        Frame(DT);
    const GmCamRig &rig = GmCamGetRig();
    EXPECT_NEAR(rig.m_targetDistance, 500.0f, 1.0f);
    EXPECT_NEAR(rig.m_lookAt.current.x, 400.0f, 1.0f);
    EXPECT_NEAR(rig.m_lookAt.current.y, 0.0f, 1.0f);
    EXPECT_NEAR(rig.m_lookAt.current.z, -200.0f, 1.0f);
    EXPECT_EQ(rig.m_flags & (GMCAM_RIG_GROUND_CLAMP | GMCAM_RIG_NO_CLEARANCE),
              GMCAM_RIG_GROUND_CLAMP | GMCAM_RIG_NO_CLEARANCE);
    GmCamSetMode(GMCAM_MODE_OBSERVER_AUTO, 0);
    EXPECT_EQ(GmCamGetRig().m_flags & (GMCAM_RIG_GROUND_CLAMP | GMCAM_RIG_NO_CLEARANCE), 0u) << "the observer's leave";
}

TEST_F(GmCamControllers, TheFreeCamerasKeysSetAndClearTheirBits) {
    const struct {
        u32 key;
        bool down;
        u32 bits;
        u32 handled;
    } steps[] = {
        {0x57, true, 0x001, 1},  {0x53, true, 0x002, 1},   {0x41, true, 0x006, 1},  {0x44, true, 0x00A, 1},
        {0x44, false, 0x002, 1}, {0x1B, true, 0x012, 1},   {0x1A, true, 0x022, 1},  {0, true, 0x062, 0},
        {0, false, 0x022, 0},    {0x51, true, 0x0A2, 1},   {0x45, true, 0x122, 1},  {0x32, true, 0x322, 1},
        {0x5A, true, 0x522, 1},  {0x5A, false, 0x122, 1},  {0x53, false, 0x120, 1}, {0x99, true, 0x120, 0},
    };
    for (const auto &s : steps) {
        const u32 handled = s.down ? GmCamFreeKeyDown(s.key) : GmCamFreeKeyUp(s.key);
        EXPECT_EQ(handled, s.handled) << s.key;
        EXPECT_EQ(GmCamGetFreeKeyBits(), s.bits) << s.key << (s.down ? " down" : " up");
    }
    GmCamFreeKeyDown(7);
    EXPECT_FLOAT_EQ(GmCamGetFreeSpeedFactor(), 0.75f);
    GmCamFreeKeyDown(8);
    EXPECT_FLOAT_EQ(GmCamGetFreeSpeedFactor(), 1.0f);
    u32 count = 0;
    const u32 *keys = GmCamFreeKeys(&count);
    ASSERT_EQ(count, 13u);
    EXPECT_EQ(keys[0], 0x57u);
    EXPECT_EQ(keys[12], 8u);
}

} // namespace
} // namespace gmcam_test
