// Character shadows (see avshadow.h).
#include "vx/agentview/avshadow.h"

namespace {
u32 s_quality = 2;
} // namespace

void AvShadowInit() {}
void AvShadowShutdown() {}
void AvShadowSetQuality(u32 quality) {
    s_quality = quality;
}
u32 AvShadowGetQuality() {
    return s_quality;
}
HShadow AvShadowCreate(HModel, const MathVec3 &, bool) {
    return nullptr;
}
void AvShadowUpdate(HShadow, HModel, const MathVec3 &, u32, float, float, float, bool *drawn) {
    *drawn = false;
}
void AvShadowFadeOut(HShadow, float) {}
void AvShadowReassign(u32) {}
void AvShadowUpdateTransitions() {}
