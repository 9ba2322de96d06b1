// One character on flat ground, selected and at half health: its model,
// the ring under it, the health bar over its head and the pointer above that, drawn with the
// map on the software device and compared with reviewed golden pictures;
// then the same with the agent views hidden, which takes the ring, the bar
// and the pointer away and leaves the model.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/rtl/clock.h"
#include "base/rtl/prop.h"
#include "engine/agent/agent.h"
#include "engine/agent/agentlocal.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdraw.h"
#include "engine/gr/grtrans.h"
#include "engine/map/map.h"
#include "engine/map/mapdata.h"
#include "engine/map/mapwater.h"
#include "engine/model/mdlint.h"
#include "engine/model/mdlpreload.h"
#include "engine/text/text.h"
#include "tests/platform/d3d9/conformance/golden_device.h"
#include "tests/support/model_archive_fixture.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avcharmodule.h"
#include "vx/agentview/avcharview.h"
#include "vx/agentview/avmanager.h"
#include "vx/char/cli/chclicontext.h"
#include "tests/support/item_records.h"
#include "tests/support/mission_state.h"
#include "vx/mission/missioncli.h"
#include "tests/support/mission_state.h"

namespace avcharview_golden_test {

constexpr u32 W = 160, H = 120;
constexpr u32 AGENT = 10;
// The second character of the shadow test.
constexpr u32 OTHER = 11;
// The monsters' team: not the local player's, so they are foes.
constexpr u32 FOE_TEAM = 0x6D6F6E73;
constexpr u32 BODY_TEXTURE = 940;
// The monster class's model file, and a second class's: a slender pillar
// within the same bounds.
constexpr u32 MONSTER_MODEL_FILE = 302001, PILLAR_MODEL_FILE = 302002;
constexpr u32 FILE_HEALTH_BAR = 95099, FILE_POINTER = 104587, FILE_RING = 9089, FILE_BLOB = 9087;
// An effect model on the ground, and its texture.
constexpr u32 EFFECT_FILE = 310010, EFFECT_TEXTURE = 310011;

// An upright box of 2h x 2h x height units standing on its origin (z grows
// downwards), its bounds a cylinder of radius 24 and height 70: the
// character's is 30 x 30 x 70.
MwModel Box(const std::u16string &texture, float h = 15, float height = 70) {
    MwModel model = MwSquareModel(2);
    model.textureNames = {texture};
    MwSubmodel &s = model.geometry.submodels[0];
    const float top = -height;
    s.positions.clear();
    s.normals.clear();
    s.texCoords = {{}};
    s.indices.clear();
    // Four sides and the lid, each its own quad.
    const MwVec3 corners[4] = {{-h, -h, 0}, {h, -h, 0}, {h, h, 0}, {-h, h, 0}};
    auto quad = [&](MwVec3 a, MwVec3 b, MwVec3 c, MwVec3 d, MwVec3 n) {
        const uint16_t base = (uint16_t)s.positions.size();
        s.positions.insert(s.positions.end(), {a, b, c, d});
        s.normals.insert(s.normals.end(), {n, n, n, n});
        s.texCoords[0].insert(s.texCoords[0].end(), {{0, 1}, {1, 1}, {1, 0}, {0, 0}});
        s.indices.insert(s.indices.end(), {base, (uint16_t)(base + 1), (uint16_t)(base + 2), base,
                                           (uint16_t)(base + 2), (uint16_t)(base + 3)});
    };
    const MwVec3 normals[4] = {{0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
    for (u32 i = 0; i < 4; ++i) {
        const MwVec3 a = corners[i], b = corners[(i + 1) % 4];
        quad(a, b, {b.x, b.y, top}, {a.x, a.y, top}, normals[i]);
    }
    quad({-h, -h, top}, {h, -h, top}, {h, h, top}, {-h, h, top}, {0, 0, -1});
    model.geometry.materials[0].flags = 0x01; // culling off
    model.skeleton.cylinders = {{0, 24, 15, -15}, {1, 24, 70, 0}, {2, 24, 15, -15}};
    return model;
}

class CharViewGolden : public ModelArchiveFixture {
protected:
    void SetUp() override {
        ModelArchiveFixture::SetUp();
        // The water's waves keep their phase from map to map: an earlier
        // test's frames would move the far water this picture shows.
        MapWaterResetWaves();
        IModelResetForTests();
        golden::BeginRecording();
        MissionStateResetTeams();
        MissionStateReset();
        ManagerResetHideCounter();
        m_prop = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_prop);
        TimeSetLive();
        ASSERT_TRUE(golden::OpenDevice(W, H, &m_device, &m_window));

        // The assets the views read, and the character's model.
        StoreStream(BODY_TEXTURE, 0, golden::DdsFile(8, 8, [](u32 x, u32 y) {
                        return ((x / 2) ^ (y / 2)) & 1 ? 0xFF3050C0u : 0xFF6080E0u;
                    }));
        // The bar's texture, tinted by the allegiance colour in its first
        // layer (rows of 32 texels): row 2, the filled part, white; row 3,
        // the empty part, dark grey; its second layer, rows 0 and 1, a
        // dark frame over a clear middle.
        StoreStream(FILE_HEALTH_BAR, 0, golden::DdsFile(256, 128, [](u32 x, u32 y) {
                        const u32 row = y / 32, ry = y % 32;
                        if (row == 2)
                            return 0xFFFFFFFFu;
                        if (row == 3)
                            return 0xFF404040u;
                        const bool edge = ry < 3 || ry > 27 || x < 3 || x > 252;
                        return edge ? 0xFF101010u : 0x00000000u;
                    }));
        // The pointer's: a white triangle pointing down in the right half
        // (the first layer), the left half clear.
        StoreStream(FILE_POINTER, 0, golden::DdsFile(32, 16, [](u32 x, u32 y) {
                        const i32 dx = (i32)x - 24;
                        return x >= 16 && (u32)(dx < 0 ? -dx : dx) * 2 <= 16 - y ? 0xFFFFFFFFu : 0x00000000u;
                    }));
        // The ring's: a dark band round a clear middle.
        StoreStream(FILE_RING, 0, golden::DdsFile(32, 32, [](u32 x, u32 y) {
                        const float dx = (float)x - 15.5f, dy = (float)y - 15.5f, r = std::sqrt(dx * dx + dy * dy);
                        return r > 11 && r < 15.5f ? 0xFF000000u : 0x00000000u;
                    }));
        // The blob shadow's: like a silhouette, bright where the shadow is,
        // densest in the middle, clear all round its border (the overlay
        // clamps its coordinates: border texels reach over the ground
        // beyond the disc).
        StoreStream(FILE_BLOB, 0, golden::DdsFile(32, 32, [](u32 x, u32 y) {
                        const float dx = ((float)x - 15.5f) / 15, dy = ((float)y - 15.5f) / 15;
                        const float r2 = dx * dx + dy * dy;
                        const u32 a = r2 < 1 ? (u32)(200 * (1 - r2)) : 0u;
                        return a << 24 | a << 16 | a << 8 | a;
                    }));
        StoreModel(MONSTER_MODEL_FILE, m_figure ? Figure() : Box(Name(BODY_TEXTURE)));
        StoreModel(PILLAR_MODEL_FILE, Box(Name(BODY_TEXTURE), 5));

        // A game map (the health bar shows there), the agents' world and
        // the views; the monsters are foes: their team is not the
        // player's.
        MissionStateSetMap(20, 1);
        ASSERT_EQ(MapCreate(MAP_NULL_FILE_NAME, 0, nullptr, 0), 1u);
        AgentSetWorldBounds(MapGetCurrent()->params.rect);
        AvInit();
        u32 look[CHAR_APPEARANCE_WORDS] = {};
        look[0] = MONSTER_MODEL_FILE;
        CharCliOnMonsterClass(0, look, TextEncodeId(555));
        look[0] = PILLAR_MODEL_FILE;
        CharCliOnMonsterClass(1, look, TextEncodeId(556));
        CreateMonster(AGENT, {300, 50});
        ASSERT_NE(ManagerFindCharAgent(AGENT), nullptr);
        AvSelectSetManualTarget(AGENT);
        // Half its health: the bar shows its filled and its empty part.
        ManagerFindCharAgent(AGENT)->m_data->stats[AV_CHAR_STAT_HEALTH].current = 0.5f;
    }
    static void CreateMonster(u32 agent, MathVec2 at, u32 monsterClass = 0) {
        IAgent::AgentCreateParams p = {};
        p.agent = agent;
        p.classValue = CHAR_CLASS_MONSTER_BASE + monsterClass;
        p.agentDef = VX_AGENTDEF_CHAR;
        p.point = {at, 0, 0};
        p.facing = {1, 0};
        p.facingMode = 1;
        p.baseSpeed = 100;
        p.moveSpeed = 1.0f;
        p.boundingRadius = 20;
        p.teamToken = FOE_TEAM;
        p.targetPoint = {AGENT_INVALID_POSITION, 0, 0};
        p.segmentPoint = {AGENT_INVALID_POSITION, 0, 0};
        ASSERT_EQ(IAgent::IAgentCreateInWorlds(p), 1u);
        IAgent::IAgentGetContext()->notifyQueue.Dispatch();
    }
    void TearDown() override {
        if (AvIsStarted())
            AvShutdown();
        MapDestroy();
        CharCliLeaveGame();
        golden::CloseDevice(&m_device);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        // The effect models the views preloaded.
        IMdlPreloadDestroyAll();
        IModelResetForTests();
        PropContextSet(nullptr);
        PropContextDestroy(m_prop);
        golden::EndRecording();
        MissionStateResetTeams();
        MissionStateReset();
        ManagerResetHideCounter();
        ModelArchiveFixture::TearDown();
    }

    // One frame as the game view draws it: the camera, the views' update,
    // their models with the map's.
    golden::Image Frame(float seconds) {
        CCharView *view = ManagerFindCharAgent(AGENT);
        const MathVec3 at = view->m_position;
        const MathVec3 target = {at.x, at.y, at.z - 45};
        const MathVec3 eye = {at.x - 170, at.y - 100, at.z - 120};
        const MathVec3 up = {0, 0, -1};
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 40000.0f, (float)W / (float)H,
                               GR_PERSPECTIVE_HORIZONTAL);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
        ModelSystemUpdate(seconds);
        MathVec3 direction;
        // The map stands still (its sky and water would move with time):
        // only the views and their models see time pass.
        MapUpdate(0, eye, target, up, &direction);
        AvSetCamera(eye, target);
        if (seconds > 0)
            AvUpdate(seconds);
        ModelPushView(eye.x, eye.y, eye.z, direction.x, direction.y, direction.z);
        CArray<HGrModel> agents;
        u32 first = 0, count = 0;
        AvCollectModels(seconds, &agents, &first, &count);
        m_viewModels = count;
        // As the game view does: every model drawn from this camera.
        if (agents.Count())
            GrModelsSetFrustum(agents.Count(), agents.m_data);
        CArray<HGrModel> models;
        u32 clear = 0, colour = 0;
        MapRenderDraw(0, &models, nullptr, &clear, &colour);
        ArrayAddRange(models, agents.m_data, agents.Count());
        const u32 background = 0xFF203040;
        GrDeviceClear(m_device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &background);
        GrDeviceDrawModels(m_device, models.Count(), models.m_data, 0);
        GrDeviceEndFrame(m_device);
        // The device records a frame once its window is up: the first
        // frames may have none.
        golden::Image image;
        golden::LastFrame(m_window, &image);
        return image;
    }
    // A model and every model linked to it built, their textures in and
    // faded in fully.
    static bool Whole(const CModel *model) {
        if (!(model->m_flags & MODEL_FLAG_BUILT) || !(model->m_updateFlags & MODEL_UPDATE_TEXTURES_READY) ||
            (model->m_updateFlags & MODEL_UPDATE_FADE_PENDING) || model->m_fadeAlpha != model->m_opacity)
            return false;
        for (const CModel::ActionPoint &point : model->m_actionPoints)
            if (point.children)
                for (const CModel::Child &child : *point.children)
                    if (!Whole(child.model))
                        return false;
        return true;
    }
    // Every character's models whole, and the views' links with them.
    static bool CharactersWhole() {
        for (u32 agent : {AGENT, OTHER}) {
            const CCharView *view = ManagerFindCharAgent(agent);
            if (!view)
                continue;
            if (!view->m_model || !Whole(IModelFind(view->m_model)))
                return false;
            for (const IAgentView::LinkObject *link = view->m_linkList.Head(); link; link = view->m_linkList.Next(link))
                for (HModel model : link->models)
                    if (model && !Whole(IModelFind(model)))
                        return false;
        }
        return true;
    }
    // No shadow in a cross-fade.
    static bool ShadowsStill() {
        for (u32 agent : {AGENT, OTHER}) {
            const CCharView *view = ManagerFindCharAgent(agent);
            if (!view || !view->m_shadow)
                continue;
            AvShadowInfo info;
            AvShadowGetInfo(view->m_shadow, &info);
            if (info.inTransition || info.transitionRate != 0)
                return false;
        }
        return true;
    }
    // Frames until the models, their textures and the views' art are in and
    // the models have faded in, then the picture of a still frame. A detailed
    // shadow keeps the largest size its silhouette grew to as the parts came
    // in, so its picture would follow the order the file reads ended in:
    // once all is in, the shadows start afresh (the quality goes to blobs and
    // back) and the frames go on until their cross-fade is over.
    golden::Image Settled() {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        golden::Image last, frame;
        u32 sinceRestart = 0;
        bool restarted = false;
        for (u32 frames = 0; std::chrono::steady_clock::now() < giveUp; ++frames) {
            Frame(0.05f);
            AvCharViewResetPointerPhase();
            frame = Frame(0);
            const bool whole = CharactersWhole();
            if (whole && !restarted) {
                const u32 quality = AvPrefsGet(AV_PREF_SHADOWS);
                AvPrefsSet(AV_PREF_SHADOWS, 0);
                AvPrefsSet(AV_PREF_SHADOWS, quality);
                restarted = true;
            } else if (restarted && ++sinceRestart > 2 && frames > 10 && whole && ShadowsStill() &&
                       frame.argb == last.argb) {
                break;
            }
            last = frame;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return frame;
    }

    // A character figure with its hands and marker point, standing in its
    // idle of every weapon style the test's looks choose.
    static MwModel Figure() {
        MwCharacterDesc desc;
        for (char letter : {'u', 'w', 'd'}) {
            MwCharSequence idle;
            idle.id = MwLetteredSequenceId(0x33e46f23, letter);
            idle.seconds = 2;
            desc.sequences.push_back(idle);
        }
        desc.points = MwCharacterPoints(desc.height);
        desc.texture = Name(BODY_TEXTURE);
        return MwCharacterModel(desc);
    }

    bool m_figure = false;
    PropContext *m_prop = nullptr;
    HGrDevice m_device = nullptr;
    HWND m_window = nullptr;
    u32 m_viewModels = 0;
};

class CharViewGoldenFigure : public CharViewGolden {
protected:
    void SetUp() override {
        m_figure = true;
        CharViewGolden::SetUp();
    }
};

// A character holding a weapon spell's looks, a red blade in the right
// hand and a green one in the left, with a yellow marker linked over its
// head.
TEST_F(CharViewGoldenFigure, ACharacterHoldingWeaponLooksUnderAMarker) {
    const std::pair<u32, u32> looks[] = {{14392, 0xFFE03020u}, {158394, 0xFF30C040u}, {202001, 0xFFF0E020u}};
    for (const auto &look : looks) {
        const u32 file = look.first, colour = look.second;
        StoreStream(file + 1, 0, golden::DdsFile(8, 8, [colour](u32, u32) { return colour; }));
        StoreModel(file, file == 202001 ? Box(Name(file + 1), 5, 10) : Box(Name(file + 1), 2, 40));
    }
    item_test::Set(7, ItemData{0, 2, 0, 0, 0, 0});
    CCharView *view = ManagerFindCharAgent(AGENT);
    view->SetHeldItem(0, 7);
    view->EffectChangeStatus(0x40000);
    view->SetNpcMarker(1);
    const golden::Image picture = Settled();
    EXPECT_EQ(view->m_weaponStyle, 9u);
    u32 links = 0;
    for (IAgentView::LinkObject *link = view->m_linkList.Head(); link; link = view->m_linkList.Next(link))
        ++links;
    EXPECT_EQ(links, 3u);
    EXPECT_TRUE(golden::Match("charview_weapon_looks", picture));
    item_test::Reset();
}

TEST_F(CharViewGolden, ASelectedCharacterWithItsRingBarAndPointerThenHidden) {
    golden::Image shown = Settled();
    EXPECT_EQ(m_viewModels, 3u) << "the model, the health bar and the pointer";
    EXPECT_TRUE(golden::Match("charview_selected", shown));

    AvHideViews();
    golden::Image hidden = Settled();
    EXPECT_EQ(m_viewModels, 1u) << "the model alone";
    EXPECT_TRUE(golden::Match("charview_hidden", hidden));
    AvShowViews();
}

// An effect started before its file is on the client waits; once the file
// has arrived it stands where it was asked for, beside the character.
TEST_F(CharViewGolden, AnEffectWhoseFileArrivesLaterShowsAtItsPoint) {
    Settled();
    CCharView *view = ManagerFindCharAgent(AGENT);
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(EFFECT_FILE, name);
    IAgentView::PendingGhost *pending = PendingGhostAlloc(view, name, 0, 1000, PENDING_GHOST_AT_POINT);
    pending->point = {view->m_position.x - 30, view->m_position.y - 30, view->m_position.z};
    PendingGhostStart(pending);
    EXPECT_EQ(AvPendingGhostCount(), 1u);
    golden::Image before = Settled();
    EXPECT_EQ(AvPendingGhostCount(), 1u) << "no file yet";

    StoreStream(EFFECT_TEXTURE, 0, golden::DdsFile(4, 4, [](u32, u32) { return 0xFFE03020u; }));
    StoreModel(EFFECT_FILE, Box(Name(EFFECT_TEXTURE), 6, 20));
    golden::Image shown = Settled();
    EXPECT_EQ(AvPendingGhostCount(), 0u);
    EXPECT_NE(shown.argb, before.argb);
    EXPECT_TRUE(golden::Match("charview_effect", shown));
}

// Shadow quality 2: one detailed shadow, for the character nearest the
// focus (here the origin), a silhouette falling away from the sun (towards
// +x); the other character, farther, casts a blob. The other is a slender
// pillar: the blob, three quarters of its bounds' radius, shows round it.
TEST_F(CharViewGolden, ADetailedShadowForTheNearestCharacterAndABlobForTheOther) {
    CreateMonster(OTHER, {350, -40}, 1);
    ASSERT_NE(ManagerFindCharAgent(OTHER), nullptr);
    AvSelectSetManualTarget(0);
    golden::Image shown = Settled();
    const CCharView *near = ManagerFindCharAgent(AGENT), *far = ManagerFindCharAgent(OTHER);
    ASSERT_NE(near->m_shadow, nullptr);
    ASSERT_NE(far->m_shadow, nullptr);
    AvShadowInfo a, b;
    AvShadowGetInfo(near->m_shadow, &a);
    AvShadowGetInfo(far->m_shadow, &b);
    EXPECT_GE(a.textureIndex, 0) << "detailed";
    EXPECT_EQ(b.textureIndex, -1) << "a blob";
    EXPECT_NE(b.overlay, nullptr);
    EXPECT_TRUE(golden::Match("shadows_detailed_blob", shown));
}

} // namespace avcharview_golden_test
