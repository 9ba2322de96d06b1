// Stand-in of the map's creation until the map is built: a map file id
// other than 0 "creates" the map (MapIsCreated then answers 1) and every
// call is noted in the call trace (base/rtl/calltrace.h).
#pragma once

#include "base/rtl/types.h"

// The map of a map file, or null for file 0.
void *MapCreate(u32 mapFile, u32 a, u32 b, u32 c);
void MapDestroy();
void MapSetId(u32 mapId);
