// Stand-ins of the model system's switches and shut-down.
#include "engine/model/model_standin.h"

#include <atomic>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"
#include "engine/model/mdlint.h"

namespace {

// Holds one overwritten flag and two counters as file-wide atomics, so the setters, the getters
// and the reset all work on the same values. Each setter notes its call in the trace before it
// changes anything.
std::atomic<u32> s_keepUnused;
std::atomic<u32> s_fullAnimation;
std::atomic<u32> s_suppressImpostors;

void Count(std::atomic<u32> &count, u32 on) {
    if (on) {
        ++count;
        return;
    }
    // An off without an earlier on would wrap the unsigned count from 0 to 4294967295, which reads
    // as on.
    ASSERT(count.load());
    --count;
}

} // namespace

void ModelSetKeepUnused(u32 keep) {
    CallTraceNote("ModelSetKeepUnused");
    s_keepUnused.store(keep);
}

void ModelForceFullAnimation(u32 on) {
    CallTraceNote("ModelForceFullAnimation");
    Count(s_fullAnimation, on);
}

void ModelSuppressImpostors(u32 on) {
    CallTraceNote("ModelSuppressImpostors");
    Count(s_suppressImpostors, on);
}

void ModelShutdown() {
    CallTraceNote("ModelShutdown");
    IModelPurgeUnused(true);
}

u32 ModelStandinGetKeepUnused() {
    return s_keepUnused.load();
}

u32 ModelStandinGetFullAnimationCount() {
    return s_fullAnimation.load();
}

u32 ModelStandinGetSuppressImpostorsCount() {
    return s_suppressImpostors.load();
}

// Drops outstanding on calls too, so their matching off calls must not follow.
void ModelStandinReset() {
    s_keepUnused.store(0);
    s_fullAnimation.store(0);
    s_suppressImpostors.store(0);
}
