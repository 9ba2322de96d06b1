// The game view drives the agent views: its camera follows the
// controlled character, the character under the mouse is picked through the
// frame's own update, a click makes it the target, and the camera query is
// answered with the camera it draws from; the character's model is drawn
// from that camera even when the water's reflection pass drew it first.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/rtl/exe/exefile.h"
#include "base/rtl/file.h"
#include "engine/gr/grcull.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtrans.h"
#include "engine/map/environment/env.h"
#include "engine/model/mdlformat.h"
#include "engine/model/mdlload.h"
#include "tests/engine/map/terrain_fixture.h"
#include "tests/vx/agentview/av_fixture.h"
#include "tools/modelwrite/modelwrite.h"
#include "tests/support/composite_character.h"
#include "vx/composite/composite.h"
#include "vx/char/cli/chclibuff.h"
#include "vx/cinematic/cli/cinecli.h"
#include "vx/ui/game/gmcam.h"
#include "vx/ui/game/gmview.h"

namespace gmview_test {

using av_test::AvFixture;

constexpr u32 PLAYER = 4;
constexpr u32 AGENT = 10;
const u32 NO_LOOK[CHAR_APPEARANCE_WORDS] = {};

class GameViewAgents : public AvFixture {
protected:
    // The software device: the frames are drawn, so the views are.
    GameViewAgents() : AvFixture(FRAME_FIXTURE_SOFTWARE, 320, 240) {}

