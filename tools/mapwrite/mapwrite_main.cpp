// vx-mapwrite: writes a map file's delivered and expected bloated containers.
//   vx-mapwrite CHUNKS_X CHUNKS_Y STRIPPED BLOATED
// A map of CHUNKS_X by CHUNKS_Y terrain chunks centred on the origin, level 3,
// with the default camera and one start point. STRIPPED receives what the
// file servers deliver as stream 0 of the map's archive file, BLOATED what
// the client's conversion must write as stream 1.
#include "tools/mapwrite/mapwrite.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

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
    if (argc != 5) {
        fprintf(stderr, "usage: vx-mapwrite CHUNKS_X CHUNKS_Y STRIPPED BLOATED\n");
        return 2;
    }
    unsigned cx, cy;
    if (!ParseChunks(argv[1], &cx) || !ParseChunks(argv[2], &cy))
        return 2;
    MapwMap map;
    map.rect[0] = -(float)(cx / 2) * 3072.0f;
    map.rect[1] = -(float)(cy / 2) * 3072.0f;
    map.rect[2] = (float)(cx - cx / 2) * 3072.0f;
    map.rect[3] = (float)(cy - cy / 2) * 3072.0f;
    map.starts[0].push_back({0, 0, 0, 1});
    if (!WriteFile(argv[3], MapwWriteStripped(map)) || !WriteFile(argv[4], MapwWriteBloated(map)))
        return 1;
    return 0;
}
