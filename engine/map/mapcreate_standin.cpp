// Stand-in of the map's creation (see mapcreate_standin.h).
#include "engine/map/mapcreate_standin.h"

#include <cstdio>

#include "base/rtl/calltrace.h"
#include "engine/map/map_standin.h"

namespace {
u32 s_map; // the map's stand-in handle: its file id
}

void *MapCreate(u32 mapFile, u32 a, u32 b, u32 c) {
    char line[32];
    std::snprintf(line, sizeof(line), "MapCreate %u", mapFile);
    CallTraceNote(line);
    if (!mapFile)
        return nullptr;
    s_map = mapFile;
    MapStandinSetCreated(1);
    return &s_map;
}

void MapDestroy() {
    CallTraceNote("MapDestroy");
    MapStandinSetCreated(0);
}

void MapSetId(u32 mapId) {
    char line[32];
    std::snprintf(line, sizeof(line), "MapSetId %u", mapId);
    CallTraceNote(line);
}
