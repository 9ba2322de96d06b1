// Stand-in of the model file conversion until it is built: every request is
// counted and logged, and nothing is written.
#include "engine/model/mdlbloat.h"

#include <atomic>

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
    LogMsg(2, "Model: file %#08x cannot be converted in this build", fileId);
    return 0;
}

u32 MdlBloatStandinGetCalls() {
    return s_calls.load();
}
