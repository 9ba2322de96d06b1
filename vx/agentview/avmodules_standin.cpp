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

void AvSoundInit() {}
void AvSoundShutdown() {}
void AvMusicInit() {}
void AvMusicShutdown() {}
void AvMusicUpdate(float) {}

void AvGhostShutdown() {}
void AvGhostUpdateAll(float, CArray<HGrModel> *) {}

void AvFlagShutdown() {}
void AvItemPendingShutdown() {}
void AvGadgetItemListShutdown() {}
void AvMannequinShutdown() {}
void AvMannequinCollect(CArray<HGrModel> *) {}
