// vx-mapwrite: writes a map file's delivered and expected bloated containers.
//   vx-mapwrite [-terrain SHAPE] [-tiles FILE_ID DIR] [-environment] [-sound FILE_ID] CHUNKS_X CHUNKS_Y
//               STRIPPED BLOATED
// A map of CHUNKS_X by CHUNKS_Y terrain chunks centred on the origin, level 3,
// with the default camera and one start point at the origin. -terrain gives
// it a Terrain chunk of that shape (plain, ridge, cliffs, bowl or hills),
// -environment the default environment chunk (sky, light, fog, water,
// wind). -tiles gives the terrain three texture tiles by height (sand in the
// hollows, grass, rock on the tops) named by the archive file ids FILE_ID to
// FILE_ID + 2, and writes their pictures as DIR/tile0.dds to tile2.dds for
// those files. -sound gives it a Sound chunk with one source at the start
// point that plays the archive file FILE_ID around it. STRIPPED receives
// what the file servers deliver as stream 0 of the map's archive file,
// BLOATED what the client's conversion must write as stream 1.
#include "base/rtl/file.h"
#include "tools/mapwrite/mapwrite.h"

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

} // namespace

int main(int argc, char **argv) {
    const char *usage =
        "usage: vx-mapwrite [-terrain SHAPE] [-tiles FILE_ID DIR] [-environment] [-sound FILE_ID] CHUNKS_X CHUNKS_Y "
        "STRIPPED BLOATED\n";
    MapwMap map;
    uint32_t shape = MAPW_SHAPES;
    uint32_t tileId = 0;
    uint32_t soundId = 0;
    const char *tileDir = nullptr;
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
    argv += arg - 1;
    unsigned cx, cy;
    if (!ParseChunks(argv[1], &cx) || !ParseChunks(argv[2], &cy))
        return 2;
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
