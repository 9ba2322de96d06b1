// vx-mapwrite: writes a map file's delivered and expected bloated containers.
//   vx-mapwrite [-terrain SHAPE] [-tiles FILE_ID DIR] [-lake FILE_ID DIR] [-bridge FILE_ID DIR] [-environment]
//               [-sky FILE_ID] [-sound FILE_ID] CHUNKS_X CHUNKS_Y STRIPPED BLOATED
// A map of CHUNKS_X by CHUNKS_Y terrain chunks centred on the origin, level 3,
// with the default camera and one start point at the origin. -terrain gives
// it a Terrain chunk of that shape (plain, ridge, cliffs, bowl or hills),
// -environment the default environment chunk (sky, light, fog, water,
// wind); -sky (with -environment) gives its sky the archive file FILE_ID as
// the dome's colour from the zenith (the picture's top) to the horizon (its
// bottom), where without it the sky names no texture and stays black. -tiles gives the terrain three texture tiles by height (sand in the
// hollows, grass, rock on the tops) named by the archive file ids FILE_ID to
// FILE_ID + 2, and writes their pictures as DIR/tile0.dds to tile2.dds for
// those files. -lake (with -terrain) sinks a round lake into the ground at
// the centre, rings it with a foam line and covers four meadows around it
// with trees and grass: it writes, as the files FILE_ID to FILE_ID + 4, the
// foam texture, the tree and grass models (compressed, as delivered; the
// grass a cluster model) and their textures as DIR/foam.dds, tree.mdl,
// grass.mdl, tree.dds and grass.dds. -bridge (with -terrain, at least 2 x 2
// chunks, not with -lake) sinks a ditch along the y axis into the ground and
// spans it with a bridge prop of two walkable planes, and gives the map a
// Path chunk with a start point on each bank; it writes the bridge's model
// (compressed, as delivered) as DIR/bridge.mdl for the file FILE_ID. The
// client builds the path maps when it converts the map, so BLOATED then
// holds the Path chunk without them. -sound gives it a Sound chunk with one
// source at the start point that plays the archive file FILE_ID around it.
// STRIPPED receives what the file servers deliver as stream 0 of the map's
// archive file, BLOATED what the client's conversion must write as stream 1.
#include "base/rtl/file.h"
#include "tools/mapwrite/mapwrite.h"
#include "tools/modelwrite/modelwrite.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

bool WriteFile(const char *path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write((const char *)bytes.data(), (std::streamsize)bytes.size());
    out.close();
    if (!out) {
        fprintf(stderr, "vx-mapwrite: cannot write %s\n", path);
        return false;
    }
    return true;
}

bool ParseChunks(const char *text, unsigned *out) {
    char *end = nullptr;
    const unsigned long value = strtoul(text, &end, 10);
    if (*end || value < 1 || value > 63) {
        fprintf(stderr, "vx-mapwrite: bad chunk count %s (1..63)\n", text);
        return false;
    }
    *out = (unsigned)value;
    return true;
}

std::u16string FileName(uint32_t fileId) {
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(fileId, name);
    return name;
}

// The lake's ground: 210 units below the water at the centre, meeting the
// water on a circle of LAKE_SHORE units, a beach around it, the meadows level
// 250 units above the water out to LAKE_FLAT units (the camera of the demo
// circles within) and rising into the map's shape by LAKE_OPEN.
constexpr float LAKE_SHORE = 859.0f, LAKE_FLAT = 5400.0f, LAKE_OPEN = 7800.0f;

float LakeHeight(float distance, float around) {
    const float lake = 460.0f * std::exp(-distance * distance / (1100.0f * 1100.0f)) - 250.0f;
    if (distance <= LAKE_FLAT)
        return lake;
    if (distance >= LAKE_OPEN)
        return around;
    float t = (distance - LAKE_FLAT) / (LAKE_OPEN - LAKE_FLAT);
    t = t * t * (3.0f - 2.0f * t);
    return lake + (around - lake) * t;
}

