// The written maps of the determinism check and their conversion (see
// pathcrc.h). Each map stands for one kind of input the path maps are built
// from: flat ground, hills with bands too steep for the stricter slope
// classes, a collision box with a portal, a pathable prop bridge with two
// planes, and ground cover of levels 2 to 4. The flat map of one terrain
// chunk is also compared with the path maps worked out by hand
// (flat-tag8-gen).
#include "tools/pathcrc/pathcrc.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>

#include "base/os/win32/ospath.h"
#include "base/rtl/crc.h"
#include "base/rtl/exe/exefile.h"
#include "base/rtl/file.h"
#include "base/services/riff.h"
#include "engine/map/mapdata.h"
#include "engine/map/path/pathchunk.h"
#include "engine/model/mdlformat.h"
#include "engine/model/mdlload.h"
#include "tools/mapwrite/mapwrite.h"
#include "tools/modelwrite/modelwrite.h"
#include "tools/pathcrc/flat_tag8.inc"

namespace {

constexpr uint32_t PLANT_IDS = 870; // the plant models' archive file ids, 870 on

std::u16string ArchiveName(uint32_t id) {
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(id, name);
    return name;
}

// A map of the default rect (2 x 2 chunks about the origin) whose ground has
// height(x, y), with an empty props list and a Path chunk of `starts`.
MapwMap Ground(const std::function<float(float x, float y)> &height, std::vector<std::pair<float, float>> starts,
               uint32_t level = 3) {
    MapwMap map;
    map.flags = level << 24;
    map.terrain.present = true;
    map.terrain.chunksX = 2;
    map.terrain.chunksY = 2;
    const float x0 = map.rect[0], y1 = map.rect[3];
    MapwTerrainSetHeights(&map.terrain, [&](uint32_t vx, uint32_t vy) {
        return height(x0 + 96.0f * (float)vx, y1 - 96.0f * (float)vy);
    });
    map.props.present = true;
    map.path.present = true;
    map.path.starts = std::move(starts);
    return map;
}

float Flat(float, float) {
    return 0.0f;
}

// Level ground west of x = -500, then bands falling 33, 42 and 50 degrees
// for 400 units each, then level again: slope classes 0 and 1 walk the
// first band only, classes 2 and 3 the first two.
float Bands(float x, float) {
    const float angles[3] = {33, 42, 50};
    float z = 0, at = -500;
    for (float a : angles) {
        const float fall = std::tan(a * 3.14159265f / 180.0f);
        if (x <= at)
            return z;
        if (x <= at + 400)
            return z - fall * (x - at);
        z -= fall * 400;
        at += 400;
    }
    return z;
}

// Three plants a level, each level its own radius, and a level-3 plant
// without one.
MapwChunk GroundCover() {
    MapwZones zones;
    MapwZonesDef def;
    const float spacings[4] = {30, 60, 60, 100}; // levels 2, 3, 3 and 4
    for (uint32_t i = 0; i < 4; ++i) {
        MapwZonesLayer layer;
        layer.spacing = spacings[i];
        layer.density = 0.2f;
        layer.models = {ArchiveName(PLANT_IDS + i)};
        def.layers.push_back(layer);
    }
    zones.defs = {def};
    MapwZone zone;
    zone.def = 1;
    zone.seed = 21;
    zone.waterCode = 32800;
    zone.points = MapwZonesRect(-2000, -1500, 2200, 2500);
    zones.zones = {zone};
    return MapwZonesMapChunk(zones);
}

void Store(CArchiveIo *io, uint32_t id, const MwModel &m) {
    const std::vector<uint8_t> streams[2] = {MwWriteLoadable(m), MwWriteCollision(m)};
    const uint8_t ids[2] = {MDL_STREAM_LOADABLE, MDL_STREAM_COLLISION};
    for (uint32_t s = 0; s < 2; ++s) {
        u32 opened = 0;
        ArchiveIoFileWrite(io, id, ids[s], streams[s].data(), (u32)streams[s].size(), 0, &opened);
        ArchiveIoFileClose(io, id, ids[s], &opened);
    }
}

void StorePlants(HArchive archive) {
    const float radii[4] = {15, 30, 0, 60};
    CArchiveIo *io = ArchiveGetIo(archive);
    for (uint32_t i = 0; i < 4; ++i) {
        MwModel m = MwSquareModel(20);
        m.geometry.materials[0].textures.clear();
        m.skeleton.sequences[0].end = 0;
        m.skeleton.cylinders.clear();
        if (radii[i] != 0.0f)
            m.skeleton.cylinders = {MwCylinder{1, radii[i], 200, 0}};
        Store(io, PLANT_IDS + i, m);
    }
}

struct Case {
    const char *name;
    MapwMap map;
    const std::vector<uint8_t> *maps = nullptr; // the hand-derived path maps, when known
};

std::vector<Case> Cases() {
    std::vector<Case> cases;
    cases.push_back({"flat", Ground(Flat, {{1500, 1500}})});
    static const std::vector<uint8_t> handDerived(std::begin(kFlatMapTag8), std::end(kFlatMapTag8));
    MapwMap one = Ground(Flat, {{1500, 1500}});
    one.rect[0] = one.rect[1] = 0;
    one.rect[2] = one.rect[3] = 3072;
    one.terrain.chunksX = one.terrain.chunksY = 1;
    MapwTerrainSetHeights(&one.terrain, [](uint32_t, uint32_t) { return 0.0f; });
    cases.push_back({"flat-one-chunk", one, &handDerived});
    for (uint32_t level : {0u, 1u, 2u, 3u}) {
        static const char *const names[4] = {"bands-class0", "bands-class1", "bands-class2", "bands-class3"};
        cases.push_back({names[level], Ground(Bands, {{-2000, 0}}, level)});
    }
    MapwMap box = Ground(Flat, {{-2000, -2000}});
    MapwChunk collision;
    collision.kind = 14;
    collision.bytes = MapwCollisionChunk(
        {{{-500, -500, 1}, {-500, 500, 0}, {500, 500, 0}, {500, -500, 0}, {-500, -500, 0}}});
    box.chunks.push_back(collision);
    cases.push_back({"collision-box-portal", box});
    cases.push_back({"bridge-two-planes", PathCrcBridgeMap()});
    MapwMap cover = Ground(Flat, {{0, 0}});
    cover.chunks.push_back(GroundCover());
    cases.push_back({"ground-cover-levels-2-4", cover});
    return cases;
}

PathCrcResult Convert(const Case &c) {
    PathCrcResult result;
    result.name = c.name;
    const std::vector<uint8_t> chunk = PathCrcConvertPath(c.map);
    if (chunk.empty())
        return result;
    result.converted = true;
    result.chunkCrc = CrcCompute(0, chunk.data(), (u32)chunk.size());
    // The sub-chunks after the header: tag, size, data.
    for (size_t at = PATH_BLOAT_HEADER_BYTES; at + 5 <= chunk.size();) {
        const u8 tag = chunk[at];
        u32 size;
        memcpy(&size, chunk.data() + at + 1, 4);
        if (size > chunk.size() - at - 5)
            break;
        if (tag == PATH_TAG_MAPS || tag == PATH_TAG_OBSTACLES)
            result.checksum ^= CrcCompute(0, chunk.data() + at + 5, size);
        if (tag == PATH_TAG_MAPS && c.maps)
            result.handDerived = std::vector<uint8_t>(chunk.begin() + (long)at + 5,
                                                      chunk.begin() + (long)(at + 5 + size)) == *c.maps;
        at += 5 + size;
        if (tag == PATH_TAG_END)
            break;
    }
    return result;
}

} // namespace