    void SetUp() override {
        AvFixture::SetUp();
        WithWorld();
    }
};

TEST_F(GameViewAgents, TheMousePicksTheCharacterTheCameraFollows) {
    const FrameId view = FrameCreate(0, 0, 6, GmViewProc, nullptr, u"GmView");
    ASSERT_NE(view, 0u);
    MissionStateSetPlayerId(PLAYER);
    CharCliOnPlayer(PLAYER, AGENT, NO_LOOK, u"Ada");
    ASSERT_EQ(Create(AGENT, CHAR_CLASS_PLAYER_BASE + PLAYER, 50, 500, {0, -1}), 1u);
    Value(AGENT, 0x3);
    ASSERT_EQ(AvGetFocusAgent(), AGENT);

    // Another player's character just beyond it, in line with the camera.
    constexpr u32 OTHER = 11;
    CharCliOnPlayer(PLAYER + 1, OTHER, NO_LOOK, u"Bo");
    ASSERT_EQ(Create(OTHER, CHAR_CLASS_PLAYER_BASE + PLAYER + 1, 50, 470, {0, -1}), 1u);

    // The mouse a little below the middle of the screen: on the body of
    // the character the camera looks at, which the hover passes over (the
    // player's own character is never the hover agent), to the one beyond.
    // The pick runs every fourth frame.
    FrameTestRaiseMouse(EVENT_MOUSE_MOVE, 0, 0.5f, 0.45f, 0);
    for (int i = 0; i < 8; ++i)
        Pass(16);
    EXPECT_EQ(GmViewGetPicked(), OTHER);
    EXPECT_EQ(AvSelectGetHighlight(), OTHER);
    // Off to the side of the screen nothing is there.
    FrameTestRaiseMouse(EVENT_MOUSE_MOVE, 0, 0.9f, 0.45f, 0);
    for (int i = 0; i < 8; ++i)
        Pass(16);
    EXPECT_EQ(GmViewGetPicked(), 0u);

    // The camera query: the game camera's view, behind the character,
    // looking at it.
    MathVec3 eye = {INFINITY, INFINITY, INFINITY}, lookAt = eye;
    float fov = INFINITY;
    GmCameraQuery query = {&eye, &fov, &lookAt};
    FrameBroadcast(UI_MSG_CAMERA_QUERY, &query, nullptr);
    MathVec3 at;
    AvGetPosition(&at, AGENT);
    EXPECT_FLOAT_EQ(lookAt.x, at.x);
    EXPECT_FLOAT_EQ(lookAt.y, at.y);
    EXPECT_NEAR(eye.y, at.y + 400, 15) << "behind it: it faces towards smaller y";
    EXPECT_LT(eye.z, lookAt.z) << "above the point it looks at";
    EXPECT_NEAR(fov, 1.3089970f, 1e-5) << "the camera's field of view, 75 degrees";

    // The character walks; the views advance with the frames.
    CharCliAgentGetChar(AGENT)->MoveToPoint({{50, 300}, 0, 0});
    for (int i = 0; i < 10; ++i)
        Pass(100);
    AvGetPosition(&at, AGENT);
    EXPECT_LT(at.y, 500.0f);
    FrameDestroy(view);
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

// From a cinematic's start to its end the view's camera is the
// cinematic's: here 300 units from the followed character's look-at point,
// to its north (heading 90 degrees), 30 degrees above it.
TEST_F(GameViewAgents, ACinematicLendsTheViewItsCamera) {
    const FrameId view = FrameCreate(0, 0, 6, GmViewProc, nullptr, u"GmView");
    ASSERT_NE(view, 0u);
    MissionStateSetPlayerId(PLAYER);
    CharCliOnPlayer(PLAYER, AGENT, NO_LOOK, u"Ada");
    ASSERT_EQ(Create(AGENT, CHAR_CLASS_PLAYER_BASE + PLAYER, 50, 500, {0, -1}), 1u);
    Value(AGENT, 0x3);
    Pass(16);
    auto camera = [](MathVec3 *eye, MathVec3 *lookAt) {
        float fov = INFINITY;
        GmCameraQuery query = {eye, &fov, lookAt};
        FrameBroadcast(UI_MSG_CAMERA_QUERY, &query, nullptr);
    };
    MathVec3 eye, lookAt;
    camera(&eye, &lookAt);
    const MathVec3 followed = lookAt;
    EXPECT_NEAR(eye.y, followed.y + 400, 15);

    // The script: header 1, then CameraAngle in group 1 at 0 ms, distance
    // 300, heading 90, pitch 30, no blend.
    const std::initializer_list<u8> script = {1, 23, 0, 1, 0, 0, 0, 0, 0x2C, 0x01, 90, 0, 30, 0};
    Cinematic({262, (u32)script.size()}, script);
    Cinematic({262, 0});
    Cinematic({261});
    Cinematic({258, 1});
    Pass(16);
    camera(&eye, &lookAt);
    EXPECT_NEAR(lookAt.y, followed.y, 0.01);
    EXPECT_NEAR(eye.x, followed.x, 0.01);
    EXPECT_NEAR(eye.y, followed.y + 300 * std::cos(0.5235988f), 0.01);
    EXPECT_NEAR(eye.z, followed.z - 150, 0.01);

    // The cinematic ends at the next frame: the view follows again.
    Cinematic({256});
    Pass(16);
    EXPECT_FALSE(CinematicCliIsRunning());
    Pass(16);
    camera(&eye, &lookAt);
    EXPECT_NEAR(eye.y, lookAt.y + 400, 15);
    FrameDestroy(view);
}

// Skills on the controlled character reach the camera as effects while
// they last; skills on anyone else do not.
TEST_F(GameViewAgents, TheControlledCharactersSkillsReachTheCamera) {
    constexpr u32 OTHER = 11;
    const FrameId view = FrameCreate(0, 0, 6, GmViewProc, nullptr, u"GmView");
    ASSERT_NE(view, 0u);
    MissionStateSetPlayerId(PLAYER);
    CharCliOnPlayer(PLAYER, AGENT, NO_LOOK, u"Ada");
    ASSERT_EQ(Create(AGENT, CHAR_CLASS_PLAYER_BASE + PLAYER, 50, 500, {0, -1}), 1u);
    ASSERT_EQ(CharCliAgentGetControlled(), AGENT);

    BuffTargetAddTimed(OTHER, GMCAM_EFFECT_LOW_VIEW, 0, 5, 10);
    EXPECT_EQ(GmCamHasEffect(GMCAM_EFFECT_LOW_VIEW), 0u) << "another agent's skill";
    BuffTargetAddTimed(AGENT, GMCAM_EFFECT_LARGE_VIEW, 0, 7, 10);
    BuffTargetAdd(AGENT, OTHER, GMCAM_EFFECT_LOW_VIEW, 0, 8);
    EXPECT_EQ(GmCamHasEffect(GMCAM_EFFECT_LARGE_VIEW), 1u);
    EXPECT_EQ(GmCamHasEffect(GMCAM_EFFECT_LOW_VIEW), 1u) << "one maintained by another agent";
    BuffTargetRemove(AGENT, 7);
    EXPECT_EQ(GmCamHasEffect(GMCAM_EFFECT_LARGE_VIEW), 0u);
    EXPECT_EQ(GmCamHasEffect(GMCAM_EFFECT_LOW_VIEW), 1u);
    BuffTargetRemove(AGENT, 8);
    EXPECT_EQ(GmCamHasEffect(GMCAM_EFFECT_LOW_VIEW), 0u);
    CharBuffRemoveAgent(OTHER);
    FrameDestroy(view);
}

// A map whose level ground lies at the water's level, so that the water
// shows and mirrors the scene, and the player characters' composite: a
// plain figure 70 units tall, made as the asset pack makes its own.
class GameViewWater : public AvFixture {
protected:
    GameViewWater() : AvFixture(FRAME_FIXTURE_SOFTWARE, 320, 240) {}

    void SetUp() override {
        // The archive is opened outside the frame system's context.
        m_archive = ArchiveOpen(m_dir.Path("Vx.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        ArchiveSetDefault(m_archive);
        CArchiveIo *io = ArchiveGetIo(m_archive);
        const MwCharacterDesc figure;
        bool stored = true;
        CompositeTestStoreFigure(
            [&](uint32_t id, uint8_t stream, const std::vector<uint8_t> &bytes) {
                u32 opened = 0;
                stored = stored && ArchiveIoFileWrite(io, id, stream, bytes.data(), (u32)bytes.size(), 0, &opened);
                ArchiveIoFileClose(io, id, stream, &opened);
            },
            figure, u"");
        ASSERT_TRUE(stored);
        CompositeTestLoadData(CompositeTestFigureData());
        AvFixture::SetUp();
        const std::u16string path = terrain_test::WriteTerrainMap(m_dir, "water", [](float, float) { return 0.0f; });
        ASSERT_EQ(MapCreate(path.c_str(), 0, nullptr, 0), 1u);
        AgentSetWorldBounds(MapGetCurrent()->params.rect);
        AvInit();
        m_world = true;
    }
    void TearDown() override {
        AvFixture::TearDown();
        CompositeReleaseAll();
        CompositeDataClear();
        IMapResetPrefs();
        IModelDataDestroyAll();
        ArchiveSetDefault(nullptr);
        if (m_archive)
            ArchiveClose(m_archive);
    }

    file_test::TempDir m_dir;
    HArchive m_archive = nullptr;
};

TEST_F(GameViewWater, TheCharacterIsDrawnFromTheCameraBehindIt) {
    const FrameId view = FrameCreate(0, 0, 6, GmViewProc, nullptr, u"GmView");
    ASSERT_NE(view, 0u);
    MissionStateSetPlayerId(PLAYER);
    CharCliOnPlayer(PLAYER, AGENT, NO_LOOK, u"Ada");
    ASSERT_EQ(Create(AGENT, CHAR_CLASS_PLAYER_BASE + PLAYER, 300, 500, {0, -1}), 1u);
    Value(AGENT, 0x3);
    ASSERT_EQ(AvGetFocusAgent(), AGENT);
    Pass(16);

    // The next picture with the water mirroring everything, agents too.
    MapSetPref(MAP_PREF_REFLECTIONS, 3);
    ((CEnvironment *)MapGetCurrent()->environment)->m_waterReflect = 1;
    ASSERT_TRUE(MapGetCurrent()->renderFlags & MAP_RENDER_WATER_VISIBLE);
    FrameMsgHdr hdr = {};
    hdr.frameId = view;
    hdr.msgId = FRAME_MSG_ANIMATE;
    float seconds = 0.016f;
    GmViewProc(hdr, &seconds, nullptr);

    // The character's model (the views' only one: the controlled character
    // has no health bar) went to the picture, and the camera it is drawn
    // from sees the point the game view looks at, most of the character's
    // height above its feet (but above the zero level), in the middle of the
    // picture, and its feet below.
    const CArray<HGrModel> &drawn = ManagerGetFrameModels();
    ASSERT_GE(drawn.Count(), 1u);
    const CIGrFrustum *frustum = IGrModelFromHandle(drawn[0])->m_frustum;
    ASSERT_NE(frustum, nullptr);
    MathVec3 at;
    AvGetPosition(&at, AGENT);
    auto seen = [&](float above) {
        GrTransformPush(GR_TRANSFORM_VIEW);
        GrTransformLoad(GR_TRANSFORM_VIEW, frustum->m_view);
        MathVec3 p = {at.x, at.y, at.z - above};
        GrTransformPoints(GR_TRANSFORM_VIEW, false, 1, &p);
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        return p;
    };
    const float lookHeight = std::fmax(0.92f * AvGetHeight(AGENT), 20.0f - at.z);
    const MathVec3 middle = seen(lookHeight), feet = seen(0);
    EXPECT_NEAR(middle.x, 0.0f, 0.5f);
    EXPECT_NEAR(middle.y, 0.0f, 0.5f);
    EXPECT_GT(middle.z, 0.0f) << "in front of the camera";
    EXPECT_LT(feet.y, middle.y - 20) << "the feet below the middle: the figure upright";
    FrameDestroy(view);
}

} // namespace gmview_test
