// Written terrain for the tests: terrains made by the map writer from a
// height field (quantised as the height codec allows), converted and loaded
// by the client as a delivered map's terrain is.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/map/mapdata.h"
#include "engine/map/terrain/terrain.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tools/mapwrite/mapwrite.h"

namespace terrain_test {

// A terrain of chunksX x chunksY chunks with the heights of
// height(vertex column, vertex row).
inline MapwTerrain Written(u32 chunksX, u32 chunksY, const std::function<float(u32 vx, u32 vy)> &height) {
    MapwTerrain t;
    t.present = true;
    t.chunksX = chunksX;
    t.chunksY = chunksY;
    MapwTerrainSetHeights(&t, height);
    return t;
}

// The same from a height over the world rect (x0, y0, x1, y1) that the
// terrain covers.
inline MapwTerrain WrittenWorld(const MathRect &rect, const std::function<float(float x, float y)> &height) {
    const u32 chunksX = (u32)((rect.x1 - rect.x0) / 3072.0f + 0.5f);
    const u32 chunksY = (u32)((rect.y1 - rect.y0) / 3072.0f + 0.5f);
    return Written(chunksX, chunksY, [&](u32 vx, u32 vy) {
        return height(rect.x0 + 96.0f * (float)vx, rect.y1 - 96.0f * (float)vy);
    });
}

// The writer's terrain converted and loaded over `rect`; null (with a test
// failure) when the client refuses it.
inline TerrainData *Load(const MapwTerrain &t, const MathRect &rect, u32 flags = 0) {
    const std::vector<uint8_t> stripped = MapwTerrainChunk(t);
    TerrainBloatContext context = {};
    context.mapRect = rect;
    MsProgress progress;
    CArray<u8> bloated;
    EXPECT_TRUE(TerrainBloat(&context, (u32)stripped.size(), stripped.data(), &progress, &bloated));
    TerrainData *terrain = TerrainLoad(rect, flags, bloated.Count(), bloated.m_data, u"", &progress);
    EXPECT_NE(terrain, nullptr);
    return terrain;
}

// A map of `map` converted by the client and written as a loadable map file
// `name` in `dir`; its path, for MapCreate.
inline std::u16string WriteMapFile(const MapwMap &map, const file_test::TempDir &dir, const std::string &name) {
    const std::vector<uint8_t> stripped = MapwWriteStripped(map);
    MsProgress progress;
    CArray<u8> bloated;
    const std::u16string path = dir.Path(name);
    EXPECT_EQ(MapDataConvert(path.c_str(), (u32)stripped.size(), stripped.data(), MAP_TYPE_CLIENT, MAP_STAGE_BLOAT,
                             &progress, &bloated),
              1u);
    file_test::WriteHost(dir.Host(name), std::vector<u8>(bloated.begin(), bloated.end()));
    return path;
}

// `map` with a terrain of height(x, y) over its rect, written as WriteMapFile
// does.
inline std::u16string WriteTerrainMap(const file_test::TempDir &dir, const std::string &name,
                                      const std::function<float(float x, float y)> &height, MapwMap map = {}) {
    map.terrain = WrittenWorld({map.rect[0], map.rect[1], map.rect[2], map.rect[3]}, height);
    return WriteMapFile(map, dir, name);
}

} // namespace terrain_test