MapwMap PathCrcBridgeMap() {
    MapwMap map = Ground(Flat, {});
    MapwAddBridge(&map, ArchiveName(PATH_CRC_BRIDGE_ID), [](uint32_t, uint32_t) { return 0.0f; });
    return map;
}

std::vector<uint8_t> PathCrcConvertPath(const MapwMap &map) {
    const std::vector<uint8_t> stripped = MapwWriteStripped(map);
    MsProgress progress;
    CArray<u8> bloated;
    if (!MapDataConvert(u"pathcrc", (u32)stripped.size(), stripped.data(), MAP_TYPE_CLIENT, MAP_STAGE_BLOAT,
                        &progress, &bloated))
        return {};
    HRiff riff = RiffOpen(RIFF_CREATE_NO_COPY, bloated.Count(), bloated.m_data);
    if (!riff)
        return {};
    const u32 id = MapChunkId(MAP_KIND_PATH, 0, MAP_STAGE_BLOAT);
    u32 bytes = 0;
    const u8 *chunk = (const u8 *)RiffChunkLock(riff, id, &bytes);
    std::vector<uint8_t> out;
    if (chunk) {
        out.assign(chunk, chunk + bytes);
        RiffChunkUnlock(riff, id);
    }
    HandleRelease(riff);
    return out;
}

std::vector<PathCrcResult> PathCrcConvertAll(const std::string &scratchDir) {
    const std::string host = scratchDir + "/pathcrc.dat";
    std::u16string wide(host.begin(), host.end());
    char16_t path[PATH_MAX_CHARS];
    std::vector<PathCrcResult> results;
    if (!PathFromString(path, wide.c_str(), PATH_MAX_CHARS))
        return results;
    HArchive archive = ArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    if (!archive)
        return results;
    ArchiveSetDefault(archive);
    StorePlants(archive);
    Store(ArchiveGetIo(archive), PATH_CRC_BRIDGE_ID, MapwBridgeModel());
    for (const Case &c : Cases())
        results.push_back(Convert(c));
    IModelDataDestroyAll();
    ArchiveSetDefault(nullptr);
    ArchiveClose(archive);
    return results;
}

std::string PathCrcFormat(const std::vector<PathCrcResult> &results) {
    std::string out;
    for (const PathCrcResult &r : results) {
        char line[128];
        if (r.converted && !r.handDerived)
            snprintf(line, sizeof(line), "%s differs from the hand-derived path maps (flat_tag8.inc)\n",
                     r.name.c_str());
        else if (r.converted)
            snprintf(line, sizeof(line), "%s %08X %08X\n", r.name.c_str(), r.chunkCrc, r.checksum);
        else
            snprintf(line, sizeof(line), "%s failed\n", r.name.c_str());
        out += line;
    }
    return out;
}