// The lake, its foam line and the meadows (see the usage above).
bool AddLake(MapwMap *map, uint32_t shape, uint32_t fileId, const char *dir) {
    const uint32_t cx = map->terrain.chunksX, cy = map->terrain.chunksY;
    const float x0 = map->rect[0], y1 = map->rect[3];
    MapwTerrainSetHeights(&map->terrain, [&](uint32_t vx, uint32_t vy) {
        const float x = x0 + 96.0f * (float)vx, y = y1 - 96.0f * (float)vy;
        return LakeHeight(std::sqrt(x * x + y * y), MapwShapeHeight(shape, cx, cy, vx, vy));
    });
    // The foam ring where the ground meets the water, clockwise so that its
    // normals point out of the lake.
    MapwShore shore;
    shore.names = {FileName(fileId)};
    MapwShoreChain ring;
    ring.loop = true;
    for (int i = 0; i < 32; ++i) {
        const float a = -6.2831855f * (float)i / 32.0f;
        ring.points.push_back({LAKE_SHORE * std::cos(a), LAKE_SHORE * std::sin(a)});
    }
    shore.chains = {ring};
    map->chunks.push_back(MapwShoreMapChunk(shore));
    // Meadows on four sides of the lake: trees (level 3) and clustered grass
    // (level 0) with textures of 256 x 256 (size code 10).
    MapwZones zones;
    MapwZonesLayer trees;
    trees.spacing = 60;
    trees.pattern = 0;
    trees.density = 0.4f;
    trees.models = {FileName(fileId + 1)};
    MapwZonesLayer grass;
    grass.spacing = 6;
    grass.pattern = 1;
    grass.models = {FileName(fileId + 2)};
    MapwZonesDef meadow;
    meadow.layers = {trees, grass};
    zones.defs = {meadow};
    zones.modelList = {{1, 10}};
    const float inner = 1536.0f, outer = 6144.0f;
    const float rects[4][4] = {{-outer, inner, outer, outer},
                               {-outer, -outer, outer, -inner},
                               {-outer, -inner, -inner, inner},
                               {inner, -inner, outer, inner}};
    for (uint8_t i = 0; i < 4; ++i) {
        MapwZone zone;
        zone.def = 1;
        zone.seed = (uint8_t)(3 + i);
        zone.points = MapwZonesRect(rects[i][0], rects[i][1], rects[i][2], rects[i][3]);
        zones.zones.push_back(zone);
    }
    map->chunks.push_back(MapwZonesMapChunk(zones));

    // The foam: white, fading toward its edges; the tree two dark round
    // crowns on their trunks, standing on the picture's bottom edge (the
    // ground), clear above them; the grass tufts of light and dark blades.
    MapwTexture foam;
    foam.colors[0] = 0xFFFF;
    foam.colors[1] = 0xC71F;
    foam.speckle = 60;
    for (uint32_t &q : foam.quarters)
        q = MAPW_ALPHA_RAMP;
    MapwTexture crown;
    crown.colors[0] = 0x1A43;
    crown.colors[1] = 0x2B05;
    crown.speckle = 90;
    crown.quarters[0] = crown.quarters[1] = MAPW_ALPHA_CLEAR;
    crown.quarters[2] = crown.quarters[3] = MAPW_ALPHA_TREE;
    MapwTexture blades;
    blades.colors[0] = 0x2C44;
    blades.colors[1] = 0x5CA8;
    blades.speckle = 120;
    const uint32_t bladeShapes[4] = {MAPW_ALPHA_HALF, MAPW_ALPHA_CORNER, MAPW_ALPHA_DISC, MAPW_ALPHA_HALF};
    for (uint32_t i = 0; i < 4; ++i)
        blades.quarters[i] = bladeShapes[i];
    const MwModel tree = MwClusterModel(260, 420, FileName(fileId + 3));
    const MwModel tuft = MwClusterModel(28, 36, FileName(fileId + 4));
    const std::string d = dir;
    return WriteFile((d + "/foam.dds").c_str(), MapwTextureFile(foam, u"dds")) &&
           WriteFile((d + "/tree.mdl").c_str(), MwWriteCompressed(MwQuantise(tree))) &&
           WriteFile((d + "/grass.mdl").c_str(), MwWriteCompressed(MwQuantise(tuft))) &&
           WriteFile((d + "/tree.dds").c_str(), MapwTextureFile(crown, u"dds")) &&
           WriteFile((d + "/grass.dds").c_str(), MapwTextureFile(blades, u"dds"));
}

} // namespace

