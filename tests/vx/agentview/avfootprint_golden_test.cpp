// Footprints across a terrain cell corner on uneven ground, drawn with the
// map on the software device: the bump-mapped prints when the device offers
// vertex and pixel programs, the plain prints when it offers no pixel
// programs (the device's capability word decides at the start).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "base/rtl/clock.h"
#include "base/rtl/prop.h"
#include "base/rtl/random.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdraw.h"
#include "engine/gr/grdynaset.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grtrans.h"
#include "engine/map/map.h"
#include "engine/map/mapdata.h"
#include "engine/model/mdlint.h"
#include "tests/engine/map/terrain_fixture.h"
#include "tests/platform/d3d9/conformance/golden_device.h"
#include "tests/support/model_archive_fixture.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avfootprint.h"

namespace avfootprint_golden_test {

constexpr u32 W = 160, H = 120;
constexpr u32 MAP_ID = 7101;
constexpr u32 FILE_PRINTS_BUMP = 142271, FILE_PRINTS_PLAIN = 87548;
constexpr float CELL = FOOTPRINT_CELL_SIZE;

// The print sheet: four columns, two rows, a sole in each cell. The plain
// sheet multiplies the ground by twice its colour: mid grey leaves it as it
// is, the sole darkens it. The bump sheet carries the sole's slopes as
// normals (a hollow: the rim leans inwards) and its outline as alpha.
u32 PrintTexel(u32 x, u32 y, bool bump) {
    const float cx = ((float)(x % 16) - 7.5f) / 6, cy = ((float)(y % 32) - 15.5f) / 13;
    const float r2 = cx * cx + cy * cy;
    if (r2 > 1)
        return bump ? 0 : 0xFF808080u;
    if (!bump)
        return 0xFF503C2Cu;
    const float nx = -cx * 0.8f, ny = -cy * 0.8f, nz = std::sqrt(MathMax(1 - nx * nx - ny * ny, 0.0f));
    const auto byte = [](float v) { return (u32)((v * 0.5f + 0.5f) * 255.0f + 0.5f); };
    return 0xE0000000u | byte(nx) << 16 | byte(ny) << 8 | byte(nz);
}

class FootprintGolden : public ModelArchiveFixture {
protected:
    void SetUp() override {
        ModelArchiveFixture::SetUp();
        IModelResetForTests();
        golden::BeginRecording();
        m_prop = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_prop);
        TimeSetLive();
        ASSERT_TRUE(golden::OpenDevice(W, H, &m_device, &m_window));
        for (const bool bump : {false, true})
            StoreStream(bump ? FILE_PRINTS_BUMP : FILE_PRINTS_PLAIN, 0,
                        golden::DdsFile(64, 64, [bump](u32 x, u32 y) { return PrintTexel(x, y, bump); }));
        MapwMap map;
        map.fileName = Name(MAP_ID);
        map.terrain = terrain_test::Written(2, 2, [](u32 vx, u32 vy) {
            return -(float)((vx * 37 + vy * 53) % 5) * 6.0f;
        });
        StoreStream(MAP_ID, 0, MapwWriteStripped(map));
        ASSERT_EQ(MapCreate(Name(MAP_ID).c_str(), 0, nullptr, 0), 1u);
    }
    void TearDown() override {
        FootprintShutdown();
        MapDestroy();
        golden::CloseDevice(&m_device);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        IModelResetForTests();
        PropContextSet(nullptr);
        PropContextDestroy(m_prop);
        golden::EndRecording();
        ModelArchiveFixture::TearDown();
    }

    // A walk of prints, left and right feet, whose middle print lies across
    // the corner at (5, 7) cells.
    void Walk() {
        RandomSeed(4, 4);
        const MathVec2 facing = {0.8f, 0.6f};
        for (i32 step = -3; step <= 3; ++step) {
            const float side = step % 2 ? 4.0f : -4.0f;
            const float x = 5 * CELL + facing.x * 16 * (float)step - facing.y * side;
            const float y = 7 * CELL + facing.y * 16 * (float)step + facing.x * side;
            const float z = MapQueryTerrainAltitude({x, y}, 0);
            FootprintAdd({{x, y}, 0, 0}, {x, y, z}, facing, 1.0f, 2 + (step & 1));
        }
    }

    // Frames until the textures are in, then the picture from above.
    golden::Image Settled() {
        const MathVec3 target = {5 * CELL, 7 * CELL, MapQueryTerrainAltitude({5 * CELL, 7 * CELL}, 0)};
        const MathVec3 eye = {target.x - 60, target.y - 45, target.z - 110};
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        golden::Image last, frame;
        for (u32 frames = 0; std::chrono::steady_clock::now() < giveUp; ++frames) {
            GrTransformIdentity(GR_TRANSFORM_PROJECTION);
            GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.0f, 40000.0f, (float)W / (float)H,
                                   GR_PERSPECTIVE_HORIZONTAL);
            GrTransformIdentity(GR_TRANSFORM_VIEW);
            GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, {0, 0, -1});
            MathVec3 direction;
            MapUpdate(0, eye, target, {0, 0, -1}, &direction);
            AvSetCamera(eye, target);
            CArray<HGrModel> models;
            u32 clear = 0, colour = 0;
            MapRenderDraw(0, &models, nullptr, &clear, &colour);
            const u32 before = models.Count();
            FootprintCollectModels(&models);
            EXPECT_EQ(models.Count(), before + 1) << "the one chunk of prints";
            const u32 background = 0xFF203040;
            GrDeviceClear(m_device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &background);
            GrDeviceDrawModels(m_device, models.Count(), models.m_data, 0);
            GrDeviceEndFrame(m_device);
            golden::LastFrame(m_window, &frame);
            if (frames > 10 && frame.argb == last.argb)
                break;
            last = frame;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return frame;
    }

    static u32 ChunkFvf() {
        FootprintChunkInfo info = {};
        EXPECT_TRUE(FootprintGetChunk(0, 0, &info));
        return static_cast<const CIGrDynaset *>(IGrDynasetFromHandle(info.dynaset))->m_vertexFvf;
    }

    PropContext *m_prop = nullptr;
    HGrDevice m_device = nullptr;
    HWND m_window = nullptr;
};

TEST_F(FootprintGolden, BumpMappedAndPlainPrintsAcrossACellCorner) {
    // Vertex and pixel programs: the bump-mapped prints with their frames.
    ASSERT_EQ(GrDeviceGetMetric(m_device, GR_METRIC_CAPS) & 0x808200u, 0x808000u);
    FootprintInit();
    EXPECT_TRUE(FootprintIsBumpMapped());
    Walk();
    EXPECT_EQ(ChunkFvf(), 0x135u);
    EXPECT_TRUE(golden::Match("footprints_bump", Settled()));
    FootprintShutdown();

    // No pixel programs: the plain prints.
    GrDeviceDisableCaps(m_device, 0x8000);
    FootprintInit();
    EXPECT_FALSE(FootprintIsBumpMapped());
    Walk();
    EXPECT_EQ(ChunkFvf(), 0x101u);
    EXPECT_TRUE(golden::Match("footprints_plain", Settled()));
}

} // namespace avfootprint_golden_test
