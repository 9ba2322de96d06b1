// A map whose terrain the camera tests write: level ground 100 units up
// (z -100, world z points down) with a ridge along the line x = 0 that rises
// 600 units over it, sides falling one unit per unit. The exact heights the
// terrain's code gives are kept for the brute-force checks.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/os/win32/osinput.h"
#include "base/rtl/handle.h"
#include "engine/gr/grdev.h"
#include "engine/map/map.h"
#include "engine/map/mapdata.h"
#include "engine/map/terrain/trnupdate.h"
#include "tests/engine/map/terrain_fixture.h"
#include "tools/mapwrite/mapwrite.h"

namespace gmcam_test {

constexpr float GROUND = -100.0f;
constexpr float RIDGE_RISE = 600.0f;

inline float RidgeHeight(float x, float) {
    return GROUND - std::fmax(0.0f, RIDGE_RISE - std::fabs(x));
}

class RidgeMap {
public:
    // Writes and opens the map; the terrain's chunks around the middle are
    // made ready.
    void Open() {
        // The terrain's chunks are made on a device.
        m_device = GrDeviceCreate(GR_INTERFACE_DEFAULT, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        MapwMap map;
        map.terrain = terrain_test::WrittenWorld({map.rect[0], map.rect[1], map.rect[2], map.rect[3]}, RidgeHeight);
        m_x0 = map.rect[0];
        m_y1 = map.rect[3];
        m_columns = 32 * map.terrain.chunksX;
        m_heights = MapwTerrainHeights(map.terrain);
        const std::u16string path = terrain_test::WriteMapFile(map, m_dir, "ridge");
        ASSERT_EQ(MapCreate(path.c_str(), 0, nullptr, 0), 1u);
        TerrainData *terrain = MapGetCurrent()->terrain;
        TerrainUpdate(terrain, {0, 0, -2000}, {0, 100, 0}, 1);
        TerrainTasksFlush(terrain);
    }
    void Close() {
        MapDestroy();
        if (m_device)
            HandleRelease(m_device);
        m_device = nullptr;
        // The device window's end posted the quit message: a later test's
        // event context must not see it (it would end at its first pass,
        // under the fixture that still holds it), nor the window's input.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        OsMsg input;
        while (OsInputGet(&input)) {
        }
    }
    // The coded height of vertex (column, row), rows counted down from the
    // top edge.
    float Vertex(u32 column, u32 row) const { return m_heights[row * m_columns + column]; }
    float X0() const { return m_x0; }
    float Y1() const { return m_y1; }

private:
    file_test::TempDir m_dir;
    HGrDevice m_device = nullptr;
    std::vector<float> m_heights;
    float m_x0 = 0, m_y1 = 0;
    u32 m_columns = 0;
};

} // namespace gmcam_test
