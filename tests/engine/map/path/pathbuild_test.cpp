// The path map build: the segment tree, the decomposition with its pruning,
// portals and writers, the terrain flood and the whole conversion of a
// map's Path chunk.
#include <gtest/gtest.h>

#include <vector>

#include "engine/map/path/pathbuild.h"
#include "engine/map/path/pathflood.h"
#include "tests/engine/map/path/pathbuild_fixture.h"

namespace path_test {
namespace {

TEST(PathBuild, FlatTerrainBuildsOneWalkablePlane) {
    BuildMap map(1, 1, [](float, float) { return 0.0f; });
    const std::vector<uint8_t> bloated = Convert(map, {{1500, 1500}});
    ASSERT_FALSE(bloated.empty());
    PathData path(LoadBytes(bloated, map.rect));
    ASSERT_NE(path.get(), nullptr);
    const IPath::CStaticData &data = *path->staticData;
    ASSERT_EQ(data.map.Count(), 1u);
    printf("trapezoids %u\n", data.map[0].trapezoidCount);
    for (u32 i = 0; i < data.map[0].trapezoidCount; ++i) {
        const IPath::Trapezoid &t = data.map[0].trapezoids[i];
        printf("  y %g..%g  top %g..%g bottom %g..%g\n", t.bottomY, t.topY, t.topLeftX, t.topRightX, t.bottomLeftX, t.bottomRightX);
    }
    ExpectSound(path.get(), map.rect);
}

} // namespace
} // namespace path_test
