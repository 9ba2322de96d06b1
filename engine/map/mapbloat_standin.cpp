// Stand-ins of the map system's download conversions (see mapbloat_standin.h).
#include "engine/map/mapbloat_standin.h"

#include "base/rtl/calltrace.h"

// Accepts each conversion without reading its data: both functions note their name and return 1,
// and the texture one first empties the caller's array, dropping whatever it held.
u32 MapBloatFile(u32 fileId, u32 bytes, const void *data, u32 reserved0, u32 reserved1, u32 reserved2) {
    (void)fileId;
    (void)bytes;
    (void)data;
    (void)reserved0;
    (void)reserved1;
    (void)reserved2;
    CallTraceNote("MapBloatFile");
    return 1;
}

u32 MapBloatTerrainTexture(u32 bytes, const void *data, CArray<u8> *output) {
    (void)bytes;
    (void)data;
    ArrayClear(*output);
    CallTraceNote("MapBloatTerrainTexture");
    return 1;
}
