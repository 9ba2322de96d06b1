// Stand-in of the model system's download conversion (see mdlbloat_standin.h).
#include "engine/model/mdlbloat_standin.h"

#include "base/rtl/calltrace.h"

u32 MdlBloatFile(u32 fileId, u32 bytes, const void *data, void **state) {
    (void)fileId;
    (void)bytes;
    (void)data;
    if (state)
        *state = nullptr;
    CallTraceNote("MdlBloatFile");
    return 1;
}
