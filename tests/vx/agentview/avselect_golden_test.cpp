// The three ring arts of the selection, drawn with the asset pack's ring
// textures on flat ground by the software device and compared with a
// reviewed golden picture: on the left the dashed ring (art 0, turned), in
// the middle the two size-pulsing rings (art 1, half a beat apart, so one
// is wide while the other is narrow), on the right the plain ring (art 2),
// each in its view's colour.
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
#include "tests/platform/d3d9/conformance/golden_device.h"
#include "tests/support/assetpack_cache.h"
#include "tests/support/model_archive_fixture.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avmanager.h"
#include "vx/agentview/avselect.h"
#include "vx/agentview/avview.h"
#include "tests/support/mission_state.h"
#include "vx/mission/missioncli.h"
#include "tests/support/mission_state.h"

namespace avselect_golden_test {

constexpr u32 W = 160, H = 120;

// A view without a model whose ring is of the given art and colour.
class RingView : public CAgentView {
public:
    RingView(u32 agent, u32 art, u32 colour, float radius) : CAgentView(agent, AV_KIND_GADGET), m_art(art), m_colour(colour) {
        m_bounds[1] = {radius, 60};
    }
    void SelectStyle(bool, AvSelectStyle *out) override {
        out->art = m_art;
        out->colour = m_colour;
    }
    bool AnimateAndCollect(bool, float, CArray<HGrModel> *) override { return false; }

    u32 m_art;
    u32 m_colour;
};

// Agents of a definition without an owner carry the rings' views.
constexpr u32 RING_AGENT_DEF = 2;
void Ignore(const AgentNotification *) {}
void PlainFactory(u32, u32, u32, AgentNotifyFunc *notifyFunc, void **classData, float *, u32 *) {
    *notifyFunc = Ignore;
    *classData = nullptr;
}

class SelectGolden : public ModelArchiveFixture {
protected:
    void SetUp() override {
        // The pack's archive, packed once per program, is copied to where the
        // fixture opens its archive.
        const bool copied = assetpack_cache::CopyArchive(m_dir.Host("Vx.dat"));
        ModelArchiveFixture::SetUp();
        ASSERT_TRUE(copied);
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

        MissionStateSetMap(20, 1);
        ASSERT_EQ(MapCreate(MAP_NULL_FILE_NAME, 0, nullptr, 0), 1u);
        AgentSetWorldBounds(MapGetCurrent()->params.rect);
        AgentRegisterDef(RING_AGENT_DEF, PlainFactory);
        AvInit();
        const u32 colours[3] = {0xC0FF4040, 0xC040FF40, 0xC04080FF};
        for (u32 art = 0; art < SELECT_ART; ++art) {
            IAgent::AgentCreateParams p = {};
            p.agent = 10 + art;
            p.agentDef = RING_AGENT_DEF;
            p.point = {{200.0f + 70 * art, 100}, 0, 0};
            p.facing = {1, 0};
            p.facingMode = 1;
            p.baseSpeed = 100;
            p.moveSpeed = 1.0f;
            p.boundingRadius = 20;
            p.targetPoint = {AGENT_INVALID_POSITION, 0, 0};
            p.segmentPoint = {AGENT_INVALID_POSITION, 0, 0};
            ASSERT_EQ(IAgent::IAgentCreateInWorlds(p), 1u);
            IAgent::IAgentGetContext()->notifyQueue.Dispatch();
            RingView *view = new RingView(10 + art, art, colours[art], 24);
            view->m_position = {200.0f + 70 * art, 100, 0};
            view->m_facing = {1, 0};
            ManagerAddAgent(view);
            view->SetSelected(true);
            ASSERT_NE(view->m_selectMarker, nullptr);
        }
    }
    void TearDown() override {
        if (AvIsStarted())
            AvShutdown();
        MapDestroy();
        golden::CloseDevice(&m_device);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        IModelResetForTests();
        PropContextSet(nullptr);
        PropContextDestroy(m_prop);
        golden::EndRecording();
        MissionStateResetTeams();
        MissionStateReset();
        ManagerResetHideCounter();
        ModelArchiveFixture::TearDown();
    }

    // The map's models with the overlays advanced by `seconds`, seen from
    // above and in front of the middle ring.
    golden::Image Frame(float seconds) {
        const float ground = MapGetAltitude({270, 100, 0, 0}, 1);
        const MathVec3 target = {270, 100, ground};
        const MathVec3 eye = {270, 0, ground - 130};
        const MathVec3 up = {0, 0, -1};
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 40000.0f, (float)W / (float)H,
                               GR_PERSPECTIVE_HORIZONTAL);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
        MathVec3 direction;
        MapUpdate(0, eye, target, up, &direction);
        AvSetCamera(eye, target);
        CArray<HGrModel> models;
        u32 clear = 0, colour = 0;
        MapRenderDraw(seconds, &models, nullptr, &clear, &colour);
        const u32 background = 0xFF203040;
        GrDeviceClear(m_device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &background);
        GrDeviceDrawModels(m_device, models.Count(), models.m_data, 0);
        GrDeviceEndFrame(m_device);
        golden::Image image;
        golden::LastFrame(m_window, &image);
        return image;
    }
    // Frames without time until the textures are in and the picture stands.
    golden::Image Settled() {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        golden::Image last, frame;
        for (u32 frames = 0; std::chrono::steady_clock::now() < giveUp; ++frames) {
            frame = Frame(0);
            if (frames > 10 && frame.argb == last.argb)
                break;
            last = frame;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return frame;
    }

    PropContext *m_prop = nullptr;
    HGrDevice m_device = nullptr;
    HWND m_window = nullptr;
};

TEST_F(SelectGolden, TheThreeRingArts) {
    Settled();
    // A second and a half on: the dashed ring has turned by 3 pi / 8 and the
    // two pulsing rings are half a period apart.
    Frame(1.5f);
    golden::Image shown = Settled();
    EXPECT_TRUE(golden::Match("select_ring_arts", shown));
}

} // namespace avselect_golden_test