int main(int argc, char **argv) {
    const char *usage =
        "usage: vx-mapwrite [-terrain SHAPE] [-tiles FILE_ID DIR] [-lake FILE_ID DIR] [-bridge FILE_ID DIR] "
        "[-environment] [-sky FILE_ID] [-sound FILE_ID] CHUNKS_X CHUNKS_Y STRIPPED BLOATED\n";
    MapwMap map;
    uint32_t shape = MAPW_SHAPES;
    uint32_t tileId = 0;
    uint32_t soundId = 0;
    uint32_t skyId = 0;
    const char *tileDir = nullptr;
    uint32_t lakeId = 0;
    const char *lakeDir = nullptr;
    uint32_t bridgeId = 0;
    const char *bridgeDir = nullptr;
    int arg = 1;
    for (; arg < argc && argv[arg][0] == '-'; ++arg) {
        if (!strcmp(argv[arg], "-environment")) {
            map.environment = true;
        } else if (!strcmp(argv[arg], "-terrain") && arg + 1 < argc) {
            shape = MapwShapeByName(argv[++arg]);
            if (shape == MAPW_SHAPES) {
                fprintf(stderr, "vx-mapwrite: no shape %s (plain, ridge, cliffs, bowl, hills)\n", argv[arg]);
                return 2;
            }
        } else if (!strcmp(argv[arg], "-tiles") && arg + 2 < argc) {
            char *end = nullptr;
            tileId = (uint32_t)strtoul(argv[++arg], &end, 10);
            tileDir = argv[++arg];
            if (*end || !tileId) {
                fprintf(stderr, "vx-mapwrite: bad file id %s\n", argv[arg - 1]);
                return 2;
            }
        } else if (!strcmp(argv[arg], "-lake") && arg + 2 < argc) {
            char *end = nullptr;
            lakeId = (uint32_t)strtoul(argv[++arg], &end, 10);
            lakeDir = argv[++arg];
            if (*end || !lakeId) {
                fprintf(stderr, "vx-mapwrite: bad file id %s\n", argv[arg - 1]);
                return 2;
            }
        } else if (!strcmp(argv[arg], "-bridge") && arg + 2 < argc) {
            char *end = nullptr;
            bridgeId = (uint32_t)strtoul(argv[++arg], &end, 10);
            bridgeDir = argv[++arg];
            if (*end || !bridgeId) {
                fprintf(stderr, "vx-mapwrite: bad file id %s\n", argv[arg - 1]);
                return 2;
            }
        } else if (!strcmp(argv[arg], "-sky") && arg + 1 < argc) {
            char *end = nullptr;
            skyId = (uint32_t)strtoul(argv[++arg], &end, 10);
            if (*end || !skyId) {
                fprintf(stderr, "vx-mapwrite: bad file id %s\n", argv[arg]);
                return 2;
            }
        } else if (!strcmp(argv[arg], "-sound") && arg + 1 < argc) {
            char *end = nullptr;
            soundId = (uint32_t)strtoul(argv[++arg], &end, 10);
            if (*end || !soundId) {
                fprintf(stderr, "vx-mapwrite: bad file id %s\n", argv[arg]);
                return 2;
            }
        } else {
            fprintf(stderr, "%s", usage);
            return 2;
        }
    }
    if (argc - arg != 4) {
        fprintf(stderr, "%s", usage);
        return 2;
    }
    if (skyId && !map.environment) {
        fprintf(stderr, "vx-mapwrite: -sky needs -environment\n");
        return 2;
    }
    if (skyId) {
        map.env.names.push_back(FileName(skyId));
        map.env.skies[0].textures[0] = (uint16_t)(map.env.names.size() - 1);
    }
    if (lakeDir && shape == MAPW_SHAPES) {
        fprintf(stderr, "vx-mapwrite: -lake needs -terrain\n");
        return 2;
    }
    if (bridgeDir && (shape == MAPW_SHAPES || lakeDir)) {
        fprintf(stderr, "vx-mapwrite: -bridge needs -terrain and no -lake\n");
        return 2;
    }
    argv += arg - 1;
    unsigned cx, cy;
    if (!ParseChunks(argv[1], &cx) || !ParseChunks(argv[2], &cy))
        return 2;
    if (bridgeDir && (cx < 2 || cy < 2)) {
        fprintf(stderr, "vx-mapwrite: -bridge needs at least 2 x 2 chunks\n");
        return 2;
    }
    map.rect[0] = -(float)(cx / 2) * 3072.0f;
    map.rect[1] = -(float)(cy / 2) * 3072.0f;
    map.rect[2] = (float)(cx - cx / 2) * 3072.0f;
    map.rect[3] = (float)(cy - cy / 2) * 3072.0f;
    map.starts[0].push_back({0, 0, 0, 1});
    if (shape != MAPW_SHAPES) {
        map.terrain.present = true;
        map.terrain.chunksX = cx;
        map.terrain.chunksY = cy;
        MapwTerrainSetShape(&map.terrain, shape);
        if (lakeDir && !AddLake(&map, shape, lakeId, lakeDir))
            return 1;
        if (bridgeDir) {
            MapwAddBridge(&map, FileName(bridgeId),
                          [&](uint32_t vx, uint32_t vy) { return MapwShapeHeight(shape, cx, cy, vx, vy); });
            if (!WriteFile((std::string(bridgeDir) + "/bridge.mdl").c_str(),
                           MwWriteCompressed(MwQuantise(MapwBridgeModel()))))
                return 1;
        }
        if (tileDir) {
            MapwTerrainSetTilesByHeight(&map.terrain, 3);
            const MapwTexture textures[3] = {MapwTextureSand(), MapwTextureGrass(), MapwTextureRock()};
            for (uint32_t i = 0; i < 3; ++i) {
                char16_t name[ARCHIVE_FILE_NAME_CHARS];
                FormatArchiveFileId(tileId + i, name);
                map.terrain.names[i] = name;
                const std::string path = std::string(tileDir) + "/tile" + std::to_string(i) + ".dds";
                if (!WriteFile(path.c_str(), MapwTextureFile(textures[i], u"dds")))
                    return 1;
            }
        }
    }
    if (soundId) {
        // Heard in full within 3000 units of the start point, fading out to
        // 12000.
        MapwSound sound;
        char16_t name[ARCHIVE_FILE_NAME_CHARS];
        FormatArchiveFileId(soundId, name);
        sound.names = {name};
        MapwSoundSource source;
        source.mixName = 0;
        source.inner = 3000;
        source.middle = 6000;
        source.outer = 12000;
        sound.sources.push_back(source);
        map.chunks.push_back(MapwSoundEntry(sound));
    }
    if (!WriteFile(argv[3], MapwWriteStripped(map)) || !WriteFile(argv[4], MapwWriteBloated(map)))
        return 1;
    return 0;
}
