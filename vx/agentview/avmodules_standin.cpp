// Stand-ins of the agent-view modules not built yet (see avmodules_standin.h).
#include "vx/agentview/avmodules_standin.h"

namespace {
u32 s_shadowQuality = 2;
} // namespace

void FootprintInit() {}
void FootprintShutdown() {}
void FootprintCollectModels(CArray<HGrModel> *) {}

void AvShadowInit() {}
void AvShadowShutdown() {}
void AvShadowUpdateTransitions() {}
void AvShadowReassign(u32) {}

u32 AvShadowGetQuality() {
    return s_shadowQuality;
}

void AvShadowSetQuality(u32 quality) {
    s_shadowQuality = quality;
}

void AvGhostShutdown() {}
void AvGhostUpdateAll(float, CArray<HGrModel> *) {}
void AvProjShutdown() {}
void AvProjUpdateAll(float, CArray<HGrModel> *) {}
void AvStreakShutdown() {}
u32 AvStreakUpdateAll(float, CArray<HGrModel> *) {
    return 0;
}

void AvFlagShutdown() {}
void AvItemPendingShutdown() {}
void AvGadgetItemListShutdown() {}
void AvMannequinShutdown() {}
void AvMannequinCollect(CArray<HGrModel> *) {}
