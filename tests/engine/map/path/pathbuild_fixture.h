// Path maps built by the client's own conversion: stripped Path chunks of
// the map writer converted over written terrain (and optionally collision
// and props), with the structural checks every built plane must pass.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "base/rtl/crc.h"
#include "engine/map/path/pathchunk.h"
#include "engine/map/path/pathdata.h"
#include "tests/engine/map/path/path_fixture.h"
#include "tests/engine/map/terrain_fixture.h"

namespace path_test {

// A terrain of chunksX x chunksY chunks (3072 units each) whose north-west
// corner is (0, 3072 chunksY), with height(x, y) in world units.
struct BuildMap {
    MathRect rect;
    TerrainData *terrain = nullptr;
    BuildMap(u32 chunksX, u32 chunksY, const std::function<float(float x, float y)> &height, u32 flags = 0) {
        rect = {0, 0, 3072.0f * (float)chunksX, 3072.0f * (float)chunksY};
        terrain = terrain_test::Load(terrain_test::WrittenWorld(rect, height), rect, flags);
    }
    ~BuildMap() {
        if (terrain)
            TerrainDestroy(terrain);
    }
    BuildMap(const BuildMap &) = delete;
    BuildMap &operator=(const BuildMap &) = delete;
};

// The checksum the conversion computes of its bloated output: the CRC of
// tag 8's data exclusive-or that of tag 13's.
inline uint32_t BuiltChecksum(const std::vector<uint8_t> &bloated) {
    uint32_t crc = 0;
    size_t at = PATH_BLOAT_HEADER_BYTES;
    while (at + 5 <= bloated.size()) {
        const uint8_t tag = bloated[at];
        uint32_t size;
        memcpy(&size, &bloated[at + 1], 4);
        if (tag == PATH_TAG_MAPS || tag == PATH_TAG_OBSTACLES)
            crc ^= CrcCompute(0, &bloated[at + 5], size);
        at += 5 + size;
        if (tag == PATH_TAG_END)
            break;
    }
    return crc;
}

// The data bytes of the bloated chunk's sub-chunk `tag` (empty when it is
// missing).
inline std::vector<uint8_t> SubChunkData(const std::vector<uint8_t> &bloated, uint8_t tag) {
    size_t at = PATH_BLOAT_HEADER_BYTES;
    while (at + 5 <= bloated.size()) {
        uint32_t size;
        memcpy(&size, &bloated[at + 1], 4);
        if (size > bloated.size() - at - 5)
            break;
        if (bloated[at] == tag)
            return std::vector<uint8_t>(bloated.begin() + (long)at + 5, bloated.begin() + (long)(at + 5 + size));
        if (bloated[at] == PATH_TAG_END)
            break;
        at += 5 + size;
    }
    return {};
}

// The stripped chunk of `starts` converted over the map (with its props,
// collision and ground cover when given); empty when the conversion fails. `mapCode` as the map gives it (top eight bits the
// slope class).
inline std::vector<uint8_t> Convert(const BuildMap &map, std::vector<std::pair<float, float>> starts,
                                    u32 mapCode = 0, const void *props = nullptr, const void *collision = nullptr,
                                    const uint32_t *storedChecksum = nullptr, void *zones = nullptr) {
    MapwPath path;
    path.present = true;
    path.starts = std::move(starts);
    path.checksumSet = true;
    path.checksum = storedChecksum ? *storedChecksum : 0;
    const float rect[4] = {map.rect.x0, map.rect.y0, map.rect.x1, map.rect.y1};
    const std::vector<uint8_t> stripped = MapwPathChunk(path, rect);
    MsProgress progress;
    CArray<u8> out;
    if (!PathStripData(mapCode >> 24, map.rect, mapCode, (u32)stripped.size(), stripped.data(), map.terrain, props,
                       zones, collision, &progress, &out))
        return {};
    return std::vector<uint8_t>(out.begin(), out.end());
}

// Every plane of the loaded path data passes the structural checks: its
// seed points locate; each trapezoid's top lies at or above its bottom and
// its right xs at or right of its left ones; above and below links are
// mutual; and every point of a grid over `probe` that one trapezoid holds
// is located to that trapezoid and to no other.
inline void ExpectSound(IPath::PathState *path, const MathRect &probe, float step = 48.0f) {
    using IPath::Trapezoid;
    const IPath::CStaticData &data = *path->staticData;
    for (u32 m = 0; m < data.map.Count(); ++m) {
        SCOPED_TRACE(testing::Message() << "plane " << m);
        const IPath::PathMap &plane = data.map[m];
        for (u32 i = 0; i < plane.pointCount; ++i) {
            PathPoint p = {plane.points[i].x, plane.points[i].y, m, nullptr};
            EXPECT_NE(IPath::FindTrapezoid(path, p), nullptr) << "seed " << p.x << ", " << p.y;
        }
        for (u32 i = 0; i < plane.trapezoidCount; ++i) {
            const Trapezoid &t = plane.trapezoids[i];
            EXPECT_GE(t.topY, t.bottomY);
            EXPECT_GE(t.topRightX, t.topLeftX);
            EXPECT_GE(t.bottomRightX, t.bottomLeftX);
            for (const Trapezoid *a : t.above) {
                if (a) {
                    EXPECT_TRUE(a->below[0] == &t || a->below[1] == &t) << "trapezoid " << i << " above";
                }
            }
            for (const Trapezoid *b : t.below) {
                if (b) {
                    EXPECT_TRUE(b->above[0] == &t || b->above[1] == &t) << "trapezoid " << i << " below";
                }
            }
        }
        for (float y = probe.y0 + step / 2; y < probe.y1; y += step) {
            for (float x = probe.x0 + step / 2; x < probe.x1; x += step) {
                u32 holders = 0;
                const Trapezoid *holder = nullptr;
                for (u32 i = 0; i < plane.trapezoidCount; ++i) {
                    const Trapezoid &t = plane.trapezoids[i];
                    if (y > t.bottomY && y < t.topY && IPath::PathPointInTrapezoid({x, y}, t)) {
                        ++holders;
                        holder = &t;
                    }
                }
                ASSERT_LE(holders, 1u) << "overlap at " << x << ", " << y;
                if (holders) {
                    ASSERT_EQ(IPath::FindTrapezoid(path, {x, y, m, nullptr}), holder) << x << ", " << y;
                }
            }
        }
    }
}

} // namespace path_test
