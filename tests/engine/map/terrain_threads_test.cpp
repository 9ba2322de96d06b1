// A terrain made and destroyed on another thread, as a map conversion on the
// download thread does, while the client's terrain triangulates its chunks
// and answers queries: each thread's destruction frees only its own terrain
// scratch (split nodes, pending splits, collected points, query stacks).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "engine/map/terrain/terrain.h"
#include "engine/map/terrain/trnsplit.h"
#include "tests/engine/map/terrain_fixture.h"
#include "tests/support/map_test_device.h"

namespace terrain_threads_test {

MapwTerrain Hills(u32 chunks) {
    return terrain_test::Written(chunks, chunks, [](u32 x, u32 y) {
        return -300.0f * std::sin((float)x * 0.13f) * std::cos((float)y * 0.09f);
    });
}

TEST(TerrainThreads, AConversionsTerrainLeavesTheClientsScratchAlone) {
    MapTestDevice device;
    const MapwTerrain written = Hills(6);
    TerrainData *client = terrain_test::Load(written, {0, -18432, 18432, 0});
    ASSERT_NE(client, nullptr);
    TerrainSetBudget(client, 2);
    std::atomic<bool> stop{false};
    std::atomic<u32> conversions{0};
    std::thread download([&] {
        // As the file client's thread: a context that draws nothing, so its
        // terrains make no renderer objects.
        PropContext *context = PropContextCreate(PROP_CONTEXT_NO_RECORDS);
        PropContextSet(context);
        const MapwTerrain other = Hills(2);
        while (!stop.load() || conversions.load() < 4) {
            TerrainData *terrain = terrain_test::Load(other, {0, -6144, 6144, 0});
            if (terrain)
                TerrainDestroy(terrain);
            conversions.fetch_add(1);
        }
        PropContextSet(nullptr);
        PropContextDestroy(context);
    });
    HGrGeoset geoset = nullptr;
    u32 checksum = 0, changed = 0;
    for (u32 frame = 0; frame < 40; ++frame) {
        const float a = (float)frame * 0.3f;
        const MathVec3 eye = {9216 + 6000 * std::cos(a), -9216 + 6000 * std::sin(a), -1200};
        TerrainUpdate(client, eye, {9216, -9216, 0}, 1);
        TerrainTasksFlush(client);
        TerrainQueryGeometry(client, {eye.x, eye.y, 400}, &geoset, &checksum, &changed);
        EXPECT_NE(geoset, nullptr);
        float altitude = 0;
        EXPECT_EQ(TerrainQueryMeshAltitude(client, {eye.x, eye.y, 50}, &altitude), 1u);
    }
    stop = true;
    download.join();
    EXPECT_GE(conversions.load(), 4u);
    EXPECT_GT(TerrainSplitPoolBlocks(), 0u) << "the client's split nodes outlived the other terrains";
    if (geoset)
        HandleRelease(geoset);
    TerrainDestroy(client);
    EXPECT_EQ(TerrainSplitPoolBlocks(), 0u) << "and went with the client's terrain";
}

} // namespace terrain_threads_test
