// Model file conversion: the downloaded compressed model file (stream 0 of
// its archive file) into its loadable streams.
//
// For now a stand-in: it converts nothing and reports failure, so that a
// model whose loadable stream is missing stays unloaded (its instances are
// not built) until the conversion is built.
#pragma once

#include "base/rtl/types.h"

// Converts the compressed file of archive file `fileId` (`bytes` of `data`)
// into streams 2 and 11 (1 and 12 for a file with interface images); 1 when
// every chunk converted, else 0. `state` carries the work of a file that
// needs two calls.
u32 MdlBloatFile(u32 fileId, u32 bytes, const void *data, void **state);

// --- Tests only ----------------------------------------------------------------
// Number of conversions asked for since the start.
u32 MdlBloatStandinGetCalls();
