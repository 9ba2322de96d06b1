// Stand-in of the model file conversion until it is built: a downloaded model
// file is stored as it came. Every request is counted, logged and noted in the
// call trace.
#include "engine/model/mdlbloat.h"

#include <atomic>

#include "base/rtl/calltrace.h"
#include "base/rtl/log.h"

namespace {

std::atomic<u32> s_calls{0};

} // namespace

u32 MdlBloatFile(u32 fileId, u32 bytes, const void *data, void **state) {
    (void)bytes;
    (void)data;
    if (state)
        *state = nullptr;
    s_calls.fetch_add(1);
    CallTraceNote("MdlBloatFile");
    LogMsg(2, "Model: file %#08x is stored unconverted in this build", fileId);
    return 1;
}

u32 MdlBloatStandinGetCalls() {
    return s_calls.load();
}
