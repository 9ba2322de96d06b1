// Stand-ins of the map system's download conversions until the map system
// is built: downloaded maps and terrain textures are stored as they came.
// Calls are noted in the call trace (base/rtl/calltrace.h).
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"

// Converts a map file (chunk container type 3); 1 on success. The stand-in
// converts nothing and succeeds.
u32 MapBloatFile(u32 fileId, u32 bytes, const void *data, u32 reserved0, u32 reserved1, u32 reserved2);
// Converts a "QTTX" terrain texture into `output`; 1 on success. The
// stand-in leaves `output` empty (the data is stored as it came).
u32 MapBloatTerrainTexture(u32 bytes, const void *data, CArray<u8> *output);
