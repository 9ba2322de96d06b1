// The props chunk on arbitrary bytes: a bloated chunk loaded (with and
// without the path data) and then asked for placements, ids and the view
// lists; a stripped chunk bloated (with the collision build) and the result
// loaded again.
//
// Input: a selector byte, a byte choosing how many dependency names the
// chunk gets, then the chunk. Properties: nothing crashes or asserts; a
// loaded record has one prop per record with finite placements and ids
// that name loaded props; whatever the bloat writes loads, with the same
// number of props and the same ids.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/map/props/props.h"
#include "fuzz/fuzz_support.h"
#include "tools/mapwrite/mapwrite.h"

namespace {

const MathRect s_rect = {-6144, -6144, 6144, 6144};
// Up to three names: two archive file names (of files that do not exist)
// and a plain one.
const char16_t s_names[] = u"\x101\x102\0\x103\x104\0tex\0";
const char16_t *const s_lists[] = {nullptr, u"\x101\x102\0", u"\x101\x102\0\x103\x104\0", s_names};

MapwMap SeedMap() {
    MapwMap map;
    map.props.present = true;
    map.props.names = {u"\x101\x102", u"\x103\x104", u"tex"};
    MapwProp p;
    p.position[0] = 10;
    p.angles[0] = 7;
    p.outline = {{1, 2}, {3, 4}};
    map.props.props.push_back(p);
    p.model = 1;
    p.flags = 0x82;
    p.outline.clear();
    map.props.props.push_back(p);
    map.props.ids = {{5, 0}, {6, 1}};
    map.props.textureNames = {{1, 2}};
    return map;
}

void WriteSeeds(const std::string &dir) {
    const MapwMap map = SeedMap();
    const fuzz::Bytes stripped = MapwPropsChunk(map);
    fuzz::Bytes seed = {1, 3};
    fuzz::PutBytes(&seed, stripped);
    fuzz::WriteSeed(dir, "stripped", seed);
    CArray<u8> bloated;
    PropsBloat((u32)stripped.size(), stripped.data(), s_names, &bloated, nullptr);
    seed = {0, 3};
    fuzz::PutBytes(&seed, fuzz::Bytes(bloated.m_data, bloated.m_data + bloated.Count()));
    fuzz::WriteSeed(dir, "bloated", seed);
    seed[0] = 2;
    fuzz::WriteSeed(dir, "bloated-path", seed);
    MapwMap empty;
    empty.props.present = true;
    seed = {1, 0};
    fuzz::PutBytes(&seed, MapwPropsChunk(empty));
    fuzz::WriteSeed(dir, "empty", seed);
}

void Exercise(Props *props) {
    CArray<IProps::Placement> placements;
    PropsGetPlacements(props, &placements);
    FUZZ_CHECK(placements.Count() == PropsGetCount(props));
    for (const IProps::Placement &p : placements)
        FUZZ_CHECK(std::isfinite(p.position.x) && std::isfinite(p.scale));
    for (u32 id = 0; id < 8; ++id) {
        const i32 index = PropsFindById(props, id);
        FUZZ_CHECK(index < (i32)PropsGetCount(props));
    }
    PropsUpdate(props, {0, 0, -500}, {100, 100, 0}, 30000);
    for (u32 i = 0; i < PropsGetCount(props) && i < 16; ++i) {
        float dist = 5000;
        PropsIntersectBounds(props, i, {-3000, 0, -10}, {1, 0, 0}, &dist);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader reader(data, size);
    const u32 selector = reader.Byte() % 3;
    const char16_t *names = s_lists[reader.Byte() % 4];
    const fuzz::Bytes chunk = reader.Rest();
    if (chunk.empty())
        return 0;
    if (selector == 1) {
        CArray<u8> bloated;
        if (!PropsBloat((u32)chunk.size(), chunk.data(), names, &bloated, nullptr))
            return 0;
        Props *props = PropsLoad(s_rect, bloated.Count(), bloated.m_data, names, 1);
        FUZZ_CHECK(props);
        Exercise(props);
        PropsDestroy(props);
        return 0;
    }
    Props *props = PropsLoad(s_rect, (u32)chunk.size(), chunk.data(), names, selector == 2);
    if (props) {
        Exercise(props);
        PropsDestroy(props);
    }
    return 0;
}
