// Stand-in of the model system's download conversion until the model system
// is built: a downloaded model file is stored as it came. Calls are noted in
// the call trace (base/rtl/calltrace.h).
#pragma once

#include "base/rtl/types.h"

// Converts a model file (chunk container types 2 and 5) into its loadable
// form; 1 on success. The stand-in converts nothing and succeeds.
u32 MdlBloatFile(u32 fileId, u32 bytes, const void *data, void **state);
